// Loading and saving 5 minutes of stereo WAV: the sample layer beside
// libsndfile reading and writing the same files into the same interleaved
// layout. The files are made once in a temporary folder and stay in the
// page cache, so the figures compare the conversion and copy work.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "SndfileLoad.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAV.h"
#include "sample/WAVFiles.h"
#include "sample/WAVUnit.h"

namespace {

constexpr int32_t Rate = 44100;
constexpr int32_t Frames = Rate * 300;

struct TFiles {
  std::filesystem::path Folder;
  std::string Int16, Int24, Float;
  std::string Out;
  TFiles() {
    StartFoundation();
    IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
    if (!LoadIPPLibrary()) std::fprintf(stderr, "DSP_IPP.so not bound\n");
    std::string pattern = (std::filesystem::temp_directory_path() / "tavmir-wavbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    Folder = pattern;
    Int16 = Write("s16.wav", SF_FORMAT_PCM_16);
    Int24 = Write("s24.wav", SF_FORMAT_PCM_24);
    Float = Write("f32.wav", SF_FORMAT_FLOAT);
    Out = (Folder / "out.wav").string();
  }
  ~TFiles() { std::filesystem::remove_all(Folder); }

  // A two-tone signal written by libsndfile, one second at a time.
  std::string Write(const char* name, int subtype) {
    const std::string path = (Folder / name).string();
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) std::abort();
    std::vector<float> block(2 * Rate);
    uint32_t x = 1;
    for (int32_t second = 0; second < Frames / Rate; ++second) {
      for (float& v : block) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(x >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
      }
      sf_writef_float(f, block.data(), Rate);
    }
    sf_close(f);
    return path;
  }
};

TFiles& Files() {
  static TFiles files;
  return files;
}

void Report(benchmark::State& state, int64_t frames) { ReportFrames(state, frames, Rate); }

void LoadOurs(benchmark::State& state, const std::string& file, bool map) {
  for (auto _ : state) {
    TWAVSample s;
    s.MapFile = map;
    if (LoadWAVFile(s, file) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(s.Length);
  }
  Report(state, Frames);
}

template <typename T>
void LoadSndfile(benchmark::State& state, const std::string& file) {
  ReadWithSndfile<T>(state, file);
  Report(state, Frames);
}

void SaveOurs(benchmark::State& state, uint8_t format) {
  TWAVSample s;
  LoadWAVFile(s, format == 0 ? Files().Int16 : Files().Float);
  for (auto _ : state) SaveWAVFile(s, Files().Out);
  Report(state, s.Length);
}

template <typename T>
void SaveSndfile(benchmark::State& state) {
  TWAVSample s;
  LoadWAVFile(s, sizeof(T) == 2 ? Files().Int16 : Files().Float);
  for (auto _ : state) {
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (sizeof(T) == 2 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SNDFILE* f = sf_open(Files().Out.c_str(), SFM_WRITE, &info);
    if constexpr (sizeof(T) == 2)
      sf_writef_short(f, reinterpret_cast<const short*>(s.Data), s.Length);
    else
      sf_writef_float(f, reinterpret_cast<const float*>(s.Data), s.Length);
    sf_close(f);
  }
  Report(state, s.Length);
}

void Load16(benchmark::State& s) { LoadOurs(s, Files().Int16, false); }
void Load16_sndfile(benchmark::State& s) { LoadSndfile<short>(s, Files().Int16); }
void Load24ToFloat(benchmark::State& s) { LoadOurs(s, Files().Int24, false); }
void Load24ToFloat_sndfile(benchmark::State& s) { LoadSndfile<float>(s, Files().Int24); }
void LoadFloat(benchmark::State& s) { LoadOurs(s, Files().Float, false); }
void LoadFloat_sndfile(benchmark::State& s) { LoadSndfile<float>(s, Files().Float); }
void Load16Mapped(benchmark::State& s) { LoadOurs(s, Files().Int16, true); }
void Load16Mapped_sndfile(benchmark::State& s) { LoadSndfile<short>(s, Files().Int16); }
void Save16(benchmark::State& s) { SaveOurs(s, 0); }
void Save16_sndfile(benchmark::State& s) { SaveSndfile<short>(s); }
void SaveFloat(benchmark::State& s) { SaveOurs(s, 1); }
void SaveFloat_sndfile(benchmark::State& s) { SaveSndfile<float>(s); }

}  // namespace

BENCHMARK(Load16)->Unit(benchmark::kMillisecond);
BENCHMARK(Load16_sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(Load24ToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(Load24ToFloat_sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFloat_sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(Load16Mapped)->Unit(benchmark::kMillisecond);
BENCHMARK(Load16Mapped_sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(Save16)->Unit(benchmark::kMillisecond);
BENCHMARK(Save16_sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveFloat_sndfile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
