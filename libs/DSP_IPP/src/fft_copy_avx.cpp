// The AVX form of the Pack copies: the SSE2 form's operations on eight
// floats or four doubles at a time. Only this file is built for AVX, and it
// is called only where the processor has it (fft_copy.cpp). The headers come
// first, outside the AVX region, so that no code they define is built for AVX.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "fft_copy.h"

#include "AvxBegin.h"

#include "fft_copy_kernel.h"

namespace dsp_ipp {
namespace {

struct Avx {
  static constexpr size_t kBytes = 32;
  static __m256 Splat(float v) { return _mm256_set1_ps(v); }
  static __m256d Splat(double v) { return _mm256_set1_pd(v); }
  static __m256 Load(const float* p) { return _mm256_loadu_ps(p); }
  static __m256d Load(const double* p) { return _mm256_loadu_pd(p); }
  static __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
  static __m256d Mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
  static void Store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
  static void Store(double* p, __m256d v) { _mm256_storeu_pd(p, v); }
};

}  // namespace

void CopyScaledAvx(const float* src, float* dst, size_t count, float scale, bool alignSrc) {
  CopyScaledWith<Avx>(src, dst, count, scale, alignSrc);
}
void CopyScaledAvx(const double* src, double* dst, size_t count, double scale, bool alignSrc) {
  CopyScaledWith<Avx>(src, dst, count, scale, alignSrc);
}

}  // namespace dsp_ipp

#include "AvxEnd.h"
