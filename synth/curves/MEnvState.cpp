// Playing curves: the segment shapes, plain scanning in curve time, the
// playing step with envelope behaviour (time scales per phase, level offset,
// decay point, sustain loop, release, arpeggiator marks) and the renderings
// built on scanning. Everything here runs on the audio thread or inside one
// query: no allocation, no lock, only the curve's points and the state.
#include <cmath>

#include "DSP_MEnvelope.h"
#include "Rounding.h"

namespace {

constexpr float HalfPiSingle = 1.5707964f;

double Pow6(double V) {
  const double v3 = V * V * V;
  return v3 * v3;
}

TTension TensionOf(const TMEnvPoint& P) { return TTension{P.Coef1, P.Coef2, P.Coef3}; }

// Whether a point with an arpeggiator mark lies on the path the state plays
// before its release: from Start up to the sustain point (the last point
// without one), once more round the sustain loop, back to Start at most.
bool ArpMarkAhead(const TCustomMEnvelope& Curve, int32_t Start) {
  const int32_t last = Curve.LastIndex();
  if (Start < 0 || Start > last) return false;
  const bool hasSustain = Curve.SustainPoint >= 0 && Curve.SustainPoint <= last;
  const int32_t end = hasSustain ? Curve.SustainPoint : last;
  const bool loops = hasSustain && Curve.LoopStart >= 0 && Curve.LoopStart < Curve.SustainPoint;
  bool wrapped = false;
  int32_t i = Start;
  while (i <= last) {
    if (Curve.Points[i].ArpMark != 0) return true;
    if (i == end) {
      if (!loops || wrapped) return false;
      i = Curve.LoopStart + 1;
      wrapped = true;
    } else {
      ++i;
    }
    if (wrapped && i == Start) return false;
  }
  return false;
}

// The bent alternative curve: u lifted by (v - v^6) x Coef1.
double AltCurve(double U, double V, float Coef1) { return U - (Pow6(V) - V) * Coef1; }

}  // namespace

double SegmentShape(const TMEnvPoint& P, double U) {
  if (P.ShapeSign == ShapeStraight) return U;
  switch (P.SegType) {
    case SegSingleCurve:
      return ApplyTension(TensionOf(P), U);
    case SegDoubleCurve:
      if (U < 0.5) return 0.5 * ApplyTension(TensionOf(P), 2.0 * U);
      return 1.0 - 0.5 * ApplyTension(TensionOf(P), 2.0 * (1.0 - U));
    case SegHold:
      return 0.0;
    case SegStairs:
      return Round(U * P.Coef1 - P.Coef3) * static_cast<double>(P.Coef2);
    case SegSmoothStairs: {
      const double m = U * P.Coef1 - 0.5;
      const double k = Round(m - 0.5);
      double w = 2.0 * (m - k) - 1.0;
      if (P.ShapeSign < 0) {
        const double a = 1.0 - std::fabs(w);
        w = (1.0 - a * a * a) * (std::signbit(w) ? -1.0 : 1.0);
      } else {
        w = w * w * w;
      }
      return (0.5 * w + k + 1.0) * P.Coef2;
    }
    case SegPulse:
      return Round(U * P.Coef1 - P.Coef3) & 1;
    case SegWave: {
      if (P.ShapeSign < 0) return (std::sin((U * P.Coef1 + 0.75) * P.Coef2) + 1.0) * 0.5;
      const double m = U * P.Coef1 - 0.5;
      const double k = Round(m - 0.5);
      return std::fabs(2.0 * (m - k) - 1.0);
    }
    case SegAltSingleCurve:
      return AltCurve(U, P.ShapeSign <= 0 ? U : 1.0 - U, P.Coef1);
    case SegAltDoubleCurve: {
      const bool firstHalf = U < 0.5;
      const double u2 = firstHalf ? 2.0 * U : 2.0 * (1.0 - U);
      const double v = P.ShapeSign > 0 ? 1.0 - u2 : u2;
      const double half = 0.5 * AltCurve(u2, v, P.Coef1);
      return firstHalf ? half : 1.0 - half;
    }
    case SegHalfSine: {
      const double angle = U * HalfPiSingle;
      const double w = P.ShapeSign <= 0 ? 1.0 - std::cos(angle) : std::sin(angle);
      return U - (U - w) * P.Coef1;
    }
    default:
      return 0.0;
  }
}

