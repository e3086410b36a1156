// The MP3, WavPack and Ogg Vorbis readers and writers beside the same work
// done through libmpg123, libmp3lame, libwavpack and libvorbisfile/
// libvorbisenc directly: 60 s of stereo 44.1 kHz tones and noise, MP3 at
// 160 kbit/s, lossless WavPack, Ogg at quality 0.5. The files are made once
// in a temporary folder and stay in the page cache.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>
#include <wavpack/wavpack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "formats/SmpLoader_MP3.h"
#include "formats/SmpLoader_Ogg.h"
#include "formats/SmpLoader_WavPack.h"
#include "formats/lamedll.h"

namespace {

constexpr int32_t Rate = 44100;
constexpr int32_t Frames = Rate * 60;
constexpr int32_t Bitrate = 160;
constexpr float OggQuality = -0.5f;

struct TFiles {
  std::filesystem::path Folder;
  std::unique_ptr<TWAVSample> Owned;
  TWAVSample& Sample() { return *Owned; }
  std::string MP3, WV, Ogg, Out;
  TFiles() {
    StartFoundation();
    IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
    LameLibraryName = TAVMIR_DIST_DIR "/LAMEEnc.so";
    OggLibraryName = TAVMIR_DIST_DIR "/oggio.so";
    if (!LoadIPPLibrary()) std::fprintf(stderr, "DSP_IPP.so not bound\n");
    std::string pattern = (std::filesystem::temp_directory_path() / "tavmir-codecsbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    Folder = pattern;
    Owned = std::make_unique<TWAVSample>(2, 0, Frames, true);
    uint32_t x = 1;
    for (int32_t f = 0; f < Frames; ++f) {
      const double t = double(f) / Rate;
      for (int c = 0; c < 2; ++c) {
        x = x * 1664525u + 1013904223u;
        const double noise = (static_cast<int32_t>(x >> 8) - (1 << 23)) / double(1 << 23);
        Owned->SetValue(f, c, static_cast<float>(0.3 * std::sin(2 * M_PI * (c ? 660 : 440) * t) + 0.1 * noise));
      }
    }
    MP3 = Path("in.mp3");
    WV = Path("in.wv");
    Ogg = Path("in.ogg");
    Out = Path("out");
    if (SaveMP3File(*Owned, MP3, Bitrate, nullptr) != 0 || SaveWavPackFile(*Owned, WV, 0) != 0 ||
        SaveOggFile(*Owned, Ogg, OggQuality) != 0)
      std::fprintf(stderr, "the input files cannot be made\n");
  }
  ~TFiles() { std::filesystem::remove_all(Folder); }
  std::string Path(const char* name) const { return (Folder / name).string(); }
  const int16_t* Values() const { return reinterpret_cast<const int16_t*>(Owned->Data); }
};

TFiles& Files() {
  static TFiles files;
  return files;
}

void Report(benchmark::State& state) { ReportFrames(state, Frames, Rate); }

template <typename F>
void Ours(benchmark::State& state, F&& run) {
  Files();
  for (auto _ : state)
    if (run() != 0) state.SkipWithError("failed");
  Report(state);
}

// ---- MP3

void DecodeMP3(benchmark::State& state) {
  Ours(state, [] {
    TWAVSample s;
    return LoadMP3File(Files().MP3, s);
  });
}
void DecodeMP3_mpg123(benchmark::State& state) {
  mpg123_init();
  Files();
  for (auto _ : state) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_open(h, Files().MP3.c_str());
    std::vector<unsigned char> out;
    unsigned char buffer[65536];
    for (;;) {
      size_t done = 0;
      const int r = mpg123_read(h, buffer, sizeof buffer, &done);
      out.insert(out.end(), buffer, buffer + done);
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    if (out.size() < 4 * size_t{Frames}) state.SkipWithError("short decode");
    benchmark::DoNotOptimize(out.data());
    mpg123_close(h);
    mpg123_delete(h);
  }
  Report(state);
}

void EncodeMP3(benchmark::State& state) {
  Ours(state, [] { return SaveMP3File(Files().Sample(), Files().Out, Bitrate, nullptr); });
}
void EncodeMP3_lame(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    lame_global_flags* l = lame_init();
    lame_set_in_samplerate(l, Rate);
    lame_set_out_samplerate(l, Rate);
    lame_set_num_channels(l, 2);
    lame_set_mode(l, static_cast<MPEG_mode>(1));  // joint stereo (wavpack.h takes the name)
    lame_set_brate(l, Bitrate);
    lame_set_quality(l, 2);
    lame_set_bWriteVbrTag(l, 0);
    lame_init_params(l);
    std::vector<unsigned char> out(1152 * 5 / 4 + 7200);
    FILE* f = std::fopen(Files().Out.c_str(), "wb");
    for (int32_t at = 0; at < Frames; at += 1152) {
      const int n = std::min(1152, Frames - at);
      const int bytes = lame_encode_buffer_interleaved(l, const_cast<short*>(Files().Values() + 2 * at), n, out.data(),
                                                       static_cast<int>(out.size()));
      std::fwrite(out.data(), 1, static_cast<size_t>(bytes), f);
    }
    std::fwrite(out.data(), 1, static_cast<size_t>(lame_encode_flush(l, out.data(), static_cast<int>(out.size()))), f);
    std::fclose(f);
    lame_close(l);
  }
  Report(state);
}

// ---- WavPack

void DecodeWavPack(benchmark::State& state) {
  Ours(state, [] {
    TWAVSample s;
    return LoadWavPackFile(s, Files().WV);
  });
}
void DecodeWavPack_libwavpack(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    char error[80];
    WavpackContext* c = WavpackOpenFileInput(Files().WV.c_str(), error, OPEN_2CH_MAX, 0);
    std::vector<int32_t> block(2 * 65536);
    std::vector<int16_t> out;
    out.reserve(2 * size_t{Frames});
    uint32_t n;
    while ((n = WavpackUnpackSamples(c, block.data(), 65536)) > 0)
      for (uint32_t k = 0; k < 2 * n; ++k) out.push_back(static_cast<int16_t>(block[k]));
    benchmark::DoNotOptimize(out.data());
    WavpackCloseFile(c);
  }
  Report(state);
}

