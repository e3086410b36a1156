// Cost of the effects, per host block of 256 frames at 44.1 kHz, at effects
// rates of 1 and 4 times the host rate (the second argument). Each reports
// x_realtime: seconds of audio rendered per second of work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BenchSignals.h"
#include "dsp/AudioRenderer.h"
#include "CpuFeatures.h"
#include "effects/DSP_Delay.h"
#include "effects/DSP_Oversample.h"

namespace {

constexpr int32_t kHostBlock = 256;
constexpr double kHostRate = 44100.0;

void ReportRealTime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kHostBlock / kHostRate,
                         benchmark::Counter::kIsRate);
}

// One half-band stage down to the effects rate: 2·256·factor frames in.
void DecimatorStage(benchmark::State& state, TPolyphaseDecimateProc proc) {
  const int32_t factor = static_cast<int32_t>(state.range(0));
  const int32_t out = kHostBlock * factor;
  // Run in place again and again: the second half keeps its noise, so the
  // input never fades into denormals.
  std::vector<float> buf = Noise(4 * static_cast<size_t>(out));
  alignas(16) double memory[PolyphaseStageDoubles] = {};
  for (auto _ : state) {
    proc(memory, buf.data(), out);
    benchmark::DoNotOptimize(buf.data());
  }
  ReportRealTime(state);
}
BENCHMARK_CAPTURE(DecimatorStage, plain, PolyphaseDecimatePlain)->Arg(1)->Arg(4);
BENCHMARK_CAPTURE(DecimatorStage, sse2, PolyphaseDecimateSSE2)->Arg(1)->Arg(4);
BENCHMARK_CAPTURE(DecimatorStage, avx, PolyphaseDecimateAVX)->Arg(1)->Arg(4);

// One echo line as the render drives it: the send into both channels (the
// right one 250 ms later), then the echoes out. A time of 144 at 44.1 kHz.
void DelayMode(benchmark::State& state) {
  const int32_t mode = static_cast<int32_t>(state.range(0));
  const int32_t factor = static_cast<int32_t>(state.range(1));
  const int32_t block = kHostBlock * factor;
  TAudioRenderer renderer;
  renderer.SetSampleRate(static_cast<int32_t>(kHostRate) * factor);
  TDelay_32FS line(renderer);
  line.Feedback = 0.5f;
  const int32_t offset = renderer.Rate / 4;
  line.SetDelay(EffectsRoom(kHostBlock, factor) + offset, 16538 * factor);
  const std::vector<float> send = Noise(2 * static_cast<size_t>(block));
  std::vector<float> out(send.size());
  for (auto _ : state) {
    line.MixChannel(send.data(), block, line.RingPos(line.WritePtr, 0));
    line.MixChannel(send.data() + 1, block, line.RingPos(line.WritePtr, 4 + 8 * offset));
    line.Process(mode, out.data(), block);
    benchmark::DoNotOptimize(out.data());
  }
  ReportRealTime(state);
}
BENCHMARK(DelayMode)
    ->ArgNames({"mode", "factor"})
    ->ArgsProduct({{0, 1, 2}, {1, 4}});

}  // namespace

BENCHMARK_MAIN();
