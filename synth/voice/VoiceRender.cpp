// The voice render: one voice for one block at the render rate. The block is
// cut at the voice's own control ticks; each tick advances the voice's
// articulators and turns their values into targets and per-sample steps,
// every sub-block sets the module gains and runs the voice modules, and a
// released voice that has fallen silent reports its end to the host. All
// state lives in the voice record; nothing here allocates or locks.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Rounding.h"
#include "engine/TestPlug.h"

namespace {

// Articulator targets by index within their module.
constexpr int32_t PanArt = 0;
constexpr int32_t VolumeArt = 1;
constexpr int32_t InputModArt = 2;
constexpr int32_t PitchArt = 3;
constexpr int32_t PhaseArt = 4;
constexpr int32_t PluckDampArt = 5;

// A value combined with a map value by the articulator's mode: product,
// sum, or product x 2.
float Combine(int32_t Mode, float X, float V) {
  if (Mode == 0) return X * V;
  if (Mode == 1) return X + V;
  return X * V * 2.0f;
}

// The modulation index of a host offset and a modulation position.
int32_t ModIndex(float HostOffset, float Position) {
  return std::clamp(Round(VoiceParam(HostOffset) * 256.0f + Position), 0, 512);
}

// A step toward Target over T samples, with the tiny values flushed first.
void StepToward(float& Step, float& Value, float Target, int32_t T, float MaxStep) {
  FlushTinySingle(Target);
  FlushTinySingle(Value);
  CalcGainStep(Step, Value, T, Target, MaxStep);
}

bool IsSilent(const TPlugVoice& Voice) {
  for (const TOpParam* p : Voice.OutputList)
    if (p->CurOutL != 0.0f || p->CurOutR != 0.0f) return false;
  for (const TOpParam* p : Voice.SendList)
    if (p->CurSendL != 0.0f || p->CurSendR != 0.0f) return false;
  return true;
}

}  // namespace

void TTestPlug::TickVoice(TPlugVoice& Voice, double Delta, int32_t T) {
  TPlugVoice& v = Voice;
  // Modulation position.
  const float x = static_cast<float>(Settings.MainParams[18]);
  const float y = static_cast<float>(Settings.MainParams[19]);
  if (LoadOption(Settings.ModSmooth)) {
    const float k = Settings.ModSmoothFactor;
    v.ModX = x + (v.ModX - x) * k;
    v.ModY = y + (v.ModY - y) * k;
  } else {
    v.ModX = x;
    v.ModY = y;
  }
  v.ModXIndex = ModIndex(v.Params->ModX, v.ModX);
  v.ModYIndex = ModIndex(v.Params->ModY, v.ModY);

  // Articulators; a released voice takes the lowest stage of its curves.
  for (TOpParam* p : v.ArtList) {
    const auto& arts = Modules[p->Index].Articulators;
    for (const int32_t a : p->ActiveArts) {
      const TOpArticulator& art = *arts[a];
      TArticulatorState& s = p->ArtStates[a];
      s.Value = p->ArtBase[a];
      if (!art.ModXTable.empty()) s.Value = Combine(art.Mode, s.Value, art.ModXTable[v.ModXIndex]);
      if (!art.ModYTable.empty()) s.Value = Combine(art.Mode, s.Value, art.ModYTable[v.ModYIndex]);
      art.Advance(s, Delta);
      if (v.State >= VoiceReleased) v.State = std::min({v.State, s.EnvState.Stage, s.LFOState.Stage});
    }
  }

  // Operator targets of the active articulators.
  const float maxStep = Renderer->MilliScale10;
  for (TOpParam* p : v.ArtList) {
    if (p->Index >= OperatorCount) continue;
    TOpParam& op = *p;
    const TOperator& m = Modules[op.Index];
    if (op.ArtActive[InputModArt]) {
      const float target = std::clamp(op.ArtStates[InputModArt].Value, 0.0f, 1.0f);
      StepToward(op.ArtStep[InputModArt], op.ArtValue[InputModArt], target, T, maxStep);
    }
    if (op.ArtActive[PitchArt]) op.PitchFactor = std::exp(op.ArtStates[PitchArt].Value * m.PitchEnvRange);
    if (op.ArtActive[PhaseArt]) {
      const float phase = op.ArtStates[PhaseArt].Value;
      op.ArtStep[PhaseArt] = (phase - op.ArtValue[PhaseArt]) / static_cast<float>(T);
      op.ArtValue[PhaseArt] = phase;
    }
    if (op.ArtActive[PluckDampArt] && op.PluckPtr) {
      op.ArtValue[PluckDampArt] = std::clamp(op.ArtStates[PluckDampArt].Value, 0.0f, 1.0f);
      RetunePluck(op);
    }
  }

  // Operator volumes, moved by the oscillator every sample.
  for (TOpParam* p : v.ProcessList) {
    const float target = p->ArtStates[VolumeArt].Value * Modules[p->Index].Volume;
    StepToward(p->ArtStep[VolumeArt], p->ArtValue[VolumeArt], target, T, maxStep);
  }
}

