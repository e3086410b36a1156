#include "DSP_Flanger.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "core/AllTools.h"
#include "Rounding.h"

namespace {

constexpr double TwoTo31 = 2147483648.0;

// Lo for NaN: a control that sizes the ring always gives a finite size.
float ClampTo(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }

// Phases are 32-bit values that wrap: sums are taken on their bit patterns.
int32_t PhasePlus(int32_t phase, uint32_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(phase) + step);
}

// |Phase| of the signed value as 0..2^31; the most negative value gives 2^31.
inline uint32_t PhaseMagnitude(uint32_t phase) {
  return static_cast<int32_t>(phase) < 0 ? 0u - phase : phase;
}

// One tap over a block: Dst gets (Add) or takes the tap's output.
template <bool Add>
void RunTap(TFlangerVoice& v, const float* ring, int32_t frames, int32_t start, float* Dst,
            int32_t Count) {
  const int32_t channel = v.Channel / 4;
  const uint32_t inc = static_cast<uint32_t>(v.PhaseInc);
  const float scale = v.PhaseScale, half = v.HalfWidth, width = v.Width, centre = v.Centre;
  const float gainL = v.GainL, gainR = v.GainR;
  uint32_t phase = static_cast<uint32_t>(v.Phase);
  int32_t pos = start;
  for (int32_t n = 0; n < Count; ++n) {
    // A triangle of the phase, bent into parabolic arcs: -Sweep..Sweep.
    const float x = static_cast<float>(PhaseMagnitude(phase)) * scale - half;
    const float lfo = x * (width - std::fabs(x));
    phase += inc;

    const float d = centre + lfo;
    const int32_t k = Trunc(d);
    const float f = d - static_cast<float>(k);
    assert(k >= 1 && k + 1 < frames);
    int32_t i0 = pos - k;
    if (i0 < 0) i0 += frames;
    int32_t i1 = i0 - 1;
    if (i1 < 0) i1 += frames;
    const float s0 = ring[2 * i0 + channel];
    const float y = s0 + f * (ring[2 * i1 + channel] - s0);
    if constexpr (Add) {
      Dst[2 * n] += y * gainL;
      Dst[2 * n + 1] += y * gainR;
    } else {
      Dst[2 * n] = y * gainL;
      Dst[2 * n + 1] = y * gainR;
    }
    if (++pos == frames) pos = 0;
  }
  v.Phase = static_cast<int32_t>(phase);
}

// ---------------------------------------------------------------------------
// SSE2: four consecutive samples of a tap in the lanes of a vector. The LFO
// phase of sample n is Phase + n x PhaseInc (wrapping), so the samples do not
// depend on one another; the taps of a group of four frames add up in
// registers, in tap order, and the frames are stored once.

// A tap's values in every lane.
struct TTapLanes {
  __m128 Scale, Half, Width, Centre, GainL, GainR;
  __m128i Phase;  // the phases of the group's four samples
  __m128i Step;   // 4 x PhaseInc
  __m128i Channel;
  int32_t Ch;  // the channel read: 0 left, 1 right
};

inline __m128 Abs(__m128 x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }

// x + Frames where x < 0.
inline __m128i WrapBelow(__m128i x, __m128i frames) {
  return _mm_add_epi32(x, _mm_and_si128(_mm_cmplt_epi32(x, _mm_setzero_si128()), frames));
}

