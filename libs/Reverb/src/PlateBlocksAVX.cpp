// The plate's block form with AVX: eight samples at once. Only this file is
// built for AVX, and it is called only where the processor has it
// (PlateHasAvx). The headers whose code the other files share come first,
// outside the AVX region, so that none of their code is built for AVX.
#include <immintrin.h>

#include "PlateForms.h"
#include "PlateParts.h"
#include "PlateSetup.h"

#include "AvxBegin.h"

#include "PlateBlocks.h"

namespace {

struct TAvxLanes {
  static constexpr int32_t W = 8;
  using F = __m256;
  using I = __m256i;
  static F Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, F v) { _mm256_storeu_ps(p, v); }
  static F Set1(float v) { return _mm256_set1_ps(v); }
  static F Zero() { return _mm256_setzero_ps(); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Abs(F v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
  // 0 where |v| < 2^-24 (a NaN stays).
  static F Flushed(F v) {
    return _mm256_andnot_ps(_mm256_cmp_ps(Abs(v), _mm256_set1_ps(0x1p-24f), _CMP_LT_OQ), v);
  }
  static I Trunc(F v) { return _mm256_cvttps_epi32(v); }
  static F ToFloat(I v) { return _mm256_cvtepi32_ps(v); }
  static I LoadInt(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void StoreInt(int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static F Gather(const float* b, const int32_t* i) {
    return _mm256_setr_ps(b[i[0]], b[i[1]], b[i[2]], b[i[3]], b[i[4]], b[i[5]], b[i[6]], b[i[7]]);
  }
  static void StoreFrames(float* p, F l, F r) {
    const F lo = _mm256_unpacklo_ps(l, r), hi = _mm256_unpackhi_ps(l, r);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
};

}  // namespace

namespace plate {

void ProcessPlateBlocksAVX(TReverbRecord& r, const float* src, float* dst, int32_t count, int32_t chunk) {
  ProcessBlocks<TAvxLanes>(r, src, dst, count, chunk);
}

}  // namespace plate

#include "AvxEnd.h"
