// The parameter model: the 597 host parameters, where each one is stored,
// what a write recomputes, the hint texts and the names.
#include <bit>
#include <cmath>

#include "core/NumberText.h"
#include "Rounding.h"
#include "core/SysTools.h"
#include "TestPlug.h"

namespace {

enum : int32_t {
  ParamSet = 1,
  ParamGet = 2,
  ParamHint = 4,
  ParamMoveControl = 16,
  ParamScaled = 32,
};

constexpr int32_t DelayFieldCount = static_cast<int32_t>(DelayControls.size());
constexpr int32_t EffectParamCount = static_cast<int32_t>(EffectsControls.size());

// The delay unit and field of an effects-module local index 9..23.
constexpr int32_t DelayUnitOf(int32_t L) { return (L - EffectParamCount) / DelayFieldCount; }
constexpr int32_t DelayFieldOf(int32_t L) { return (L - EffectParamCount) % DelayFieldCount; }

// Value / 65536 of the descriptor's range, offset by Min, and clamped into
// the range. Values far outside 0..65536 are held just outside the range
// before rounding: they clamp to the same end, and nothing overflows.
int32_t ScaledValue(int32_t Value, const TParamDescriptor& D) {
  const double span = static_cast<double>(D.Max) - D.Min;
  double x = Value / 65536.0 * span;
  if (x < -1.0) x = -1.0;
  if (x > span + 1.0) x = span + 1.0;
  const int64_t v = static_cast<int64_t>(Round(x)) + D.Min;
  return static_cast<int32_t>(v < D.Min ? D.Min : (v > D.Max ? D.Max : v));
}

int32_t Clamped(int32_t Value, const TParamDescriptor& D) {
  return Value < D.Min ? D.Min : (Value > D.Max ? D.Max : Value);
}

// Articulator parameter L (TArticulatorParam): the envelope's four ADSR
// integers, then the LFO's speed, tension, skew and pulse width.
int32_t& ArticulatorInt(TOpArticulator& Art, int32_t L) {
  switch (L) {
    case apLFOSpeed: return Art.LFO->Speed;
    case apLFOTension: return Art.LFO->ShapeTension;
    case apLFOSkew: return Art.LFO->Skew;
    case apLFOPulseWidth: return Art.LFO->PulseWidth;
    default: return Art.Envelope->ADSRInt[static_cast<size_t>(L)];
  }
}

}  // namespace

TTestPlug::TParamAddress TTestPlug::MapParamIndex(int32_t Index) {
  const TParamDescriptor* d = FindParamDescriptor(Index);
  return {d->Module, d->LocalIndex, d->Target, d};
}

int32_t TTestPlug::GetParamFlags(int32_t Index) {
  const TParamDescriptor* d = FindParamDescriptor(Index);
  return d ? d->Flags : 0;
}

int32_t TTestPlug::StoredParam(int32_t Index) const {
  const TParamDescriptor* d = FindParamDescriptor(Index);
  if (!d) return 0;
  const int32_t L = d->LocalIndex;
  switch (d->Section) {
    case TParamSection::Main: return Settings.MainParams[L];
    case TParamSection::Operator:
    case TParamSection::Filter: return Modules[d->Module].Params[L];
    case TParamSection::Effects: return Settings.EffectParams[L];
    case TParamSection::Delay: {
      const TDelayRecord& r = Delays[DelayUnitOf(L)];
      const int32_t fields[] = {r.Feedback, r.Time, r.TimeOffset, r.Volume, r.FeedbackMode};
      return fields[DelayFieldOf(L)];
    }
    case TParamSection::Articulator: return ArticulatorInt(*Modules[d->Module].Articulators[d->Target], L);
    case TParamSection::MixEQ: {
      const TMixEQBand& band = MixEQ[(L - 40) % MixEQBandCount];
      const int32_t field = (L - 40) / MixEQBandCount;
      return field == 0 ? band.Gain : (field == 1 ? band.Freq : band.Width);
    }
    case TParamSection::Portamento: return OptionBytes[PortaOnByte] ? 1 : 0;
  }
  return 0;
}

// Whether the editor control of a parameter follows its value (bit 16): the
// main controls always; a module's only while the module is shown, a delay
// unit's only while also that unit is, an articulator's only while also that
// target is.
bool TTestPlug::ControlFollows(const TParamAddress& A) const {
  if (A.ModuleIndex < 0) return true;
  if (A.ModuleIndex != ArtModule) return false;
  if (A.Target >= 0) return A.Target == ArtTarget;
  if (A.Desc->Section == TParamSection::Delay) return DelayUnitOf(A.LocalIndex) == DelayTab;
  return true;
}

