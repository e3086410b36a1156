#include "DSP_Phaser.h"

#include <algorithm>
#include <cassert>

#include "dsp/SoundKernels.h"

void InitPhaser(TPhaserState& Rec, int32_t N) {
  // The record has room for PhaserMaxStages pairs; a larger N (from a damaged
  // state) would run past it.
  Rec.Stages = std::clamp<int32_t>(N, 0, PhaserMaxStages);
  Rec.StateCount = 2 * Rec.Stages;
  ResetPhaser(Rec);
}

void ResetPhaser(TPhaserState& Rec) {
  assert(Rec.StateCount >= 0 && Rec.StateCount <= 2 * PhaserMaxStages);
  Rec.Feedback = 0.0f;
  Rec.LastOut = 0.0f;
  std::fill(Rec.State, Rec.State + Rec.StateCount, 0.0f);
}

void SetPhaserCoef(TPhaserState& Rec, double X) {
  float a = static_cast<float>((1.0 - X) / (1.0 + X));
  FlushTinySingle(a);
  Rec.Coef = a;
}

void ProcessPhaser(TPhaserState& Rec, float* Buffer, int32_t Count) {
  assert(Count >= 1);
  assert(Rec.StateCount >= 0 && Rec.StateCount <= 2 * PhaserMaxStages);
  const double a = Rec.Coef;
  const double feedback = Rec.Feedback;
  const int32_t sections = Rec.StateCount;
  float* state = Rec.State;
  // The fed-back value is the output sample itself, as LastOut keeps it
  // between blocks, so the result does not depend on how a run is split.
  float y = Rec.LastOut;
  for (int32_t i = 0; i < Count; ++i) {
    double u = Buffer[i] + feedback * y;
    for (int32_t k = 0; k < sections; ++k) {
      const double v = state[k] - a * u;
      state[k] = static_cast<float>(u + a * v);
      u = v;
    }
    y = static_cast<float>(u);
    Buffer[i] = y;
  }
  Rec.LastOut = y;
  FlushTinySingles(state, sections);
}
