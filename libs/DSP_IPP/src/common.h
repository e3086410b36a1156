// Shared by the entry points of DSP_IPP.so: argument checks and the small
// SSE2 loops that the vector families are built from.
#pragma once
#include <emmintrin.h>

#include "dsp_ipp.h"

namespace dsp_ipp {

// The checks every entry point makes before writing anything: a null pointer
// answers ippStsNullPtrErr, then a length <= 0 answers ippStsSizeErr.
template <class... Pointers>
inline IppStatus Check(int len, const Pointers*... pointers) {
  if (((pointers == nullptr) || ...)) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  return ippStsNoErr;
}

// dst[i] = vec/scalar(a[i]) four values at a time, then one at a time. The
// SSE2 and scalar forms are the same IEEE operation, so every element gets
// the same bits whichever path computes it. dst may equal a.
template <class Vec, class Scalar>
inline void Unary(const float* a, float* dst, int len, Vec vec, Scalar scalar) {
  int i = 0;
  for (; i + 4 <= len; i += 4) _mm_storeu_ps(dst + i, vec(_mm_loadu_ps(a + i)));
  for (; i < len; ++i) dst[i] = scalar(a[i]);
}

// dst[i] = vec/scalar(a[i], b[i]); dst may equal a or b.
template <class Vec, class Scalar>
inline void Binary(const float* a, const float* b, float* dst, int len, Vec vec, Scalar scalar) {
  int i = 0;
  for (; i + 4 <= len; i += 4)
    _mm_storeu_ps(dst + i, vec(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
  for (; i < len; ++i) dst[i] = scalar(a[i], b[i]);
}

}  // namespace dsp_ipp
