// Cost of one control tick of a voice's 62 articulators (6 operators x 6,
// 3 filters x 8, the effects module x 2) with every envelope and LFO on and
// Mod X/Y tables present, as the voice render drives them: the base value,
// the table lookups, then the articulator's advance. Time per iteration is
// the time per tick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "curves/OpArticulator.h"

namespace {

constexpr int32_t kArticulators = 62;
// A control tick of 96 frames at 44.1 kHz; a free curve runs 2 units a second.
constexpr double kTimeScale = 2.0 * 96 / 44100;

struct TVoiceArts {
  std::vector<std::unique_ptr<TOpArticulator>> Arts;
  std::vector<TArticulatorState> States;
  std::vector<float> Bases;
};

TVoiceArts MakeVoice() {
  TVoiceArts v;
  for (int32_t i = 0; i < kArticulators; ++i) {
    auto a = std::make_unique<TOpArticulator>();
    a->SetMode(i % 3 == 0 ? 1 : 0);
    a->Envelope->Enabled = -1;
    a->LFO->Enabled = -1;
    // A sustain loop keeps the envelope moving however long the run.
    a->Envelope->SetSustainLoop(1, 2);
    a->LFO->Speed = 30000 + 500 * i;
    a->LFO->ShapeTension = (i % 5) * 20;
    a->Envelope->Recalculate();
    a->SetTimeScale(kTimeScale, kTimeScale);
    // Tables as the engine builds them for changed Mod X and Mod Y maps.
    a->ModXTable.assign(ModMapTableSize, 0.9f);
    a->ModYTable.assign(ModMapTableSize, 1.1f);
    v.Arts.push_back(std::move(a));
  }
  v.States.resize(kArticulators);
  v.Bases.resize(kArticulators);
  for (int32_t i = 0; i < kArticulators; ++i) {
    v.Arts[i]->Start(v.States[i]);
    v.Bases[i] = 0.5f + 0.01f * i;
  }
  return v;
}

float Combine(int32_t Mode, float X, float V) {
  if (Mode == 0) return X * V;
  if (Mode == 1) return X + V;
  return X * V * 2.0f;
}

void ControlTick(benchmark::State& state) {
  TVoiceArts v = MakeVoice();
  const int32_t modX = 300, modY = 200;
  for (auto _ : state) {
    for (int32_t i = 0; i < kArticulators; ++i) {
      const TOpArticulator& a = *v.Arts[i];
      TArticulatorState& s = v.States[i];
      float value = v.Bases[i];
      if (!a.ModXTable.empty()) value = Combine(a.Mode, value, a.ModXTable[modX]);
      if (!a.ModYTable.empty()) value = Combine(a.Mode, value, a.ModYTable[modY]);
      s.Value = value;
      a.Advance(s, 1.0);
    }
    benchmark::DoNotOptimize(v.States.data());
  }
  state.counters["articulators"] = kArticulators;
}
BENCHMARK(ControlTick);

}  // namespace

BENCHMARK_MAIN();
