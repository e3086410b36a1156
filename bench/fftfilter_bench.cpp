// The FFT filter beside an FFTW fast convolution: 10 s of stereo at
// 44.1 kHz through impulses of 1024, 32768 and 441000 frames. Ours is
// Filter plus MixResult (overlap-save, the FFT of the library binding);
// FFTW is a single-precision overlap-add written here, its plans made once
// with FFTW_MEASURE, run at our FFT size and at the block size that is
// fastest for it.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "BenchSignals.h"
#include "core/Startup.h"
#include "dsp/DSP_FFT.h"
#include "dsp/DSP_IPP.h"
#include "sample/DSP_FFTFilter.h"
#include "sample/WAV.h"

namespace {

constexpr int32_t Rate = 44100;
constexpr int32_t Frames = Rate * 10;
const int32_t ImpulseLengths[] = {1024, 32768, 441000};

void Start() {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  if (!LoadIPPLibrary()) std::fprintf(stderr, "DSP_IPP.so not bound\n");
}

// A decaying noise impulse, the same on every run.
std::vector<float> ImpulseOf(int32_t length) {
  std::vector<float> h = Noise(static_cast<size_t>(length), 0.5f);
  for (int32_t i = 0; i < length; ++i) h[i] *= static_cast<float>(std::exp(-4.0 * i / length));
  h[0] = 0.5f;
  return h;
}

std::unique_ptr<TWAVSample> SampleOf(const std::vector<float>& values, uint8_t channels) {
  auto s = std::make_unique<TWAVSample>(channels, 1, static_cast<int32_t>(values.size() / channels), false);
  std::copy(values.begin(), values.end(), reinterpret_cast<float*>(s->Data));
  return s;
}

void BM_FFTFilter(benchmark::State& state) {
  const int32_t L = static_cast<int32_t>(state.range(0));
  const std::vector<float> input = Noise(2 * size_t(Frames), 0.5f);
  auto impulse = SampleOf(ImpulseOf(L), 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto s = SampleOf(input, 2);
    TFFTFilter f;
    f.SetSample(s.get());
    f.SetImpulse(*impulse, 0);
    state.ResumeTiming();
    int32_t start = 0, end = Frames - 1;
    f.Filter(start, end);
    f.MixResult(start, end);
    benchmark::DoNotOptimize(s->Data);
  }
  state.counters["frames/s"] = benchmark::Counter(double(Frames) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["N"] = double(1 << FFTOrderOf(L + 32768));
}

// Overlap-add of two channels with blocks of N - L + 1 new frames.
class TFFTWConvolver {
 public:
  TFFTWConvolver(const std::vector<float>& h, int32_t n, unsigned flags = FFTW_MEASURE) : N(n), L(int32_t(h.size())) {
    Block = fftwf_alloc_real(size_t(N));
    Spectrum = fftwf_alloc_complex(size_t(N / 2 + 1));
    H = fftwf_alloc_complex(size_t(N / 2 + 1));
    Forward = fftwf_plan_dft_r2c_1d(N, Block, Spectrum, flags);
    Inverse = fftwf_plan_dft_c2r_1d(N, Spectrum, Block, flags);
    std::fill(Block, Block + N, 0.0f);
    std::copy(h.begin(), h.end(), Block);
    fftwf_execute(Forward);
    std::memcpy(H, Spectrum, sizeof(fftwf_complex) * size_t(N / 2 + 1));
  }
  ~TFFTWConvolver() {
    fftwf_destroy_plan(Forward);
    fftwf_destroy_plan(Inverse);
    fftwf_free(Block);
    fftwf_free(Spectrum);
    fftwf_free(H);
  }
  // Out receives Frames + L - 1 frames of two channels.
  void Run(const std::vector<float>& in, std::vector<float>& out) {
    const int32_t step = N - L + 1;
    const int32_t frames = int32_t(in.size() / 2);
    std::fill(out.begin(), out.end(), 0.0f);
    const float scale = 1.0f / float(N);
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t pos = 0; pos < frames; pos += step) {
        const int32_t n = std::min(step, frames - pos);
        for (int32_t i = 0; i < n; ++i) Block[i] = in[2 * size_t(pos + i) + c];
        std::fill(Block + n, Block + N, 0.0f);
        fftwf_execute(Forward);
        for (int32_t b = 0; b <= N / 2; ++b) {
          const float re = Spectrum[b][0] * H[b][0] - Spectrum[b][1] * H[b][1];
          const float im = Spectrum[b][0] * H[b][1] + Spectrum[b][1] * H[b][0];
          Spectrum[b][0] = re * scale;
          Spectrum[b][1] = im * scale;
        }
        fftwf_execute(Inverse);
        const int32_t valid = std::min<int32_t>(N, int32_t(out.size() / 2) - pos);
        for (int32_t i = 0; i < valid; ++i) out[2 * size_t(pos + i) + c] += Block[i];
      }
  }

 private:
  int32_t N, L;
  float* Block;
  fftwf_complex* Spectrum;
  fftwf_complex* H;
  fftwf_plan Forward, Inverse;
};

// FFTW at a given FFT size; 0 = our size, 1 = its fastest.
void BM_FFTW(benchmark::State& state) {
  const int32_t L = static_cast<int32_t>(state.range(0));
  const std::vector<float> input = Noise(2 * size_t(Frames), 0.5f);
  const std::vector<float> h = ImpulseOf(L);
  int32_t n = 1 << FFTOrderOf(L + 32768);
  if (state.range(1) == 1) {
    // The fastest power of two for this impulse, found once by trial with
    // quickly made plans; the winner is then planned by measurement.
    static std::map<int32_t, int32_t> fastest;
    if (!fastest.count(L)) {
      double best = 1e30;
      std::vector<float> out(input.size() + 2 * size_t(L));
      for (int32_t k = FFTOrderOf(L) + 1; k <= FFTOrderOf(L) + 5 && k <= 21; ++k) {
        TFFTWConvolver conv(h, 1 << k, FFTW_ESTIMATE);
        const auto t0 = std::chrono::steady_clock::now();
        conv.Run(input, out);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (t < best) best = t, fastest[L] = 1 << k;
      }
    }
    n = fastest[L];
  }
  TFFTWConvolver conv(h, n);
  std::vector<float> out(input.size() + 2 * size_t(L));
  for (auto _ : state) {
    conv.Run(input, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames/s"] = benchmark::Counter(double(Frames) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["N"] = double(n);
}

}  // namespace

int main(int argc, char** argv) {
  Start();
  for (int32_t L : ImpulseLengths) {
    benchmark::RegisterBenchmark(("FFTFilter/" + std::to_string(L)).c_str(), BM_FFTFilter)->Arg(L)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("FFTW ours N/" + std::to_string(L)).c_str(), BM_FFTW)->Args({L, 0})->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("FFTW fastest N/" + std::to_string(L)).c_str(), BM_FFTW)->Args({L, 1})->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
