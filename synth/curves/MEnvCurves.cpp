// The three curve classes: the envelope with its ADSR scaling, the LFO with
// its periodic wave, and the map looked up through a folded table.
#include <algorithm>
#include <bit>
#include <cmath>

#include "core/AllTools.h"
#include "DSP_MEnvelope.h"
#include "Rounding.h"

namespace {

constexpr double TwoPow32 = 4294967296.0;
// The fastest phase step: 3/16 of a cycle per caller time unit.
constexpr double MaxPhaseStep = 805306368.0;

// The low 32 bits of a rounded value: phase steps wrap modulo 2^32.
uint32_t LowBits(int64_t X) { return static_cast<uint32_t>(static_cast<uint64_t>(X)); }

bool SameBits(float A, float B) { return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B); }

}  // namespace

// ---------------------------------------------------------------------------
// TMEnvelope

TMEnvelope::TMEnvelope(TBlank) : TCustomMEnvelope(TBlank{}) { Clear(); }

TMEnvelope::TMEnvelope() : TCustomMEnvelope(TBlank{}) {
  Kind = KindEnvelope;
  ADSR[0] = ADSR[1] = ADSR[3] = 1.0f;
  Clear();
}

std::unique_ptr<TCustomMEnvelope> TMEnvelope::NewBlank() const {
  return std::unique_ptr<TCustomMEnvelope>(new TMEnvelope(TBlank{}));
}

void TMEnvelope::Clear() {
  ADSRInt = {128, 128, 0, 128};
  TCustomMEnvelope::Clear();
}

void TMEnvelope::Recalculate() {
  TCustomMEnvelope::Recalculate();
  UpdateADSR();
}

void TMEnvelope::UpdateADSR() {
  for (size_t i = 0; i < ADSR.size(); ++i) ADSR[i] = static_cast<float>(ADSRInt[i]) * OneOver128;
  SustainLevel = SustainPoint >= 0 ? ADSR[2] : 0.0f;
}

void TMEnvelope::InitState(TMEnvState& State) const {
  if (SharedState != nullptr && (Options & OptShared) != 0) {
    // Continue where the shared voice is; under the arpeggiator hold its level.
    State = *SharedState;
    if (State.ArpCounter >= 0) {
      State.Frozen = 1;
      State.StartLevel = State.FrozenLevel;
      State.Span = 0.0f;
      State.Output = State.StartLevel;
    }
    return;
  }
  TCustomMEnvelope::InitState(State);
  State.AttackScale = ADSR[0];
  State.DecayScale = ADSR[1];
  State.SustainOffset = ADSR[2];
  State.ReleaseScale = ADSR[3];
  UpdateStateADSR(State);
  // A disabled curve keeps its silent output.
  if (Enabled != 0) SetStateAmount(State, State.Amount);
}

void TMEnvelope::UpdateStateADSR(TMEnvState& State) const {
  State.SustainAmount = SustainPoint >= 0 ? State.SustainOffset : 0.0f;
  if (State.DecayScale <= 0.0f) State.SkipLoop = 1;
}

void TMEnvelope::SetStateAmount(TMEnvState& State, float Value) const {
  State.Amount = State.Stage <= StageAttack ? Value : State.SustainAmount;
  if (!Points.empty()) State.Output = static_cast<float>(GetPointLevel(0, State.Amount));
}

void TMEnvelope::RefreshState(TMEnvState& State) const {
  UpdateStateADSR(State);
  SetStateAmount(State, State.Amount);
}

// ---------------------------------------------------------------------------
// TMLFO

double LFOPeriodFromSpeed(double Speed) {
  return 625.0 / (std::pow(10001.0, Speed / 65536.0) - 1.0);
}

double LFOSpeedFromPeriod(double Period) {
  return 65536.0 * std::log(625.0 / Period + 1.0) / std::log(10001.0);
}

TMLFO::TMLFO(TBlank) : TCustomMEnvelope(TBlank{}) { Clear(); }

TMLFO::TMLFO() : TCustomMEnvelope(TBlank{}) {
  Kind = KindLFO;
  Centre = 0.5;
  Clear();
  Caps &= static_cast<uint8_t>(~CapDecayPoint);
}

std::unique_ptr<TCustomMEnvelope> TMLFO::NewBlank() const {
  return std::unique_ptr<TCustomMEnvelope>(new TMLFO(TBlank{}));
}

