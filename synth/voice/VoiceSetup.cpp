// Voice set-up and the voice's copy of the modulation matrix: the state of
// the ten modules of a new voice with its articulators started and mapped,
// and the lists that tell the render which modules to process and where
// their output goes.
#include <algorithm>
#include <cmath>

#include "OpOscillator.h"
#include "Rounding.h"
#include "engine/TestPlug.h"

namespace {

// An articulator's value combined with a map value by the articulator's mode.
float Combine(int32_t Mode, float X, float V) {
  if (Mode == 0) return X * V;
  if (Mode == 1) return X + V;
  return X * V * 2.0f;
}

// The portamento interval d (cents) after the range limit.
float LimitGlide(float D, int32_t Limit) {
  if (Limit == 1) {
    while (std::fabs(D) > 1250.0f) D -= std::copysign(1200.0f, D);
  } else if (Limit >= 2 && Limit <= 5) {
    D = std::copysign(std::min(std::fabs(D), (6.0f - Limit) * 100.0f), D);
  }
  return D;
}

// A uniform number in [0, 1) from the instance's generator.
float UniformRandom(std::mt19937& Random) {
  return static_cast<float>(Random() >> 8) * (1.0f / 16777216.0f);
}

// Whether the per-sample operators of the voice can gather their
// phase-modulation inputs from the sources' output blocks instead of having
// the sources add into them, with the very sums of the interleave: a source
// listed before its target reaches it in the same sample, one listed after
// it (and the operator itself) in the next. Ring modulation, inputs of a
// plucked string and modulation of an operator that is not processed keep
// the adding form.
// The depth of each of the first Count operators of the list in the block
// order, and the deepest.
void ListDepths(TPlugVoice& Voice, int32_t Count) {
  TOpParam* const* list = Voice.ProcessList.Items;
  Voice.DeepestDepth = 0;
  for (const TOpParam* p : Voice.BlockList) {
    int32_t d = 0;
    for (int32_t k = 0; k < p->FMInputCount; ++k)
      for (int32_t i = 0; i < Count; ++i)
        if (list[i] == p->FMInputs[k].Source) d = std::max(d, Voice.ListDepth[i] + 1);
    int32_t at = 0;
    while (list[at] != p) ++at;
    Voice.ListDepth[at] = d;
    Voice.DeepestDepth = std::max(Voice.DeepestDepth, d);
  }
}

void PlanGatheredInputs(TPlugVoice& Voice) {
  Voice.GatherInputs = false;
  Voice.BlockOrder = false;
  Voice.BlockList.Clear();
  const int32_t count = Voice.PerSampleHigh + 1;
  TOpParam* const* list = Voice.ProcessList.Items;
  for (int32_t j = 0; j < count; ++j) {
    TOpParam& target = *list[j];
    if (target.RMCount > 0) return;
    target.FMInputCount = target.FMLateCount = 0;
    target.SelfFM = -1;
    // Later sources first, then the earlier ones, each in list order.
    for (const bool late : {true, false})
      for (int32_t i = 0; i < count; ++i) {
        const TOpParam& source = *list[i];
        for (int32_t t = 0; t < source.FMCount; ++t) {
          if (source.FMTargets[t].Target != &target.PMInput) continue;
          if (i == j) {
            if (late) target.SelfFM = t;
          } else if ((i > j) == late) {
            target.FMInputs[target.FMInputCount++] = {&source, t};
            if (late) ++target.FMLateCount;
          }
        }
      }
    if (target.PluckPtr && (target.FMInputCount > 0 || target.SelfFM >= 0)) return;
  }
  for (int32_t i = 0; i < count; ++i)
    for (int32_t t = 0; t < list[i]->FMCount; ++t) {
      bool processed = false;
      for (int32_t j = 0; j < count; ++j)
        processed = processed || list[i]->FMTargets[t].Target == &list[j]->PMInput;
      if (!processed) return;
    }
  Voice.GatherInputs = true;

  // The block order: each step takes the first operator of the list whose
  // sources are all placed; none to take means a loop. Noise sources keep
  // the interleave when there are several, as they share one generator.
  int32_t noise = 0;
  for (int32_t i = 0; i < count; ++i) noise += list[i]->NoiseAmount != 0.0f ? 1 : 0;
  if (noise > 1) return;
  bool placed[VoiceOperatorCount] = {};
  for (int32_t step = 0; step < count; ++step) {
    int32_t next = -1;
    for (int32_t j = 0; j < count && next < 0; ++j) {
      if (placed[j]) continue;
      bool ready = true;
      for (int32_t k = 0; k < list[j]->FMInputCount; ++k)
        for (int32_t i = 0; i < count; ++i)
          ready = ready && (list[j]->FMInputs[k].Source != list[i] || placed[i]);
      if (ready) next = j;
    }
    if (next < 0) {
      Voice.BlockList.Clear();
      return;
    }
    placed[next] = true;
    Voice.BlockList.Add(list[next]);
  }
  ListDepths(Voice, count);
  // A self-modulating operator bounds the voice by one sample's chain of
  // operations. With table operators only, all of them side by side sample
  // by sample (the operators of one depth in vector lanes) run in the time
  // that chain leaves idle, which beats rendering them block after block
  // behind it. Strings and noise keep the block order. The list stays for
  // the block order's own tests.
  bool self = false, other = false;
  for (int32_t i = 0; i < count; ++i) {
    self = self || list[i]->SelfFM >= 0;
    other = other || list[i]->PluckPtr || list[i]->NoiseAmount != 0.0f;
  }
  if (self && !other) return;
  Voice.BlockOrder = true;
}

}  // namespace

