// The curve tools on long inputs: the envelope of a 4194304-frame drum loop
// (the follower, then the decimation of its four million points), the
// envelope filter with a 1001-frame kernel on a 1000-point curve, and the
// decimation of a long straight ramp, the case where each block test spans
// everything removed before it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>

#include "BenchSignals.h"
#include "curves/DSP_MEnvelope.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAV.h"

namespace {

constexpr int32_t LoopFrames = 4194304;
constexpr double Rate = 44100.0;

void BindLibrary() {
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  LoadIPPLibrary();
}

// Kick on every beat, snare on two and four, hi-hat on the eighths, at 120
// beats per minute.
std::unique_ptr<TWAVSample> DrumLoop() {
  auto s = std::make_unique<TWAVSample>(1, 1, LoopFrames, true);
  const std::vector<float> noise = Noise(LoopFrames);
  auto* x = reinterpret_cast<float*>(s->Data);
  const int32_t eighth = static_cast<int32_t>(Rate / 4);
  for (int32_t start = 0; start < LoopFrames; start += eighth) {
    const int32_t n = start / eighth;
    for (int32_t i = 0; i < eighth && start + i < LoopFrames; ++i) {
      const double t = i / Rate;
      double v = 0.2 * noise[start + i] * std::exp(-t / 0.02);  // hat
      if (n % 2 == 0) v += 0.8 * std::sin(2.0 * std::numbers::pi * 60.0 * t) * std::exp(-t / 0.12);
      if (n % 4 == 2) v += 0.5 * noise[(start + 7 * i) % LoopFrames] * std::exp(-t / 0.06);
      x[start + i] = static_cast<float>(v);
    }
  }
  s->SampleRate = s->NominalRate = Rate;
  return s;
}

void BM_FollowDrumLoop(benchmark::State& state) {
  BindLibrary();
  const std::unique_ptr<TWAVSample> loop = DrumLoop();
  size_t points = 0;
  for (auto _ : state) {
    TMEnvelope e;
    e.FollowSample(*loop, 5.0, 150.0);
    points = e.Points.size();
  }
  state.counters["points kept"] = static_cast<double>(points);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(LoopFrames) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FollowDrumLoop)->Unit(benchmark::kMillisecond);

void BM_FilterWithKernel(benchmark::State& state) {
  BindLibrary();
  TWAVSample kernel(1, 1, 1001, false);
  for (int32_t i = 0; i < kernel.Length; ++i)
    kernel.SetValue(i, 0, static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 1000.0)));
  TMEnvelope source;
  source.Points.clear();
  std::mt19937 random(3);
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  for (int32_t i = 0; i < 1000; ++i) source.AddPoint(i == 0 ? 0.0 : 0.002, level(random), 0.0f);
  source.Recalculate();
  for (auto _ : state) {
    std::unique_ptr<TCustomMEnvelope> c = source.Clone();
    c->ApplyFilter(true, &kernel, 1.0f / 512, 0.0, 0.0, 0.0, 0.0, 0.0);
    benchmark::DoNotOptimize(c->Points.data());
  }
}
BENCHMARK(BM_FilterWithKernel)->Unit(benchmark::kMillisecond);

void BM_DecimateStraightRamp(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TCustomMEnvelope c;
    c.Points.assign(static_cast<size_t>(n), TMEnvPoint{});
    for (int32_t i = 0; i < n; ++i) {
      c.Points[i].Delta = i == 0 ? 0.0f : 1.0f / 44100;
      c.Points[i].Level = static_cast<float>(i) / n;
    }
    c.Recalculate();
    state.ResumeTiming();
    c.DecimatePoints(1.0 / 512, -1.0, -1.0);
    benchmark::DoNotOptimize(c.Points.data());
  }
}
BENCHMARK(BM_DecimateStraightRamp)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
