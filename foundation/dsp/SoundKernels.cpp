#include "SoundKernels.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

#include "DSP_IPP.h"
#include "Rounding.h"

namespace {

constexpr double Pi = std::numbers::pi;

inline uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// +0.0 exactly: the bit pattern, so -0.0 and denormals count as non-zero.
inline bool IsPlusZero(float x) { return Bits(x) == 0; }

inline bool NoIncrements(const TStereoMatrix& M) {
  return IsPlusZero(M.dLL) && IsPlusZero(M.dRR) && IsPlusZero(M.dRL) && IsPlusZero(M.dLR);
}

// Frame and value counts as buffer offsets.
inline size_t Len(int32_t Count) { return Count > 0 ? static_cast<size_t>(Count) : 0; }

// ===========================================================================
// Plain forms. Ramped gains are Gain + i·Step for frame i, computed afresh
// for each frame so that no rounding error accumulates along the block.

void MixStereoPlain(const float* Src, float* Dst, int32_t Count, float GainL, float GainR) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    Dst[2 * i] += Src[2 * i] * GainL;
    Dst[2 * i + 1] += Src[2 * i + 1] * GainR;
  }
}

void MixStereoRampPlain(const float* Src, float* Dst, int32_t Count, float GainL, float GainR,
                        float StepL, float StepR) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const float k = static_cast<float>(i);
    Dst[2 * i] += Src[2 * i] * (GainL + k * StepL);
    Dst[2 * i + 1] += Src[2 * i + 1] * (GainR + k * StepR);
  }
}

void MixMonoToStereoPlain(const float* Src, float* Dst, int32_t Count, float GainL,
                          float GainR) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const float x = Src[i];
    Dst[2 * i] += x * GainL;
    Dst[2 * i + 1] += x * GainR;
  }
}

void MixMonoToStereoRampPlain(const float* Src, float* Dst, int32_t Count, float GainL,
                              float GainR, float StepL, float StepR) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const float k = static_cast<float>(i);
    const float x = Src[i];
    Dst[2 * i] += x * (GainL + k * StepL);
    Dst[2 * i + 1] += x * (GainR + k * StepR);
  }
}

void MixMonoPlain(const float* Src, float* Dst, int32_t Count, float Gain) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) Dst[i] += Src[i] * Gain;
}

void ScaleMonoPlain(const float* Src, float* Dst, int32_t Count, float Gain) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) Dst[i] = Src[i] * Gain;
}

void ScaleMonoRampPlain(const float* Src, float* Dst, int32_t Count, float Gain, float Step) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) Dst[i] = Src[i] * (Gain + static_cast<float>(i) * Step);
}

void ScaleStereoPlain(const float* Src, float* Dst, int32_t Count, float Gain) {
  for (size_t i = 0, n = 2 * Len(Count); i < n; ++i) Dst[i] = Src[i] * Gain;
}

void ScaleStereoRampPlain(const float* Src, float* Dst, int32_t Count, float Gain, float Step) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const float g = Gain + static_cast<float>(i) * Step;
    Dst[2 * i] = Src[2 * i] * g;
    Dst[2 * i + 1] = Src[2 * i + 1] * g;
  }
}

void StereoToMonoGainPlain(const float* Src, float* Dst, int32_t Count, float Gain) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) Dst[i] = (Src[2 * i] + Src[2 * i + 1]) * Gain;
}

void StereoToMonoSumPlain(const float* Src, float* Dst, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) Dst[i] = Src[2 * i] + Src[2 * i + 1];
}

// The matrix kernels in one body: Mix adds the result to Dst, else it is
// stored. The three cases: diagonal, full and constant, ramped.
template <bool Mix>
bool StereoMatrixPlain(const float* Src, float* Dst, int32_t Count, const TStereoMatrix& M) {
  const size_t n = Len(Count);
  if (NoIncrements(M)) {
    if (M.RL == 0.0f && M.LR == 0.0f) {
      if (Mix ? (IsPlusZero(M.LL) && IsPlusZero(M.RR))
              : (M.LL == 1.0f && M.RR == 1.0f && Src == Dst))
        return false;
      for (size_t i = 0; i < n; ++i) {
        const float l = Src[2 * i] * M.LL;
        const float r = Src[2 * i + 1] * M.RR;
        Dst[2 * i] = Mix ? Dst[2 * i] + l : l;
        Dst[2 * i + 1] = Mix ? Dst[2 * i + 1] + r : r;
      }
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      const float L = Src[2 * i], R = Src[2 * i + 1];
      const float l = L * M.LL + R * M.RL;
      const float r = R * M.RR + L * M.LR;
      Dst[2 * i] = Mix ? Dst[2 * i] + l : l;
      Dst[2 * i + 1] = Mix ? Dst[2 * i + 1] + r : r;
    }
    return false;
  }
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const float k = static_cast<float>(i);
    const float L = Src[2 * i], R = Src[2 * i + 1];
    const float l = L * (M.LL + k * M.dLL) + R * (M.RL + k * M.dRL);
    const float r = R * (M.RR + k * M.dRR) + L * (M.LR + k * M.dLR);
    Dst[2 * i] = Mix ? Dst[2 * i] + l : l;
    Dst[2 * i + 1] = Mix ? Dst[2 * i + 1] + r : r;
  }
  return true;
}

inline float Clip(float x, float Limit) {
  if (x > Limit) return Limit;
  if (x < -Limit) return -Limit;
  return x;
}

void ClipStereoPlain(float* Data, int32_t Count, float Limit) {
  for (size_t i = 0, n = 2 * Len(Count); i < n; ++i) Data[i] = Clip(Data[i], Limit);
}

