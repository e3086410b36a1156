// The copies between FFTW's half spectrum and the Pack layout:
// dst[i] = src[i] * scale, a plain copy when the scale is 1. The accesses to
// the half spectrum (src where alignSrc, else dst) keep to its vector
// boundaries, so that they meet FFTW's own loads and stores of it whole. An SSE2 and an
// AVX form make the same IEEE operation on every value, so both give the
// same bits; the form is chosen once at load from the processor.
#pragma once
#include <cstddef>

namespace dsp_ipp {

void CopyScaledSse2(const float* src, float* dst, size_t count, float scale, bool alignSrc);
void CopyScaledSse2(const double* src, double* dst, size_t count, double scale, bool alignSrc);
void CopyScaledAvx(const float* src, float* dst, size_t count, float scale, bool alignSrc);
void CopyScaledAvx(const double* src, double* dst, size_t count, double scale, bool alignSrc);

template <class T>
using CopyForm = void (*)(const T* src, T* dst, size_t count, T scale, bool alignSrc);

// The chosen forms.
extern const CopyForm<float> CopyScaled32;
extern const CopyForm<double> CopyScaled64;

inline void CopyScaled(const float* src, float* dst, size_t count, float scale, bool alignSrc) {
  CopyScaled32(src, dst, count, scale, alignSrc);
}
inline void CopyScaled(const double* src, double* dst, size_t count, double scale, bool alignSrc) {
  CopyScaled64(src, dst, count, scale, alignSrc);
}

}  // namespace dsp_ipp
