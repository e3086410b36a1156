// Speed of the peak look-ahead at three window lengths and of the wave
// readers at each interpolation quality, in samples (look-ahead) or output
// frames (readers) per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BenchSignals.h"
#include "dsp/DSP_IPP.h"
#include "dsp/DSP_Lookahead.h"
#include "dsp/SignalShaping.h"

namespace {

constexpr int32_t kBlock = 256;

void LookaheadBench(benchmark::State& state, bool stereo) {
  if (!stereo) {
    IPPLibraryName = std::string(TAVMIR_DIST_DIR) + "/DSP_IPP.so";
    if (!LoadIPPLibrary() || ippsAbs_32f == nullptr) {
      state.SkipWithError("DSP_IPP.so not available");
      return;
    }
  }
  TPeakLookahead L;
  L.SetLength(int32_t(state.range(0)));
  const std::vector<float> src = Noise(kBlock * 2);
  std::vector<float> dst(kBlock);
  for (auto _ : state) {
    if (stereo)
      L.ProcessStereo(src.data(), dst.data(), kBlock);
    else
      L.ProcessMono(src.data(), dst.data(), kBlock);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK_CAPTURE(LookaheadBench, mono, false)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(LookaheadBench, stereo, true)->Arg(64)->Arg(1024)->Arg(65536);

// A looped 16-bit (or float) stereo sine read at a speed with a changing
// fraction.
template <typename T>
void ReaderBench(benchmark::State& state, TWaveReadProc* reader, uint8_t quality) {
  InitSignalShaping();
  SetWaveReaderQuality(quality);
  const int32_t frames = 1 << 16;
  std::vector<T> data(2 * size_t(frames));
  for (int32_t j = 0; j < 2 * frames; ++j) {
    const double v = 0.9 * std::sin(j * 0.01);
    data[j] = sizeof(T) == 2 ? T(v * 32767) : T(v);
  }
  TWaveReader R;
  R.Data = data.data();
  R.End = frames - 1;
  R.LoopStart = 0;
  R.LoopEnd = frames - 1;
  R.LoopLength = frames;
  SetWaveReaderSpeed(R, 0.7317);
  std::vector<float> dst(2 * kBlock);
  for (auto _ : state) {
    (*reader)(R, dst.data(), kBlock);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  InitSignalShaping();
}

void Reader16Bench(benchmark::State& state, TWaveReadProc* reader, uint8_t quality) {
  ReaderBench<int16_t>(state, reader, quality);
}
void ReaderFloatBench(benchmark::State& state, TWaveReadProc* reader, uint8_t quality) {
  ReaderBench<float>(state, reader, quality);
}

BENCHMARK_CAPTURE(Reader16Bench, q1_linear_16bit_stereo, &ReadWave16Stereo, 1);
BENCHMARK_CAPTURE(Reader16Bench, q2_6point_16bit_stereo, &ReadWave16Stereo, 2);
BENCHMARK_CAPTURE(ReaderFloatBench, q2_6point_float_stereo, &ReadWaveFloatStereo, 2);
BENCHMARK_CAPTURE(Reader16Bench, q3_sinc32_16bit_stereo, &ReadWave16Stereo, 3);
BENCHMARK_CAPTURE(Reader16Bench, q4_sinc64_16bit_stereo, &ReadWave16Stereo, 4);
BENCHMARK_CAPTURE(Reader16Bench, q5_sinc128_16bit_stereo, &ReadWave16Stereo, 5);
BENCHMARK_CAPTURE(Reader16Bench, q6_sinc256_16bit_stereo, &ReadWave16Stereo, 6);

}  // namespace

BENCHMARK_MAIN();
