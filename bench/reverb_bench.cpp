// Cost of the chorus (order 4 and 9) and of the plate reverb (Reverb.so from
// the program folder), each at the effects rates of 1 and 4 times 44.1 kHz,
// for one host block of 256 frames. "realtime" is the real-time factor:
// seconds of audio processed per second of CPU. The chorus runs the tap
// kernel that start-up picks for this processor; ChorusFormBench runs each
// form (0 plain, 1 SSE2, 2 AVX) at order 4 and factor 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BenchSignals.h"
#include "CpuFeatures.h"
#include "effects/DSP_Flanger.h"
#include "effects/DSP_KXReverb.h"

namespace {

constexpr int32_t kHostBlock = 256;
constexpr int32_t kHostRate = 44100;

void ReportRealTime(benchmark::State& state, int32_t frames, int32_t rate) {
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["realtime"] = benchmark::Counter(
      double(state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
}

// Args: chorus order, effects factor.
void RunChorus(benchmark::State& state, TFlangerTapsProc form) {
  FlangerTaps = form;
  const int32_t factor = int32_t(state.range(1));
  const int32_t frames = kHostBlock * factor, rate = kHostRate * factor;
  TStereoFlanger chorus;
  chorus.Order = int32_t(state.range(0));
  chorus.Depth = 0.6f;
  chorus.Speed = 0.5f;
  chorus.Delay = 0.3f;
  chorus.Spread = 0.5f;
  chorus.Setup(frames, rate);
  const std::vector<float> src = Noise(2 * size_t(frames), 0.5f);
  std::vector<float> dst(src.size());
  for (auto _ : state) {
    chorus.WriteInput(src.data(), frames);
    chorus.Process(dst.data(), frames);
    benchmark::DoNotOptimize(dst.data());
  }
  ReportRealTime(state, frames, rate);
}

void ChorusBench(benchmark::State& state) {
  InitFlangerKernels(CpuFeatures());
  RunChorus(state, FlangerTaps);
}
BENCHMARK(ChorusBench)
    ->ArgNames({"order", "factor"})
    ->Args({4, 1})
    ->Args({4, 4})
    ->Args({9, 1})
    ->Args({9, 4});

// Args: chorus order, effects factor, form.
void ChorusFormBench(benchmark::State& state) {
  const TFlangerTapsProc forms[] = {FlangerTapsPlain, FlangerTapsSSE2, FlangerTapsAVX};
  if (state.range(2) == 2 && !CpuFeatures().AVX) {
    state.SkipWithError("the processor has no AVX");
    return;
  }
  RunChorus(state, forms[state.range(2)]);
}
BENCHMARK(ChorusFormBench)
    ->ArgNames({"order", "factor", "form"})
    ->Args({4, 1, 0})
    ->Args({4, 1, 1})
    ->Args({4, 1, 2});

// Arg: effects factor. The reverb at its control defaults (room 40, decay
// 1.5 s), fed with noise so that the tank never goes silent.
void ReverbBench(benchmark::State& state) {
  const int32_t factor = int32_t(state.range(0));
  const int32_t frames = kHostBlock * factor, rate = kHostRate * factor;
  TVanticReverb reverb(TAVMIR_DIST_DIR);
  if (!ReverbLibraryLoaded()) {
    state.SkipWithError("Reverb.so is not in the program folder");
    return;
  }
  reverb.Rate = rate;
  reverb.AllocateLines();
  reverb.Room = 40;
  reverb.Decay = 1.5f * float(rate);
  reverb.Dirty = 1;
  const std::vector<float> src = Noise(size_t(frames), 0.5f);
  std::vector<float> dst(2 * src.size());
  for (auto _ : state) {
    reverb.Process(src.data(), dst.data(), frames);
    benchmark::DoNotOptimize(dst.data());
  }
  ReportRealTime(state, frames, rate);
}
BENCHMARK(ReverbBench)->ArgName("factor")->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
