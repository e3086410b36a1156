// The curve model: construction, copying, the editing primitives and the
// shape coefficients that Recalculate derives after every edit.
#include "DSP_MEnvelope.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Rounding.h"
#include "core/SoundConstants.h"

namespace {

// 2 pi as a Single, the angle scale of the pulse and wave segments.
constexpr float TwoPiSingle = 6.2831855f;

// A time total at or below 2^-16 divides as 2^-16, so that a phase of zero
// length gives weights that stay finite.
constexpr double MinTimeTotal = 1.0 / 65536.0;
double AtLeastMinTotal(double Total) { return Total > MinTimeTotal ? Total : MinTimeTotal; }

double SignOf(float X) { return X > 0.0f ? 1.0 : (X < 0.0f ? -1.0 : 0.0); }

// Steps of a stepped segment minus one: 1000 at tension 0, 0 at |tension| 1,
// one more for "Stairs" with a tension >= 0; -1 for other segment types.
int32_t StepCount(const TMEnvPoint& P) {
  if (P.SegType < SegStairs || P.SegType > SegWave) return -1;
  const double t = std::fabs(static_cast<double>(P.Tension));
  int32_t n = Round(0.001 * (std::pow(1000001.0, 1.0 - 0.6 * t) - 1.0));
  if (P.SegType == SegStairs && P.Tension >= 0.0f) n += 1;
  return n;
}

// ShapeSign and the coefficients of the segment that ends at P.
void SetShapeCoefficients(TMEnvPoint& P) {
  const float tension = P.Tension;
  P.ShapeSign = static_cast<int8_t>(SignOf(tension));
  const double n = StepCount(P);
  const double s = tension >= 0.0f ? 1.0 : -1.0;
  switch (P.SegType) {
    case SegSingleCurve:
    case SegDoubleCurve: {
      const double t = SignOf(tension) * (std::pow(1000001.0, std::fabs(tension)) - 1.0);
      TTension r{P.Coef1, P.Coef2, P.Coef3};
      SetTension(r, static_cast<float>(t));
      P.Coef1 = r.T;
      P.Coef2 = r.InvAbsT;
      P.Coef3 = r.LnAbsT1;
      break;
    }
    case SegStairs:
      P.Coef1 = static_cast<float>(n + 1.0);
      P.Coef2 = static_cast<float>(1.0 / ((n + 1.0) - s));
      P.Coef3 = static_cast<float>(s * 0.5);
      break;
    case SegSmoothStairs:
      P.Coef1 = static_cast<float>(n + 1.0);
      P.Coef2 = static_cast<float>(1.0 / (n + 1.0));
      break;
    case SegPulse:
      P.Coef1 = static_cast<float>(2.0 * (n + 1.0));
      P.Coef2 = TwoPiSingle;
      P.Coef3 = static_cast<float>(s * 0.5);
      break;
    case SegWave:
      P.Coef1 = static_cast<float>(n + 0.5);
      P.Coef2 = TwoPiSingle;
      if (n == 0.0 && P.ShapeSign > 0) P.ShapeSign = ShapeStraight;
      break;
    case SegAltSingleCurve:
    case SegAltDoubleCurve:
      P.Coef1 = tension;
      break;
    case SegHalfSine:
      P.Coef1 = std::fabs(tension);
      break;
    default:
      break;
  }
  if (tension == 0.0f && IsCurveSegType(P.SegType)) P.ShapeSign = ShapeStraight;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and copying

TCustomMEnvelope::TCustomMEnvelope(TBlank) {}

TCustomMEnvelope::TCustomMEnvelope() : TCustomMEnvelope(TBlank{}) { Clear(); }

std::unique_ptr<TCustomMEnvelope> TCustomMEnvelope::NewBlank() const {
  return std::make_unique<TCustomMEnvelope>();
}

std::unique_ptr<TCustomMEnvelope> TCustomMEnvelope::Clone() const {
  std::unique_ptr<TCustomMEnvelope> copy = NewBlank();
  copy->TimeScale = TimeScale;
  copy->SetCentre(Centre);
  copy->Caps = Caps;
  copy->ClampLevels = ClampLevels;
  copy->Kind = Kind;
  copy->FixedLength = FixedLength;
  copy->ViewLength = ViewLength;
  copy->Assign(*this);
  return copy;
}

TCurveStatus TCustomMEnvelope::Assign(const TCustomMEnvelope& Source) {
  TMemoryStream stream;
  Source.WriteStream(stream);
  stream.SetPosition(0);
  return SaveLoadStream(stream, false);
}

// ---------------------------------------------------------------------------
// Virtual operations of the base

void TCustomMEnvelope::SetCentre(double Value) {
  Centre = Value;
  Recalculate();
}

void TCustomMEnvelope::Clear() {
  Options = 0;
  Enabled = -1;
  DecayPoint = -1;
  LoopStart = -1;
  SustainPoint = -1;
  Points.clear();
  AddPoint(0.0, GetDefaultLevel(), 0.0f);
}

bool TCustomMEnvelope::CanMovePoint(int32_t Index) const {
  return Index >= 1 && Index <= LastIndex();
}

bool TCustomMEnvelope::CanDeletePoint(int32_t Index) const {
  return Index >= 1 && Index <= LastIndex();
}

float TCustomMEnvelope::GetDefaultLevel() const { return static_cast<float>(1.0 - Centre); }

void TCustomMEnvelope::SetTimeScale(double Free, double Synced) {
  TimeScale = (Options & OptTempoBased) != 0 ? Synced : Free;
}

void TCustomMEnvelope::Recalculate() {
  ArpBeforeSustain = 0;
  const int32_t count = static_cast<int32_t>(Points.size());
  const int32_t last = count - 1;
  const int32_t a = DecayPoint >= 0 ? DecayPoint : 0;
  const int32_t s = SustainPoint >= 0 ? SustainPoint : last;
  const int32_t l = LoopStart >= 0 ? LoopStart : s;

  // Durations of the attack (up to the decay point), the decay (up to the loop
  // start) and the release (after the sustain point); shapes.
  double attackTime = 0.0, decayTime = 0.0, releaseTime = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    TMEnvPoint& p = Points[i];
    if (!(p.Delta >= 0.0f)) p.Delta = 0.0f;
    const double d = p.Delta;
    if (i <= a) attackTime += d;
    if (a < i && i <= l) decayTime += d;
    if (i > s) releaseTime += d;
    if (i >= 1) SetShapeCoefficients(p);
    if (p.ArpMark != 0 && i <= SustainPoint) ArpBeforeSustain = 1;
  }

  // Weights of the level offset: 1 at the start falling to 0 at the decay
  // point, rising to 1 at the loop start, 1 up to the sustain point, then
  // falling to 0 at the end.
  double pos = attackTime;
  for (int32_t i = 0; i < count; ++i) {
    TMEnvPoint& p = Points[i];
    const double d = p.Delta;
    double weight = 0.0;
    if (i < a) {
      pos -= d;
      weight = pos / AtLeastMinTotal(attackTime);
    } else if (i == a) {
      pos = 0.0;
    } else if (i <= s) {
      weight = 1.0;
      pos += d;
      if (i <= l) weight = pos / AtLeastMinTotal(decayTime);
      if (i == s) pos = releaseTime;
    } else {
      pos -= d;
      weight = pos / AtLeastMinTotal(releaseTime);
    }
    p.OffsetWeight = static_cast<float>(weight);
  }

  LoopIsEmpty = SustainPoint >= 0 && LoopStart >= 0 &&
                GetPointTime(SustainPoint) - GetPointTime(LoopStart) <= 0.0;
  if (LoopIsEmpty) ArpBeforeSustain = 0;
  HasRelease = last > SustainPoint;
}

// ---------------------------------------------------------------------------
// Queries

void TCustomMEnvelope::SetCentreMode(uint8_t Mode) {
  SetCentre(static_cast<int8_t>(Mode) * 0.5);
}

double TCustomMEnvelope::GetPointTime(int32_t Index) const {
  const int32_t last = std::min(Index, LastIndex());
  double t = 0.0;
  for (int32_t i = 0; i <= last; ++i) t += Points[i].Delta;
  return t;
}

double TCustomMEnvelope::GetLength() const { return GetPointTime(LastIndex()); }

double TCustomMEnvelope::PointLevel(int32_t Index, float Amount, bool Clamp) const {
  const TMEnvPoint& p = Points[Index];
  double level = p.Level;
  if (Amount != 0.0f) {
    level += static_cast<double>(p.OffsetWeight) * Amount;
    if (Clamp) {
      if (level < MinLevel) level = MinLevel;
      if (level > MaxLevel) level = MaxLevel;
    }
  }
  return level - Centre;
}

double TCustomMEnvelope::GetPointLevel(int32_t Index, float Amount) const {
  return PointLevel(Index, Amount, ClampLevels != 0);
}

int32_t TCustomMEnvelope::GetStepCount(int32_t Index) const {
  if (Index < 0 || Index > LastIndex()) return -1;
  return StepCount(Points[Index]);
}

void TCustomMEnvelope::GetTensionText(int32_t Index, std::string& Text) const {
  Text.clear();
  if (Index < 0 || Index > LastIndex()) return;
  Text = std::to_string(Round(std::fabs(Points[Index].Tension * 100.0f))) + "%";
  const int32_t n = GetStepCount(Index);
  if (n >= 0) {
    const int64_t steps = int64_t{n} + 1;
    Text += " / " + std::to_string(steps) + " step";
    if (steps >= 2) Text += "s";
  }
}

bool TCustomMEnvelope::IsFixedPoint(int32_t Index) const {
  return Points[Index].ArpMark != 0 || Index == DecayPoint || Index == LoopStart ||
         Index == SustainPoint;
}

bool TCustomMEnvelope::PointsEqual(const TMEnvPoint& A, const TMEnvPoint& B) {
  return A.Delta == B.Delta && A.Level == B.Level && A.Tension == B.Tension &&
         A.SegType == B.SegType && A.ArpMark == B.ArpMark && A.Spare == B.Spare;
}

// ---------------------------------------------------------------------------
// Editing primitives

void TCustomMEnvelope::AddPoint(double Delta, float Level, float Tension) {
  TMEnvPoint p;
  p.Delta = static_cast<float>(Delta);
  p.Level = Level;
  p.Tension = Tension;
  Points.push_back(p);
}

void TCustomMEnvelope::AppendPointAt(double Time, float Level, float Tension) {
  const double delta = Time - GetLength();
  AddPoint(delta > 0.0 ? delta : 0.0, Level, Tension);
}

int32_t TCustomMEnvelope::InsertPoint(double Time, float Level, float Tension) {
  if (!(Time > 0.0)) Time = 0.0;
  if (Time > FixedLength) Time = FixedLength;

  // The first point after Time (from index 1 on) and the time of the point
  // before it.
  const int32_t count = static_cast<int32_t>(Points.size());
  int32_t index = 0;
  double predecessorTime = 0.0;
  if (count > 0) {
    index = count;
    double t = Points[0].Delta;
    for (int32_t i = 1; i < count; ++i) {
      const double next = t + Points[i].Delta;
      if (next > Time) {
        index = i;
        break;
      }
      t = next;
    }
    predecessorTime = t;
  }

  // The computed fields come from the point that was at the index.
  TMEnvPoint p = index < count ? Points[index] : TMEnvPoint{};
  const double delta = Time - predecessorTime;
  p.Delta = delta > 0.0 ? static_cast<float>(delta) : 0.0f;
  p.Level = Level;
  p.Tension = Tension;
  p.SegType = 0;
  p.ArpMark = 0;
  p.Spare = 0;
  Points.insert(Points.begin() + index, p);
  if (index + 1 < static_cast<int32_t>(Points.size())) Points[index + 1].Delta -= p.Delta;

  ShiftPointIndices(index, +1);
  Recalculate();
  return index;
}

int32_t TCustomMEnvelope::FindPointAt(double Time) const {
  double t = 0.0;
  for (int32_t i = 0; i <= LastIndex(); ++i) {
    t += Points[i].Delta;
    if (std::fabs(t - Time) <= TinyThreshold) return i;
  }
  return -1;
}

int32_t TCustomMEnvelope::EnsurePointAt(double Time) {
  const int32_t index = FindPointAt(Time);
  if (index >= 0) return index;
  return InsertPoint(Time, static_cast<float>(GetValueAt(Time) + Centre), 0.0f);
}

void TCustomMEnvelope::MovePoint(int32_t Index, bool Ripple, double Delta, float Level) {
  const int32_t last = LastIndex();
  if (Index < 0 || Index > last) return;
  if (!(Delta >= 0.0)) Delta = 0.0;

  TMEnvPoint& p = Points[Index];
  if (CanMovePoint(Index)) {
    const double own = p.Delta;
    if (!Ripple && Index < last) {
      // The point stays before its successor, and the successor keeps its time.
      TMEnvPoint& next = Points[Index + 1];
      p.Delta = static_cast<float>(std::min(Delta, own + next.Delta));
      next.Delta = static_cast<float>(next.Delta - (p.Delta - own));
    } else if (Ripple && Index < last && !CanMovePoint(last)) {
      // The end cannot move: the last segment absorbs the change.
      TMEnvPoint& end = Points[last];
      const double increase = std::min(Delta - own, static_cast<double>(end.Delta));
      p.Delta = static_cast<float>(own + increase);
      end.Delta = static_cast<float>(end.Delta - increase);
    } else {
      p.Delta = static_cast<float>(Delta);
    }
  }
  p.Level = Level;
  // The loop's two ends share one level, so the loop joins without a step.
  if (LoopStart >= 0 && (Index == LoopStart || Index == SustainPoint)) {
    if (LoopStart <= last) Points[LoopStart].Level = Level;
    if (SustainPoint >= 0 && SustainPoint <= last) Points[SustainPoint].Level = Level;
  }
  Recalculate();
}

void TCustomMEnvelope::DeletePoint(int32_t Index) {
  if (!CanDeletePoint(Index) || Index < 0 || Index > LastIndex()) return;
  if (Index < LastIndex()) Points[Index + 1].Delta += Points[Index].Delta;
  Points.erase(Points.begin() + Index);
  if (Index == SustainPoint) LoopStart = -1;
  ShiftPointIndices(Index, -1);
  Recalculate();
}

void TCustomMEnvelope::ShiftPointIndices(int32_t Pos, int32_t Step) {
  for (int32_t* marker : {&DecayPoint, &LoopStart, &SustainPoint}) {
    if (Pos > *marker) continue;
    if (*marker == Pos && Step == -1)
      *marker = -1;
    else
      *marker += Step;
  }
}

void TCustomMEnvelope::SetSustainLoop(int32_t LoopStartIndex, int32_t LoopEndIndex) {
  if ((Caps & CapSustainLoop) == 0) return;
  // A marker always names a point (or none).
  if (LoopEndIndex < -1 || LoopEndIndex > LastIndex()) return;
  SustainPoint = LoopEndIndex;
  LoopStart = LoopStartIndex >= 0 && LoopStartIndex < LoopEndIndex ? LoopStartIndex : -1;
  if (SustainPoint >= 0) {
    const TMEnvPoint& sustain = Points[SustainPoint];
    MovePoint(SustainPoint, false, sustain.Delta, sustain.Level);
  } else {
    Recalculate();
  }
}

// One compacting pass: a removed point's delta goes to the next kept point
// (summed in double, rounded once), a marker follows its point or becomes -1
// with it.
void TCustomMEnvelope::PurgeMarkedPoints() {
  const int32_t count = static_cast<int32_t>(Points.size());
  std::vector<int32_t> newIndex(static_cast<size_t>(count), -1);
  int32_t kept = 0;
  double carried = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    TMEnvPoint& p = Points[i];
    if (p.SegType == SegMarkedForDeletion) {
      carried += p.Delta;
      continue;
    }
    p.Delta = static_cast<float>(p.Delta + carried);
    carried = 0.0;
    newIndex[i] = kept;
    if (kept != i) Points[kept] = p;
    ++kept;
  }
  Points.resize(static_cast<size_t>(kept));
  for (int32_t* marker : {&DecayPoint, &LoopStart, &SustainPoint})
    if (*marker >= 0) *marker = *marker < count ? newIndex[*marker] : *marker - (count - kept);
  Recalculate();
}

