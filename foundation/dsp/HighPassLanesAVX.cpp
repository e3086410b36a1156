// The lanes' two-pole high-pass (TwoPoleHPLanes) in AVX: four lanes to a
// vector of doubles, each lane with the SSE2 form's operations. Only this
// file is built for AVX, and InitSoundKernels chooses it only where the
// processor has it. The headers come first, outside the AVX region.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "SoundKernels.h"

#include "AvxBegin.h"

namespace {

template <int32_t K>
void LaneChannels(TTwoPoleHPState* const* Filters, float* const* Blocks, size_t Stride, int32_t Count) {
  __m256d c[K], d[K], y[K], v[K];
  for (int32_t k = 0; k < K; ++k) {
    const TTwoPoleHPLaneValues x(Filters + 4 * k);
    c[k] = _mm256_load_pd(x.C);
    d[k] = _mm256_load_pd(x.D);
    y[k] = _mm256_load_pd(x.Y);
    v[k] = _mm256_load_pd(x.V);
  }
  const size_t n = Count > 0 ? static_cast<size_t>(Count) : 0;
  for (size_t i = 0; i < n; ++i) {
#pragma GCC unroll 6
    for (int32_t k = 0; k < K; ++k) {
      float* b = Blocks[k] + Stride * i;
      const __m256d x = _mm256_cvtps_pd(_mm_load_ps(b));
      v[k] = _mm256_add_pd(v[k], _mm256_mul_pd(c[k], _mm256_sub_pd(x, y[k])));
      y[k] = _mm256_add_pd(y[k], v[k]);
      const __m256d out = _mm256_sub_pd(x, y[k]);
      v[k] = _mm256_mul_pd(v[k], d[k]);
      _mm_store_ps(b, _mm256_cvtpd_ps(out));
    }
  }
  for (int32_t k = 0; k < K; ++k) {
    TTwoPoleHPLaneValues x;
    _mm256_store_pd(x.Y, y[k]);
    _mm256_store_pd(x.V, v[k]);
    x.Store(Filters + 4 * k);
  }
}

}  // namespace

const TTwoPoleHPLanesProc TwoPoleHPLanesAVX[6] = {LaneChannels<1>, LaneChannels<2>, LaneChannels<3>,
                                                  LaneChannels<4>, LaneChannels<5>, LaneChannels<6>};

#include "AvxEnd.h"
