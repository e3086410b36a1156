#include "DSP_Flanger.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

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

}  // namespace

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
  RunTap<false>(Voices[0], ring, frames, start, Dst, Count);
  for (size_t i = 1; i < Voices.size(); ++i) RunTap<true>(Voices[i], ring, frames, start, Dst, Count);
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