void UpsampleStereoDouble2xPlain(const double* Src, double* Dst, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const double l = Src[2 * i], r = Src[2 * i + 1];
    Dst[4 * i] = l;
    Dst[4 * i + 1] = r;
    Dst[4 * i + 2] = l;
    Dst[4 * i + 3] = r;
  }
}

void DownsampleStereoDouble2xPlain(const double* Src, double* Dst, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const double l = (Src[4 * i] + Src[4 * i + 2]) * 0.5;
    const double r = (Src[4 * i + 1] + Src[4 * i + 3]) * 0.5;
    Dst[2 * i] = l;
    Dst[2 * i + 1] = r;
  }
}

// ===========================================================================
// SSE forms. Each runs one body with aligned moves when every buffer starts
// on a 16-byte boundary and with unaligned moves otherwise, four Singles per
// step, and finishes the rest one value (or frame) at a time with the same
// arithmetic as the plain form, so both forms give the same bits.

struct AlignedMoves {
  static __m128 Load(const float* p) { return _mm_load_ps(p); }
  static void Store(float* p, __m128 v) { _mm_store_ps(p, v); }
};

struct UnalignedMoves {
  static __m128 Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
};

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
inline bool Aligned16(const void* a, const void* b) { return Aligned16(a) && Aligned16(b); }

// Ramped forms keep the frame (or value) index of each lane as an integer and
// convert it, so lane k gets Gain + (i + k)·Step exactly as the plain form.

// (L0, R0, L1, R1), (L2, R2, L3, R3) -> (L0, L1, L2, L3) and (R0, R1, R2, R3).
inline __m128 Lefts(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
inline __m128 Rights(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)); }

inline __m128 AbsPs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

template <class Moves>
void MixStereoBody(const float* Src, float* Dst, int32_t Count, float GainL, float GainR) {
  const __m128 g = _mm_setr_ps(GainL, GainR, GainL, GainR);
  const size_t frames = Len(Count);
  size_t i = 0;
  for (; i + 2 <= frames; i += 2)
    Moves::Store(Dst + 2 * i, _mm_add_ps(Moves::Load(Dst + 2 * i),
                                         _mm_mul_ps(Moves::Load(Src + 2 * i), g)));
  for (; i < frames; ++i) {
    Dst[2 * i] += Src[2 * i] * GainL;
    Dst[2 * i + 1] += Src[2 * i + 1] * GainR;
  }
}

void MixStereoSSE(const float* Src, float* Dst, int32_t Count, float GainL, float GainR) {
  if (Aligned16(Src, Dst)) return MixStereoBody<AlignedMoves>(Src, Dst, Count, GainL, GainR);
  return MixStereoBody<UnalignedMoves>(Src, Dst, Count, GainL, GainR);
}

template <class Moves>
void MixStereoRampBody(const float* Src, float* Dst, int32_t Count, float GainL, float GainR,
                       float StepL, float StepR) {
  const __m128 g = _mm_setr_ps(GainL, GainR, GainL, GainR);
  const __m128 s = _mm_setr_ps(StepL, StepR, StepL, StepR);
  __m128i index = _mm_setr_epi32(0, 0, 1, 1);
  const __m128i two = _mm_set1_epi32(2);
  const size_t n = Len(Count);
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128 gain = _mm_add_ps(g, _mm_mul_ps(_mm_cvtepi32_ps(index), s));
    Moves::Store(Dst + 2 * i, _mm_add_ps(Moves::Load(Dst + 2 * i),
                                         _mm_mul_ps(Moves::Load(Src + 2 * i), gain)));
    index = _mm_add_epi32(index, two);
  }
  for (; i < n; ++i) {
    const float k = static_cast<float>(i);
    Dst[2 * i] += Src[2 * i] * (GainL + k * StepL);
    Dst[2 * i + 1] += Src[2 * i + 1] * (GainR + k * StepR);
  }
}

void MixStereoRampSSE(const float* Src, float* Dst, int32_t Count, float GainL, float GainR,
                      float StepL, float StepR) {
  if (Aligned16(Src, Dst)) return MixStereoRampBody<AlignedMoves>(Src, Dst, Count, GainL, GainR, StepL, StepR);
  return MixStereoRampBody<UnalignedMoves>(Src, Dst, Count, GainL, GainR, StepL, StepR);
}

template <class Moves>
void MixMonoToStereoBody(const float* Src, float* Dst, int32_t Count, float GainL, float GainR) {
  const __m128 g = _mm_setr_ps(GainL, GainR, GainL, GainR);
  const size_t n = Len(Count);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 x = Moves::Load(Src + i);
    const __m128 lo = _mm_unpacklo_ps(x, x);  // x0 x0 x1 x1
    const __m128 hi = _mm_unpackhi_ps(x, x);  // x2 x2 x3 x3
    Moves::Store(Dst + 2 * i, _mm_add_ps(Moves::Load(Dst + 2 * i), _mm_mul_ps(lo, g)));
    Moves::Store(Dst + 2 * i + 4, _mm_add_ps(Moves::Load(Dst + 2 * i + 4), _mm_mul_ps(hi, g)));
  }
  for (; i < n; ++i) {
    const float x = Src[i];
    Dst[2 * i] += x * GainL;
    Dst[2 * i + 1] += x * GainR;
  }
}

void MixMonoToStereoSSE(const float* Src, float* Dst, int32_t Count, float GainL, float GainR) {
  if (Aligned16(Src, Dst)) return MixMonoToStereoBody<AlignedMoves>(Src, Dst, Count, GainL, GainR);
  return MixMonoToStereoBody<UnalignedMoves>(Src, Dst, Count, GainL, GainR);
}

