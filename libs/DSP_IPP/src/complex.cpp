// Complex blocks: power spectrum, magnitude, phase, and building complex
// values from real and imaginary parts.
#include <cmath>

#include "common.h"

using dsp_ipp::Check;

// Squared magnitude without the root: 3 + 4i gives 25. Squares and sum are formed in float, so
// large parts can overflow to infinity.
IppStatus ippsPowerSpectr_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  const float* c = &pSrc[0].re;
  int i = 0;
  for (; i + 4 <= len; i += 4) {
    const __m128 a = _mm_loadu_ps(c + 2 * i);      // re0 im0 re1 im1
    const __m128 b = _mm_loadu_ps(c + 2 * i + 4);  // re2 im2 re3 im3
    // Splits the interleaved values into re0 re1 re2 re3 and im0 im1 im2 im3, already in output
    // order.
    const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(pDst + i, _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
  }
  for (; i < len; ++i) pDst[i] = pSrc[i].re * pSrc[i].re + pSrc[i].im * pSrc[i].im;
  return ippStsNoErr;
}

// Squaring in double keeps the intermediate finite: parts near 1e30 have squares near 1e60, beyond
// float, while the root fits again.
IppStatus ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  for (int i = 0; i < len; ++i) {
    const double re = pSrc[i].re, im = pSrc[i].im;
    pDst[i] = static_cast<float>(std::sqrt(re * re + im * im));
  }
  return ippStsNoErr;
}

// atan2 takes the imaginary part first and gives radians from -pi to pi, with the quadrant taken
// from both signs.
IppStatus ippsPhase_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  for (int i = 0; i < len; ++i)
    pDst[i] = static_cast<float>(std::atan2(static_cast<double>(pSrc[i].im), static_cast<double>(pSrc[i].re)));
  return ippStsNoErr;
}

// Makes its own null test because one source may be absent, which Check would refuse. The absent
// part is filled with zero: a null pSrcRe and an imaginary 5 give 0 + 5i.
IppStatus ippsRealToCplx_32f(const Ipp32f* pSrcRe, const Ipp32f* pSrcIm, Ipp32fc* pDst, int len) {
  if (pDst == nullptr || (pSrcRe == nullptr && pSrcIm == nullptr)) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) {
    pDst[i].re = pSrcRe != nullptr ? pSrcRe[i] : 0.0f;
    pDst[i].im = pSrcIm != nullptr ? pSrcIm[i] : 0.0f;
  }
  return ippStsNoErr;
}
