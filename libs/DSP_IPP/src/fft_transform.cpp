// Real FFTs in the Pack layout. FFTW's new-array execute runs the
// FFT set-up's plans on each call's own arrays, so any number of threads
// may transform on one FFT set-up at once.
#include <cstdint>
#include <cstring>
#include <thread>

#include "fft_spec.h"

namespace dsp_ipp {
namespace {

// The work memory of one call: the caller's buffer (aligned up inside it) or
// a pool slot of the FFT set-up, claimed with an atomic flag and given
// back on destruction. With every slot in use the call yields until one is
// free; it never allocates.
template <class T>
class WorkLease {
 public:
  WorkLease(const FftSpec<T>& spec, Ipp8u* buffer) : spec_(spec) {
    if (buffer != nullptr) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
      base_ = reinterpret_cast<T*>((at + kWorkAlign - 1) / kWorkAlign * kWorkAlign);
      return;
    }
    for (;;) {
      for (int i = 0; i < spec.poolSlots; ++i) {
        bool expected = false;
        if (!spec.busy[i].load(std::memory_order_relaxed) &&
            spec.busy[i].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
          slot_ = i;
          base_ = spec.pool[i];
          return;
        }
      }
      std::this_thread::yield();
    }
  }
  ~WorkLease() {
    if (slot_ >= 0) spec_.busy[slot_].store(false, std::memory_order_release);
  }
  WorkLease(const WorkLease&) = delete;
  WorkLease& operator=(const WorkLease&) = delete;

  T* Real() const { return base_; }
  typename Fftw<T>::Complex* Half() const {
    return reinterpret_cast<typename Fftw<T>::Complex*>(base_ + RealPartValues<T>(spec_.n));
  }