template <class Moves>
void MixMonoBody(const float* Src, float* Dst, int32_t Count, float Gain) {
  const __m128 g = _mm_set1_ps(Gain);
  const size_t n = Len(Count);
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    Moves::Store(Dst + i, _mm_add_ps(Moves::Load(Dst + i), _mm_mul_ps(Moves::Load(Src + i), g)));
  for (; i < n; ++i) Dst[i] += Src[i] * Gain;
}

void MixMonoSSE(const float* Src, float* Dst, int32_t Count, float Gain) {
  if (Aligned16(Src, Dst)) return MixMonoBody<AlignedMoves>(Src, Dst, Count, Gain);
  return MixMonoBody<UnalignedMoves>(Src, Dst, Count, Gain);
}

// Dst := Src·Gain over N values: ScaleMono and ScaleStereo.
template <class Moves>
void ScaleValuesBody(const float* Src, float* Dst, size_t n, float Gain) {
  const __m128 g = _mm_set1_ps(Gain);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) Moves::Store(Dst + i, _mm_mul_ps(Moves::Load(Src + i), g));
  for (; i < n; ++i) Dst[i] = Src[i] * Gain;
}

void ScaleMonoSSE(const float* Src, float* Dst, int32_t Count, float Gain) {
  if (Aligned16(Src, Dst)) return ScaleValuesBody<AlignedMoves>(Src, Dst, Len(Count), Gain);
  return ScaleValuesBody<UnalignedMoves>(Src, Dst, Len(Count), Gain);
}

void ScaleStereoSSE(const float* Src, float* Dst, int32_t Count, float Gain) {
  if (Aligned16(Src, Dst)) return ScaleValuesBody<AlignedMoves>(Src, Dst, 2 * Len(Count), Gain);
  return ScaleValuesBody<UnalignedMoves>(Src, Dst, 2 * Len(Count), Gain);
}

template <class Moves>
void ScaleMonoRampBody(const float* Src, float* Dst, int32_t Count, float Gain, float Step) {
  const __m128 g = _mm_set1_ps(Gain);
  const __m128 s = _mm_set1_ps(Step);
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i four = _mm_set1_epi32(4);
  const size_t n = Len(Count);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 gain = _mm_add_ps(g, _mm_mul_ps(_mm_cvtepi32_ps(index), s));
    Moves::Store(Dst + i, _mm_mul_ps(Moves::Load(Src + i), gain));
    index = _mm_add_epi32(index, four);
  }
  for (; i < n; ++i) Dst[i] = Src[i] * (Gain + static_cast<float>(i) * Step);
}

void ScaleMonoRampSSE(const float* Src, float* Dst, int32_t Count, float Gain, float Step) {
  if (Aligned16(Src, Dst)) return ScaleMonoRampBody<AlignedMoves>(Src, Dst, Count, Gain, Step);
  return ScaleMonoRampBody<UnalignedMoves>(Src, Dst, Count, Gain, Step);
}

template <class Moves>
void ScaleStereoRampBody(const float* Src, float* Dst, int32_t Count, float Gain, float Step) {
  const __m128 g = _mm_set1_ps(Gain);
  const __m128 s = _mm_set1_ps(Step);
  __m128i index = _mm_setr_epi32(0, 0, 1, 1);
  const __m128i two = _mm_set1_epi32(2);
  const size_t n = Len(Count);
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128 gain = _mm_add_ps(g, _mm_mul_ps(_mm_cvtepi32_ps(index), s));
    Moves::Store(Dst + 2 * i, _mm_mul_ps(Moves::Load(Src + 2 * i), gain));
    index = _mm_add_epi32(index, two);
  }
  for (; i < n; ++i) {
    const float gain = Gain + static_cast<float>(i) * Step;
    Dst[2 * i] = Src[2 * i] * gain;
    Dst[2 * i + 1] = Src[2 * i + 1] * gain;
  }
}

void ScaleStereoRampSSE(const float* Src, float* Dst, int32_t Count, float Gain, float Step) {
  if (Aligned16(Src, Dst)) return ScaleStereoRampBody<AlignedMoves>(Src, Dst, Count, Gain, Step);
  return ScaleStereoRampBody<UnalignedMoves>(Src, Dst, Count, Gain, Step);
}

// Four frames in, four values out; every block reads its frames before it
// writes, so Src may be Dst.
template <class Moves, bool WithGain>
void StereoToMonoBody(const float* Src, float* Dst, int32_t Count, float Gain) {
  const __m128 g = _mm_set1_ps(Gain);
  const size_t n = Len(Count);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 a = Moves::Load(Src + 2 * i);
    const __m128 b = Moves::Load(Src + 2 * i + 4);
    const __m128 sum = _mm_add_ps(Lefts(a, b), Rights(a, b));
    Moves::Store(Dst + i, WithGain ? _mm_mul_ps(sum, g) : sum);
  }
  for (; i < n; ++i) {
    const float sum = Src[2 * i] + Src[2 * i + 1];
    Dst[i] = WithGain ? sum * Gain : sum;
  }
}

void StereoToMonoGainSSE(const float* Src, float* Dst, int32_t Count, float Gain) {
  if (Aligned16(Src, Dst)) return StereoToMonoBody<AlignedMoves, true>(Src, Dst, Count, Gain);
  return StereoToMonoBody<UnalignedMoves, true>(Src, Dst, Count, Gain);
}

void StereoToMonoSumSSE(const float* Src, float* Dst, int32_t Count) {
  if (Aligned16(Src, Dst)) return StereoToMonoBody<AlignedMoves, false>(Src, Dst, Count, 1.0f);
  return StereoToMonoBody<UnalignedMoves, false>(Src, Dst, Count, 1.0f);
}

// (L, R) pairs swapped: (R0, L0, R1, L1).
inline __m128 SwapPairs(__m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)); }

