// Clamping of blocks from below (LT) or above (GT), in place.
#include "common.h"

using dsp_ipp::Check;

namespace {

template <class T>
IppStatus ClampBelow(T* srcDst, int len, T level) {
  if (IppStatus s = Check(len, srcDst)) return s;
  for (int i = 0; i < len; ++i)
    if (srcDst[i] < level) srcDst[i] = level;
  return ippStsNoErr;
}

template <class T>
IppStatus ClampAbove(T* srcDst, int len, T level) {
  if (IppStatus s = Check(len, srcDst)) return s;
  for (int i = 0; i < len; ++i)
    if (srcDst[i] > level) srcDst[i] = level;
  return ippStsNoErr;
}

}  // namespace

IppStatus ippsThreshold_LT_32f_I(Ipp32f* pSrcDst, int len, Ipp32f level) { return ClampBelow(pSrcDst, len, level); }
IppStatus ippsThreshold_LT_64f_I(Ipp64f* pSrcDst, int len, Ipp64f level) { return ClampBelow(pSrcDst, len, level); }
IppStatus ippsThreshold_LT_32s_I(Ipp32s* pSrcDst, int len, Ipp32s level) { return ClampBelow(pSrcDst, len, level); }
IppStatus ippsThreshold_GT_32f_I(Ipp32f* pSrcDst, int len, Ipp32f level) { return ClampAbove(pSrcDst, len, level); }
IppStatus ippsThreshold_GT_32s_I(Ipp32s* pSrcDst, int len, Ipp32s level) { return ClampAbove(pSrcDst, len, level); }