void TMLFO::Clear() {
  Options = 0;
  Enabled = -1;
  DecayPoint = -1;
  LoopStart = -1;
  SustainPoint = -1;
  Points.clear();
  AddPoint(0.0, 0.5f, 0.0f);
}

bool TMLFO::CanMovePoint(int32_t Index) const { return Index >= 0 && Index <= LastIndex(); }

void TMLFO::Recalculate() {
  TCustomMEnvelope::Recalculate();
  // ShapeTension +-128 bends by +-(10^18 - 1), +-64 by about +-1675.
  const double a = std::fabs(static_cast<double>(ShapeTension)) / 128.0;
  const double k = 0.05 * (std::pow(21.0, a) - 1.0);
  const double sign = ShapeTension > 0 ? 1.0 : (ShapeTension < 0 ? -1.0 : 0.0);
  const double tension = sign * (std::pow(1e18, k) - 1.0);
  SetupLFOShape(Shape, (Options & OptBipolarTension) != 0, static_cast<float>(tension),
                static_cast<float>(Skew / 256.0), static_cast<float>(PulseWidth / 128.0));
  PhaseStep = LowBits(GetPhaseStep(TimeScale));
  VoicePhaseStep = (Options & OptFrozenLFO) != 0 ? 0.0 : PhaseStep;
}

int64_t TMLFO::GetPhaseStep(double Factor) const {
  const double step =
      (TwoPow32 / 625.0) * (std::pow(10001.0, Speed / 65536.0) - 1.0) * Factor;
  return Round64(std::min(step, MaxPhaseStep));
}

void TMLFO::ResetPhase() { GlobalPhase = GetLFOShapeMid(Shape); }

void TMLFO::InitState(TMEnvState& State) const {
  State.AttackScale = 1.0f;
  State.DecayScale = 1.0f;
  State.SustainOffset = 0.0f;
  State.ReleaseScale = 1.0f;
  State.SustainAmount = 0.0f;
  TCustomMEnvelope::InitState(State);
  State.LFOPhase = (Options & OptShared) != 0 ? GlobalPhase : GetLFOShapeMid(Shape);
}

void TMLFO::Advance(TMEnvState& State, double Delta) const {
  TCustomMEnvelope::Advance(State, Delta);
  // The wave stands still until the depth curve reaches its first point.
  if (State.Stage >= StageAttack) {
    State.LFOPhase += LowBits(Round64(Delta * VoicePhaseStep));
    State.WaveOutput = GetLFOShapeValue(Shape, State.LFOPhase) * State.Output;
  }
}

void TMLFO::StartStateAt(TMEnvState& State, double Time) {
  TCustomMEnvelope::StartStateAt(State, Time);
  ResetPhase();
  GlobalPhase += LowBits(Round64(Time * PhaseStep));
  State.LFOPhase = GlobalPhase;
}

// ---------------------------------------------------------------------------
// TMMap

TMMap::TMMap(TBlank) : TCustomMEnvelope(TBlank{}) { Clear(); }

TMMap::TMMap() : TCustomMEnvelope(TBlank{}) {
  Kind = KindMap;
  Clear();  // still with the free length and a default level of 0
  DefaultLevel = static_cast<float>(1.0 - Centre);
  Caps = 0;
  FixedLength = 1.0;
  ViewLength = 1.0;
}

std::unique_ptr<TCustomMEnvelope> TMMap::NewBlank() const {
  return std::unique_ptr<TCustomMEnvelope>(new TMMap(TBlank{}));
}

void TMMap::SetCentre(double Value) {
  TCustomMEnvelope::SetCentre(Value);
  DefaultLevel = static_cast<float>(1.0 - Centre);
}

void TMMap::Clear() {
  Options = 0;
  Enabled = -1;
  DecayPoint = -1;
  LoopStart = -1;
  SustainPoint = -1;
  if (!DefaultPoints.empty()) {
    Points = DefaultPoints;
  } else {
    Points.clear();
    AddPoint(0.0, DefaultLevel, 0.0f);
    AddPoint(FixedLength, DefaultLevel, 0.0f);
  }
}

bool TMMap::CanMovePoint(int32_t Index) const { return Index >= 1 && Index <= LastIndex() - 1; }