void EncodeWavPack(benchmark::State& state) {
  Ours(state, [] { return SaveWavPackFile(Files().Sample(), Files().Out, 0); });
}
int WriteBlock(void* id, void* data, int32_t bytes) {
  return std::fwrite(data, 1, static_cast<size_t>(bytes), static_cast<FILE*>(id)) == static_cast<size_t>(bytes);
}
void EncodeWavPack_libwavpack(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    FILE* f = std::fopen(Files().Out.c_str(), "wb");
    WavpackContext* c = WavpackOpenFileOutput(WriteBlock, f, nullptr);
    WavpackConfig config{};
    config.bits_per_sample = 16;
    config.bytes_per_sample = 2;
    config.num_channels = 2;
    config.channel_mask = 3;
    config.sample_rate = Rate;
    config.flags = CONFIG_VERY_HIGH_FLAG;
    WavpackSetConfiguration64(c, &config, Frames, nullptr);
    WavpackPackInit(c);
    std::vector<int32_t> block(2 * 65536);
    for (int32_t at = 0; at < Frames; at += 65536) {
      const int32_t n = std::min(65536, Frames - at);
      for (int32_t k = 0; k < 2 * n; ++k) block[k] = Files().Values()[2 * at + k];
      WavpackPackSamples(c, block.data(), static_cast<uint32_t>(n));
    }
    WavpackFlushSamples(c);
    WavpackCloseFile(c);
    std::fclose(f);
  }
  Report(state);
}

// ---- Ogg Vorbis

void DecodeOgg(benchmark::State& state) {
  Ours(state, [] {
    TWAVSample s;
    return LoadOggFile(Files().Ogg, s);
  });
}
void DecodeOgg_vorbisfile(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    OggVorbis_File vf;
    ov_fopen(Files().Ogg.c_str(), &vf);
    std::vector<float> out;
    out.reserve(2 * size_t{Frames});
    float** pcm;
    int link;
    long n;
    while ((n = ov_read_float(&vf, &pcm, 4096, &link)) > 0)
      for (long k = 0; k < n; ++k) {
        out.push_back(pcm[0][k]);
        out.push_back(pcm[1][k]);
      }
    benchmark::DoNotOptimize(out.data());
    ov_clear(&vf);
  }
  Report(state);
}

void EncodeOgg(benchmark::State& state) {
  Ours(state, [] { return SaveOggFile(Files().Sample(), Files().Out, OggQuality); });
}
void EncodeOgg_vorbisenc(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    FILE* f = std::fopen(Files().Out.c_str(), "wb");
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 2, Rate, -OggQuality);
    vorbis_comment_init(&vc);
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_init(&os, 1);
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_stream_packetin(&os, &h3);
    ogg_page page;
    auto write = [&] {
      std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), f);
      std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), f);
    };
    while (ogg_stream_flush(&os, &page)) write();
    auto drain = [&] {
      while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet p;
        while (vorbis_bitrate_flushpacket(&vd, &p)) {
          ogg_stream_packetin(&os, &p);
          while (ogg_stream_pageout(&os, &page)) write();
        }
      }
    };
    for (int32_t at = 0; at < Frames; at += 16384) {
      const int32_t n = std::min(16384, Frames - at);
      float** buffer = vorbis_analysis_buffer(&vd, n);
      for (int32_t k = 0; k < n; ++k) {
        buffer[0][k] = Files().Values()[2 * (at + k)] / 32768.0f;
        buffer[1][k] = Files().Values()[2 * (at + k) + 1] / 32768.0f;
      }
      vorbis_analysis_wrote(&vd, n);
      drain();
    }
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &page)) write();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    std::fclose(f);
  }
  Report(state);
}

}  // namespace

BENCHMARK(DecodeMP3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DecodeMP3_mpg123)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EncodeMP3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EncodeMP3_lame)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DecodeWavPack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DecodeWavPack_libwavpack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EncodeWavPack)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EncodeWavPack_libwavpack)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DecodeOgg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DecodeOgg_vorbisfile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EncodeOgg)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EncodeOgg_vorbisenc)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
