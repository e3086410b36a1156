// The voice lanes' AVX form: eight voices side by side, each lane with the
// very operations of the SSE2 form. Only this file is built for AVX, and it
// is called only where the processor has it (InitOscillatorKernels). The
// headers come first, outside the AVX region, so that no code they define
// is built for AVX.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "PlugVoice.h"

#include "AvxBegin.h"

#include "VoiceLanes.h"

namespace {

// What an unused lane reads.
alignas(32) const float Silence[2] = {};

struct TAvxLanes {
  static constexpr int32_t W = 8;
  using F = __m256;
  [[gnu::always_inline]] static F Load(const float* P) { return _mm256_loadu_ps(P); }
  [[gnu::always_inline]] static void Store(float* P, F X) { _mm256_storeu_ps(P, X); }
  [[gnu::always_inline]] static F Add(F A, F B) { return _mm256_add_ps(A, B); }
  [[gnu::always_inline]] static F Mul(F A, F B) { return _mm256_mul_ps(A, B); }
  [[gnu::always_inline]] static F Zero() { return _mm256_setzero_ps(); }

  // The running values of eight table operators; lanes 0..3 and 4..7 hold
  // their phases in two vectors of doubles.
  struct TRunning {
    __m256d Phase[2], Step[2];
    __m256 R, Depth, DepthStep, V, VolumeStep;
    __m128i Mask[2];
    const float* Table[8];

    void Load(const TOpParam* const* Ops) {
      const TLaneValues<8> x(Ops, Silence);
      for (int32_t h = 0; h < 2; ++h) {
        Phase[h] = _mm256_load_pd(x.Phase + 4 * h);
        Step[h] = _mm256_load_pd(x.Step + 4 * h);
        Mask[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(x.Mask + 4 * h));
      }
      R = _mm256_load_ps(x.R);
      Depth = _mm256_load_ps(x.Depth);
      DepthStep = _mm256_load_ps(x.DepthStep);
      V = _mm256_load_ps(x.V);
      VolumeStep = _mm256_load_ps(x.VolumeStep);
      for (int32_t l = 0; l < 8; ++l) Table[l] = x.Table[l];
    }

    void Store(TOpParam* const* Ops) const {
      TLaneValues<8> x;
      _mm256_store_pd(x.Phase, Phase[0]);
      _mm256_store_pd(x.Phase + 4, Phase[1]);
      _mm256_store_ps(x.R, R);
      _mm256_store_ps(x.Depth, Depth);
      _mm256_store_ps(x.V, V);
      x.Store(Ops);
    }

    [[gnu::always_inline]] F Sample(F Pm) {
      const __m256 pmDepth = _mm256_mul_ps(Pm, Depth);
      const __m256d half = _mm256_set1_pd(0.5);
      __m128 frac[2];
      alignas(16) int32_t j[8];
      for (int32_t h = 0; h < 2; ++h) {
        const __m128 pmHalf = h == 0 ? _mm256_castps256_ps128(pmDepth) : _mm256_extractf128_ps(pmDepth, 1);
        const __m256d q = _mm256_add_pd(Phase[h], _mm256_cvtps_pd(pmHalf));
        Phase[h] = _mm256_add_pd(Phase[h], Step[h]);
        const __m128i i = _mm256_cvtpd_epi32(_mm256_sub_pd(q, half));
        frac[h] = _mm256_cvtpd_ps(_mm256_sub_pd(q, _mm256_cvtepi32_pd(i)));
        _mm_store_si128(reinterpret_cast<__m128i*>(j + 4 * h), _mm_and_si128(i, Mask[h]));
      }
      __m128 lo0, lo1, hi0, hi1;
      TablePairs(Table, j, lo0, lo1);
      TablePairs(Table + 4, j + 4, hi0, hi1);
      const __m256 t0 = _mm256_insertf128_ps(_mm256_castps128_ps256(lo0), hi0, 1);
      const __m256 t1 = _mm256_insertf128_ps(_mm256_castps128_ps256(lo1), hi1, 1);
      const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(frac[0]), frac[1], 1);
      __m256 s = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(t1, t0), f));
      const __m256 a = Depth;
      Depth = _mm256_add_ps(a, DepthStep);
      s = _mm256_mul_ps(s, _mm256_sub_ps(_mm256_add_ps(_mm256_set1_ps(1.0f), R), a));
      R = a;
      V = _mm256_add_ps(V, VolumeStep);
      return _mm256_mul_ps(s, V);
    }
  };
};

}  // namespace

void RenderVoiceLanesAVX(TOpParam* const (*Ops)[8], const TVoiceLanesShape* Shape, int32_t K, float* Lanes,
                         int32_t Stride, int32_t N) {
  RenderVoiceLanesWith<TAvxLanes>(Ops, Shape, K, Lanes, Stride, N);
}

#include "AvxEnd.h"