// The tap's output for the four samples whose ring frames are Pos.
// RowEnd is Frames - 5.
[[gnu::always_inline]] inline __m128 TapLanes(TTapLanes& t, const float* ring, __m128i pos,
                                              __m128i frames, uint32_t rowEnd) {
  // |Phase| as the signed value converted and made positive: exact, and the
  // most negative phase gives 2^31 as in the plain form.
  const __m128 x = _mm_sub_ps(_mm_mul_ps(Abs(_mm_cvtepi32_ps(t.Phase)), t.Scale), t.Half);
  const __m128 lfo = _mm_mul_ps(x, _mm_sub_ps(t.Width, Abs(x)));
  t.Phase = _mm_add_epi32(t.Phase, t.Step);

  const __m128 d = _mm_add_ps(t.Centre, lfo);
  const __m128i k = _mm_cvttps_epi32(d);
  const __m128 f = _mm_sub_ps(d, _mm_cvtepi32_ps(k));
  const __m128i i0 = WrapBelow(_mm_sub_epi32(pos, k), frames);
  __m128 s0, s1;
  // The delay moves by far less than a sample per sample: the four samples
  // mostly read frames First-1 .. First+3 in a row, loaded as a whole (each
  // 16-byte load holds the channel read in its elements 0 and 2), as long as
  // the last element loaded is inside the ring.
  const int32_t first = _mm_cvtsi128_si32(i0);
  const __m128i inRow =
      _mm_cmpeq_epi32(i0, _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3)));
  if (_mm_movemask_epi8(inRow) == 0xFFFF && static_cast<uint32_t>(first - 1) < rowEnd) {
    const float* p = ring + 2 * (first - 1) + t.Ch;
    s1 = _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
    s0 = _mm_shuffle_ps(_mm_loadu_ps(p + 2), _mm_loadu_ps(p + 6), _MM_SHUFFLE(2, 0, 2, 0));
  } else {
    const __m128i i1 = WrapBelow(_mm_sub_epi32(i0, _mm_set1_epi32(1)), frames);
    alignas(16) int32_t e0[4], e1[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(e0), _mm_add_epi32(_mm_slli_epi32(i0, 1), t.Channel));
    _mm_store_si128(reinterpret_cast<__m128i*>(e1), _mm_add_epi32(_mm_slli_epi32(i1, 1), t.Channel));
    s0 = _mm_setr_ps(ring[e0[0]], ring[e0[1]], ring[e0[2]], ring[e0[3]]);
    s1 = _mm_setr_ps(ring[e1[0]], ring[e1[1]], ring[e1[2]], ring[e1[3]]);
  }
  return _mm_add_ps(s0, _mm_mul_ps(f, _mm_sub_ps(s1, s0)));
}

// The phase Steps samples after Phase.
inline int32_t PhaseAfter(const TFlangerVoice& v, int32_t steps) {
  return PhasePlus(v.Phase, static_cast<uint32_t>(v.PhaseInc) * static_cast<uint32_t>(steps));
}

}  // namespace

void FlangerTapsPlain(TFlangerVoice* Voices, int32_t Taps, const float* Ring, int32_t Frames,
                      int32_t Start, float* Dst, int32_t Count) {
  RunTap<false>(Voices[0], Ring, Frames, Start, Dst, Count);
  for (int32_t i = 1; i < Taps; ++i) RunTap<true>(Voices[i], Ring, Frames, Start, Dst, Count);
}