bool TTestPlug::VoiceRendersWith(const TPlugVoice& First, const TPlugVoice& Voice) const {
  return Voice.OscUnisonRole == 0 && Voice.BufferBank == 0 && Voice.State < VoiceEnded &&
         Voice.ControlCountdown == First.ControlCountdown && OperatorsRenderTogether(First, Voice);
}

void TTestPlug::RenderVoice(TPlugVoice& Voice, int32_t N) {
  TPlugVoice* v = &Voice;
  RenderVoices(&v, 1, N);
}

void TTestPlug::RenderVoices(TPlugVoice* const* Voices, int32_t Count, int32_t N) {
  if (N <= 0) return;
  for (int32_t k = 0; k < Count; ++k) {
    TPlugVoice& v = *Voices[k];
    // A released voice is very old already: its age stops at the top.
    if (v.Age >= 0) v.Age = v.Age > INT32_MAX - N ? INT32_MAX : v.Age + N;

    // Pitch follow, once per block.
    const float pitch = static_cast<float>(MasterPitchCents) + VoiceParam(v.Params->RelPitch);
    if (pitch != v.Pitch) {
      v.Pitch = pitch;
      for (TOpParam* p : v.ProcessList) SetOpBaseFreq(v, *p);
    }
  }

  // A copy of an oscillator-only group is ticked and rendered by its main
  // voice; an ended voice only reports.
  TPlugVoice& lead = *Voices[0];
  if (lead.OscUnisonRole <= 0 && lead.State < VoiceEnded) {
    for (int32_t f = FirstFilterModule; f < FirstFilterModule + FilterCount; ++f) {
      Modules[f].CutoffNow = Modules[f].Cutoff;
      Modules[f].ResonanceNow = Modules[f].Resonance;
    }
    float hostPans[MaxVoiceLanes];
    int32_t startStates[MaxVoiceLanes];
    for (int32_t k = 0; k < Count; ++k) {
      TPlugVoice& v = *Voices[k];
      v.VoiceGain = VoiceParam(v.Params->Volume) * MasterGain;
      hostPans[k] = VoiceParam(v.Params->Pan) * 0.5f;
      startStates[k] = v.State;
    }
    MixPos = MixBuf;
    SendPos = SendBuf;
    const int32_t laneFilter = LaneBiquadFilter(Voices, Count);

    for (int32_t r = N; r > 0;) {
      bool tick = false;
      double delta = 0.0;
      for (int32_t k = 0; k < Count; ++k) {
        TPlugVoice& v = *Voices[k];
        const float hostPan = hostPans[k];
        const TOpParam& effects = v.Modules[EffectsModule];
        if (v.ControlCountdown <= 0) {
          tick = true;
          // The first tick after set-up leaves the articulators where their
          // start put them.
          if (v.ControlCountdown < 0) {
            v.ControlCountdown = -v.ControlCountdown;
            delta = 0.0;
          } else {
            v.ControlCountdown = ControlBlock;
            delta = 1.0;
          }
          if (v.State >= VoiceReleased) v.State = VoiceEnding;
          TickVoice(v, delta, v.ControlCountdown);
        }

        // Gains toward their targets; from state 9 on every target is 0.
        const bool sounding = v.State < VoiceEnding;
        for (TOpParam* p : v.OutputList) {
          const TOperator& m = Modules[p->Index];
          if (sounding) {
            const float pan = std::clamp(
                (hostPan + v.UnisonPanPos + m.Pan + p->ArtStates[PanArt].Value) * 2.0f - 1.0f, -1.0f, 1.0f);
            PanGainsPower(p->OutL, p->OutR, pan, v.VoiceGain * v.UnisonGain * m.OutputGain);
          } else {
            p->OutL = p->OutR = 0.0f;
          }
          if (v.FirstBlock) {
            p->CurOutL = p->OutL;
            p->CurOutR = p->OutR;
          }
        }
        for (TOpParam* p : v.SendList) {
          const TOperator& m = Modules[p->Index];
          if (sounding) {
            const float pan = std::clamp((hostPan + v.UnisonPanPos + m.Pan + EffectsPan +
                                          p->ArtStates[PanArt].Value + effects.ArtStates[PanArt].Value) *
                                                 2.0f - 1.0f,
                                         -1.0f, 1.0f);
            PanGainsPower(p->SendL, p->SendR, pan,
                          v.VoiceGain * v.UnisonGain * m.EffectsGain * effects.ArtStates[VolumeArt].Value);
          } else {
            p->SendL = p->SendR = 0.0f;
          }
          if (v.FirstBlock) {
            p->CurSendL = p->SendL;
            p->CurSendR = p->SendR;
          }
        }
      }
      const int32_t t = lead.ControlCountdown;

      // A sub-block never passes the next tick, nor the work blocks' length
      // when the control rate has changed under a sounding voice.
      const int32_t n = std::min({t, r, ControlBlock});
      if (Count == 1) {
        // The copies of an oscillator-only group, in chain order, fill the
        // shared operator blocks before the main voice renders.
        if (lead.OscUnisonRole < 0) {
          for (TPlugVoice* copy = lead.Next; copy; copy = copy->Next) {
            if (tick) TickVoice(*copy, delta, t);
            RenderVoiceModules(*copy, n);
          }
        }
        RenderVoiceModules(lead, n);
      } else if (ControlWork) {
        RenderVoiceLanes(Voices, Count, n);
        const bool dcRemoved = RemoveLanesDC(Voices, Count, n);
        SplitVoiceLanes(lead, Count, n);
        FinishVoiceLanes(Voices, Count, n, dcRemoved, laneFilter);
      }

      for (int32_t k = 0; k < Count; ++k) {
        Voices[k]->FirstBlock = 0;
        Voices[k]->ControlCountdown -= n;
      }
      MixPos += 2 * static_cast<size_t>(n);
      SendPos += 2 * static_cast<size_t>(n);
      r -= n;
    }
    MixPos = SendPos = nullptr;

    for (int32_t k = 0; k < Count; ++k) {
      TPlugVoice& v = *Voices[k];
      if (v.State != startStates[k]) ArpOrderDirty = ArpCurvesPresent;
      if (v.State == VoiceEnding && IsSilent(v)) {
        v.State = VoiceEnded;
        if (v.First) --v.First->LinkedCount;
        v.Age = -1;
      }
    }
  }

  // The host may free the voice inside VoiceEnded: nothing of it is touched
  // after the call, and a host that frees a voice frees only voices at or
  // above it in the list.
  for (int32_t k = 0; k < Count; ++k) {
    TPlugVoice& v = *Voices[k];
    if (!v.First && v.State >= VoiceEnded && (v.LinkedCount == 0 || v.OscUnisonRole < 0))
      Host->Table->VoiceEnded(Host, v.HostTag, -1);
  }
}
