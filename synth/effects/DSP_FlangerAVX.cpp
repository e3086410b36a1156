// The chorus taps (FlangerTapsAVX) in AVX: eight consecutive samples of a tap
// in the lanes of a vector, each with the plain form's operations in its
// order. AVX has no 256-bit integer arithmetic, so phases and ring indices
// run in two halves of four. Only this file is built for AVX, and
// InitFlangerKernels chooses it only where the processor has it. The headers
// come first, outside the AVX region.
#include <immintrin.h>

#include <cstdint>

#include "DSP_Flanger.h"

#include "AvxBegin.h"

namespace {

// A tap's values in every lane.
struct TTapLanes8 {
  __m256 Scale, Half, Width, Centre, GainL, GainR;
  __m128i PhaseLo, PhaseHi;  // the phases of the group's eight samples
  __m128i Step;              // 8 x PhaseInc
  __m128i Channel;
  int32_t Ch;  // the channel read: 0 left, 1 right
};

inline __m256 Abs(__m256 x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }

inline __m256i Join(__m128i lo, __m128i hi) {
  return _mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// x + Frames where x < 0.
inline __m128i WrapBelow(__m128i x, __m128i frames) {
  return _mm_add_epi32(x, _mm_and_si128(_mm_cmplt_epi32(x, _mm_setzero_si128()), frames));
}

// The element offsets of the two ring frames (I0 and the one before) that a
// half of the lanes reads.
inline void Offsets(__m128i i0, __m128i frames, __m128i channel, int32_t* e0, int32_t* e1) {
  const __m128i i1 = WrapBelow(_mm_sub_epi32(i0, _mm_set1_epi32(1)), frames);
  _mm_store_si128(reinterpret_cast<__m128i*>(e0), _mm_add_epi32(_mm_slli_epi32(i0, 1), channel));
  _mm_store_si128(reinterpret_cast<__m128i*>(e1), _mm_add_epi32(_mm_slli_epi32(i1, 1), channel));
}

// Elements 0, 2, 4 .. 14 from P on: one channel of eight frames in a row.
inline __m256 Channel(const float* p) {
  const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
  return _mm256_shuffle_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31),
                           _MM_SHUFFLE(2, 0, 2, 0));
}

// The tap's output for the eight samples whose ring frames are PosLo, PosHi;
// RowEnd is Frames - 9.
[[gnu::always_inline]] inline __m256 TapLanes(TTapLanes8& t, const float* ring, __m128i posLo,
                                              __m128i posHi, __m128i frames, uint32_t rowEnd) {
  // |Phase| as the signed value converted and made positive: exact, and the
  // most negative phase gives 2^31 as in the plain form.
  const __m256 mag = Abs(_mm256_cvtepi32_ps(Join(t.PhaseLo, t.PhaseHi)));
  const __m256 x = _mm256_sub_ps(_mm256_mul_ps(mag, t.Scale), t.Half);
  const __m256 lfo = _mm256_mul_ps(x, _mm256_sub_ps(t.Width, Abs(x)));
  t.PhaseLo = _mm_add_epi32(t.PhaseLo, t.Step);
  t.PhaseHi = _mm_add_epi32(t.PhaseHi, t.Step);

  const __m256 d = _mm256_add_ps(t.Centre, lfo);
  const __m256i k = _mm256_cvttps_epi32(d);
  const __m256 f = _mm256_sub_ps(d, _mm256_cvtepi32_ps(k));
  const __m128i i0Lo = WrapBelow(_mm_sub_epi32(posLo, _mm256_castsi256_si128(k)), frames);
  const __m128i i0Hi = WrapBelow(_mm_sub_epi32(posHi, _mm256_extractf128_si256(k, 1)), frames);
  __m256 s0, s1;
  // The delay moves by far less than a sample per sample: the eight samples
  // mostly read frames First-1 .. First+7 in a row, loaded as a whole, as
  // long as the last element loaded is inside the ring.
  const int32_t first = _mm_cvtsi128_si32(i0Lo);
  const __m128i row = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
  const __m128i inRow = _mm_and_si128(_mm_cmpeq_epi32(i0Lo, row),
                                      _mm_cmpeq_epi32(i0Hi, _mm_add_epi32(row, _mm_set1_epi32(4))));
  if (_mm_movemask_epi8(inRow) == 0xFFFF && static_cast<uint32_t>(first - 1) < rowEnd) {
    const float* p = ring + 2 * (first - 1) + t.Ch;
    s1 = Channel(p);
    s0 = Channel(p + 2);
  } else {
    alignas(32) int32_t e0[8], e1[8];
    Offsets(i0Lo, frames, t.Channel, e0, e1);
    Offsets(i0Hi, frames, t.Channel, e0 + 4, e1 + 4);
    s0 = _mm256_setr_ps(ring[e0[0]], ring[e0[1]], ring[e0[2]], ring[e0[3]], ring[e0[4]], ring[e0[5]],
                        ring[e0[6]], ring[e0[7]]);
    s1 = _mm256_setr_ps(ring[e1[0]], ring[e1[1]], ring[e1[2]], ring[e1[3]], ring[e1[4]], ring[e1[5]],
                        ring[e1[6]], ring[e1[7]]);
  }
  return _mm256_add_ps(s0, _mm256_mul_ps(f, _mm256_sub_ps(s1, s0)));
}

