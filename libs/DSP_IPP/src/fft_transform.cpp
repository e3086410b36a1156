// Real FFTs in the Pack layout. FFTW's new-array execute runs the
// FFT set-up's plans on each call's own arrays, so any number of threads
// may transform on one FFT set-up at once.
#include <cstdint>
#include <cstring>
#include <thread>

#include "fft_copy.h"
#include "fft_spec.h"

namespace dsp_ipp {
namespace {

// One call's work memory (see WorkValues): n reals for an input or output of
// the caller's that FFTW cannot take as it is, then the half spectrum.
template <class T>
struct Work {
  T* base;
  T* Real() const { return base; }
  T* Half(int n) const { return base + RealPartValues<T>(n); }
  typename Fftw<T>::Complex* Complex(int n) const {
    return reinterpret_cast<typename Fftw<T>::Complex*>(Half(n));
  }
};

// The work memory of a caller's buffer, aligned up inside it.
template <class T>
Work<T> InBuffer(Ipp8u* buffer) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
  return {reinterpret_cast<T*>((at + kWorkAlign - 1) / kWorkAlign * kWorkAlign)};
}

// A pool slot of the FFT set-up, claimed with an atomic flag and given back
// on destruction. With every slot in use the call yields until one is free;
// it never allocates.
template <class T>
class PoolLease {
 public:
  explicit PoolLease(const FftSpec<T>& spec) : spec_(spec) {
    for (;;) {
      for (int i = 0; i < spec.poolSlots; ++i) {
        bool expected = false;
        if (!spec.busy[i].load(std::memory_order_relaxed) &&
            spec.busy[i].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
          slot_ = i;
          return;
        }
      }
      std::this_thread::yield();
    }
  }
  ~PoolLease() { spec_.busy[slot_].store(false, std::memory_order_release); }
  PoolLease(const PoolLease&) = delete;
  PoolLease& operator=(const PoolLease&) = delete;

  Work<T> Get() const { return {spec_.pool[slot_]}; }

 private:
  const FftSpec<T>& spec_;
  int slot_ = -1;
};

// The half spectrum as values is R0, 0, R1, I1, ..., R(N/2), 0; Pack drops the
// two zero imaginary parts: pack[0] = h[0] and pack[i] = h[i + 1] for i >= 1.
template <class T>
void HalfToPack(const T* h, T* pack, int n, T scale) {
  pack[0] = h[0] * scale;
  if (n > 1) CopyScaled(h + 2, pack + 1, static_cast<size_t>(n) - 1, scale, true);
}

// Two values in one store, as FFTW loads a complex value.
inline void StorePair(float* p, float a, float b) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_setr_ps(a, b, 0, 0)));
}
inline void StorePair(double* p, double a, double b) { _mm_storeu_pd(p, _mm_setr_pd(a, b)); }

template <class T>
void PackToHalf(const T* pack, T* h, int n, T scale) {
  StorePair(h, pack[0] * scale, T(0));
  if (n > 1) {
    CopyScaled(pack + 1, h + 2, static_cast<size_t>(n) - 2, scale, false);
    StorePair(h + n, pack[n - 1] * scale, T(0));
  }
}

// The forward transform reads the caller's input where it lies (the plan
// preserves its input) and writes the half spectrum into the work memory,
// from where it is copied into Pack order; the inverse builds the half
// spectrum in the work memory and writes the caller's output directly. FFTW
// takes only arrays of the planned alignment class: others go through the
// work memory's real part.
template <class T>
struct ForwardOn {
  static void Run(const FftSpec<T>& spec, const T* src, T* dst, Work<T> work) {
    const int n = spec.n;
    T* in = const_cast<T*>(src);  // read only: planned with FFTW_PRESERVE_INPUT
    if (!spec.Aligned(src)) {
      std::memcpy(work.Real(), src, static_cast<size_t>(n) * sizeof(T));
      in = work.Real();
    }
    Fftw<T>::Forward(spec.forward, in, work.Complex(n));
    HalfToPack(work.Half(n), dst, n, spec.forwardScale);
  }
};

template <class T>
struct InverseOn {
  static void Run(const FftSpec<T>& spec, const T* src, T* dst, Work<T> work) {
    const int n = spec.n;
    PackToHalf(src, work.Half(n), n, spec.inverseScale);
    T* out = spec.Aligned(dst) ? dst : work.Real();
    Fftw<T>::Inverse(spec.inverse, work.Complex(n), out);
    if (out != dst) std::memcpy(dst, out, static_cast<size_t>(n) * sizeof(T));
  }
};

// Runs one direction on the caller's buffer or else on a pool slot.
template <template <class> class Direction, class T>
IppStatus Transform(const T* src, T* dst, const FftSpec<T>* spec, Ipp8u* buffer) {
  if (src == nullptr || dst == nullptr || spec == nullptr) return ippStsNullPtrErr;
  if (buffer != nullptr) {
    Direction<T>::Run(*spec, src, dst, InBuffer<T>(buffer));
  } else {
    PoolLease<T> lease(*spec);
    Direction<T>::Run(*spec, src, dst, lease.Get());
  }
  return ippStsNoErr;
}

template <class T>
IppStatus Forward(const T* src, T* dst, const FftSpec<T>* spec, Ipp8u* buffer) {
  return Transform<ForwardOn>(src, dst, spec, buffer);
}
template <class T>
IppStatus Inverse(const T* src, T* dst, const FftSpec<T>* spec, Ipp8u* buffer) {
  return Transform<InverseOn>(src, dst, spec, buffer);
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