// Stores Value (already within the descriptor's range) and runs the update
// of the parameter.
void TTestPlug::StoreParam(const TParamAddress& A, int32_t Value) {
  const TParamDescriptor& d = *A.Desc;
  const int32_t L = d.LocalIndex;
  switch (d.Section) {
    case TParamSection::Main:
      Settings.MainParams[L] = Value;
      if (L <= 2) UpdateMainLevels();
      else if (L >= 11 && L <= 17) UpdateUnison();
      else if (L >= 18) UpdateModXY();
      return;
    case TParamSection::Operator:
      Modules[d.Module].Params[L] = Value;
      if (L == 0) UpdateOperator(d.Module);
      else UpdateOperatorGains(d.Module);
      return;
    case TParamSection::Filter:
      Modules[d.Module].Params[L] = Value;
      UpdateFilter(d.Module);
      if (L == 9) ApplyModMatrix();
      return;
    case TParamSection::Effects:
      Settings.EffectParams[L] = Value;
      if (L == 0 || L == 8) UpdateEffectsLevels();
      else UpdateChorus();
      return;
    case TParamSection::Delay: {
      TDelayRecord& r = Delays[DelayUnitOf(L)];
      int32_t* fields[] = {&r.Feedback, &r.Time, &r.TimeOffset, &r.Volume, &r.FeedbackMode};
      *fields[DelayFieldOf(L)] = Value;
      UpdateDelays();
      return;
    }
    case TParamSection::Articulator: {
      // The curve reader holds these integers to the same ranges.
      TOpArticulator& art = *Modules[d.Module].Articulators[d.Target];
      ArticulatorInt(art, L) = ArticulatorRanges[L].Clamp(Value);
      if (L < apLFOSpeed) art.Envelope->UpdateADSR();
      else art.LFO->Recalculate();
      return;
    }
    case TParamSection::MixEQ: {
      const int32_t b = (L - 40) % MixEQBandCount;
      const int32_t field = (L - 40) / MixEQBandCount;
      TMixEQBand& band = MixEQ[b];
      (field == 0 ? band.Gain : (field == 1 ? band.Freq : band.Width)) = Value;
      UpdateMixEQBand(b);
      return;
    }
    case TParamSection::Portamento:
      SetPortaOn(Value > 0);
      return;
  }
}

void TTestPlug::ShowParamHint(const TParamAddress& A, int32_t Value) {
  const TParamDescriptor& d = *A.Desc;
  switch (d.HintClass) {
    case THintClass::None: return;
    case THintClass::RatioOf128: ShowRatioHint(Value, 128); return;
    case THintClass::RatioOfMax: ShowRatioHint(Value, d.Max); return;
    case THintClass::RatioOfRange: ShowRatioHint(Value - d.Min, d.Max - d.Min); return;
    case THintClass::Semitones: ShowPitchHint(Value, PitchHintSemitone); return;
    case THintClass::Cents: ShowPitchHint(Value, PitchHintCent); return;
    case THintClass::Pan: ShowValue64Hint(Value / 2); return;
    case THintClass::DelayTime:
      if (Delays[DelayUnitOf(d.LocalIndex)].TempoSync) ShowTimeHint(Value);
      else ShowHintMsg(std::to_string(Value * 1000 / 384) + "ms");
      return;
    case THintClass::DelayOffset: {
      const float offset = Delays[DelayUnitOf(d.LocalIndex)].StereoOffset;
      ShowHintMsg(FloatToStrFixed(std::fabs(offset / 100.0), 1) + "ms " + (Value < 0 ? "left" : "right"));
      return;
    }
    case THintClass::EQLevel: ShowHintMsg(FloatToStrFixed(Value * 0.01, 1) + "dB"); return;
    case THintClass::EQFrequency: {
      const TMixEQBand& band = MixEQ[(d.LocalIndex - 40) % MixEQBandCount];
      ShowHintMsg(std::to_string(Round(static_cast<double>(band.FreqHz))) + "Hz");
      return;
    }
    case THintClass::EQWidth: ShowHintMsg(FloatToStrFixed(Value / 65536.0, 2)); return;
  }
}

int32_t TTestPlug::ProcessParam(int32_t Index, int32_t Value, int32_t Flags) {
  if (!FindParamDescriptor(Index)) return Value;
  const TParamAddress a = MapParamIndex(Index);
  THostLock lock(Host);
  if (Flags & ParamScaled) Value = ScaledValue(Value, *a.Desc);

  if (Flags & ParamSet) {
    // The editor's control holds its value to the range; so does the host.
    Value = Clamped(Value, *a.Desc);
    StoreParam(a, Value);
  } else if (Flags & ParamGet) {
    Value = StoredParam(Index);
  }
  if ((Flags & ParamMoveControl) && EditorForm && ControlFollows(a)) EditorForm->SetParamControl(Index, Value);
  if (Flags & ParamHint) ShowParamHint(a, StoredParam(Index));
  return Value;
}

bool TTestPlug::GetName(int32_t Section, int32_t Index, int32_t, std::string& Name) {
  switch (Section) {
    case 0:
      if (const TParamDescriptor* d = FindParamDescriptor(Index)) {
        Name = d->Name;
        return true;
      }
      return false;
    case 4:
      if (Index == 0 || Index == 1) {
        Name = Index == 0 ? "Mod X" : "Mod Y";
        return true;
      }
      return false;
    case 5:
      if (Index == 0 || Index == 1) {
        Name = Index == 0 ? "Note modulation X" : "Note modulation Y";
        return true;
      }
      return false;
    case 8:
      if (Index == 14 || Index == 15) {
        Name = Index == 14 ? "Inverted porta" : "Arp priority";
        return true;
      }
      return false;
    default:
      return false;
  }
}

void TTestPlug::ApplyAllSettings() {
  if (UpdatesSuspended) return;
  ResetX87();
  UpdateDelays();
  UpdateReverb();
  UpdateChorus();
  UpdateMainLevels();
  ApplyModMatrix();
  ApplyOversampling();
  UpdateEffectsLevels();
  UpdateArticulatorTiming();
  RebuildGlobalLFOList();
  UpdateModXY();
  UpdateMixEQTypes();
  UpdateSoften();
  SelectModule(SelectedTab);
  for (int32_t i = 0; i < ParamCount; ++i)
    ProcessParam(i, ProcessParam(i, 0, ParamGet), ParamSet | ParamMoveControl);
}

void TTestPlug::SetPortaOn(bool On) {
  OptionBytes[PortaOnByte] = On ? 1 : 0;
  if (!On) ClearGlideMemory();
}

bool TTestPlug::GlideMemoryNone() const { return std::bit_cast<uint32_t>(LastPitch) == GlideNoneBits; }

void TTestPlug::ClearGlideMemory() { LastPitch = std::bit_cast<float>(GlideNoneBits); }
