// Precision-generic access to the real FFT entry points for the FFT suites.
#pragma once
#include "dsp_ipp.h"

template <class T>
struct RealFft;

template <>
struct RealFft<float> {
  using Spec = IppsFFTSpec_R_32f;
  static IppStatus Init(Spec** s, int order, int flag, int hint) { return ippsFFTInitAlloc_R_32f(s, order, flag, hint); }
  static IppStatus Free(Spec* s) { return ippsFFTFree_R_32f(s); }
  static IppStatus BufSize(const Spec* s, int* n) { return ippsFFTGetBufSize_R_32f(s, n); }
  static IppStatus Fwd(const float* a, float* b, const Spec* s, Ipp8u* w) { return ippsFFTFwd_RToPack_32f(a, b, s, w); }
  static IppStatus Inv(const float* a, float* b, const Spec* s, Ipp8u* w) { return ippsFFTInv_PackToR_32f(a, b, s, w); }
  static IppStatus FwdI(float* a, const Spec* s, Ipp8u* w) { return ippsFFTFwd_RToPack_32f_I(a, s, w); }
  static IppStatus InvI(float* a, const Spec* s, Ipp8u* w) { return ippsFFTInv_PackToR_32f_I(a, s, w); }
};

template <>
struct RealFft<double> {
  using Spec = IppsFFTSpec_R_64f;
  static IppStatus Init(Spec** s, int order, int flag, int hint) { return ippsFFTInitAlloc_R_64f(s, order, flag, hint); }
  static IppStatus Free(Spec* s) { return ippsFFTFree_R_64f(s); }
  static IppStatus BufSize(const Spec* s, int* n) { return ippsFFTGetBufSize_R_64f(s, n); }
  static IppStatus Fwd(const double* a, double* b, const Spec* s, Ipp8u* w) { return ippsFFTFwd_RToPack_64f(a, b, s, w); }
  static IppStatus Inv(const double* a, double* b, const Spec* s, Ipp8u* w) { return ippsFFTInv_PackToR_64f(a, b, s, w); }
  static IppStatus FwdI(double* a, const Spec* s, Ipp8u* w) { return ippsFFTFwd_RToPack_64f_I(a, s, w); }
  static IppStatus InvI(double* a, const Spec* s, Ipp8u* w) { return ippsFFTInv_PackToR_64f_I(a, s, w); }
};

// Owns one FFT set-up for the length of a test.
template <class T>
class ScopedSpec {
 public:
  ScopedSpec(int order, int flag, int hint = ippAlgHintNone) { status_ = RealFft<T>::Init(&spec_, order, flag, hint); }
  ~ScopedSpec() {
    if (spec_ != nullptr) RealFft<T>::Free(spec_);
  }
  ScopedSpec(const ScopedSpec&) = delete;
  ScopedSpec& operator=(const ScopedSpec&) = delete;
  typename RealFft<T>::Spec* get() const { return spec_; }
  IppStatus status() const { return status_; }
  int BufSize() const {
    int n = 0;
    RealFft<T>::BufSize(spec_, &n);
    return n;
  }

 private:
  typename RealFft<T>::Spec* spec_ = nullptr;
  IppStatus status_;
};
