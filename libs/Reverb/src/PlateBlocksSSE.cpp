// The plate's block form with SSE2: four samples at once.
#include <emmintrin.h>

#include "PlateBlocks.h"
#include "PlateForms.h"

namespace {

struct TSseLanes {
  static constexpr int32_t W = 4;
  using F = __m128;
  using I = __m128i;
  static F Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, F v) { _mm_storeu_ps(p, v); }
  static F Set1(float v) { return _mm_set1_ps(v); }
  static F Zero() { return _mm_setzero_ps(); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Abs(F v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
  // 0 where |v| < 2^-24 (a NaN stays).
  static F Flushed(F v) { return _mm_andnot_ps(_mm_cmplt_ps(Abs(v), _mm_set1_ps(0x1p-24f)), v); }
  static I Trunc(F v) { return _mm_cvttps_epi32(v); }
  static F ToFloat(I v) { return _mm_cvtepi32_ps(v); }
  static I LoadInt(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void StoreInt(int32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static F Gather(const float* b, const int32_t* i) { return _mm_setr_ps(b[i[0]], b[i[1]], b[i[2]], b[i[3]]); }
  static void StoreFrames(float* p, F l, F r) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(l, r));
  }
};

}  // namespace

namespace plate {

void ProcessPlateBlocksSSE(TReverbRecord& r, const float* src, float* dst, int32_t count, int32_t chunk) {
  ProcessBlocks<TSseLanes>(r, src, dst, count, chunk);
}

}  // namespace plate
