// The SSE2 form of the Pack copies, and the choice of form at load.
#include <emmintrin.h>

#include <cstdint>

#include "fft_copy.h"
#include "fft_copy_kernel.h"

namespace dsp_ipp {
namespace {

// Register operations handed to CopyScaledWith as a type. Overloads on float and double let one
// kernel serve both, with 16 bytes holding four floats or two doubles.
struct Sse2 {
  static constexpr size_t kBytes = 16;
  static __m128 Splat(float v) { return _mm_set1_ps(v); }
  static __m128d Splat(double v) { return _mm_set1_pd(v); }
  static __m128 Load(const float* p) { return _mm_loadu_ps(p); }
  static __m128d Load(const double* p) { return _mm_loadu_pd(p); }
  static __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
  static __m128d Mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
  static void Store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
  static void Store(double* p, __m128d v) { _mm_storeu_pd(p, v); }
};

// The return type selects the float or double overload of the named function. The init call comes
// before the query because this runs during static initialisation.
template <class T>
CopyForm<T> Chosen() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx")) return CopyScaledAvx;
  return CopyScaledSse2;
}

}  // namespace

void CopyScaledSse2(const float* src, float* dst, size_t count, float scale, bool alignSrc) {
  CopyScaledWith<Sse2>(src, dst, count, scale, alignSrc);
}
void CopyScaledSse2(const double* src, double* dst, size_t count, double scale, bool alignSrc) {
  CopyScaledWith<Sse2>(src, dst, count, scale, alignSrc);
}

// Filled in by static initialisation and null until then, so CopyScaled must not be called from
// another file's static initialiser that may run earlier.
const CopyForm<float> CopyScaled32 = Chosen<float>();
const CopyForm<double> CopyScaled64 = Chosen<double>();

}  // namespace dsp_ipp
