// Interleaving and deinterleaving of channels, and reversal of blocks.
#include <algorithm>

#include "common.h"

using dsp_ipp::Check;

namespace {

template <class T>
IppStatus InterleaveBlocks(const T* const* src, int channels, int len, T* dst) {
  if (IppStatus s = Check(len, src, dst)) return s;
  if (channels <= 0) return ippStsSizeErr;
  for (int c = 0; c < channels; ++c)
    if (src[c] == nullptr) return ippStsNullPtrErr;
  if (channels == 2) {
    const T* left = src[0];
    const T* right = src[1];
    for (int i = 0; i < len; ++i) {
      dst[2 * i] = left[i];
      dst[2 * i + 1] = right[i];
    }
    return ippStsNoErr;
  }
  for (int c = 0; c < channels; ++c) {
    const T* s = src[c];
    for (int i = 0; i < len; ++i) dst[static_cast<size_t>(i) * channels + c] = s[i];
  }
  return ippStsNoErr;
}

template <class T>
IppStatus DeinterleaveBlock(const T* src, int channels, int len, T* const* dst) {
  if (IppStatus s = Check(len, src, dst)) return s;
  if (channels <= 0) return ippStsSizeErr;
  for (int c = 0; c < channels; ++c)
    if (dst[c] == nullptr) return ippStsNullPtrErr;
  if (channels == 2) {
    T* left = dst[0];
    T* right = dst[1];
    for (int i = 0; i < len; ++i) {
      left[i] = src[2 * i];
      right[i] = src[2 * i + 1];
    }
    return ippStsNoErr;
  }
  for (int c = 0; c < channels; ++c) {
    T* d = dst[c];
    for (int i = 0; i < len; ++i) d[i] = src[static_cast<size_t>(i) * channels + c];
  }
  return ippStsNoErr;
}

template <class T>
IppStatus FlipInPlace(T* srcDst, int len) {
  if (IppStatus s = Check(len, srcDst)) return s;
  std::reverse(srcDst, srcDst + len);
  return ippStsNoErr;
}

}  // namespace

IppStatus ippsInterleave_16s(const Ipp16s** pSrc, int nChannels, int len, Ipp16s* pDst) {
  return InterleaveBlocks(pSrc, nChannels, len, pDst);
}
IppStatus ippsInterleave_32f(const Ipp32f** pSrc, int nChannels, int len, Ipp32f* pDst) {
  return InterleaveBlocks(pSrc, nChannels, len, pDst);
}
IppStatus ippsDeinterleave_16s(const Ipp16s* pSrc, int nChannels, int len, Ipp16s** pDst) {
  return DeinterleaveBlock(pSrc, nChannels, len, pDst);
}
IppStatus ippsDeinterleave_32f(const Ipp32f* pSrc, int nChannels, int len, Ipp32f** pDst) {
  return DeinterleaveBlock(pSrc, nChannels, len, pDst);
}

IppStatus ippsFlip_32f_I(Ipp32f* pSrcDst, int len) { return FlipInPlace(pSrcDst, len); }
IppStatus ippsFlip_32fc_I(Ipp32fc* pSrcDst, int len) { return FlipInPlace(pSrcDst, len); }
IppStatus ippsFlip_16u_I(Ipp16u* pSrcDst, int len) { return FlipInPlace(pSrcDst, len); }
