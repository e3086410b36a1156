// Real FFTs of orders 6 to 14, forward plus inverse, single and double:
// through DSP_IPP.so as the binding loads it from this build's program folder
// (Pack layout, with a caller's buffer, with the FFT set-up's pool and in
// place)
// against FFTW called directly on its own layout.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <vector>

#include "dsp/DSP_IPP.h"

namespace {

template <class T>
struct Ipp;

template <>
struct Ipp<float> {
  using Spec = IppsFFTSpec_R_32f;
  static IppStatus Init(Spec** s, int order) { return ippsFFTInitAlloc_R_32f(s, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone); }
  static void Free(Spec* s) { ippsFFTFree_R_32f(s); }
  static int BufSize(Spec* s) {
    int n = 0;
    ippsFFTGetBufSize_R_32f(s, &n);
    return n;
  }
  static void Fwd(const float* a, float* b, Spec* s, Ipp8u* w) { ippsFFTFwd_RToPack_32f(a, b, s, w); }
  static void Inv(const float* a, float* b, Spec* s, Ipp8u* w) { ippsFFTInv_PackToR_32f(a, b, s, w); }
};

template <>
struct Ipp<double> {
  using Spec = IppsFFTSpec_R_64f;
  static IppStatus Init(Spec** s, int order) { return ippsFFTInitAlloc_R_64f(s, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone); }
  static void Free(Spec* s) { ippsFFTFree_R_64f(s); }
  static int BufSize(Spec* s) {
    int n = 0;
    ippsFFTGetBufSize_R_64f(s, &n);
    return n;
  }
  static void Fwd(const double* a, double* b, Spec* s, Ipp8u* w) { ippsFFTFwd_RToPack_64f(a, b, s, w); }
  static void Inv(const double* a, double* b, Spec* s, Ipp8u* w) { ippsFFTInv_PackToR_64f(a, b, s, w); }
};

template <class T>
void BM_DspIpp(benchmark::State& state, bool ownBuffer, bool inPlace = false) {
  const int order = static_cast<int>(state.range(0));
  const int n = 1 << order;
  typename Ipp<T>::Spec* spec = nullptr;
  if (Ipp<T>::Init(&spec, order) != ippStsNoErr) {
    state.SkipWithError("no FFT set-up");
    return;
  }
  std::vector<Ipp8u> buffer(ownBuffer ? Ipp<T>::BufSize(spec) : 0);
  T* x = static_cast<T*>(fftw_malloc(sizeof(T) * n));
  T* X = static_cast<T*>(fftw_malloc(sizeof(T) * n));
  for (int i = 0; i < n; ++i) x[i] = static_cast<T>((i * 7919) % 101) / T(101);
  for (auto _ : state) {
    // In place: the forward and the inverse on one array.
    Ipp<T>::Fwd(x, inPlace ? x : X, spec, ownBuffer ? buffer.data() : nullptr);
    Ipp<T>::Inv(inPlace ? x : X, x, spec, ownBuffer ? buffer.data() : nullptr);
    benchmark::ClobberMemory();
    x[0] = T(0.5);  // keep the values bounded between rounds
  }
  state.SetItemsProcessed(state.iterations() * n);
  fftw_free(X);
  fftw_free(x);
  Ipp<T>::Free(spec);
}

void BM_FftwDirect_Double(benchmark::State& state) {
  const int n = 1 << state.range(0);
  double* x = fftw_alloc_real(n);
  fftw_complex* X = fftw_alloc_complex(n / 2 + 1);
  fftw_plan fwd = fftw_plan_dft_r2c_1d(n, x, X, FFTW_ESTIMATE);
  fftw_plan inv = fftw_plan_dft_c2r_1d(n, X, x, FFTW_ESTIMATE);
  for (int i = 0; i < n; ++i) x[i] = ((i * 7919) % 101) / 101.0;
  for (auto _ : state) {
    fftw_execute(fwd);
    fftw_execute(inv);
    benchmark::ClobberMemory();
    x[0] = 0.5;
  }
  state.SetItemsProcessed(state.iterations() * n);
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(inv);
  fftw_free(X);
  fftw_free(x);
}

void BM_FftwDirect_Single(benchmark::State& state) {
  const int n = 1 << state.range(0);
  float* x = fftwf_alloc_real(n);
  fftwf_complex* X = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, x, X, FFTW_ESTIMATE);
  fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, X, x, FFTW_ESTIMATE);
  for (int i = 0; i < n; ++i) x[i] = ((i * 7919) % 101) / 101.0f;
  for (auto _ : state) {
    fftwf_execute(fwd);
    fftwf_execute(inv);
    benchmark::ClobberMemory();
    x[0] = 0.5f;
  }
  state.SetItemsProcessed(state.iterations() * n);
  fftwf_destroy_plan(fwd);
  fftwf_destroy_plan(inv);
  fftwf_free(X);
  fftwf_free(x);
}

void BM_DspIpp_Single_Buffer(benchmark::State& s) { BM_DspIpp<float>(s, true); }
void BM_DspIpp_Single_Pool(benchmark::State& s) { BM_DspIpp<float>(s, false); }
void BM_DspIpp_Double_Buffer(benchmark::State& s) { BM_DspIpp<double>(s, true); }
void BM_DspIpp_Double_Pool(benchmark::State& s) { BM_DspIpp<double>(s, false); }
void BM_DspIpp_Single_InPlace(benchmark::State& s) { BM_DspIpp<float>(s, true, true); }
void BM_DspIpp_Double_InPlace(benchmark::State& s) { BM_DspIpp<double>(s, true, true); }

}  // namespace

// Orders 10 and 14 as before, and 6, 8 and 12.
#define FFT_ORDERS Arg(10)->Arg(14)->Arg(6)->Arg(8)->Arg(12)
BENCHMARK(BM_DspIpp_Single_Buffer)->FFT_ORDERS;
BENCHMARK(BM_DspIpp_Single_Pool)->FFT_ORDERS;
BENCHMARK(BM_DspIpp_Single_InPlace)->FFT_ORDERS;
BENCHMARK(BM_FftwDirect_Single)->FFT_ORDERS;
BENCHMARK(BM_DspIpp_Double_Buffer)->FFT_ORDERS;
BENCHMARK(BM_DspIpp_Double_Pool)->FFT_ORDERS;
BENCHMARK(BM_DspIpp_Double_InPlace)->FFT_ORDERS;
BENCHMARK(BM_FftwDirect_Double)->FFT_ORDERS;

int main(int argc, char** argv) {
  IPPLibraryName = IPPLibraryPathIn(TAVMIR_DIST_DIR);
  if (!LoadIPPLibrary()) {
    std::fprintf(stderr, "fft_bench: cannot bind %s\n", IPPLibraryName.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