void TTestPlug::SetupVoice(TPlugVoice& Voice, const TVoiceStart& Start) {
  const int32_t* main = Settings.MainParams;

  // 1. Header.
  Voice.HostTag = Start.HostTag;
  Voice.Params = Start.Params;
  Voice.State = VoicePlaying;
  Voice.ShownNote = NoVoiceKey;
  Voice.Pitch = Start.Pitch;
  Voice.ControlCountdown = -ControlBlock;
  Voice.ArtList.Clear();
  Voice.ModX = static_cast<float>(main[18]);
  Voice.ModY = static_cast<float>(main[19]);
  Voice.ModXIndex = std::clamp(Round(VoiceParam(Start.Params->ModX) * 256.0f + Voice.ModX), 0, 512);
  Voice.ModYIndex = std::clamp(Round(VoiceParam(Start.Params->ModY) * 256.0f + Voice.ModY), 0, 512);
  const bool randomness = LoadOption(Settings.Randomness) != 0;
  const bool globalPitch = LoadOption(Settings.GlobalPitchArt) != 0;

  // 2. The modules.
  for (int32_t m = 0; m < ModuleCount; ++m) {
    const TOperator& op = Modules[m];
    TOpParam& p = Voice.Modules[m];
    p.Index = m;
    p.PluckBlock = nullptr;
    p.PluckBuffer = p.PluckPtr = p.PluckEnd = nullptr;
    p.FMCount = p.RMCount = 0;
    p.ActiveArts.Clear();
    bool anyActive = false;

    const int32_t artCount = std::min<int32_t>(static_cast<int32_t>(op.Articulators.size()), VoiceArticulators);
    for (int32_t a = 0; a < VoiceArticulators; ++a) {
      p.ArtValue[a] = p.ArtPrev[a] = p.ArtStep[a] = p.ArtBase[a] = 0.0f;
      p.ArtActive[a] = 0;
      p.ArtStates[a] = TArticulatorState{};
    }
    for (int32_t a = 0; a < artCount; ++a) {
      const TOpArticulator& art = *op.Articulators[a];
      TMEnvelope& env = *art.Envelope;
      TArticulatorState& s = p.ArtStates[a];
      const bool envOn = env.Enabled != 0;
      const bool lfoOn = art.LFO->Enabled != 0;

      // 2.1 A shared envelope starts from the state of the first voice still
      // held and ticks with it. The pointer lives only for the start, so it
      // can never point into a voice that has gone.
      const TMEnvState* shared = nullptr;
      if ((env.Options & OptShared) != 0 && envOn) {
        for (int32_t i = 0; i < VoiceList.Count(); ++i) {
          auto* other = static_cast<TPlugVoice*>(VoiceList.Items(i));
          if (other->State < VoiceReleased) {
            shared = &other->Modules[m].ArtStates[a].EnvState;
            Voice.ControlCountdown = -std::abs(other->ControlCountdown);
            break;
          }
        }
      }
      // 2.2
      env.SharedState = shared;
      art.Start(s);
      env.SharedState = nullptr;
      // 2.3, 2.4
      p.ArtActive[a] = envOn || lfoOn || !art.ModXTable.empty() || !art.ModYTable.empty();
      if (env.ArpBeforeSustain || art.LFO->ArpBeforeSustain) ArpCurvesPresent = 1;

      // 2.5
      if (envOn) {
        const int32_t k = a == 1 ? 0 : (op.Kind == KindFilter && (a == 2 || a == 3) ? 1 : -1);
        if (k >= 0) {
          if (!shared) {
            const float x = (env.Options & OptShared) != 0 ? 1.0f / 128.0f : Start.EnvVariation;
            s.EnvState.AttackScale = main[3 + 4 * k] * s.EnvState.AttackScale * x;
            s.EnvState.DecayScale = main[4 + 4 * k] * s.EnvState.DecayScale * (1.0f / 64.0f - x);
            s.EnvState.SustainOffset = main[5 + 4 * k] / 128.0f + s.EnvState.SustainOffset;
            s.EnvState.ReleaseScale = main[6 + 4 * k] * s.EnvState.ReleaseScale / 128.0f;
          }
          env.RefreshState(s.EnvState);
        }
        if (VelToAttack != 0) {
          if (VelToAttack & 1) {
            s.EnvState.AttackScale *= Start.AttackScale;
            env.RefreshState(s.EnvState);
          }
          if (VelToAttack & 2) env.SkipAttack(s.EnvState, Start.AttackTime);
        }
        if (Start.Glide && a == 3 && op.Kind == KindOperator && op.PitchEnvRange != 0.0f) {
          const float d = LimitGlide(LastPitch - Start.Pitch, PortaLimit);
          if (d != 0.0f && !shared) {
            env.SetStateAmount(s.EnvState, d / 2400.0f);
            if (PortaVariable)
              s.EnvState.AttackScale = s.EnvState.AttackScale * std::fabs(d) * op.Params[2] / 1440000.0f;
            env.RefreshState(s.EnvState);
          }
        }
      }
      // 2.6
      if (p.ArtActive[a]) {
        anyActive = true;
        p.ActiveArts.Add(a);
      }
      // 2.7 - 2.9: the note-start value with the maps applied.
      float base = art.GetMapFactor(Start.Key, Start.Velocity);
      if (randomness && !art.RandomMap->IsDefault())
        base = Combine(art.Mode, base, art.RandomMap->GetValueAt(UniformRandom(Random)));
      base = Combine(art.Mode, base, art.UnisonMap->GetValueAt(Start.UnisonPos));
      p.ArtBase[a] = base;
      // 2.10 - 2.12
      s.Value = envOn || lfoOn ? Combine(art.Mode, s.Value, base) : base;
      if (!art.ModXTable.empty()) s.Value = Combine(art.Mode, s.Value, art.ModXTable[Voice.ModXIndex]);
      if (!art.ModYTable.empty()) s.Value = Combine(art.Mode, s.Value, art.ModYTable[Voice.ModYIndex]);
      float value = s.Value;
      if (a == 2 || a == 5) value = std::clamp(value, 0.0f, 1.0f);
      p.ArtValue[a] = p.ArtPrev[a] = value;
      p.ArtStep[a] = 0.0f;
    }

    // 3 - 5
    p.RMAcc = p.ArtValue[2];
    p.PitchFactor = std::exp(p.ArtValue[3] * op.PitchEnvRange);
    if (anyActive) Voice.ArtList.Add(&p);
    p.CurOutL = p.CurOutR = p.CurSendL = p.CurSendR = 0.0f;
    p.OutL = p.OutR = p.SendL = p.SendR = 0.0f;
    p.Active = p.PerSample = 0;
    p.Table = nullptr;
    p.TableRec = nullptr;
    p.NoiseAmount = 0.0f;
    p.SoftCount = -1;

    // 6. Operators.
    if (m < OperatorCount) {
      p.ArtValue[1] *= op.Volume;
      p.ArtPrev[1] = p.ArtValue[1];
      p.Size = ShapeTableSize;
      p.Mask = ShapeTableSize - 1;
      p.InvSize = 1.0f / ShapeTableSize;
      SetOpBaseFreq(Voice, p);
      p.ArtValue[3] = p.BaseStep * p.PitchFactor;
      if (globalPitch && m > 0) p.ArtValue[3] *= Voice.Modules[0].PitchFactor;

      p.Phase = static_cast<double>(op.StartPhase) + Voice.UnisonPhase + p.ArtValue[4];
      if (LoadOption(op.FreeRun)) p.Phase += static_cast<double>(SampleClock) * p.BaseStep;
      p.Phase = p.Phase - Round(p.Phase) + 64.0;
      p.PMInput = 0.0f;

      if (!LoadOption(op.Pluck)) {
        if (op.Noise != 0) {
          const double x = op.Noise / 128.0;
          const double n = x == 1.0 ? 1.0 : (std::pow(11.0, x) - 1.0) / 10.0;
          p.NoiseKeep = static_cast<float>(1.0 - n);
          const double scaled = std::sqrt(Renderer->Rate / 44100.0) * n;
          p.NoiseOffset = static_cast<float>(scaled);
          p.NoiseAmount = static_cast<float>(scaled * 4.656612873077393e-10);  // 2^-31
        }
      } else {
        StartPluck(p);
        p.PluckPtr = p.PluckBuffer;
      }

      p.DCRecord.C = static_cast<float>(2.2835e-5 * 44100.0 / Renderer->Rate);
      p.DCRecord.D = 0.96f;
      ClearFilterState(p.DCRecord);

      double t = 0.0;
      if (SoftenDepth >= 1) t = std::max(0.0, SoftenUnit * SoftenDepth * (0.775 - Start.Velocity));
      if (LoadOption(op.DeClick)) t += SoftenUnit;
      p.SoftCount = Round(t);
      if (p.SoftCount < 1) {
        p.SoftCount = -1;
      } else {
        p.SoftStep = 1.0f / static_cast<float>(p.SoftCount);
        p.SoftCoef = 0.0f;
        p.SoftPrev = 0.0f;
      }
    }
    // 7. Filters.
    if (m >= VoiceFirstFilter && m < VoiceFirstFilter + VoiceFilterCount) SetupFilterStage(p, op);

    // 8.
    p.ActiveArtsHigh = p.ActiveArts.High();
  }

  // 3.
  BuildVoiceMatrix(Voice);
  Voice.FirstBlock = 1;
  VoiceList.Add(&Voice);
}

