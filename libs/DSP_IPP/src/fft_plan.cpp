// Making and freeing real FFT FFT set-ups. FFTW's planner is not
// thread-safe, so every plan is made and destroyed under one process-wide
// lock; FFTW_ESTIMATE makes the same plan, hence the same bits, on every run.
#include <cmath>
#include <mutex>
#include <new>

#include "fft_spec.h"

namespace dsp_ipp {
namespace {

std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

// Other code in the host process may plan with the same FFTW; FFTW's own
// planner lock keeps its planners apart from ours.
__attribute__((constructor)) void MakePlannersThreadSafe() {
  fftw_make_planner_thread_safe();
  fftwf_make_planner_thread_safe();
}

// fftw_alignment_of answers the address modulo FFTW's SIMD alignment. The
// mask of that modulus, found from the answers around an array FFTW itself
// aligned and checked against them; kAskFftw where they follow another rule.
template <class T>
uintptr_t AlignmentMask(T* aligned) {
  using F = Fftw<T>;
  const uintptr_t base = reinterpret_cast<uintptr_t>(aligned);
  auto answer = [&](uintptr_t offset) { return F::AlignmentOf(reinterpret_cast<T*>(base + offset)); };
  if (answer(0) != 0) return kAskFftw;
  uintptr_t modulus = sizeof(T);
  while (modulus < kWorkAlign && answer(modulus) != 0) modulus *= 2;
  if (answer(modulus) != 0) return kAskFftw;
  for (uintptr_t offset = 0; offset < 2 * kWorkAlign; offset += sizeof(T))
    if (static_cast<uintptr_t>(answer(offset)) != (base + offset) % modulus) return kAskFftw;
  return modulus - 1;
}

template <class T>
void Release(FftSpec<T>* spec) {
  using F = Fftw<T>;
  {
    std::lock_guard<std::mutex> guard(PlannerLock());
    if (spec->forward != nullptr) F::Destroy(spec->forward);
    if (spec->inverse != nullptr) F::Destroy(spec->inverse);
  }
  for (T* p : spec->pool)
    if (p != nullptr) F::Free(p);
}

template <class T, class Spec>
IppStatus InitAlloc(Spec** ppSpec, int order, int flag) {
  using F = Fftw<T>;
  if (ppSpec == nullptr) return ippStsNullPtrErr;
  *ppSpec = nullptr;
  if (order < 0 || order > kMaxOrder) return ippStsFftOrderErr;
  if (flag != IPP_FFT_DIV_FWD_BY_N && flag != IPP_FFT_DIV_INV_BY_N && flag != IPP_FFT_DIV_BY_SQRTN &&
      flag != IPP_FFT_NODIV_BY_ANY)
    return ippStsFftFlagErr;

  Spec* spec = new (std::nothrow) Spec;
  if (spec == nullptr) return ippStsMemAllocErr;
  spec->order = order;
  spec->n = 1 << order;
  const double n = spec->n;
  if (flag == IPP_FFT_DIV_FWD_BY_N) spec->forwardScale = static_cast<T>(1.0 / n);
  if (flag == IPP_FFT_DIV_INV_BY_N) spec->inverseScale = static_cast<T>(1.0 / n);
  if (flag == IPP_FFT_DIV_BY_SQRTN) spec->forwardScale = spec->inverseScale = static_cast<T>(1.0 / std::sqrt(n));

  const size_t slotBytes = WorkValues<T>(spec->n) * sizeof(T);
  size_t slots = kPoolBudgetBytes / slotBytes;
  spec->poolSlots = static_cast<int>(slots < 1 ? 1 : (slots > kPoolSlots ? kPoolSlots : slots));
  bool ok = true;
  for (int i = 0; i < spec->poolSlots && ok; ++i) {
    spec->pool[i] = static_cast<T*>(F::Malloc(slotBytes));
    ok = spec->pool[i] != nullptr;
  }
  if (ok) {
    // Planned on pool memory: every array a transform hands to FFTW later
    // has the same (64-byte) alignment class.
    T* real = spec->pool[0];
    spec->alignMask = AlignmentMask(real);
    auto* half = reinterpret_cast<typename F::Complex*>(real + RealPartValues<T>(spec->n));
    std::lock_guard<std::mutex> guard(PlannerLock());
    spec->forward = F::PlanForward(spec->n, real, half);
    spec->inverse = F::PlanInverse(spec->n, half, real);
    ok = spec->forward != nullptr && spec->inverse != nullptr;
  }
  if (!ok) {
    Release<T>(spec);
    delete spec;
    return ippStsMemAllocErr;
  }
  *ppSpec = spec;
  return ippStsNoErr;
}

template <class T, class Spec>
IppStatus Free(Spec* spec) {
  if (spec == nullptr) return ippStsNullPtrErr;
  Release<T>(spec);
  delete spec;
  return ippStsNoErr;
}

template <class T, class Spec>
IppStatus BufSize(const Spec* spec, int* pSize) {
  if (spec == nullptr || pSize == nullptr) return ippStsNullPtrErr;
  *pSize = static_cast<int>(WorkValues<T>(spec->n) * sizeof(T) + kWorkAlign);
  return ippStsNoErr;
}

}  // namespace
}  // namespace dsp_ipp

IppStatus ippsFFTInitAlloc_R_32f(IppsFFTSpec_R_32f** ppSpec, int order, int flag, IppHintAlgorithm hint) {
  return dsp_ipp::InitAlloc<float>(ppSpec, order, flag);
}
IppStatus ippsFFTInitAlloc_R_64f(IppsFFTSpec_R_64f** ppSpec, int order, int flag, IppHintAlgorithm hint) {
  return dsp_ipp::InitAlloc<double>(ppSpec, order, flag);
}
IppStatus ippsFFTFree_R_32f(IppsFFTSpec_R_32f* pSpec) { return dsp_ipp::Free<float>(pSpec); }
IppStatus ippsFFTFree_R_64f(IppsFFTSpec_R_64f* pSpec) { return dsp_ipp::Free<double>(pSpec); }
IppStatus ippsFFTGetBufSize_R_32f(const IppsFFTSpec_R_32f* pSpec, int* pSize) {
  return dsp_ipp::BufSize<float>(pSpec, pSize);
}
IppStatus ippsFFTGetBufSize_R_64f(const IppsFFTSpec_R_64f* pSpec, int* pSize) {
  return dsp_ipp::BufSize<double>(pSpec, pSize);
}