void TCustomMEnvelope::SetOutput(TMEnvState& State) const {
  const double y = SegmentShape(Points[State.Index], State.Pos);
  State.Output = static_cast<float>(y * State.Span + State.StartLevel);
}

// ---------------------------------------------------------------------------
// Starting

void TCustomMEnvelope::InitState(TMEnvState& State) const {
  // A curve without points plays like a disabled one.
  if (Enabled == 0 || Points.empty()) {
    State.Stage = StageFinished;
    State.Phase = StageFinished;
    State.StartLevel = 0.0f;
    State.Span = 0.0f;
    State.Output = 0.0f;
    return;
  }
  State.Index = 0;
  State.Amount = 0.0f;
  const float first = Points[0].Delta;
  if (first == 0.0f) {
    // The first call passes the first point at once.
    State.Stage = DecayPoint < 0 ? StageDecay : StageAttack;
    State.Rate = 1.0;
    State.Pos = 1.0;
  } else {
    State.Stage = StageBeforeStart;
    State.Rate = TimeScale / first;
    State.Pos = 0.0;
  }
  State.Phase = State.Stage;
  State.StartLevel = static_cast<float>(GetPointLevel(0, State.Amount));
  State.Span = 0.0f;
  State.Output = State.StartLevel;
  State.WaveOutput = 0.0f;
  State.ArpCounter = -1;
  State.ArpTarget = -1;
  State.ArpCount = -1;
  State.FrozenLevel = 0.0f;
  State.Frozen = 0;
  State.SkipLoop = LoopIsEmpty;
}

void TCustomMEnvelope::InitScanState(TMEnvState& State) const {
  State.Index = 0;
  State.Amount = 0.0f;
  State.Span = 0.0f;
  State.WaveOutput = 0.0f;
  if (Points.empty()) {
    State.Stage = StageFinished;
    State.Rate = 0.0;
    State.Pos = 0.0;
    State.StartLevel = 0.0f;
    State.Output = 0.0f;
    return;
  }
  const float first = Points[0].Delta;
  if (first == 0.0f) {
    State.Stage = StageAttack;
    State.Rate = 1.0;
    State.Pos = 1.0;
  } else {
    State.Stage = StageBeforeStart;
    State.Rate = 1.0 / first;
    State.Pos = 0.0;
  }
  State.StartLevel = static_cast<float>(Points[0].Level - Centre);
  State.Output = State.StartLevel;
}

// ---------------------------------------------------------------------------
// Stepping

void TCustomMEnvelope::AdvanceState(TMEnvState& State, double Delta) const {
  if (Points.empty()) return;
  const int32_t last = LastIndex();
  // The curve may have lost points since the state started.
  if (State.Index < 0 || State.Index > last) State.Index = last;

  State.Pos += Delta * State.Rate;
  while (State.Pos >= 1.0) {
    const int32_t reached = State.Index;
    State.Pos = State.Rate == 0.0 ? Delta : (State.Pos - 1.0) / State.Rate;
    State.StartLevel = static_cast<float>(GetPointLevel(State.Index, 0.0f));
    if (State.Index < last)
      ++State.Index;
    else
      State.Stage = StageFinished;
    State.Span = static_cast<float>(GetPointLevel(State.Index, 0.0f) - State.StartLevel);
    if (State.Index == reached) {
      // The curve holds its last level.
      State.Pos = 0.0;
      State.Rate = 0.0;
    } else {
      const double d = Points[State.Index].Delta;
      if (d > 0.0) {
        State.Rate = 1.0 / d;
        State.Pos *= State.Rate;
      } else {
        State.Rate = 1.0;
        State.Pos += 1.0;
      }
    }
  }
  SetOutput(State);
}

