#pragma once
// The all-pass chain of the phaser filter type: pairs of first-order all-pass
// sections H(z) = (z^-1 - a) / (1 - a z^-1) sharing one coefficient, with
// feedback from the chain's output to its input, run in place on mono blocks.
#include <cstdint>

// The most section pairs a phaser holds.
inline constexpr int32_t PhaserMaxStages = 10;

struct TPhaserState {
  int32_t Stages = 0;                     // section pairs
  int32_t StateCount = 0;                 // sections: 2 * Stages
  float Coef = 0.0f;                      // all-pass coefficient a
  float Feedback = 0.0f;                  // gain from the chain output back to its input
  float LastOut = 0.0f;                   // chain output of the previous sample
  float State[2 * PhaserMaxStages] = {};  // one per section
};

// Stages := N limited to 0..PhaserMaxStages, StateCount := 2 * Stages, then
// ResetPhaser.
void InitPhaser(TPhaserState& Rec, int32_t N);

// Feedback, LastOut and the section states := 0.
void ResetPhaser(TPhaserState& Rec);

// Coef := (1 - X) / (1 + X), 0 when its magnitude is below TinyThreshold. X = 1
// turns every section into a one-sample delay; small X gives a long delay at
// low frequencies (1 / X samples per section).
void SetPhaserCoef(TPhaserState& Rec, double X);

// Filters Buffer in place (Count >= 1). Afterwards LastOut holds the last
// output and section states below TinyThreshold are 0.
void ProcessPhaser(TPhaserState& Rec, float* Buffer, int32_t Count);