 private:
  const FftSpec<T>& spec_;
  T* base_ = nullptr;
  int slot_ = -1;
};

// dst[i] = src[i] * scale, a plain copy when the scale is 1. The arrays do
// not overlap. Written out in SSE2: the library's memmove is slow here on
// some processors, as pack and half spectrum sit one value apart on their
// cache lines.
inline __m128 Times(__m128 v, float scale) { return _mm_mul_ps(v, _mm_set1_ps(scale)); }
inline __m128d Times(__m128d v, double scale) { return _mm_mul_pd(v, _mm_set1_pd(scale)); }
inline __m128 LoadVec(const float* p) { return _mm_loadu_ps(p); }
inline __m128d LoadVec(const double* p) { return _mm_loadu_pd(p); }
inline void StoreVec(float* p, __m128 v) { _mm_storeu_ps(p, v); }
inline void StoreVec(double* p, __m128d v) { _mm_storeu_pd(p, v); }

template <class T>
void CopyScaled(const T* src, T* dst, size_t count, T scale) {
  constexpr size_t kLane = 16 / sizeof(T);
  size_t i = 0;
  if (scale == T(1)) {
    for (; i + 4 * kLane <= count; i += 4 * kLane) {
      const auto a = LoadVec(src + i), b = LoadVec(src + i + kLane);
      const auto c = LoadVec(src + i + 2 * kLane), d = LoadVec(src + i + 3 * kLane);
      StoreVec(dst + i, a);
      StoreVec(dst + i + kLane, b);
      StoreVec(dst + i + 2 * kLane, c);
      StoreVec(dst + i + 3 * kLane, d);
    }
    for (; i < count; ++i) dst[i] = src[i];
    return;
  }
  for (; i + kLane <= count; i += kLane) StoreVec(dst + i, Times(LoadVec(src + i), scale));
  for (; i < count; ++i) dst[i] = src[i] * scale;
}

// The half spectrum as values is R0, 0, R1, I1, ..., R(N/2), 0; Pack drops the
// two zero imaginary parts: pack[0] = h[0] and pack[i] = h[i + 1] for i >= 1.
template <class T>
void HalfToPack(const T* h, T* pack, int n, T scale) {
  pack[0] = h[0] * scale;
  if (n > 1) CopyScaled(h + 2, pack + 1, static_cast<size_t>(n) - 1, scale);
}

template <class T>
void PackToHalf(const T* pack, T* h, int n, T scale) {
  h[0] = pack[0] * scale;
  h[1] = 0;
  if (n > 1) {
    CopyScaled(pack + 1, h + 2, static_cast<size_t>(n) - 1, scale);
    h[n + 1] = 0;
  }
}

template <class T>
IppStatus Forward(const T* src, T* dst, const FftSpec<T>* spec, Ipp8u* buffer) {
  using F = Fftw<T>;
  if (src == nullptr || dst == nullptr || spec == nullptr) return ippStsNullPtrErr;
  const int n = spec->n;
  WorkLease<T> work(*spec, buffer);
  // FFTW runs a plan only on arrays of the alignment class it was made for.
  T* in = const_cast<T*>(src);  // read only: planned with FFTW_PRESERVE_INPUT
  if (F::AlignmentOf(src) != 0) {
    std::memcpy(work.Real(), src, static_cast<size_t>(n) * sizeof(T));
    in = work.Real();
  }
  F::Forward(spec->forward, in, work.Half());
  HalfToPack(reinterpret_cast<const T*>(work.Half()), dst, n, spec->forwardScale);
  return ippStsNoErr;
}

template <class T>
IppStatus Inverse(const T* src, T* dst, const FftSpec<T>* spec, Ipp8u* buffer) {
  using F = Fftw<T>;
  if (src == nullptr || dst == nullptr || spec == nullptr) return ippStsNullPtrErr;
  const int n = spec->n;
  WorkLease<T> work(*spec, buffer);
  PackToHalf(src, reinterpret_cast<T*>(work.Half()), n, spec->inverseScale);
  T* out = F::AlignmentOf(dst) == 0 ? dst : work.Real();
  F::Inverse(spec->inverse, work.Half(), out);
  if (out != dst) std::memcpy(dst, out, static_cast<size_t>(n) * sizeof(T));
  return ippStsNoErr;
}

}  // namespace
}  // namespace dsp_ipp

using dsp_ipp::Forward;
using dsp_ipp::Inverse;

IppStatus ippsFFTFwd_RToPack_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pSpec, Ipp8u* pBuffer) {
  return Forward<float>(pSrc, pDst, pSpec, pBuffer);
}
IppStatus ippsFFTFwd_RToPack_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer) {
  return Forward<double>(pSrc, pDst, pSpec, pBuffer);
}
IppStatus ippsFFTInv_PackToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pSpec, Ipp8u* pBuffer) {
  return Inverse<float>(pSrc, pDst, pSpec, pBuffer);
}
IppStatus ippsFFTInv_PackToR_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer) {
  return Inverse<double>(pSrc, pDst, pSpec, pBuffer);
}
IppStatus ippsFFTFwd_RToPack_32f_I(Ipp32f* pSrcDst, const IppsFFTSpec_R_32f* pSpec, Ipp8u* pBuffer) {
  return Forward<float>(pSrcDst, pSrcDst, pSpec, pBuffer);
}
IppStatus ippsFFTFwd_RToPack_64f_I(Ipp64f* pSrcDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer) {
  return Forward<double>(pSrcDst, pSrcDst, pSpec, pBuffer);
}
IppStatus ippsFFTInv_PackToR_32f_I(Ipp32f* pSrcDst, const IppsFFTSpec_R_32f* pSpec, Ipp8u* pBuffer) {
  return Inverse<float>(pSrcDst, pSrcDst, pSpec, pBuffer);
}
IppStatus ippsFFTInv_PackToR_64f_I(Ipp64f* pSrcDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer) {
  return Inverse<double>(pSrcDst, pSrcDst, pSpec, pBuffer);
}
