// Elementary functions. Each value is computed in double and rounded once to
// the destination, which is more than the promised accuracy.
#include <cmath>

#include "common.h"

using dsp_ipp::Check;

IppStatus ippsLog10_32f_A11(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  for (int i = 0; i < len; ++i) pDst[i] = static_cast<float>(std::log10(static_cast<double>(pSrc[i])));
  return ippStsNoErr;
}

IppStatus ippsSqrt_32f_A11(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  // The IEEE square root is correctly rounded in both forms.
  dsp_ipp::Unary(pSrc, pDst, len, [](__m128 x) { return _mm_sqrt_ps(x); },
                 [](float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); });
  return ippStsNoErr;
}

IppStatus ippsSin_64f_A50(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  for (int i = 0; i < len; ++i) pDst[i] = std::sin(pSrc[i]);
  return ippStsNoErr;
}

IppStatus ippsExp_32f_I(Ipp32f* pSrcDst, int len) {
  if (IppStatus s = Check(len, pSrcDst)) return s;
  for (int i = 0; i < len; ++i) pSrcDst[i] = static_cast<float>(std::exp(static_cast<double>(pSrcDst[i])));
  return ippStsNoErr;
}
