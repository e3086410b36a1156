#pragma once
// The engine's articulator: the oscillator articulator with four more maps
// (the note-modulation sources Mod X and Mod Y, randomness and unison
// position) and the values the engine derives from them for its voices.
//
// Unlike the base form, Advance starts from the value already in the state
// (the voice writes the value it computed at note start there before each
// call), and outside the additive mode the envelope multiplies it.
#include <memory>
#include <vector>

#include "DSP_MEnvelope.h"

// Entries of a Mod X or Mod Y table: the map sampled at i / 512, i = 0..512.
inline constexpr int32_t ModMapTableSize = 513;

class TOpArticulator : public TOscArticulator {
 public:
  // The four maps are made with the map constructor only: the owner clears
  // them before use.
  TOpArticulator();

  std::unique_ptr<TMMap> ModXMap;
  std::unique_ptr<TMMap> ModYMap;
  std::unique_ptr<TMMap> RandomMap;
  std::unique_ptr<TMMap> UnisonMap;

  // Kept by the engine. The tables are empty while their map is at its
  // default; MapsActive tells whether the keyboard or the velocity map bends.
  std::vector<float> ModXTable;
  std::vector<float> ModYTable;
  bool MapsActive = false;
  float LFOGain = 1.0f;  // the master LFO level (times the cutoff amount for a filter's cutoff)

  void SetMode(int32_t NewMode) override;  // also the centres of the four maps
  // Audio thread: State.Value as the voice left it, then the envelope
  // (added in mode 1, multiplied otherwise) and the LFO by mode.
  void Advance(TArticulatorState& State, double Delta) const override;

 protected:
  void GetStreamCurves(std::vector<TCustomMEnvelope*>& Curves) override;
};