template <class Moves, bool Mix>
bool StereoMatrixBody(const float* Src, float* Dst, int32_t Count, const TStereoMatrix& M) {
  const size_t n = Len(Count);
  const __m128 direct = _mm_setr_ps(M.LL, M.RR, M.LL, M.RR);
  const __m128 cross = _mm_setr_ps(M.RL, M.LR, M.RL, M.LR);
  auto put = [Dst](size_t at, __m128 v) {
    Moves::Store(Dst + at, Mix ? _mm_add_ps(Moves::Load(Dst + at), v) : v);
  };
  size_t i = 0;
  if (NoIncrements(M)) {
    if (M.RL == 0.0f && M.LR == 0.0f) {
      if (Mix ? (IsPlusZero(M.LL) && IsPlusZero(M.RR))
              : (M.LL == 1.0f && M.RR == 1.0f && Src == Dst))
        return false;
      for (; i + 2 <= n; i += 2) put(2 * i, _mm_mul_ps(Moves::Load(Src + 2 * i), direct));
    } else {
      for (; i + 2 <= n; i += 2) {
        const __m128 x = Moves::Load(Src + 2 * i);
        put(2 * i, _mm_add_ps(_mm_mul_ps(x, direct), _mm_mul_ps(SwapPairs(x), cross)));
      }
    }
    // The odd frame at the end, with the plain form's arithmetic.
    if (i < n) StereoMatrixPlain<Mix>(Src + 2 * i, Dst + 2 * i, 1, M);
    return false;
  }
  const __m128 dDirect = _mm_setr_ps(M.dLL, M.dRR, M.dLL, M.dRR);
  const __m128 dCross = _mm_setr_ps(M.dRL, M.dLR, M.dRL, M.dLR);
  __m128i index = _mm_setr_epi32(0, 0, 1, 1);
  const __m128i two = _mm_set1_epi32(2);
  for (; i + 2 <= n; i += 2) {
    const __m128 k = _mm_cvtepi32_ps(index);
    const __m128 d = _mm_add_ps(direct, _mm_mul_ps(k, dDirect));
    const __m128 c = _mm_add_ps(cross, _mm_mul_ps(k, dCross));
    const __m128 x = Moves::Load(Src + 2 * i);
    put(2 * i, _mm_add_ps(_mm_mul_ps(x, d), _mm_mul_ps(SwapPairs(x), c)));
    index = _mm_add_epi32(index, two);
  }
  if (i < n) {
    const float k = static_cast<float>(i);
    const float L = Src[2 * i], R = Src[2 * i + 1];
    const float l = L * (M.LL + k * M.dLL) + R * (M.RL + k * M.dRL);
    const float r = R * (M.RR + k * M.dRR) + L * (M.LR + k * M.dLR);
    Dst[2 * i] = Mix ? Dst[2 * i] + l : l;
    Dst[2 * i + 1] = Mix ? Dst[2 * i + 1] + r : r;
  }
  return true;
}

bool ApplyStereoMatrixSSE(const float* Src, float* Dst, int32_t Count, const TStereoMatrix& M) {
  if (Aligned16(Src, Dst)) return StereoMatrixBody<AlignedMoves, false>(Src, Dst, Count, M);
  return StereoMatrixBody<UnalignedMoves, false>(Src, Dst, Count, M);
}

bool MixStereoMatrixSSE(const float* Src, float* Dst, int32_t Count, const TStereoMatrix& M) {
  if (Aligned16(Src, Dst)) return StereoMatrixBody<AlignedMoves, true>(Src, Dst, Count, M);
  return StereoMatrixBody<UnalignedMoves, true>(Src, Dst, Count, M);
}

// SSE2 Double samplers: one stereo frame per register, aligned moves only.
void UpsampleStereoDouble2xSSE2(const double* Src, double* Dst, int32_t Count) {
  assert(Aligned16(Src, Dst));
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const __m128d frame = _mm_load_pd(Src + 2 * i);
    _mm_store_pd(Dst + 4 * i, frame);
    _mm_store_pd(Dst + 4 * i + 2, frame);
  }
}

void DownsampleStereoDouble2xSSE2(const double* Src, double* Dst, int32_t Count) {
  assert(Aligned16(Src, Dst));
  const __m128d half = _mm_set1_pd(0.5);
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const __m128d a = _mm_load_pd(Src + 4 * i);
    const __m128d b = _mm_load_pd(Src + 4 * i + 2);
    _mm_store_pd(Dst + 2 * i, _mm_mul_pd(_mm_add_pd(a, b), half));
  }
}

}  // namespace

// ===========================================================================
// The procedure variables, each starting with its plain form.

float SqrtTwo = 1.41421356f;

TMixStereoProc MixStereo = MixStereoPlain;
TMixStereoRampProc MixStereoRamp = MixStereoRampPlain;
TMixStereoProc MixMonoToStereo = MixMonoToStereoPlain;
TMixStereoRampProc MixMonoToStereoRamp = MixMonoToStereoRampPlain;
TMonoGainProc MixMono = MixMonoPlain;
TMonoGainProc ScaleMono = ScaleMonoPlain;
TMonoRampProc ScaleMonoRamp = ScaleMonoRampPlain;
TMonoGainProc ScaleStereo = ScaleStereoPlain;
TMonoRampProc ScaleStereoRamp = ScaleStereoRampPlain;
TMonoGainProc StereoToMonoGain = StereoToMonoGainPlain;
TStereoSumProc StereoToMonoSum = StereoToMonoSumPlain;
TStereoMatrixProc ApplyStereoMatrix = StereoMatrixPlain<false>;
TStereoMatrixProc MixStereoMatrix = StereoMatrixPlain<true>;
TClipStereoProc ClipStereo = ClipStereoPlain;
TStereoDoubleProc UpsampleStereoDouble2x = UpsampleStereoDouble2xPlain;
TStereoDoubleProc DownsampleStereoDouble2x = DownsampleStereoDouble2xPlain;

