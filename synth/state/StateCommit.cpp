// The engine's side of the state stream: the host's save and load, the
// capture of the patch into a state record and the commit of a complete one.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <type_traits>

#include "SynthState.h"
#include "core/SysTools.h"
#include "core/WinTools.h"

namespace {

// Where the editor's switches live in the option bytes. A switch takes
// (byte >> Shift) & Mask, held to 0..Max; a byte holding a switch is written
// from its switches alone. [2] (the operators' ringing option) and [4]
// (portamento) belong to the engine's own option bytes; [5] holds no switch
// and is kept as read.
struct TSwitchPlace {
  int32_t Byte;
  int32_t Shift;
  int32_t Mask;
  int32_t Max;
  int32_t (*Get)(const TTestPlug&);
  void (*Set)(TTestPlug&, int32_t);
};

template <auto Field>
int32_t GetSwitch(const TTestPlug& P) {
  return static_cast<int32_t>(P.*Field);
}

template <auto Field>
void SetSwitch(TTestPlug& P, int32_t V) {
  P.*Field = static_cast<std::remove_reference_t<decltype(P.*Field)>>(V);
}

template <auto Field>
constexpr TSwitchPlace Place(int32_t Byte, int32_t Shift, int32_t Mask, int32_t Max) {
  return {Byte, Shift, Mask, Max, &GetSwitch<Field>, &SetSwitch<Field>};
}

constexpr TSwitchPlace SwitchPlaces[] = {
    Place<&TTestPlug::UnisonDistribution>(0, 0, 0xFF, 3),
    Place<&TTestPlug::OscUnisonOnly>(1, 0, 0xFF, 1),
    Place<&TTestPlug::PortaTrackOrigin>(3, 0, 0xFF, 1),
    Place<&TTestPlug::PortaVariable>(6, 0, 0xFF, 1),
    Place<&TTestPlug::PortaLimit>(7, 0, 0xFF, 5),
    Place<&TTestPlug::VelToVolume>(8, 0, 0xFF, 1),
    Place<&TTestPlug::VelToAttack>(9, 0, 3, 3),
    Place<&TTestPlug::RelToRelease>(10, 0, 0xFF, 1),
    Place<&TTestPlug::InvertArp>(11, 0, 1, 1),
    Place<&TTestPlug::GlobalDCRemoval>(11, 1, 1, 1),
    Place<&TTestPlug::ChorusToSend>(11, 2, 1, 1),
};

int32_t SwitchValue(const TSwitchPlace& P, uint8_t Byte) {
  const int32_t v = (Byte >> P.Shift) & P.Mask;
  return v > P.Max ? P.Max : v;
}

// The option bytes as the engine's switches give them: the switches' bytes
// rebuilt from the switches, the others from Bytes.
void EncodeSwitches(const TTestPlug& Plug, uint8_t* Bytes) {
  for (const TSwitchPlace& p : SwitchPlaces) Bytes[p.Byte] = 0;
  for (const TSwitchPlace& p : SwitchPlaces) {
    int32_t v = p.Get(Plug);
    v = v < 0 ? 0 : (v > p.Max ? p.Max : v);
    Bytes[p.Byte] = static_cast<uint8_t>(Bytes[p.Byte] | (v & p.Mask) << p.Shift);
  }
}

bool IsFilterModule(int32_t M) { return M >= FirstFilterModule && M < EffectsModule; }

int32_t KindOf(int32_t M) {
  return M < OperatorCount ? KindOperator : (M < EffectsModule ? KindFilter : KindEffects);
}

// One counted shape reference, given back unless taken.
struct TShapeRef {
  TTavmirShape* Shape = nullptr;
  ~TShapeRef() { ReleaseShape(Shape); }
};

// ResetX87 on entry and, whatever happens, on exit.
struct TX87Scope {
  TX87Scope() { ResetX87(); }
  ~TX87Scope() { ResetX87(); }
};

// The operator fields a state holds, between a module record and a state's
// module record (either way round).
template <typename TFrom, typename TTo>
void CopyOperatorRecord(const TFrom& src, TTo& dst) {
  dst.Ratio = src.Ratio;
  dst.FreqOffset = src.FreqOffset;
  dst.Noise = src.Noise;
  dst.Description = src.Description;
  dst.Half = src.Half;
  dst.HalfSilent = src.HalfSilent;
  dst.Abs = src.Abs;
  dst.FreeRun = src.FreeRun;
  dst.Center = src.Center;
  dst.DeClick = src.DeClick;
  dst.Pluck = src.Pluck;
  dst.BandLimit = src.BandLimit;
}

}  // namespace

// ---------------------------------------------------------------------------
// Copies through the objects' own streams

std::unique_ptr<TMMap> CloneMap(const TMMap& Source) {
  TMemoryStream s;
  Source.WriteStream(s);
  s.SetPosition(0);
  auto map = std::make_unique<TMMap>();
  map->SetCentre(Source.Centre);
  if (map->SaveLoadStream(s, false) != TCurveStatus::Accepted) throw EStreamError("map copy failed");
  return map;
}

