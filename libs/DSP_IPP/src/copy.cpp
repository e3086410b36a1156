// Copy, move, fill and zero of blocks.
#include <cstring>

#include "common.h"

using dsp_ipp::Check;

namespace {

// For blocks that don't overlap, as memcpy requires; overlapping ones need MoveBlock. Check must
// come first, since a negative len cast to size_t would become a huge byte count.
template <class T>
IppStatus CopyBlock(const T* src, T* dst, int len) {
  if (IppStatus s = Check(len, src, dst)) return s;
  std::memcpy(dst, src, sizeof(T) * static_cast<size_t>(len));
  return ippStsNoErr;
}

// Gives the result of copying through a temporary, so blocks may overlap: moving the first three
// of 1 2 3 4 up by one leaves 1 1 2 3.
template <class T>
IppStatus MoveBlock(const T* src, T* dst, int len) {
  if (IppStatus s = Check(len, src, dst)) return s;
  std::memmove(dst, src, sizeof(T) * static_cast<size_t>(len));
  return ippStsNoErr;
}

// Clearing bytes suits the element types used below, since all bits zero is integer 0 and also
// +0.0f.
template <class T>
IppStatus ZeroBlock(T* dst, int len) {
  if (IppStatus s = Check(len, dst)) return s;
  std::memset(dst, 0, sizeof(T) * static_cast<size_t>(len));
  return ippStsNoErr;
}

// Stores element by element because a general value, unlike zero, can't be written as one repeated
// byte.
template <class T>
IppStatus SetBlock(T val, T* dst, int len) {
  if (IppStatus s = Check(len, dst)) return s;
  for (int i = 0; i < len; ++i) dst[i] = val;
  return ippStsNoErr;
}

}  // namespace

IppStatus ippsCopy_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len) { return CopyBlock(pSrc, pDst, len); }
IppStatus ippsCopy_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) { return CopyBlock(pSrc, pDst, len); }
IppStatus ippsCopy_32s(const Ipp32s* pSrc, Ipp32s* pDst, int len) { return CopyBlock(pSrc, pDst, len); }

IppStatus ippsMove_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len) { return MoveBlock(pSrc, pDst, len); }
IppStatus ippsMove_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) { return MoveBlock(pSrc, pDst, len); }
IppStatus ippsMove_32s(const Ipp32s* pSrc, Ipp32s* pDst, int len) { return MoveBlock(pSrc, pDst, len); }
IppStatus ippsMove_64s(const Ipp64s* pSrc, Ipp64s* pDst, int len) { return MoveBlock(pSrc, pDst, len); }

IppStatus ippsZero_8u(Ipp8u* pDst, int len) { return ZeroBlock(pDst, len); }
IppStatus ippsZero_32f(Ipp32f* pDst, int len) { return ZeroBlock(pDst, len); }
IppStatus ippsZero_32s(Ipp32s* pDst, int len) { return ZeroBlock(pDst, len); }
IppStatus ippsZero_64s(Ipp64s* pDst, int len) { return ZeroBlock(pDst, len); }

IppStatus ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len) { return SetBlock(val, pDst, len); }
IppStatus ippsSet_64f(Ipp64f val, Ipp64f* pDst, int len) { return SetBlock(val, pDst, len); }

// Fills four floats per store, then the remainder: with len 10, two stores cover 0 to 7 and the
// scalar loop writes 8 and 9. The stores are unaligned, so pDst needs no 16-byte boundary.
IppStatus ippsSet_32f(Ipp32f val, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pDst)) return s;
  const __m128 v = _mm_set1_ps(val);
  int i = 0;
  for (; i + 4 <= len; i += 4) _mm_storeu_ps(pDst + i, v);
  for (; i < len; ++i) pDst[i] = val;
  return ippStsNoErr;
}