inline int32_t PhaseAfter(const TFlangerVoice& v, int32_t steps) {
  return static_cast<int32_t>(static_cast<uint32_t>(v.Phase) +
                              static_cast<uint32_t>(v.PhaseInc) * static_cast<uint32_t>(steps));
}

// Pos + Step, each lane wrapped at Frames.
inline __m128i Advance(__m128i pos, __m128i step, __m128i frames) {
  pos = _mm_add_epi32(pos, step);
  return _mm_sub_epi32(
      pos, _mm_and_si128(_mm_cmpgt_epi32(pos, _mm_sub_epi32(frames, _mm_set1_epi32(1))), frames));
}

}  // namespace

void FlangerTapsAVX(TFlangerVoice* Voices, int32_t Taps, const float* Ring, int32_t Frames,
                    int32_t Start, float* Dst, int32_t Count) {
  const int32_t groups = Count / 8;
  if (groups > 0) {
    TTapLanes8 lanes[2 * FlangerMaxOrder];
    for (int32_t i = 0; i < Taps; ++i) {
      const TFlangerVoice& v = Voices[i];
      TTapLanes8& t = lanes[i];
      t.Scale = _mm256_set1_ps(v.PhaseScale);
      t.Half = _mm256_set1_ps(v.HalfWidth);
      t.Width = _mm256_set1_ps(v.Width);
      t.Centre = _mm256_set1_ps(v.Centre);
      t.GainL = _mm256_set1_ps(v.GainL);
      t.GainR = _mm256_set1_ps(v.GainR);
      t.PhaseLo = _mm_setr_epi32(v.Phase, PhaseAfter(v, 1), PhaseAfter(v, 2), PhaseAfter(v, 3));
      t.PhaseHi = _mm_setr_epi32(PhaseAfter(v, 4), PhaseAfter(v, 5), PhaseAfter(v, 6), PhaseAfter(v, 7));
      t.Step = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(v.PhaseInc) * 8u));
      t.Ch = v.Channel / 4;
      t.Channel = _mm_set1_epi32(t.Ch);
    }
    const __m128i frames = _mm_set1_epi32(Frames);
    const auto rowEnd = static_cast<uint32_t>(Frames - 9);
    // The ring frames of the group's samples, each wrapped at Frames.
    __m128i posLo = Advance(_mm_set1_epi32(Start), _mm_setr_epi32(0, 1, 2, 3), frames);
    __m128i posHi = Advance(_mm_set1_epi32(Start), _mm_setr_epi32(4, 5, 6, 7), frames);
    const __m128i eight = _mm_set1_epi32(8);
    for (int32_t g = 0; g < groups; ++g) {
      __m256 y = TapLanes(lanes[0], Ring, posLo, posHi, frames, rowEnd);
      __m256 left = _mm256_mul_ps(y, lanes[0].GainL);
      __m256 right = _mm256_mul_ps(y, lanes[0].GainR);
      for (int32_t i = 1; i < Taps; ++i) {
        y = TapLanes(lanes[i], Ring, posLo, posHi, frames, rowEnd);
        left = _mm256_add_ps(left, _mm256_mul_ps(y, lanes[i].GainL));
        right = _mm256_add_ps(right, _mm256_mul_ps(y, lanes[i].GainR));
      }
      // Frames 0, 1, 4, 5 and 2, 3, 6, 7, put back in order.
      const __m256 a = _mm256_unpacklo_ps(left, right), b = _mm256_unpackhi_ps(left, right);
      _mm256_storeu_ps(Dst + 16 * g, _mm256_permute2f128_ps(a, b, 0x20));
      _mm256_storeu_ps(Dst + 16 * g + 8, _mm256_permute2f128_ps(a, b, 0x31));
      posLo = Advance(posLo, eight, frames);
      posHi = Advance(posHi, eight, frames);
    }
    for (int32_t i = 0; i < Taps; ++i) Voices[i].Phase = PhaseAfter(Voices[i], 8 * groups);
  }
  // The last frames of a block that is not a multiple of eight.
  const int32_t done = 8 * groups;
  if (done < Count) {
    const auto start = static_cast<int32_t>((int64_t{Start} + done) % Frames);
    FlangerTapsSSE2(Voices, Taps, Ring, Frames, start, Dst + 2 * done, Count - done);
  }
}

#include "AvxEnd.h"