void TCustomMEnvelope::Advance(TMEnvState& State, double Delta) const {
  if (Points.empty()) return;
  const int32_t last = LastIndex();
  if (State.Index < 0 || State.Index > last) State.Index = last;

  State.Pos += Delta * State.Rate;
  // A sustain loop of a tiny length could pass points without end; the time
  // left over when the bound is reached is dropped.
  int64_t passesLeft = 2 * int64_t{last + 1} + 16;
  while (State.Pos >= 1.0) {
    if (passesLeft-- == 0) {
      State.Pos = 0.0;
      break;
    }
    // a. the time left over, in caller units
    State.Pos = State.Rate == 0.0 ? Delta : (State.Pos - 1.0) / State.Rate;
    // b.
    State.StartLevel = static_cast<float>(GetPointLevel(State.Index, State.Amount));
    const int32_t reached = State.Index;
    // c. arpeggiator marks
    const uint8_t mark = Points[reached].ArpMark;
    if (ArpBeforeSustain != 0 && State.Stage <= StageReleasePending && mark != 0) {
      if (State.Stage == StageReleasePending) {
        State.ArpCounter = -1;
        Release(State);  // the deferred release happens now
      } else if (State.ArpCount > 0) {
        const int64_t count = State.ArpCount;
        const int64_t counter = State.ArpCounter > 0 ? State.ArpCounter : 0;
        State.ArpCounter = static_cast<int32_t>((counter + mark - 2 + count) % count);
        State.Frozen = State.ArpCounter != State.ArpTarget ? 1 : 0;
        State.FrozenLevel = State.StartLevel;
      }
    }
    // d.
    if (State.Stage < StageAttack) State.Stage = StageAttack;
    // e. the sustain point reached before release
    bool holdStill = false;
    if (SustainPoint >= 0 && State.Index >= SustainPoint && State.Stage < StageReleased) {
      if (LoopStart >= 0) {
        State.Phase = PhaseLoop;
        State.Index = LoopStart + 1 <= last ? LoopStart + 1 : last;
        holdStill = State.SkipLoop != 0;
      }
    } else {
      // f.
      if (DecayPoint >= 0 && State.Index >= DecayPoint && State.Phase < StageDecay) {
        if (State.Stage < StageDecay) State.Stage = StageDecay;
        State.Phase = StageDecay;
        State.Amount = State.SustainAmount;
      }
      if (State.Index < last)
        ++State.Index;
      else
        State.Stage = StageFinished;
    }
    // g.
    if (State.Frozen != 0) {
      State.StartLevel = State.FrozenLevel;
      State.Span = 0.0f;
    } else {
      State.Span = static_cast<float>(GetPointLevel(State.Index, State.Amount) - State.StartLevel);
    }
    // h.
    if (holdStill || State.Index == reached) {
      State.Pos = 0.0;
      State.Rate = 0.0;
    } else {
      const float scale = State.Stage < StageDecay    ? State.AttackScale
                          : State.Stage < StageReleased ? State.DecayScale
                                                        : State.ReleaseScale;
      const double d = static_cast<double>(Points[State.Index].Delta) * scale;
      if (d > 0.0) {
        State.Rate = TimeScale / d;
        State.Pos *= State.Rate;
      } else {
        State.Rate = 1.0;
        State.Pos += 1.0;
      }
    }
  }
  SetOutput(State);
}

// ---------------------------------------------------------------------------
// Release and the arpeggiator

void TCustomMEnvelope::Release(TMEnvState& State) const {
  if (State.Stage >= StageReleased) return;
  if (Points.empty()) {
    State.Stage = StageReleased;
    return;
  }
  // With more than one held note the release waits for the next mark.
  if (State.ArpCounter >= 0 && State.Frozen == 0 && State.ArpCount > 1 &&
      ArpBeforeSustain != 0 && ArpMarkAhead(*this, State.Index)) {
    State.Stage = StageReleasePending;
    if (State.Rate == 0.0) State.Pos = 1.0;  // a held state moves on
    return;
  }
  if (SustainPoint >= 0 && SustainPoint <= LastIndex()) {
    // The release starts at the current output: the offset takes up the
    // difference and then fades out through the release points' weights.
    State.Index = SustainPoint;
    const double sustainLevel = PointLevel(SustainPoint, State.Amount, false);
    State.Amount = static_cast<float>(State.Amount + (State.Output - sustainLevel));
    State.Pos = 1.0;
    State.Frozen = 0;
    State.Phase = StageReleased;
  }
  State.Stage = StageReleased;
}