std::unique_ptr<TOpArticulator> CloneArticulator(TOpArticulator& Source, int32_t Kind, int32_t Index) {
  TMemoryStream s;
  Source.SaveLoadStream(s, true);
  s.SetPosition(0);
  std::unique_ptr<TOpArticulator> art = NewModuleArticulator(Kind, Index);
  if (art->SaveLoadStream(s, false) != TCurveStatus::Accepted) throw EStreamError("articulator copy failed");
  return art;
}

void InitStateModules(TSynthState& State) {
  for (int32_t m = 0; m < ModuleCount; ++m) {
    TStateModule& module = State.Modules[m];
    const int32_t kind = KindOf(m);
    if (kind == KindFilter && !module.WaveshaperMap) module.WaveshaperMap = std::make_unique<TMMap>();
    const int32_t count = kind == KindOperator ? 6 : (kind == KindFilter ? 8 : 2);
    module.Articulators.clear();
    for (int32_t a = 0; a < count; ++a) module.Articulators.push_back(NewModuleArticulator(kind, a));
  }
}

// ---------------------------------------------------------------------------
// Capture

void TTestPlug::CaptureSynthState(TSynthState& Out) {
  THostLock lock(Host);
  Out.Settings = Settings;
  Out.SoftenAmount = SoftenAmount;
  std::copy(std::begin(OptionBytes), std::end(OptionBytes), Out.OptionBytes);
  EncodeSwitches(*this, Out.OptionBytes);
  for (int32_t d = 0; d < DelayUnitCount; ++d) {
    const TDelayRecord& r = Delays[d];
    Out.Delays[d] = {r.Feedback, r.Time, r.TimeOffset, r.Volume, r.FeedbackMode,
                     r.TempoSync, r.DelayRouted, r.DelayOn};
  }
  Out.Reverb = ReverbSettings;
  Out.MixEQMode = MixEQMode;
  for (int32_t b = 0; b < MixEQBandCount; ++b)
    Out.MixEQ[b] = {MixEQ[b].Gain, MixEQ[b].Freq, MixEQ[b].Width, MixEQ[b].Type};
  Out.InfoText = InfoText;

  for (int32_t m = 0; m < ModuleCount; ++m) {
    const TOperator& src = Modules[m];
    TStateModule& dst = Out.Modules[m];
    std::copy(std::begin(src.Params), std::end(src.Params), dst.Params);
    if (m < OperatorCount) {
      CopyOperatorRecord(src, dst);
    }
    if (IsFilterModule(m)) {
      std::copy(std::begin(src.FilterSettings), std::end(src.FilterSettings), dst.FilterSettings);
      dst.FilterSettings[fsFilterType] = src.FilterType;
      dst.FilterSettings[fsOversampleWhenRequired] = src.OversampleWhenRequired;
      dst.FilterSettings[fsAltResonance] = src.AltResonance;
      dst.FilterSettings[fsWaveshaperOn] = src.WaveshaperOn;
      dst.WaveshaperBipolar = src.WaveshaperBipolar;
      dst.WaveshaperMap = CloneMap(*src.WaveshaperMap);
    }
    dst.Articulators.clear();
    for (size_t a = 0; a < src.Articulators.size(); ++a)
      dst.Articulators.push_back(CloneArticulator(*src.Articulators[a], src.Kind, static_cast<int32_t>(a)));
  }
}

// ---------------------------------------------------------------------------
// Commit

