// The resampler beside libsoxr: 10 s of stereo noise from 48 to 44.1 kHz and
// back up, our sinc modes 3 and 6 against soxr's high and very high quality
// (float interleaved both). Before the timings the same run prints what each
// contender lets through: the level of a 23 kHz tone after 48 -> 44.1 kHz
// and the strongest image of a 20 kHz tone after 44.1 -> 48 kHz.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "BenchSignals.h"
#include "Rounding.h"
#include "ToneMeasure.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "sample/DSP_Resample.h"
#include "sample/WAV.h"

namespace {

constexpr int32_t Seconds = 10;

void Start() {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  if (!LoadIPPLibrary()) std::fprintf(stderr, "DSP_IPP.so not bound\n");
}

// Interleaved float frames as a buffer of the sample layer.
std::unique_ptr<TWAVSample> AsSample(const std::vector<float>& frames, int32_t channels) {
  const int32_t length = static_cast<int32_t>(frames.size() / channels);
  auto s = std::make_unique<TWAVSample>(channels, 1, length, false);
  std::copy(frames.begin(), frames.end(), reinterpret_cast<float*>(s->Data));
  return s;
}

// Source frames at rate From into frames at rate To, by one contender.
using TConverter = std::function<std::vector<float>(TWAVSample&, double From, double To)>;

TConverter Ours(uint8_t mode) {
  return [mode](TWAVSample& s, double from, double to) {
    TResampler r;
    r.SetInterpolation(mode);
    r.SetSource(&s, false, 0, -1, -1, -1);
    r.SetSpeed(from / to);
    const int32_t frames = Round(s.Length * to / from);
    std::vector<float> out(static_cast<size_t>(frames) * s.Channels);
    for (int32_t done = 0; done < frames;) {
      const int32_t n = r.Read(out.data() + static_cast<size_t>(done) * s.Channels, std::min(4096, frames - done), false);
      if (n <= 0) break;
      done += n;
    }
    return out;
  };
}

TConverter Soxr(unsigned long recipe) {
  return [recipe](TWAVSample& s, double from, double to) {
    const size_t frames = static_cast<size_t>(Round(s.Length * to / from));
    std::vector<float> out(frames * s.Channels);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    size_t done = 0;
    soxr_error_t e = soxr_oneshot(from, to, s.Channels, s.Data, static_cast<size_t>(s.Length), nullptr, out.data(),
                                  frames, &done, &io, &quality, nullptr);
    if (e) std::fprintf(stderr, "soxr: %s\n", e);
    return out;
  };
}

struct TContender {
  const char* Name;
  TConverter Convert;
};
const TContender Contenders[] = {
    {"ours mode 3", Ours(3)}, {"ours mode 6", Ours(6)}, {"soxr HQ", Soxr(SOXR_HQ)}, {"soxr VHQ", Soxr(SOXR_VHQ)}};

// Level after conversion of a 0.5 tone, measured away from the ends.
TToneLevels ToneThrough(const TConverter& convert, double from, double to, double hz) {
  constexpr size_t Block = 65536, Margin = 4000;
  std::vector<float> tone(static_cast<size_t>((Block + 2 * Margin) * from / to) + 1000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / from));
  auto s = AsSample(tone, 1);
  const std::vector<float> out = convert(*s, from, to);
  return MeasureTone(out.data() + Margin, Block, 1, hz / to, 0.5);
}

void PrintRejection() {
  std::printf("%-12s %28s %36s\n", "contender", "23 kHz after 48 -> 44.1 kHz", "strongest image of 20 kHz, 44.1 -> 48");
  for (const TContender& c : Contenders) {
    const TToneLevels down = ToneThrough(c.Convert, 48000, 44100, 23000);
    const TToneLevels up = ToneThrough(c.Convert, 44100, 48000, 20000);
    std::printf("%-12s %25.1f dB %33.1f dB\n", c.Name, down.StrongestDB, up.WorstOtherDB);
  }
  std::fflush(stdout);
}

void BM_Resample(benchmark::State& state, const TContender* c, double from, double to) {
  const std::vector<float> noise = Noise(static_cast<size_t>(2 * from * Seconds), 0.5f);
  auto s = AsSample(noise, 2);
  for (auto _ : state) benchmark::DoNotOptimize(c->Convert(*s, from, to).data());
  state.counters["frames/s"] =
      benchmark::Counter(double(s->Length) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  Start();
  PrintRejection();
  for (const TContender& c : Contenders) {
    benchmark::RegisterBenchmark((std::string("48to44k1/") + c.Name).c_str(), BM_Resample, &c, 48000.0, 44100.0)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("44k1to48/") + c.Name).c_str(), BM_Resample, &c, 44100.0, 48000.0)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