void FlangerTapsSSE2(TFlangerVoice* Voices, int32_t Taps, const float* Ring, int32_t Frames,
                     int32_t Start, float* Dst, int32_t Count) {
  const int32_t groups = Count / 4;
  if (groups > 0) {
    TTapLanes lanes[2 * FlangerMaxOrder];
    for (int32_t i = 0; i < Taps; ++i) {
      const TFlangerVoice& v = Voices[i];
      TTapLanes& t = lanes[i];
      t.Scale = _mm_set1_ps(v.PhaseScale);
      t.Half = _mm_set1_ps(v.HalfWidth);
      t.Width = _mm_set1_ps(v.Width);
      t.Centre = _mm_set1_ps(v.Centre);
      t.GainL = _mm_set1_ps(v.GainL);
      t.GainR = _mm_set1_ps(v.GainR);
      t.Phase = _mm_setr_epi32(v.Phase, PhaseAfter(v, 1), PhaseAfter(v, 2), PhaseAfter(v, 3));
      t.Step = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(v.PhaseInc) * 4u));
      t.Ch = v.Channel / 4;
      t.Channel = _mm_set1_epi32(t.Ch);
    }
    const __m128i frames = _mm_set1_epi32(Frames), last = _mm_set1_epi32(Frames - 1);
    const auto rowEnd = static_cast<uint32_t>(Frames - 5);
    // The ring frames of the group's samples, each wrapped at Frames.
    __m128i pos = _mm_add_epi32(_mm_set1_epi32(Start), _mm_setr_epi32(0, 1, 2, 3));
    pos = _mm_sub_epi32(pos, _mm_and_si128(_mm_cmpgt_epi32(pos, last), frames));
    const __m128i four = _mm_set1_epi32(4);
    for (int32_t g = 0; g < groups; ++g) {
      __m128 y = TapLanes(lanes[0], Ring, pos, frames, rowEnd);
      __m128 left = _mm_mul_ps(y, lanes[0].GainL);
      __m128 right = _mm_mul_ps(y, lanes[0].GainR);
      for (int32_t i = 1; i < Taps; ++i) {
        y = TapLanes(lanes[i], Ring, pos, frames, rowEnd);
        left = _mm_add_ps(left, _mm_mul_ps(y, lanes[i].GainL));
        right = _mm_add_ps(right, _mm_mul_ps(y, lanes[i].GainR));
      }
      _mm_storeu_ps(Dst + 8 * g, _mm_unpacklo_ps(left, right));
      _mm_storeu_ps(Dst + 8 * g + 4, _mm_unpackhi_ps(left, right));
      pos = _mm_add_epi32(pos, four);
      pos = _mm_sub_epi32(pos, _mm_and_si128(_mm_cmpgt_epi32(pos, last), frames));
    }
    for (int32_t i = 0; i < Taps; ++i) Voices[i].Phase = PhaseAfter(Voices[i], 4 * groups);
  }
  // The last frames of a block that is not a multiple of four.
  const int32_t done = 4 * groups;
  if (done < Count) {
    const auto start = static_cast<int32_t>((int64_t{Start} + done) % Frames);
    FlangerTapsPlain(Voices, Taps, Ring, Frames, start, Dst + 2 * done, Count - done);
  }
}

TFlangerTapsProc FlangerTaps = FlangerTapsPlain;

void InitFlangerKernels(const TCpuFeatures& Cpu) {
  FlangerTaps = Cpu.AVX ? FlangerTapsAVX : Cpu.SSE2 ? FlangerTapsSSE2 : FlangerTapsPlain;
}

TStereoFlanger::TStereoFlanger() { FrameBytes = 8; }