void TTestPlug::CommitSynthState(TSynthState&& S) {
  for (int32_t m = 0; m < ModuleCount; ++m) {
    const TStateModule& module = S.Modules[m];
    if (module.Articulators.size() != static_cast<size_t>(Modules[m].ArticulatorCount) ||
        (IsFilterModule(m) && !module.WaveshaperMap))
      throw std::invalid_argument("incomplete state record");
    for (const std::unique_ptr<TOpArticulator>& art : module.Articulators)
      if (!art) throw std::invalid_argument("incomplete state record");
  }
  // The shapes are built first, outside the host lock: the shape cache has
  // its own locks and a build takes a while.
  const uint8_t quality = RenderQuality;
  TShapeRef shapes[OperatorCount];
  for (int32_t op = 0; op < OperatorCount; ++op) {
    const TStateModule& m = S.Modules[op];
    TShapeOptions o{};
    o.Half = m.Half;
    o.HalfSilent = m.HalfSilent;
    o.Abs = m.Abs;
    o.AttenuateRinging = S.OptionBytes[2];
    o.HighQuality = quality;
    shapes[op].Shape = FindOrCreateShape(m.Description, o);
  }

  {
    THostLock lock(Host);
    KillAllVoices();

    Settings = S.Settings;
    SoftenAmount = S.SoftenAmount;
    std::copy(std::begin(S.OptionBytes), std::end(S.OptionBytes), OptionBytes);
    OptionBytes[PortaOnByte] = OptionBytes[PortaOnByte] != 0 ? 1 : 0;
    for (const TSwitchPlace& p : SwitchPlaces) p.Set(*this, SwitchValue(p, OptionBytes[p.Byte]));
    EncodeSwitches(*this, OptionBytes);
    ClearGlideMemory();
    for (int32_t d = 0; d < DelayUnitCount; ++d) {
      const TStateDelay& s = S.Delays[d];
      TDelayRecord& r = Delays[d];
      r.Feedback = s.Feedback;
      r.Time = s.Time;
      r.TimeOffset = s.TimeOffset;
      r.Volume = s.Volume;
      r.FeedbackMode = s.FeedbackMode;
      r.TempoSync = s.TempoSync;
      r.DelayRouted = s.DelayRouted;
      r.DelayOn = s.DelayOn;
    }
    ReverbSettings = S.Reverb;
    MixEQMode = S.MixEQMode;
    for (int32_t b = 0; b < MixEQBandCount; ++b) {
      TMixEQBand& band = MixEQ[b];
      band.Gain = S.MixEQ[b].Gain;
      band.Freq = S.MixEQ[b].Freq;
      band.Width = S.MixEQ[b].Width;
      band.Type = S.MixEQ[b].Type;
      band.TypeIndex = band.Type + 6;
    }
    InfoText.swap(S.InfoText);

    for (int32_t m = 0; m < ModuleCount; ++m) {
      TStateModule& src = S.Modules[m];
      TOperator& dst = Modules[m];
      std::copy(std::begin(src.Params), std::end(src.Params), dst.Params);
      if (m < OperatorCount) {
        CopyOperatorRecord(src, dst);
        dst.AttenuateRinging = OptionBytes[2];
        // The operator's tables follow the quality in force, whichever came
        // first, the load or the render-quality flag.
        dst.RenderQuality = quality;
        std::swap(dst.Shape, shapes[m].Shape);  // the old one is given back below
      }
      if (IsFilterModule(m)) {
        std::copy(std::begin(src.FilterSettings), std::end(src.FilterSettings), dst.FilterSettings);
        dst.FilterType = static_cast<uint8_t>(src.FilterSettings[fsFilterType]);
        dst.OversampleWhenRequired = static_cast<uint8_t>(src.FilterSettings[fsOversampleWhenRequired]);
        dst.AltResonance = static_cast<uint8_t>(src.FilterSettings[fsAltResonance]);
        dst.WaveshaperOn = static_cast<uint8_t>(src.FilterSettings[fsWaveshaperOn]);
        dst.WaveshaperBipolar = src.WaveshaperBipolar;
        dst.WaveshaperMap.swap(src.WaveshaperMap);
      }
      dst.Articulators.swap(src.Articulators);
    }
    // The global LFO list and the editor's frame point into the articulators:
    // both follow the new ones before anything below can fail and S takes
    // the old ones away. The list is rebuilt also while updates are
    // suspended.
    RebuildGlobalLFOList();
    SetArticulatorPart(ArtPart);

    for (int32_t op = 0; op < OperatorCount; ++op) {
      UpdateOperator(op);
      UpdateOperatorGains(op);
    }
    for (int32_t f = FirstFilterModule; f < EffectsModule; ++f) {
      BuildWaveshaperTable(f);
      UpdateFilter(f);
    }
    for (TOperator& m : Modules)
      for (const std::unique_ptr<TOpArticulator>& art : m.Articulators) {
        BuildModMapTable(*art, 0);
        BuildModMapTable(*art, 1);
        UpdateMapsActive(*art);
      }
    ApplyAllSettings();
  }
  // A render-quality change that came in while the shapes were built.
  if (RenderQuality != quality)
    for (int32_t op = 0; op < OperatorCount; ++op) {
      Modules[op].RenderQuality = RenderQuality;
      RebuildShape(op);
    }
  // The old shapes go with shapes[], the old objects with S.
}

// ---------------------------------------------------------------------------
// The host's save and load

void TTestPlug::SaveLoadState(IStream* Stream, bool Save) {
  TX87Scope x87;
  TIStreamToStream stream(Stream);
  if (Save) {
    try {
      TSynthState state;
      CaptureSynthState(state);
      WriteSynthState(state, stream);
    } catch (...) {
      ShowDebugMessage(StateFailureMessage);
      throw;  // the caller must not take a partial state for a saved one
    }
    return;
  }

  TSynthState state;
  switch (ReadSynthState(stream, state)) {
    case TStateReadResult::Refused: return;
    case TStateReadResult::Damaged: ShowDebugMessage(StateFailureMessage); return;
    case TStateReadResult::Loaded: break;
  }
  try {
    CommitSynthState(std::move(state));
  } catch (...) {
    ShowDebugMessage(StateFailureMessage);
    return;
  }
  if (EditorForm) EditorForm->ShowInfoText(InfoText);
}

void TTestPlug::LoadDefaultState() {
  const std::string file = PluginPath() + "Data/Default.dat";
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    ShowHintMsg("Default state not found: " + file);
    return;
  }
  try {
    SaveLoadStateFile(*this, file, false);
  } catch (const EStreamError&) {
    ShowHintMsg("Default state not readable: " + file);
  }
}
