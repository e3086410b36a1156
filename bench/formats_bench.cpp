// The sample formats of the codec layer and the AIFF reader beside
// libsndfile: 5 minutes of 24-bit stereo AIFF, 5 minutes of IMA ADPCM WAV,
// and a compressed save of the same audio. The files are made once in a
// temporary folder and stay in the page cache.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "SndfileLoad.h"
#include "FormatChooser.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "formats/CompressedWAV.h"
#include "formats/SmpLoader_AIFF.h"
#include "sample/WAVFiles.h"
#include "sample/WAVUnit.h"

namespace {

constexpr int32_t Rate = 44100;
constexpr int32_t Frames = Rate * 300;

// Always picks the first entry (IMA ADPCM at the suggestion's rate and channels).
class TFirstChoice final : public IFormatChooser {
 public:
  int32_t Choose(const std::string&, const std::vector<TFormatChoice>&, int32_t) override { return 0; }
};

struct TFiles {
  std::filesystem::path Folder;
  std::string AIFF24, IMA, Out;
  TFiles() {
    StartFoundation();
    IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
    if (!LoadIPPLibrary()) std::fprintf(stderr, "DSP_IPP.so not bound\n");
    std::string pattern = (std::filesystem::temp_directory_path() / "tavmir-formatsbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    Folder = pattern;
    AIFF24 = Write("s24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
    IMA = Write("ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM);
    Out = (Folder / "out.wav").string();
  }
  ~TFiles() { std::filesystem::remove_all(Folder); }

  // A two-tone signal written by libsndfile, one second at a time.
  std::string Write(const char* name, int format) {
    const std::string path = (Folder / name).string();
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) std::abort();
    std::vector<float> block(2 * Rate);
    for (int32_t second = 0; second < Frames / Rate; ++second) {
      for (int32_t i = 0; i < Rate; ++i) {
        const double t = (double(second) * Rate + i) / Rate;
        block[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t));
        block[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 660 * t));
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

template <typename T>
void LoadSndfile(benchmark::State& state, const std::string& file) {
  ReadWithSndfile<T>(state, file);
  Report(state, Frames);
}

void LoadAIFF24(benchmark::State& state) {
  for (auto _ : state) {
    TWAVSample s;
    if (LoadAIFFFile(Files().AIFF24, s) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(s.Length);
  }
  Report(state, Frames);
}
void LoadAIFF24_sndfile(benchmark::State& s) { LoadSndfile<float>(s, Files().AIFF24); }

void LoadIMA(benchmark::State& state) {
  for (auto _ : state) {
    TWAVSample s;
    if (LoadWAVFile(s, Files().IMA) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(s.Length);
  }
  Report(state, Frames);
}
void LoadIMA_sndfile(benchmark::State& s) { LoadSndfile<short>(s, Files().IMA); }

void SaveIMA(benchmark::State& state) {
  TWAVSample source;
  LoadWAVFile(source, Files().IMA);
  TFirstChoice first;
  IFormatChooser* previous = SetFormatChooser(&first);
  for (auto _ : state) {
    TCompressedWAVSample save;
    save.AssignFrom(source, 0x03FF);
    if (!save.ChooseFormat(true)) state.SkipWithError("no format");
    SaveWAVFile(save, Files().Out);
  }
  SetFormatChooser(previous);
  Report(state, source.Length);
}

void SaveIMA_sndfile(benchmark::State& state) {
  TWAVSample source;
  LoadWAVFile(source, Files().IMA);
  for (auto _ : state) {
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    SNDFILE* f = sf_open(Files().Out.c_str(), SFM_WRITE, &info);
    sf_writef_short(f, reinterpret_cast<const short*>(source.Data), source.Length);
    sf_close(f);
  }
  Report(state, source.Length);
}

}  // namespace

BENCHMARK(LoadAIFF24)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAIFF24_sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadIMA)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadIMA_sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveIMA)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveIMA_sndfile)->Unit(benchmark::kMillisecond);

// The files are made before the first case runs, so no case times their making.
int main(int argc, char** argv) {
  Files();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