void TStereoFlanger::Setup(int32_t Extra, int32_t Rate) {
  // Order counts taps; Depth, Delay and Spread size the ring.
  Order = Clamp(Order, 1, FlangerMaxOrder);
  Depth = ClampTo(Depth, 0.0f, 1.0f);
  Delay = ClampTo(Delay, 0.0f, 1.0f);
  Spread = ClampTo(Spread, 0.0f, 1.0f);

  // The curves S/10 x (11^x - 1) run from 0 to S.
  const double sweepCurve = 109.25 * (std::pow(11.0, double(Depth)) - 1.0);
  const double rateCurve =
      500.0 * TwoTo31 / (75000.0 * (std::pow(101.0, 1.0 - double(Speed)) - 1.0) + 50000.0);
  const double delayCurve = 441.0 * (std::pow(11.0, double(Delay)) - 1.0);
  const double p = (std::pow(1000.0, double(Spread)) - 1.0) / 1000.0;

  if (static_cast<int32_t>(Voices.size()) != 2 * Order) {
    Voices.resize(static_cast<size_t>(2 * Order));
    HighVoice = 2 * Order - 1;
  }

  const double s = 44100.0 / double(std::max(Rate, 1));
  double maxLen = 0.0;
  double gainSum = 0.0;
  for (int32_t i = 0; i <= HighVoice; ++i) {
    TFlangerVoice& v = Voices[static_cast<size_t>(i)];
    int32_t t;
    if (i < Order) {
      t = i;
      v.Channel = 0;
      v.StartPhase = 0;
    } else {
      t = 2 * Order - 1 - i;
      v.Channel = 4;
      v.StartPhase = INT32_MIN;  // half a cycle later
    }
    const double u = 1.0 - double(t) / double(Order);
    const double r = FlangerSpreadTable[i % 20];
    const double r2 = (1.0 - p) + p * r * r;

    double gainL = 1.0, gainR = double(Cross) * u;
    if (v.Channel != 0) std::swap(gainL, gainR);
    v.GainL = float(gainL);
    v.GainR = float(gainR);
    gainSum += std::fabs(gainL) + std::fabs(gainR);

    const double sweep = sweepCurve * u + 10.0;
    const double inc = p * (rateCurve * r2 / sweep) + (1.0 - p) * (rateCurve / (sweepCurve + 10.0));
    const double c = p * (delayCurve * u * r2) + (1.0 - p) * delayCurve;
    const int64_t offset = int64_t{Round(u * p * TwoTo31 / 256.0)} * 256;
    v.StartPhase = PhasePlus(v.StartPhase, static_cast<uint32_t>(offset));

    v.PhaseInc = Round(inc * s);
    v.Sweep = float(sweep / s);
    const double minDelay = c / s > 8.0 ? c / s : 8.0;
    v.Centre = float(double(v.Sweep) + minDelay);
    maxLen = std::max(maxLen, double(v.Centre) + double(v.Sweep));

    const double w = std::sqrt(4.0 * double(v.Sweep));
    v.PhaseScale = float(w / TwoTo31);
    v.Width = float(w);
    v.HalfWidth = float(w / 2.0);
  }

  // More taps, less level each.
  const double g = (1.0 - (std::pow(1000.0, 1.0 - 1.0 / gainSum) - 1.0) / 1000.0) * double(Volume);
  for (TFlangerVoice& v : Voices) {
    v.GainL = float(v.GainL * g);
    v.GainR = float(v.GainR * g);
  }

  LineLength = Round(maxLen) + 8;
  const bool rebuilt = SetDelay(Extra, LineLength);
  if (rebuilt || Spread != LastSpread) {
    // Input and taps then move together: the taps read behind the input.
    ReadPtr = WritePtr;
    Restart();
    LastSpread = Spread;
  }
}

void TStereoFlanger::WriteInput(const float* Src, int32_t Count) {
  if (Size <= 0 || Count <= 0) return;
  int64_t bytes = int64_t{Count} * 8;
  const auto* from = reinterpret_cast<const uint8_t*>(Src);
  while (bytes > 0) {
    const int64_t n = std::min<int64_t>(bytes, EndPtr - WritePtr);
    std::memcpy(WritePtr, from, static_cast<size_t>(n));
    from += n;
    bytes -= n;
    WritePtr += n;
    if (WritePtr == EndPtr) WritePtr = Buffer;
  }
}

void TStereoFlanger::Process(float* Dst, int32_t Count) {
  if (Count <= 0) return;
  if (Size <= 0 || Voices.empty()) {
    std::fill(Dst, Dst + 2 * static_cast<size_t>(Count), 0.0f);
    return;
  }
  const auto* ring = reinterpret_cast<const float*>(Buffer);
  const int32_t frames = Size / 8;
  const int32_t start = static_cast<int32_t>((ReadPtr - Buffer) / 8);
  FlangerTaps(Voices.data(), static_cast<int32_t>(Voices.size()), ring, frames, start, Dst, Count);
  ReadPtr = RingPos(ReadPtr, int64_t{Count} * 8);
}

void TStereoFlanger::AdvancePhases(int32_t Count) {
  const uint32_t samples = static_cast<uint32_t>(Count);
  for (TFlangerVoice& v : Voices) v.Phase = PhasePlus(v.Phase, static_cast<uint32_t>(v.PhaseInc) * samples);
}

void TStereoFlanger::Restart() {
  for (TFlangerVoice& v : Voices) v.Phase = v.StartPhase;
  Clear();
}