void TCustomMEnvelope::SetArpCounter(TMEnvState& State, int32_t Target, int32_t Count) const {
  State.ArpTarget = Target;
  State.ArpCount = Count;
  if (State.Stage == StageReleasePending && Count <= 0) Release(State);
}

// ---------------------------------------------------------------------------
// Starting elsewhere

double TCustomMEnvelope::WrapTimeIntoLoop(double Time) const {
  if (LoopStart < 0 || SustainPoint < 0) return Time;
  const double start = GetPointTime(LoopStart);
  const double length = GetPointTime(SustainPoint) - start;
  if (!(length > 0.0) || !(Time >= start)) return Time;
  const int32_t loops = Trunc(static_cast<float>((Time - start) / length));
  if (loops < 0) return Time;  // beyond the integer range
  return Time - loops * length;
}

void TCustomMEnvelope::StartStateAt(TMEnvState& State, double Time) {
  InitState(State);
  if (Time >= 0.0) {
    // A curve that does not move (time scale 0) stays where it starts.
    const double t = TimeScale != 0.0 ? WrapTimeIntoLoop(Time * TimeScale) / TimeScale : 0.0;
    Advance(State, t);
  } else if (State.Stage != StageFinished) {
    // Wait |Time| at the first level, then start.
    State.Stage = StageBeforeStart;
    State.Rate = -1.0 / Time;
    State.Pos = 0.0;
  }
}

void TCustomMEnvelope::SkipAttack(TMEnvState& State, double Fraction) const {
  if (DecayPoint < 0 || TimeScale == 0.0) return;
  Advance(State, GetPointTime(DecayPoint) * State.AttackScale * Fraction / TimeScale);
}

// ---------------------------------------------------------------------------
// Values and renderings

float TCustomMEnvelope::GetValueAt(double Time) const {
  TMEnvState state;
  InitScanState(state);
  AdvanceState(state, Time);
  return state.Output;
}

void TCustomMEnvelope::RenderSingles(float* Dest, int32_t Count, double Step) const {
  if (Count <= 0) return;
  if (!(Step > 0.0)) Step = FixedLength / (Count - 1);
  TMEnvState state;
  InitScanState(state);
  for (int32_t i = 0; i < Count; ++i) {
    Dest[i] = state.Output;
    AdvanceState(state, Step);
  }
}

void TCustomMEnvelope::RenderDoubles(double* Dest, int32_t Count, double Step) const {
  if (Count <= 0) return;
  if (!(Step > 0.0)) Step = FixedLength / (Count - 1);
  TMEnvState state;
  InitScanState(state);
  for (int32_t i = 0; i < Count; ++i) {
    Dest[i] = state.Output;
    AdvanceState(state, Step);
  }
}

void TCustomMEnvelope::RenderRange(float* Dest, int32_t Count, double Width,
                                   double Offset) const {
  if (Count <= 0) return;
  const double step = FixedLength / Width;
  TMEnvState state;
  InitScanState(state);
  // Entry i >= n holds the curve at (i + 1 - Offset) x step; the first n hold
  // the start value.
  int32_t n = Trunc(Offset);
  if (n < 0) n = 0;
  if (n > Count) n = Count;
  for (int32_t i = 0; i < n; ++i) Dest[i] = state.Output;
  AdvanceState(state, (1.0 - (Offset - n)) * step);
  for (int32_t i = n; i < Count; ++i) {
    Dest[i] = state.Output;
    AdvanceState(state, step);
  }
}
