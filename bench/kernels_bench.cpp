// The block kernels' plain and SIMD forms side by side, in samples (values of
// a mono block, frames of a stereo block) per second, on 256-sample blocks in
// aligned and unaligned buffers.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "dsp/SoundKernels.h"

namespace {

constexpr int32_t kCount = 256;

struct TBuffers {
  alignas(16) float A[2 * kCount + 4];
  alignas(16) float B[2 * kCount + 4];
  alignas(16) double DA[4 * kCount];
  alignas(16) double DB[4 * kCount];
  TBuffers() {
    for (int i = 0; i < 2 * kCount + 4; ++i) {
      A[i] = 0.001f * static_cast<float>(i % 97) - 0.05f;
      B[i] = 0.0f;
    }
    for (int i = 0; i < 4 * kCount; ++i) DA[i] = DB[i] = 0.001 * (i % 89);
  }
};

TBuffers gBuffers;

using TKernelRun = std::function<void(const float* a, float* b, int32_t n)>;

struct TBenchKernel {
  const char* Name;
  TKernelRun Run;  // calls the variable as InitSoundKernels left it
};

std::vector<TBenchKernel> Kernels() {
  const TStereoMatrix full{0.8f, 0.9f, 0.1f, 0.2f, 0, 0, 0, 0};
  const TStereoMatrix ramp{0.8f, 0.9f, 0.1f, 0.2f, 1e-4f, 1e-4f, 1e-4f, 1e-4f};
  return {
      {"MixStereo", [](const float* a, float* b, int32_t n) { MixStereo(a, b, n, 0.5f, 0.7f); }},
      {"MixStereoRamp",
       [](const float* a, float* b, int32_t n) {
         MixStereoRamp(a, b, n, 0.5f, 0.7f, 1e-4f, -1e-4f);
       }},
      {"MixMonoToStereo",
       [](const float* a, float* b, int32_t n) { MixMonoToStereo(a, b, n, 0.5f, 0.7f); }},
      {"MixMono", [](const float* a, float* b, int32_t n) { MixMono(a, b, n, 0.5f); }},
      {"ScaleMono", [](const float* a, float* b, int32_t n) { ScaleMono(a, b, n, 0.5f); }},
      {"ScaleMonoRamp",
       [](const float* a, float* b, int32_t n) { ScaleMonoRamp(a, b, n, 0.5f, 1e-4f); }},
      {"ScaleStereo", [](const float* a, float* b, int32_t n) { ScaleStereo(a, b, n, 0.5f); }},
      {"ScaleStereoRamp",
       [](const float* a, float* b, int32_t n) { ScaleStereoRamp(a, b, n, 0.5f, 1e-4f); }},
      {"StereoToMonoGain",
       [](const float* a, float* b, int32_t n) { StereoToMonoGain(a, b, n, 0.5f); }},
      {"StereoToMonoSum", [](const float* a, float* b, int32_t n) { StereoToMonoSum(a, b, n); }},
      {"ApplyStereoMatrix",
       [full](const float* a, float* b, int32_t n) { ApplyStereoMatrix(a, b, n, full); }},
      {"ApplyStereoMatrixRamp",
       [ramp](const float* a, float* b, int32_t n) { ApplyStereoMatrix(a, b, n, ramp); }},
      {"MixStereoMatrix",
       [full](const float* a, float* b, int32_t n) { MixStereoMatrix(a, b, n, full); }},
      {"UpsampleStereoDouble2x",
       [](const float*, float*, int32_t n) {
         UpsampleStereoDouble2x(gBuffers.DA, gBuffers.DB, n);
       }},
      {"DownsampleStereoDouble2x",
       [](const float*, float*, int32_t n) {
         DownsampleStereoDouble2x(gBuffers.DA, gBuffers.DB, n);
       }},
  };
}

TCpuFeatures Record(bool simd) {
  TCpuFeatures cpu;
  cpu.SSE = simd;
  cpu.SSE2 = simd;
  return cpu;
}

void RunKernel(benchmark::State& state, const TKernelRun& run, bool simd, int offset) {
  InitSoundKernels(Record(simd));
  const float* a = gBuffers.A + offset;
  float* b = gBuffers.B + offset;
  for (auto _ : state) {
    run(a, b, kCount);
    benchmark::DoNotOptimize(gBuffers.B[0]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

const bool gRegistered = [] {
  for (const TBenchKernel& k : Kernels()) {
    for (bool simd : {false, true}) {
      const bool doubles = std::string(k.Name).find("Double") != std::string::npos;
      for (int offset : {0, 1}) {
        if (doubles && offset != 0) continue;  // the Double samplers need aligned buffers
        const std::string name = std::string(k.Name) + (simd ? "/simd" : "/plain") +
                                 (offset ? "/unaligned" : "/aligned");
        benchmark::RegisterBenchmark(name.c_str(), RunKernel, k.Run, simd, offset);
      }
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