namespace {
void ChooseTwoPoleHPLanes(bool AVX);  // with the high-pass below
}  // namespace

void InitSoundKernels(const TCpuFeatures& Cpu) {
  MixStereo = MixStereoPlain;
  MixStereoRamp = MixStereoRampPlain;
  MixMonoToStereo = MixMonoToStereoPlain;
  MixMonoToStereoRamp = MixMonoToStereoRampPlain;
  MixMono = MixMonoPlain;
  ScaleMono = ScaleMonoPlain;
  ScaleMonoRamp = ScaleMonoRampPlain;
  ScaleStereo = ScaleStereoPlain;
  ScaleStereoRamp = ScaleStereoRampPlain;
  StereoToMonoGain = StereoToMonoGainPlain;
  StereoToMonoSum = StereoToMonoSumPlain;
  ApplyStereoMatrix = StereoMatrixPlain<false>;
  MixStereoMatrix = StereoMatrixPlain<true>;
  ClipStereo = ClipStereoPlain;
  UpsampleStereoDouble2x = UpsampleStereoDouble2xPlain;
  DownsampleStereoDouble2x = DownsampleStereoDouble2xPlain;
  // 3DNow! has no forms of its own here: a processor with it gets what its
  // SSE support gives.
  if (Cpu.SSE) {
    MixMono = MixMonoSSE;
    ScaleMono = ScaleMonoSSE;
    ScaleMonoRamp = ScaleMonoRampSSE;
    StereoToMonoGain = StereoToMonoGainSSE;
    StereoToMonoSum = StereoToMonoSumSSE;
    ApplyStereoMatrix = ApplyStereoMatrixSSE;
    MixStereoMatrix = MixStereoMatrixSSE;
    MixMonoToStereo = MixMonoToStereoSSE;
    MixStereo = MixStereoSSE;
    ScaleStereo = ScaleStereoSSE;
    MixStereoRamp = MixStereoRampSSE;
    ScaleStereoRamp = ScaleStereoRampSSE;
  }
  if (Cpu.SSE2) {
    UpsampleStereoDouble2x = UpsampleStereoDouble2xSSE2;
    DownsampleStereoDouble2x = DownsampleStereoDouble2xSSE2;
  }
  ChooseTwoPoleHPLanes(Cpu.AVX);
  SqrtTwo = static_cast<float>(1.0 / std::sin(Pi / 4.0));
}

std::array<TKernelFormEntry, SoundKernelCount> SoundKernelForms() {
  auto sse = [](bool simd) { return simd ? TKernelForm::SSE : TKernelForm::Plain; };
  auto sse2 = [](bool simd) { return simd ? TKernelForm::SSE2 : TKernelForm::Plain; };
  return {{
      {"MixStereo", sse(MixStereo == MixStereoSSE)},
      {"MixStereoRamp", sse(MixStereoRamp == MixStereoRampSSE)},
      {"MixMonoToStereo", sse(MixMonoToStereo == MixMonoToStereoSSE)},
      {"MixMonoToStereoRamp", TKernelForm::Plain},
      {"MixMono", sse(MixMono == MixMonoSSE)},
      {"ScaleMono", sse(ScaleMono == ScaleMonoSSE)},
      {"ScaleMonoRamp", sse(ScaleMonoRamp == ScaleMonoRampSSE)},
      {"ScaleStereo", sse(ScaleStereo == ScaleStereoSSE)},
      {"ScaleStereoRamp", sse(ScaleStereoRamp == ScaleStereoRampSSE)},
      {"StereoToMonoGain", sse(StereoToMonoGain == StereoToMonoGainSSE)},
      {"StereoToMonoSum", sse(StereoToMonoSum == StereoToMonoSumSSE)},
      {"ApplyStereoMatrix", sse(ApplyStereoMatrix == ApplyStereoMatrixSSE)},
      {"MixStereoMatrix", sse(MixStereoMatrix == MixStereoMatrixSSE)},
      {"ClipStereo", TKernelForm::Plain},
      {"UpsampleStereoDouble2x", sse2(UpsampleStereoDouble2x == UpsampleStereoDouble2xSSE2)},
      {"DownsampleStereoDouble2x",
       sse2(DownsampleStereoDouble2x == DownsampleStereoDouble2xSSE2)},
  }};
}

// ===========================================================================
// Direct kernels

void AddBlockRamp(const float* Src, float* Dst, int32_t Count, float Gain, float Step) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) Dst[i] += Src[i] * (Gain + static_cast<float>(i) * Step);
}

void AddMonoToStereo(const float* Src, float* Dst, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    Dst[2 * i] += Src[i];
    Dst[2 * i + 1] += Src[i];
  }
}

void ScaleStereoByCurve(const float* Src, float* Dst, const float* Gains, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    Dst[2 * i] = Src[2 * i] * Gains[i];
    Dst[2 * i + 1] = Src[2 * i + 1] * Gains[i];
  }
}

void GetBlockPeakSSE(const float* Data, int32_t Count, float& Peak) {
  const size_t n = Len(Count);
  size_t i = 0;
  __m128 peak = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) peak = _mm_max_ps(peak, AbsPs(_mm_loadu_ps(Data + i)));
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, peak);
  float p = lanes[0];
  for (int k = 1; k < 4; ++k) p = p > lanes[k] ? p : lanes[k];
  for (; i < n; ++i) {
    const float a = std::fabs(Data[i]);
    p = p > a ? p : a;
  }
  Peak = p;
}

