// The lane biquad (BiquadLanes) in AVX: four lanes to a vector of doubles,
// each lane with the one-channel kernels' operations. Only this file is
// built for AVX, and InitFilterKernels chooses it only where the processor
// has it. The headers come first, outside the AVX region; the shared loop
// comes after it, so that it is built for AVX here.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "DSP_FiltersEx.h"
#include "SoundKernels.h"

#include "AvxBegin.h"

#include "BiquadLanes.h"

namespace {

struct TAvxLanes {
  using D = __m256d;
  static D Load(const double* P) { return _mm256_load_pd(P); }
  static void Save(double* P, D X) { _mm256_store_pd(P, X); }
  static D Add(D A, D B) { return _mm256_add_pd(A, B); }
  static D Sub(D A, D B) { return _mm256_sub_pd(A, B); }
  static D Mul(D A, D B) { return _mm256_mul_pd(A, B); }
  static D FromSingles(__m128 X) { return _mm256_cvtps_pd(X); }
  static __m128 ToSingles(D X) { return _mm256_cvtpd_ps(X); }
};

}  // namespace

void BiquadLanesAVX(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Groups, int32_t Count) {
  biquad_lanes::Lanes<TAvxLanes>(Filters, Blocks, Groups, Count);
}

#include "AvxEnd.h"
