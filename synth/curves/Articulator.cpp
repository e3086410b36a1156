// Articulators: one envelope and one LFO combined with a base value in one of
// three modes; the oscillator form adds a keyboard and a velocity map.
#include <algorithm>
#include <initializer_list>

#include "DSP_MEnvelope.h"

// ---------------------------------------------------------------------------
// TArticulator

TArticulator::TArticulator()
    : Envelope(std::make_unique<TMEnvelope>()), LFO(std::make_unique<TMLFO>()) {
  TArticulator::SetTimeScale(1.0, 1.0);
  TArticulator::SetDefaults();
}

void TArticulator::SetMode(int32_t NewMode) {
  Mode = NewMode & 127;
  Envelope->SetCentreMode(static_cast<uint8_t>(Mode));
}

void TArticulator::SetClampLevels(uint8_t Value) {
  Envelope->ClampLevels = Value;
  LFO->ClampLevels = Value;
}

void TArticulator::SetDefaults() {
  Base = 0.0f;
  EnvAmount = 1.0f;
  LFOAmount = 0.5f;

  // Attack to full level at 0.75, decay to half at 2.25 and hold there, then
  // release to 0 at 2.5.
  TMEnvelope& env = *Envelope;
  env.Clear();
  env.Points.clear();
  env.AddPoint(0.0, 0.0f, 0.0f);
  env.AddPoint(0.75, 1.0f, 0.2f);
  env.AddPoint(1.5, 0.5f, 0.2f);
  env.AddPoint(0.25, 0.0f, 0.2f);
  env.DecayPoint = (env.Caps & CapDecayPoint) != 0 ? 1 : -1;
  env.SustainPoint = 2;
  env.Enabled = 0;
  env.Recalculate();

  // Depth: a delay of 1.0, a fade-in to full depth at 1.25 held until
  // release, then a release of 1.0.
  TMLFO& lfo = *LFO;
  lfo.Clear();
  lfo.Points.clear();
  lfo.AddPoint(0.0, 0.5f, 0.0f);
  lfo.AddPoint(1.0, 0.5f, 0.0f);
  lfo.AddPoint(0.25, 1.0f, 0.0f);
  lfo.AddPoint(1.0, 0.5f, 0.0f);
  lfo.SustainPoint = 2;
  lfo.Speed = ArticulatorDefaults[apLFOSpeed];
  lfo.ShapeTension = ArticulatorDefaults[apLFOTension];
  lfo.Skew = ArticulatorDefaults[apLFOSkew];
  lfo.PulseWidth = ArticulatorDefaults[apLFOPulseWidth];
  lfo.Enabled = 0;
  lfo.Recalculate();
  lfo.ResetPhase();
}

void TArticulator::SetTimeScale(double Free, double Synced) {
  Envelope->SetTimeScale(Free, Synced);
  LFO->SetTimeScale(Free, Synced);
  LFO->Recalculate();  // the phase step follows the time scale
}

double TArticulator::GetLength() const {
  return std::max(Envelope->GetLength(), LFO->GetLength());
}

float TArticulator::AddEnvelope(float Value, const TArticulatorState& State) const {
  return Value + State.EnvState.Output * EnvAmount;
}

float TArticulator::AddLFO(float Value, const TArticulatorState& State) const {
  const float lfo = State.LFOState.WaveOutput * LFOAmount;
  if (Mode == 1) return Value + lfo;
  return Value * (2.0f * lfo + 1.0f);
}

void TArticulator::Start(TArticulatorState& State) const {
  Envelope->InitState(State.EnvState);
  LFO->InitState(State.LFOState);
  float value = Base;
  if (Envelope->Enabled != 0) value = AddEnvelope(value, State);
  if (LFO->Enabled != 0) value = AddLFO(value, State);
  State.Value = value;
}

void TArticulator::Advance(TArticulatorState& State, double Delta) const {
  float value = Base;
  if (Envelope->Enabled != 0) {
    Envelope->Advance(State.EnvState, Delta);
    value = AddEnvelope(value, State);
  }
  if (LFO->Enabled != 0) {
    LFO->Advance(State.LFOState, Delta);
    value = AddLFO(value, State);
  }
  State.Value = value;
}

void TArticulator::GetStreamCurves(std::vector<TCustomMEnvelope*>& Curves) {
  Curves.push_back(Envelope.get());
  Curves.push_back(LFO.get());
}

// ---------------------------------------------------------------------------
// TOscArticulator

TOscArticulator::TOscArticulator()
    : KeyMap(std::make_unique<TMMap>()), VelMap(std::make_unique<TMMap>()) {
  TOscArticulator::SetDefaults();
}

void TOscArticulator::SetMode(int32_t NewMode) {
  TArticulator::SetMode(NewMode);
  KeyMap->SetCentreMode(static_cast<uint8_t>(Mode));
  VelMap->SetCentreMode(static_cast<uint8_t>(Mode));
}

void TOscArticulator::SetDefaults() {
  TArticulator::SetDefaults();
  for (TMMap* map : {KeyMap.get(), VelMap.get()}) {
    map->Clear();
    map->Recalculate();
  }
}

float TOscArticulator::GetMapFactor(float Key, float Velocity) const {
  const float k = KeyMap->GetMapValue(Key / 120.0);
  const float v = VelMap->GetMapValue(Velocity);
  if (Mode == 0) return k * v;
  if (Mode == 1) return k + v;
  return k * v * 2.0f;
}

void TOscArticulator::GetStreamCurves(std::vector<TCustomMEnvelope*>& Curves) {
  TArticulator::GetStreamCurves(Curves);
  Curves.push_back(KeyMap.get());
  Curves.push_back(VelMap.get());
}