void StereoPeakToMono(const float* Src, float* Dst, int32_t Count) {
  const size_t n = Len(Count);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 a = AbsPs(_mm_loadu_ps(Src + 2 * i));
    const __m128 b = AbsPs(_mm_loadu_ps(Src + 2 * i + 4));
    _mm_storeu_ps(Dst + i, _mm_max_ps(Lefts(a, b), Rights(a, b)));
  }
  for (; i < n; ++i) {
    const float l = std::fabs(Src[2 * i]), r = std::fabs(Src[2 * i + 1]);
    Dst[i] = l > r ? l : r;
  }
}

void MinBlock(const float* Src, float* Dst, int32_t Count) {
  const size_t n = Len(Count);
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(Dst + i, _mm_min_ps(_mm_loadu_ps(Src + i), _mm_loadu_ps(Dst + i)));
  for (; i < n; ++i) Dst[i] = Src[i] < Dst[i] ? Src[i] : Dst[i];
}

float MaxNonNegSingle(float A, float B) {
  return static_cast<int32_t>(Bits(A)) > static_cast<int32_t>(Bits(B)) ? A : B;
}

bool IsBlockSilent(const float* Data, int32_t Count, float Threshold) {
  for (size_t i = 0, n = Len(Count); i < n; ++i)
    if (std::fabs(Data[i]) > Threshold) return false;
  return true;
}

void ClipMono(float* Data, int32_t Count, float Limit) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) Data[i] = Clip(Data[i], Limit);
}

double FlushTiny(double X) {
  // Written so that NaN, which fails every comparison, is flushed too.
  return std::fabs(X) > static_cast<double>(TinyThreshold) ? X : 0.0;
}

void FlushTinySingles(float* Data, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) FlushTinySingle(Data[i]);
}

void FlushTinyDoubles(double* Data, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i)
    if (std::fabs(Data[i]) < static_cast<double>(TinyThreshold)) Data[i] = 0.0;
}

void FloatToInt16Block(const float* Src, int16_t* Dst, int32_t Count, float Scale) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const float v = Src[i] * Scale;
    int32_t r;
    if (v != v)
      r = 0;
    else if (v >= 32767.0f)
      r = 32767;
    else if (v <= -32768.0f)
      r = -32768;
    else
      r = Round(v);  // in range: ties to even, at most 32767 or -32768
    Dst[i] = static_cast<int16_t>(r);
  }
}

void Int16ToFloatBlock(const int16_t* Src, float* Dst, int32_t Count, float Scale) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) Dst[i] = static_cast<float>(Src[i]) * Scale;
}

void MonoToStereo(const float* Src, float* Dst, int32_t Count) {
  for (size_t i = Len(Count); i-- > 0;) {
    const float x = Src[i];
    Dst[2 * i] = x;
    Dst[2 * i + 1] = x;
  }
}

void MonoToStereoInPlace(float* Data, int32_t Count) { MonoToStereo(Data, Data, Count); }

void StereoToMono(const float* Src, float* Dst, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i)
    Dst[i] = (Src[2 * i] + Src[2 * i + 1]) * 0.5f;
}

void AllocSplitBuffer(TSplitBuffer& B, int32_t Count) {
  B = TSplitBuffer{};
  const size_t n = Len(Count);
  if (n == 0) return;
  float* block = static_cast<float*>(std::calloc(2 * n, sizeof(float)));
  if (!block) throw std::bad_alloc();
  B.Left = block;
  B.Right = block + n;
}

void FreeSplitBuffer(TSplitBuffer& B) {
  std::free(B.Left);
  B = TSplitBuffer{};
}

void DeinterleaveToSplit(const float* Src, TSplitBuffer& B, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    B.Left[i] = Src[2 * i];
    B.Right[i] = Src[2 * i + 1];
  }
}

void DeinterleaveInt16ToSplit(const int16_t* Src, TSplitBuffer& B, int32_t Count, float Scale) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    B.Left[i] = static_cast<float>(Src[2 * i]) * Scale;
    B.Right[i] = static_cast<float>(Src[2 * i + 1]) * Scale;
  }
}

void InterleaveFromSplit(float* Dst, const TSplitBuffer& B, int32_t Count) {
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    Dst[2 * i] = B.Left[i];
    Dst[2 * i + 1] = B.Right[i];
  }
}

// ---------------------------------------------------------------------------
// Two-pole high-pass

void ClearFilterState(TTwoPoleHPState& F) {
  for (double& s : F.State) s = 0.0;
}

namespace {

// One frame of one channel; answers the output.
inline float TwoPoleHPStep(double x, double& Y, double& V, double C, double D) {
  V += C * (x - Y);
  Y += V;
  const double out = x - Y;
  V *= D;
  return static_cast<float>(out);
}

}  // namespace

void TwoPoleHPBlock(TTwoPoleHPState& F, const float* Src, float* Dst, int32_t Count) {
  const double c = F.C, d = F.D;
  double y = F.State[HPStateYL], v = F.State[HPStateVL];
  for (size_t i = 0, n = Len(Count); i < n; ++i) Dst[i] = TwoPoleHPStep(Src[i], y, v, c, d);
  F.State[HPStateYL] = FlushTiny(y);
  F.State[HPStateVL] = FlushTiny(v);
}

