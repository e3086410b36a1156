// Shared by the image entry points: argument checks, row addressing and the
// scaled rounding of the _Sfs forms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "dsp_ipp.h"

namespace dsp_ipp {

// Null pointers first, then steps, then the region.
template <class... Pointers>
inline IppStatus CheckImage(IppiSize roi, std::initializer_list<int> steps, const Pointers*... pointers) {
  if (((pointers == nullptr) || ...)) return ippStsNullPtrErr;
  for (int step : steps)
    if (step <= 0) return ippStsStepErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  return ippStsNoErr;
}

template <class T>
inline T* RowAt(T* base, int step, int y) {
  return base + static_cast<ptrdiff_t>(step) * y;
}

inline Ipp8u Saturate8u(int64_t v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// v * 2^-scale rounded to nearest with ties to even (a negative scale shifts
// left), saturated to 0..255.
inline Ipp8u ScaleToByte(int64_t v, int scale) {
  if (scale <= 0) {
    const int shift = scale < -16 ? 16 : -scale;
    return Saturate8u(v * (int64_t{1} << shift));
  }
  if (scale > 40) return 0;
  const int64_t unit = int64_t{1} << scale;
  const int64_t half = unit >> 1;
  int64_t q = v >> scale;  // floor
  const int64_t r = v - q * unit;
  if (r > half || (r == half && (q & 1))) ++q;
  return Saturate8u(q);
}

// Rounds a value already in byte range (or near it) to the nearest byte.
inline Ipp8u RoundToByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<Ipp8u>(static_cast<int>(v + 0.5));
}

}  // namespace dsp_ipp
