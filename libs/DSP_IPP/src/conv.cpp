// Full linear convolution of two float blocks.
#include "common.h"

IppStatus ippsConv_32f(const Ipp32f* pSrc1, int src1Len, const Ipp32f* pSrc2, int src2Len, Ipp32f* pDst) {
  if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return ippStsNullPtrErr;
  if (src1Len <= 0 || src2Len <= 0) return ippStsSizeErr;
  const int outLen = src1Len + src2Len - 1;
  for (int k = 0; k < outLen; ++k) {
    // Terms pSrc1[i] * pSrc2[k - i] with both indices in range.
    const int first = k - src2Len + 1 > 0 ? k - src2Len + 1 : 0;
    const int last = k < src1Len - 1 ? k : src1Len - 1;
    double sum = 0.0;
    for (int i = first; i <= last; ++i) sum += static_cast<double>(pSrc1[i]) * pSrc2[k - i];
    pDst[k] = static_cast<float>(sum);
  }
  return ippStsNoErr;
}
