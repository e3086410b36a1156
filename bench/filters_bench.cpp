// Speed of the filter kernels, in frames per second (a stereo frame is one
// left and one right sample): the biquads in both forms, mono and stereo,
// the lane biquad over eight channels in its three forms,
// the state-variable filter, both ladders and, when the synth library is
// linked, the phaser at its full 10 section pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "BenchSignals.h"
#include "CpuFeatures.h"
#include "dsp/DSP_FiltersEx.h"

#if __has_include("DSP_Phaser.h")
#include "effects/DSP_Phaser.h"
#define TAVMIR_BENCH_PHASER 1
#endif

namespace {

constexpr int32_t kBlock = 256;

void BiquadBench(benchmark::State& state, TBiquadProc proc, int channels) {
  TAudioRenderer r;
  TBiquadCoefs c;
  c.Kind = 7;
  c.Freq = 1000.0f;
  c.Res = 0.5f;
  c.GainDB = 6.0f;
  SetupBiquad(c, r);
  const std::vector<float> src = Noise(kBlock * channels);
  std::vector<float> dst(src.size());
  for (auto _ : state) {
    proc(c, c.State, src.data(), kBlock, dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK_CAPTURE(BiquadBench, mono_plain, BiquadMonoPlain, 1);
BENCHMARK_CAPTURE(BiquadBench, mono_sse2, BiquadMonoSSE2, 1);
BENCHMARK_CAPTURE(BiquadBench, stereo_plain, BiquadStereoPlain, 2);
BENCHMARK_CAPTURE(BiquadBench, stereo_sse2, BiquadStereoSSE2, 2);

// The lane biquad over eight channels of a voice group, in place; all-pass
// designs keep the level of what they filter again and again. Items are
// channel frames, so the figure compares with the mono forms.
void BiquadLanesBench(benchmark::State& state, TBiquadLanesProc proc) {
  if (proc == BiquadLanesAVX && !CpuFeatures().AVX) {
    state.SkipWithError("no AVX");
    return;
  }
  constexpr int32_t Lanes = 8;
  TAudioRenderer r;
  TBiquadCoefs c[Lanes];
  TBiquadCoefs* filters[Lanes];
  for (int32_t l = 0; l < Lanes; ++l) {
    c[l].Kind = 5;
    c[l].Freq = 1000.0f + 100.0f * l;
    c[l].Res = 0.5f;
    SetupBiquad(c[l], r);
    filters[l] = &c[l];
  }
  std::vector<float> work = Noise(kBlock * Lanes);
  float* blocks[Lanes];
  for (int32_t l = 0; l < Lanes; ++l) blocks[l] = work.data() + l * kBlock;
  for (auto _ : state) {
    proc(filters, blocks, Lanes / 4, kBlock);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock * Lanes);
}

BENCHMARK_CAPTURE(BiquadLanesBench, lanes8_plain, BiquadLanesPlain);
BENCHMARK_CAPTURE(BiquadLanesBench, lanes8_sse2, BiquadLanesSSE2);
BENCHMARK_CAPTURE(BiquadLanesBench, lanes8_avx, BiquadLanesAVX);

void SVFBench(benchmark::State& state) {
  TBiquadCoefs c;
  c.Freq = static_cast<float>(2.0 * std::sin(PiDouble * 1000.0 / 44100.0));
  c.Res = 0.5f;
  const std::vector<float> src = Noise(kBlock);
  std::vector<float> low(kBlock), band(kBlock), high(kBlock);
  float* outs[3] = {low.data(), band.data(), high.data()};
  for (auto _ : state) {
    SVFBlock(c, c.State, src.data(), outs, kBlock);
    benchmark::DoNotOptimize(low.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(SVFBench);

void LadderBench(benchmark::State& state, bool saturating) {
  TBiquadCoefs c;
  c.B0 = 0.133;  // about 1 kHz at 44.1 kHz
  c.Res = -0.5f;
  c.GainDB = 0.75f;
  c.B1 = saturating ? 1.0 : 0.0;
  float ladderState[10] = {};
  const std::vector<float> src = Noise(kBlock);
  std::vector<float> dst(kBlock);
  for (auto _ : state) {
    if (saturating)
      LadderBlockSat(c, ladderState, src.data(), kBlock, dst.data());
    else
      LadderBlock(c, ladderState, src.data(), kBlock, dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK_CAPTURE(LadderBench, plain, false);
BENCHMARK_CAPTURE(LadderBench, saturating, true);

#ifdef TAVMIR_BENCH_PHASER
void PhaserBench(benchmark::State& state) {
  TPhaserState p;
  InitPhaser(p, PhaserMaxStages);
  SetPhaserCoef(p, 0.1);
  p.Feedback = 0.5f;
  const std::vector<float> src = Noise(kBlock);
  std::vector<float> work(kBlock);
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), work.begin());  // fresh input, not its own output
    ProcessPhaser(p, work.data(), kBlock);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(PhaserBench);
#endif

}  // namespace

int main(int argc, char** argv) {
  InitFilterKernels(CpuFeatures());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