namespace {

// K channels of TwoPoleHPBlock in one loop: each channel's chain of
// operations is the single channel's, and the independent chains overlap.
template <int32_t K>
void TwoPoleHPChannels(TTwoPoleHPState* const* Filters, float* const* Blocks, int32_t Count) {
  double c[K], d[K], y[K], v[K];
  float* b[K];
  for (int32_t k = 0; k < K; ++k) {
    c[k] = Filters[k]->C;
    d[k] = Filters[k]->D;
    y[k] = Filters[k]->State[HPStateYL];
    v[k] = Filters[k]->State[HPStateVL];
    b[k] = Blocks[k];
  }
  for (size_t i = 0, n = Len(Count); i < n; ++i)
#pragma GCC unroll 4
    for (int32_t k = 0; k < K; ++k) b[k][i] = TwoPoleHPStep(b[k][i], y[k], v[k], c[k], d[k]);
  for (int32_t k = 0; k < K; ++k) {
    Filters[k]->State[HPStateYL] = FlushTiny(y[k]);
    Filters[k]->State[HPStateVL] = FlushTiny(v[k]);
  }
}

}  // namespace

void TwoPoleHPBlocks(TTwoPoleHPState* const* Filters, float* const* Blocks, int32_t Channels, int32_t Count) {
  for (int32_t k = 0; k < Channels;) {
    const int32_t left = Channels - k;
    if (left >= 4) {
      TwoPoleHPChannels<4>(Filters + k, Blocks + k, Count);
      k += 4;
    } else if (left == 3) {
      TwoPoleHPChannels<3>(Filters + k, Blocks + k, Count);
      k += 3;
    } else if (left == 2) {
      TwoPoleHPChannels<2>(Filters + k, Blocks + k, Count);
      k += 2;
    } else {
      TwoPoleHPBlock(*Filters[k], Blocks[k], Blocks[k], Count);
      k += 1;
    }
  }
}

TTwoPoleHPLaneValues::TTwoPoleHPLaneValues(TTwoPoleHPState* const* Filters) {
  for (int32_t l = 0; l < 4; ++l) {
    C[l] = D[l] = Y[l] = V[l] = 0.0;
    if (const TTwoPoleHPState* f = Filters[l]) {
      C[l] = f->C;
      D[l] = f->D;
      Y[l] = f->State[HPStateYL];
      V[l] = f->State[HPStateVL];
    }
  }
}

void TTwoPoleHPLaneValues::Store(TTwoPoleHPState* const* Filters) const {
  for (int32_t l = 0; l < 4; ++l) {
    if (TTwoPoleHPState* f = Filters[l]) {
      f->State[HPStateYL] = FlushTiny(Y[l]);
      f->State[HPStateVL] = FlushTiny(V[l]);
    }
  }
}

namespace {

// K channels of four lanes, two lanes to a vector of doubles.
template <int32_t K>
void TwoPoleHPLaneChannels(TTwoPoleHPState* const* Filters, float* const* Blocks, size_t Stride, int32_t Count) {
  __m128d c[K][2], d[K][2], y[K][2], v[K][2];
  for (int32_t k = 0; k < K; ++k) {
    const TTwoPoleHPLaneValues x(Filters + 4 * k);
    for (int32_t h = 0; h < 2; ++h) {
      c[k][h] = _mm_load_pd(x.C + 2 * h);
      d[k][h] = _mm_load_pd(x.D + 2 * h);
      y[k][h] = _mm_load_pd(x.Y + 2 * h);
      v[k][h] = _mm_load_pd(x.V + 2 * h);
    }
  }
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
#pragma GCC unroll 6
    for (int32_t k = 0; k < K; ++k) {
      float* b = Blocks[k] + Stride * i;
      const __m128 in = _mm_load_ps(b);
      __m128d out[2];
      for (int32_t h = 0; h < 2; ++h) {
        const __m128d x = _mm_cvtps_pd(h == 0 ? in : _mm_movehl_ps(in, in));
        v[k][h] = _mm_add_pd(v[k][h], _mm_mul_pd(c[k][h], _mm_sub_pd(x, y[k][h])));
        y[k][h] = _mm_add_pd(y[k][h], v[k][h]);
        out[h] = _mm_sub_pd(x, y[k][h]);
        v[k][h] = _mm_mul_pd(v[k][h], d[k][h]);
      }
      _mm_store_ps(b, _mm_movelh_ps(_mm_cvtpd_ps(out[0]), _mm_cvtpd_ps(out[1])));
    }
  }
  for (int32_t k = 0; k < K; ++k) {
    TTwoPoleHPLaneValues x;
    for (int32_t h = 0; h < 2; ++h) {
      _mm_store_pd(x.Y + 2 * h, y[k][h]);
      _mm_store_pd(x.V + 2 * h, v[k][h]);
    }
    x.Store(Filters + 4 * k);
  }
}

const TTwoPoleHPLanesProc TwoPoleHPLanesSSE2[6] = {
    TwoPoleHPLaneChannels<1>, TwoPoleHPLaneChannels<2>, TwoPoleHPLaneChannels<3>,
    TwoPoleHPLaneChannels<4>, TwoPoleHPLaneChannels<5>, TwoPoleHPLaneChannels<6>};

// The forms in use, by channel count.
const TTwoPoleHPLanesProc* TwoPoleHPLanesForms = TwoPoleHPLanesSSE2;

void ChooseTwoPoleHPLanes(bool AVX) { TwoPoleHPLanesForms = AVX ? TwoPoleHPLanesAVX : TwoPoleHPLanesSSE2; }

}  // namespace

void TwoPoleHPLanes(TTwoPoleHPState* const* Filters, float* const* Blocks, int32_t Channels, int32_t Stride,
                    int32_t Count) {
  // Up to six channels in one loop, so that their chains overlap; the loops
  // share the channels evenly.
  const size_t stride = Len(Stride);
  const int32_t loops = (Channels + 5) / 6;
  for (int32_t c = 0, k = 0; c < Channels; ++k) {
    const int32_t count = (Channels - c + (loops - k) - 1) / (loops - k);
    TwoPoleHPLanesForms[count - 1](Filters + 4 * c, Blocks + c, stride, Count);
    c += count;
  }
}