void TTestPlug::BuildVoiceMatrix(TPlugVoice& Voice) {
  // 1, 2
  DropOpTables(Voice);
  Voice.ProcessList.Clear();
  Voice.OutputList.Clear();
  Voice.DCList.Clear();
  Voice.SoftList.Clear();
  Voice.SendList.Clear();

  auto cell = [&](int32_t Page, int32_t Row, int32_t Column) {
    const int32_t c = Settings.MatrixMute[Page][Row][Column] ? 0 : Settings.ModMatrix[Page][Row][Column];
    return ExpLevel(c, 256);
  };
  TOpParam* p = Voice.Modules;

  // 3
  for (int32_t m = 0; m < OperatorCount; ++m)
    p[m].PerSample = p[m].NoiseAmount != 0.0f || p[m].PluckPtr != nullptr;
  // 4
  for (int32_t m = 0; m < VoiceMixModules; ++m)
    p[m].Active = Modules[m].OutputGain != 0.0f || Modules[m].EffectsGain != 0.0f;
  for (int32_t m = 0; m < OperatorCount; ++m) {
    p[m].FMCount = p[m].RMCount = 0;
    for (int32_t j = 0; j < OperatorCount; ++j) {
      const float fm = cell(0, j, m);
      if (fm != 0.0f) {
        p[m].Active = 1;
        p[m].FMTargets[p[m].FMCount++] = {&p[j].PMInput, j == m ? fm * 35.0f / 128.0f : fm * 4.0f};
        p[m].PerSample = p[j].PerSample = 1;
      }
      const float rm = cell(1, j, m);
      if (rm != 0.0f) {
        p[m].Active = 1;
        p[m].RMTargets[p[m].RMCount++] = {&p[j].RMAcc, rm, 1.0f - std::fabs(rm)};
        p[m].PerSample = p[j].PerSample = 1;
      }
    }
  }
  // 5
  for (int32_t m = 0; m < OperatorCount; ++m)
    for (int32_t f = 0; f < VoiceFilterCount; ++f) p[m].FilterAmount[f] = cell(0, VoiceFirstFilter + f, m);
  // 6
  for (int32_t f = VoiceFirstFilter; f < VoiceFirstFilter + VoiceFilterCount; ++f)
    for (int32_t k = 0; k < VoiceFilterCount; ++k)
      p[f].FilterAmount[k] = VoiceFirstFilter + k == f + 1 ? Modules[f].ToNextGain : 0.0f;
  for (int32_t f = VoiceFirstFilter; f < VoiceFirstFilter + VoiceFilterCount; ++f) {
    auto& inputs = Voice.FilterInputs[f - VoiceFirstFilter];
    inputs.Clear();
    for (int32_t s = 0; s < f; ++s) {
      if (p[s].FilterAmount[f - VoiceFirstFilter] == 0.0f) continue;
      if (s >= OperatorCount && !p[s].Active) continue;
      inputs.Add(&p[s]);
      p[s].Active = 1;
    }
    p[f].Active = !inputs.Empty();
  }
  // 7
  for (int32_t m = 0; m < VoiceMixModules; ++m) {
    if (!p[m].Active) continue;
    const TOperator& op = Modules[m];
    if (LoadOption(op.Center)) Voice.DCList.Add(&p[m]);
    if (LoadOption(op.DeClick) || (m < OperatorCount && SoftenDepth > 0)) Voice.SoftList.Add(&p[m]);
    if (op.OutputGain != 0.0f) Voice.OutputList.Add(&p[m]);
  }
  for (int32_t m = 0; m < VoiceMixModules; ++m)
    if (p[m].Active && Modules[m].EffectsGain != 0.0f) Voice.SendList.Add(&p[m]);
  EffectsSendActive = !Voice.SendList.Empty();
  // 8
  for (int32_t m = 0; m < OperatorCount; ++m)
    if (p[m].Active && p[m].PerSample) Voice.ProcessList.Add(&p[m]);
  Voice.PerSampleHigh = Voice.ProcessList.High();
  for (int32_t m = 0; m < OperatorCount; ++m)
    if (p[m].Active && !p[m].PerSample) Voice.ProcessList.Add(&p[m]);
  Voice.ProcessHigh = Voice.ProcessList.High();
  PlanGatheredInputs(Voice);
  // 9
  Voice.Pitch = PitchRefresh;
}

void TTestPlug::UpdateVoiceModulation() {
  THostLock lock(Host);
  for (int32_t i = 0; i < VoiceList.Count(); ++i) BuildVoiceMatrix(*static_cast<TPlugVoice*>(VoiceList.Items(i)));
}
