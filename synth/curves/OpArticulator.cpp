#include "OpArticulator.h"

#include <initializer_list>

TOpArticulator::TOpArticulator()
    : ModXMap(std::make_unique<TMMap>()),
      ModYMap(std::make_unique<TMMap>()),
      RandomMap(std::make_unique<TMMap>()),
      UnisonMap(std::make_unique<TMMap>()) {}

void TOpArticulator::SetMode(int32_t NewMode) {
  TOscArticulator::SetMode(NewMode);
  for (TMMap* map : {ModXMap.get(), ModYMap.get(), RandomMap.get(), UnisonMap.get()})
    map->SetCentreMode(static_cast<uint8_t>(Mode));
}

void TOpArticulator::Advance(TArticulatorState& State, double Delta) const {
  float value = State.Value;
  if (Envelope->Enabled != 0) {
    Envelope->Advance(State.EnvState, Delta);
    const float env = State.EnvState.Output * EnvAmount;
    value = Mode == 1 ? value + env : value * env;
  }
  if (LFO->Enabled != 0) {
    LFO->Advance(State.LFOState, Delta);
    value = AddLFO(value, State);
  }
  State.Value = value;
}

void TOpArticulator::GetStreamCurves(std::vector<TCustomMEnvelope*>& Curves) {
  TOscArticulator::GetStreamCurves(Curves);
  Curves.push_back(ModXMap.get());
  Curves.push_back(ModYMap.get());
  Curves.push_back(RandomMap.get());
  Curves.push_back(UnisonMap.get());
}
