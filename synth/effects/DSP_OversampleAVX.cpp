// The half-band decimator stage (PolyphaseDecimateAVX) in AVX: both branches
// and both channels in the lanes of one vector of four doubles, A left, A
// right, B left, B right, each lane with the plain form's operations in its
// order. Only this file is built for AVX, and InitOversampleKernels chooses
// it only where the processor has it. The headers come first, outside the
// AVX region.
#include <immintrin.h>

#include <cstdint>

#include "DSP_Oversample.h"

#include "AvxBegin.h"

namespace {

// Section K's pair of branch A at A, that of branch B at B.
inline __m256d Pairs(const double* Memory, int32_t A, int32_t B) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(Memory + A)), _mm_load_pd(Memory + B), 1);
}

inline void StorePairs(double* Memory, int32_t A, int32_t B, __m256d X) {
  _mm_store_pd(Memory + A, _mm256_castpd256_pd128(X));
  _mm_store_pd(Memory + B, _mm256_extractf128_pd(X, 1));
}

inline __m256d Section(__m256d X, __m256d& In, __m256d& Out, __m256d A) {
  const __m256d y = _mm256_add_pd(In, _mm256_mul_pd(A, _mm256_sub_pd(X, Out)));
  In = X;
  Out = y;
  return y;
}

}  // namespace

void PolyphaseDecimateAVX(double* Memory, float* Buffer, int32_t Count) {
  const double* coefs = PolyphaseCoefs();
  // The coefficient pairs lie A 1, B 1, A 2, B 2, A 3, B 3 in a row.
  const __m256d c1 = _mm256_loadu_pd(coefs + PolyphaseCoefA1);
  const __m256d c2 = _mm256_loadu_pd(coefs + PolyphaseCoefA1 + 4);
  const __m256d c3 = _mm256_loadu_pd(coefs + PolyphaseCoefA1 + 8);
  const __m128d scale = _mm_load_pd(coefs + PolyphaseCoefScale);
  // The stage memory: section outputs A 1-3 at 0, 2, 4 and B 1-3 at 6, 8,
  // 10; input memories A 1-3 at 12, 14, 16 and B 1-3 at 18, 20, 22.
  __m256d in1 = Pairs(Memory, 12, 18), in2 = Pairs(Memory, 14, 20), in3 = Pairs(Memory, 16, 22);
  __m256d out1 = Pairs(Memory, 0, 6), out2 = Pairs(Memory, 2, 8), out3 = Pairs(Memory, 4, 10);
  for (int32_t i = 0; i < Count; ++i) {
    // Two frames in, the even one to branch A, the odd one to B; one out.
    __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(Buffer + 4 * i));
    x = Section(x, in1, out1, c1);
    x = Section(x, in2, out2, c2);
    x = Section(x, in3, out3, c3);
    const __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(x), _mm256_extractf128_pd(x, 1));
    _mm_storel_pi(reinterpret_cast<__m64*>(Buffer + 2 * i), _mm_cvtpd_ps(_mm_mul_pd(sum, scale)));
  }
  StorePairs(Memory, 12, 18, in1), StorePairs(Memory, 14, 20, in2), StorePairs(Memory, 16, 22, in3);
  StorePairs(Memory, 0, 6, out1), StorePairs(Memory, 2, 8, out2), StorePairs(Memory, 4, 10, out3);
}

#include "AvxEnd.h"
