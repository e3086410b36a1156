#pragma once
// The whole-synthesizer patch of the benchmarks and the render fixtures,
// built through the engine's own interface: six operators in three
// phase-modulation pairs, each carrier 0, 2, 4 modulated by the operator
// after it; the carriers meet in filter 1, a biquad low pass, which feeds
// the output and the effects (with Effects: the chorus, one delay line and
// the reverb).
#include <cstring>

#include "engine/TestPlug.h"

inline void BuildWholeSynthPatch(TTestPlug& Plug, bool Effects) {
  auto set = [&Plug](int32_t Index, int32_t Value) { Plug.ProcessParam(Index, Value, 1); };
  std::memset(Plug.Settings.ModMatrix, 0, sizeof Plug.Settings.ModMatrix);
  for (int32_t pair = 0; pair < 3; ++pair) {
    Plug.Settings.ModMatrix[0][2 * pair][2 * pair + 1] = 128;
    Plug.Settings.ModMatrix[0][FirstFilterModule][2 * pair] = 256;
  }
  Plug.Settings.ModMatrix[0][FirstFilterModule][MatrixOutputColumn] = 256;
  Plug.Settings.ModMatrix[0][FirstFilterModule][MatrixEffectsColumn] = 128;
  TOperator& f = Plug.Modules[FirstFilterModule];
  f.FilterType = 3;
  f.Params[0] = 1;
  f.Params[2] = 160;
  f.Params[3] = 64;
  Plug.UpdateFilter(FirstFilterModule);
  Plug.ApplyModMatrix();
  Plug.Modules[0].Articulators[1]->Envelope->Enabled = 1;

  for (TDelayRecord& d : Plug.Delays) d.DelayOn = 0;
  Plug.ReverbSettings.ReverbOn = 0;
  set(548, 0);
  if (Effects) {
    set(548, 4);  // chorus of order 4
    TDelayRecord& d = Plug.Delays[0];
    d.DelayOn = 1;
    d.TempoSync = 0;
    set(556, 64);   // feedback
    set(557, 96);   // time: a quarter of a second
    set(559, 100);  // volume
    Plug.ReverbSettings.ReverbOn = 1;
  }
  Plug.UpdateDelays();
  Plug.UpdateReverb();
}