void TCustomMEnvelope::RemoveRedundantPoints() {
  const int32_t last = LastIndex();
  for (int32_t i = 1; i <= last - 1; ++i) {
    if (IsFixedPoint(i - 1) || IsFixedPoint(i) || IsFixedPoint(i + 1)) continue;
    TMEnvPoint& p = Points[i];
    const TMEnvPoint& next = Points[i + 1];
    if (p.Level != Points[i - 1].Level) continue;
    if (next.Level == p.Level || (p.SegType == SegHold && next.SegType == SegHold))
      p.SegType = SegMarkedForDeletion;
  }
  PurgeMarkedPoints();
}

void TCustomMEnvelope::TruncateToFixedLength() {
  if (HasFreeLength()) return;
  const int32_t end = EnsurePointAt(FixedLength);
  Points.resize(static_cast<size_t>(end) + 1);
  for (int32_t* marker : {&DecayPoint, &LoopStart, &SustainPoint})
    if (*marker > end) *marker = -1;
  RemoveRedundantPoints();
}

void TCustomMEnvelope::ApplyFixedLength() {
  if (HasFreeLength()) return;
  if (Points.empty()) {
    InsertPoint(0.0, GetDefaultLevel(), 0.0f);
  } else if (Points[0].Delta > 0.0f) {
    // A point at time 0 with the first level; the old first point keeps its time.
    TMEnvPoint start;
    start.Level = Points[0].Level;
    Points.insert(Points.begin(), start);
    ShiftPointIndices(0, +1);
  }
  const double length = GetLength();
  if (length > 0.0) {
    // Point times are Singles: a rescaled curve ends within 2^-24 (relative)
    // of the fixed length. A length within twice that counts as exact, since
    // rescaling it would only move the times by rounding each time the curve
    // is read.
    if (std::fabs(length - FixedLength) > FixedLength * 0x1p-23) ScaleTimes(FixedLength / length);
  } else {
    InsertPoint(FixedLength, Points.back().Level, 0.0f);
  }
}

void TCustomMEnvelope::ScaleTimes(double Factor) {
  if (Factor == 1.0) return;
  for (TMEnvPoint& p : Points) p.Delta = static_cast<float>(p.Delta * Factor);
}

void TCustomMEnvelope::DeltasToTimes() {
  float t = 0.0f;
  for (TMEnvPoint& p : Points) {
    t += p.Delta;
    p.Delta = t;
  }
}

void TCustomMEnvelope::TimesToDeltas() {
  float previous = 0.0f;
  for (TMEnvPoint& p : Points) {
    const float t = p.Delta;
    p.Delta = t - previous;
    previous = t;
  }
}