bool TMMap::CanDeletePoint(int32_t Index) const { return Index >= 1 && Index <= LastIndex() - 1; }

float TMMap::GetDefaultLevel() const { return DefaultLevel; }

void TMMap::Recalculate() {
  TCustomMEnvelope::Recalculate();
  BuildLookupTable();
}

void TMMap::StartStateAt(TMEnvState& State, double Time) {
  TCustomMEnvelope::InitState(State);
  AdvanceState(State, Time);
}

void TMMap::RenderSingles(float* Dest, int32_t Count, double Step) const {
  float level;
  if (!IsFlat(level)) return TCustomMEnvelope::RenderSingles(Dest, Count, Step);
  std::fill(Dest, Dest + std::max(Count, 0), static_cast<float>(level - Centre));
}

void TMMap::RenderDoubles(double* Dest, int32_t Count, double Step) const {
  float level;
  if (!IsFlat(level)) return TCustomMEnvelope::RenderDoubles(Dest, Count, Step);
  std::fill(Dest, Dest + std::max(Count, 0), level - Centre);
}

bool TMMap::IsDefault() const {
  if (!DefaultPoints.empty()) {
    if (DefaultPoints.size() != Points.size()) return false;
    for (size_t i = 0; i < Points.size(); ++i)
      if (!PointsEqual(Points[i], DefaultPoints[i])) return false;
    return true;
  }
  float level;
  return IsFlat(level) && level == GetDefaultLevel();
}

bool TMMap::IsFlat(float& Level) const {
  if (Points.empty()) return false;
  Level = Points[0].Level;
  for (const TMEnvPoint& p : Points)
    if (!SameBits(p.Level, Level)) return false;
  return true;
}

bool TMMap::IsLinear() const {
  if (Points.size() != 2) return false;
  const TMEnvPoint& end = Points[1];
  const bool curve = end.SegType == SegSingleCurve || end.SegType == SegDoubleCurve ||
                     end.SegType == SegAltSingleCurve || end.SegType == SegAltDoubleCurve ||
                     end.SegType == SegHalfSine;
  return curve && std::bit_cast<uint32_t>(end.Tension) == 0;
}

void TMMap::BuildLookupTable() {
  Table.clear();
  Table.shrink_to_fit();
  TableOffset = 0;
  TableLast = 0;
  if (Resolution < 0) return;

  float level;
  if (IsFlat(level)) {
    Table.assign(1, static_cast<float>(level - Centre));
    return;
  }
  if (IsLinear()) {
    Table = {static_cast<float>(Points[0].Level - Centre), static_cast<float>(Points[1].Level - Centre)};
    TableLast = 1;
    TableScale = static_cast<float>(1.0 / FixedLength);
    return;
  }
  if (Resolution == 0) return;

  // Render, folding a run of equal leading values into the first entry.
  const double step = FixedLength / (Resolution - 1);
  TMEnvState state;
  InitScanState(state);
  Table.assign(static_cast<size_t>(Resolution), 0.0f);
  bool folding = true;
  for (int32_t n = 0; n < Resolution; ++n) {
    const float value = state.Output;
    if (n == 0) {
      Table[0] = value;
    } else if (folding && SameBits(value, Table[0])) {
      ++TableOffset;
    } else {
      folding = false;
      Table[++TableLast] = value;
    }
    AdvanceState(state, step);
  }
  // Equal values at the end fold into the last entry.
  while (TableLast > 0 && SameBits(Table[TableLast - 1], Table[TableLast])) --TableLast;
  Table.resize(static_cast<size_t>(TableLast) + 1);
  Table.shrink_to_fit();
  TableScale = static_cast<float>((Resolution - 1) / FixedLength);
}

float TMMap::GetMapValue(double X) const {
  // Beyond either end the map holds its end values.
  const double x = X > 0.0 ? std::min(X, FixedLength) : 0.0;
  if (Table.empty()) return GetValueAt(x);
  if (TableLast == 0) return Table[0];
  const double y = x * TableScale;
  const int32_t i = Round(y - 0.5);
  if (i < TableOffset) return Table[0];
  const int32_t j = i - TableOffset;
  if (j >= TableLast) return Table[TableLast];
  const double f = y - i;
  return static_cast<float>((1.0 - f) * Table[j] + f * Table[j + 1]);
}
