// The real FFT FFT set-up: FFTW plans for one size, the scaling of each
// direction and a pool of work arrays for calls that bring no buffer.
#pragma once
#include <fftw3.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common.h"

namespace dsp_ipp {

// FFTW's names for one precision.
template <class T>
struct Fftw;

template <>
struct Fftw<double> {
  using Plan = fftw_plan;
  using Complex = fftw_complex;
  static Plan PlanForward(int n, double* in, Complex* out) {
    return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  }
  static Plan PlanInverse(int n, Complex* in, double* out) {
    return fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  }
  static void Forward(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
  static void Inverse(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
  static void Destroy(Plan p) { fftw_destroy_plan(p); }
  static void* Malloc(size_t bytes) { return fftw_malloc(bytes); }
  static void Free(void* p) { fftw_free(p); }
  static int AlignmentOf(const double* p) { return fftw_alignment_of(const_cast<double*>(p)); }
};

template <>
struct Fftw<float> {
  using Plan = fftwf_plan;
  using Complex = fftwf_complex;
  static Plan PlanForward(int n, float* in, Complex* out) {
    return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  }
  static Plan PlanInverse(int n, Complex* in, float* out) {
    return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  }
  static void Forward(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
  static void Inverse(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
  static void Destroy(Plan p) { fftwf_destroy_plan(p); }
  static void* Malloc(size_t bytes) { return fftwf_malloc(bytes); }
  static void Free(void* p) { fftwf_free(p); }
  static int AlignmentOf(const float* p) { return fftwf_alignment_of(const_cast<float*>(p)); }
};

constexpr int kMaxOrder = 26;
constexpr int kPoolSlots = 4;
// Pools of large transforms hold fewer slots so an FFT set-up never pins
// much more than this in idle work memory (one slot at least).
constexpr size_t kPoolBudgetBytes = size_t{64} << 20;
// Work arrays start on this boundary, which every SIMD path of FFTW accepts.
constexpr size_t kWorkAlign = 64;
// The alignment mask of a set-up whose FFTW answers alignments by a rule
// other than the address modulo a power of two: its transforms ask FFTW.
constexpr uintptr_t kAskFftw = ~uintptr_t{0};

// One call's work memory: n reals, then (from a 64-byte boundary) the n/2 + 1
// complex values of the half spectrum.
template <class T>
constexpr size_t RealPartValues(int n) {
  return (static_cast<size_t>(n) + 15) / 16 * 16;
}
template <class T>
constexpr size_t WorkValues(int n) {
  return RealPartValues<T>(n) + 2 * (static_cast<size_t>(n) / 2 + 1);
}

template <class T>
struct FftSpec {
  using F = Fftw<T>;
  int order = 0;
  int n = 1;
  T forwardScale = 1;
  T inverseScale = 1;
  typename F::Plan forward = nullptr;
  typename F::Plan inverse = nullptr;
  // FFTW runs the plans on arrays whose address & alignMask is 0, the class
  // of the arrays they were made on (fftw_alignment_of's rule, found once).
  uintptr_t alignMask = kAskFftw;
  int poolSlots = 0;
  T* pool[kPoolSlots] = {};
  mutable std::atomic<bool> busy[kPoolSlots] = {};

  bool Aligned(const T* p) const {
    if (alignMask == kAskFftw) return F::AlignmentOf(p) == 0;
    return (reinterpret_cast<uintptr_t>(p) & alignMask) == 0;
  }
};

}  // namespace dsp_ipp

struct IppsFFTSpec_R_32f : dsp_ipp::FftSpec<float> {};
struct IppsFFTSpec_R_64f : dsp_ipp::FftSpec<double> {};