void TwoPoleHPBlockStereo(TTwoPoleHPState& F, const float* Src, float* Dst, int32_t Count) {
  const double c = F.C, d = F.D;
  double yl = F.State[HPStateYL], vl = F.State[HPStateVL];
  double yr = F.State[HPStateYR], vr = F.State[HPStateVR];
  for (size_t i = 0, n = Len(Count); i < n; ++i) {
    const float l = Src[2 * i], r = Src[2 * i + 1];
    Dst[2 * i] = TwoPoleHPStep(l, yl, vl, c, d);
    Dst[2 * i + 1] = TwoPoleHPStep(r, yr, vr, c, d);
  }
  F.State[HPStateYL] = FlushTiny(yl);
  F.State[HPStateVL] = FlushTiny(vl);
  F.State[HPStateYR] = FlushTiny(yr);
  F.State[HPStateVR] = FlushTiny(vr);
}

// ---------------------------------------------------------------------------
// Gain ramps and pan laws. Intermediate values are Doubles; the results are
// Singles, as the callers keep them.

namespace {

inline float LimitStep(float Step, float MaxStep) {
  return std::fabs(Step) > MaxStep ? std::copysign(MaxStep, Step) : Step;
}

}  // namespace

void InitGainRamp(float& Step, float& Gain, float& Start, float Target, float MaxStep,
                  int32_t Count) {
  assert(Count > 0);
  Start = Gain;
  if (Target - Start == 0.0f) {
    Step = 0.0f;
    return;
  }
  const double start = Start;
  float step = static_cast<float>((static_cast<double>(Target) - start) / Count);
  float gain = Target;
  if (std::fabs(step) > MaxStep) {
    step = LimitStep(step, MaxStep);
    const double end = start + static_cast<double>(Count) * step;
    if (std::fabs(end) < static_cast<double>(TinyThreshold)) {
      // The ramp ends on zero: no rounding rest may be left behind.
      gain = 0.0f;
      step = static_cast<float>(-start / Count);
    } else {
      gain = static_cast<float>(end);
    }
  }
  Step = step;
  Gain = gain;
}

void CalcGainStep(float& Step, float Gain, int32_t Count, float Target, float MaxStep) {
  assert(Count > 0);
  float step = Target - Gain;
  if (step != 0.0f) step = LimitStep(static_cast<float>(static_cast<double>(step) / Count), MaxStep);
  Step = step;
}

void PanGainsPower(float& Left, float& Right, float Pan, float Vol) {
  const double angle = (1.0 + Pan) * (Pi / 4.0);
  Left = static_cast<float>(std::cos(angle) * Vol);
  Right = static_cast<float>(std::sin(angle) * Vol);
}

void PanGainsLinear(float& Left, float& Right, float Pan, float Vol) {
  if (std::signbit(Pan)) {
    Left = Vol;
    Right = (1.0f + Pan) * Vol;
  } else {
    Right = Vol;
    Left = (1.0f - Pan) * Vol;
  }
}

// ---------------------------------------------------------------------------
// Analysis windows

namespace {

double Cosines(double x, double a0, double a1, double a2, double a3) {
  return a0 - a1 * std::cos(x) + a2 * std::cos(2.0 * x) - a3 * std::cos(3.0 * x);
}

}  // namespace

double MakeWindow(float* Data, int32_t Count, int32_t Kind, double Param) {
  assert(IPPLibraryComplete());
  if (Count <= 0) return 0.0;
  const int32_t N = Count;
  if (N == 1 && Kind >= 0 && Kind <= 7) {
    // A single value: every window is flat (kinds 0 to 5 would divide by 0).
    Data[0] = 1.0f;
    return 1.0;
  }
  const double M = N - 1;
  switch (Kind) {
    case 0:
      for (int32_t i = 0; i < N; ++i)
        Data[i] = static_cast<float>(
            Cosines(2.0 * Pi * i / M, 0.35875, 0.48829, 0.14128, 0.01168));
      break;
    case 1:
      for (int32_t i = 0; i < N; ++i)
        Data[i] = static_cast<float>(
            Cosines(2.0 * Pi * i / M, 0.3635819, 0.4891775, 0.1365995, 0.0106411));
      break;
    case 2:
      for (int32_t i = 0; i < N; ++i)
        Data[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * Pi * i / M));
      break;
    case 3:
      for (int32_t i = 0; i < N; ++i)
        Data[i] = static_cast<float>(0.53836 - 0.46164 * std::cos(2.0 * Pi * i / M));
      break;
    case 4:
      for (int32_t i = 0; i < N; ++i)
        Data[i] = static_cast<float>((M / 2.0 - std::fabs(i - M / 2.0)) * 2.0 / M);
      break;
    case 5:
      for (int32_t i = 0; i < N; ++i) {
        const double t = (i - M / 2.0) / (Param * M / 2.0);
        Data[i] = static_cast<float>(std::exp(-t * t / 2.0));
      }
      break;
    case 6:
      ippsSet_32f(1.0f, Data, N);
      ippsWinKaiser_32f_I(Data, N, static_cast<float>(2.0 * Param / N));
      break;
    case 7: {
      ippsSet_32f(1.0f, Data, N);
      // At most half the window (rounded up) on each side: a larger taper
      // would reach past the other end.
      int32_t n = Round((1.0 - Param) * N * 0.5);
      if (n > (N + 1) / 2) n = (N + 1) / 2;
      for (int32_t i = 0; i < n; ++i) {
        const float w = static_cast<float>(0.5 - 0.5 * std::cos(i * Pi / n));
        Data[i] = w;
        Data[N - 1 - i] = w;
      }
      break;
    }
    default:
      break;
  }
  float sum = 0.0f;
  ippsSum_32f(Data, N, &sum, ippAlgHintAccurate);
  return sum;
}
