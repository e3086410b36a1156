#include "TestPlug.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/LogConstants.h"
#include "core/NumberText.h"
#include "RegIniFile.h"

namespace fs = std::filesystem;

const TVanticPlugInfo TavmirPlugInfo = {
    VANTIC_LAYOUT_VERSION, "Tavmir", "Tavmir", VANTIC_PLUG_FLAGS, ParamCount, {},
};

namespace {

constexpr const char* SettingsKey = "Software\\Vornquist\\Shared\\Plugins\\Tavmir";
constexpr const char* EnvironmentSection = "Environment";

constexpr int32_t BuiltInMainParams[20] = {128, 128, 0,   128, 128, 0,  128, 128, 128, 0,
                                           128, 1,   128, 100, 128, 0,  16,  0,   256, 256};
constexpr int32_t BuiltInEffectParams[9] = {0, 4, 512, 768, 8, 128, -32, 128, 128};
constexpr int32_t BuiltInReverb[9] = {75, 40, 0, 40, 100, 15, 40, 2, 25};

// The seed of an instance's generator: the integer in TAVMIR_SEED when it is
// set and readable, else the clock.
uint32_t InstanceSeed() {
  if (const char* text = std::getenv("TAVMIR_SEED")) {
    int32_t seed = 0;
    if (TryStrToInt(text, seed)) return static_cast<uint32_t>(seed);
  }
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The value stored under Ident when there is one and Valid accepts it, else
// Current.
template <typename F>
int32_t ReadSelection(TRegIniFile& Ini, const char* Ident, int32_t Current, F Valid) {
  if (!Ini.ValueExists(EnvironmentSection, Ident)) return Current;
  // An unreadable text answers the sentinel, which no selection accepts.
  constexpr int32_t unreadable = INT32_MIN;
  const int32_t value = Ini.ReadInteger(EnvironmentSection, Ident, unreadable);
  return value != unreadable && Valid(value) ? value : Current;
}

}  // namespace

TTestPlug::TTestPlug(intptr_t Tag, TVanticHostRecord* Host) : TVanticPlugBridge(Tag, Host) {
  SetInfo(&TavmirPlugInfo);
  EffectsRenderer = std::make_unique<TAudioRenderer>();
  EffectsRenderer->SetSampleRate(EffectsRate);
  // The reverb unit loads its library on first use.
  Random.seed(InstanceSeed());

  TicksPerBeat = 96;
  Tempo = 120.0f;
  SampleRate = 44100;
  InitVoiceResources();
  BuildSVFTables();
  OversampleFactor = 1;
  SizeRenderBlocks();
  EditorHidden = 1;
  EditorAnimations = 1;

  SetBuiltInDefaults();
  UpdateDelays();
  SetReverbDefaults();

  EditorForm = std::make_unique<TNullEditorServices>();
  InitModules();

  Settings.ModMatrix[0][0][0] = 256;                  // operator 1 into itself
  Settings.ModMatrix[0][6][0] = 256;                  // operator 1 into filter 1
  Settings.ModMatrix[0][6][MatrixOutputColumn] = 256; // filter 1 to the output

  EditorForm->SetEnvEditorEvents(this);
  EditorForm->SetSettingsKey(SettingsKey);
  EditorForm->SetEditorDataFolder((fs::path(PluginPath()) / "Data").string());

  for (int32_t op = 0; op < OperatorCount; ++op) {
    TOperator& m = Modules[op];
    m.Params[1] = 256;   // volume
    m.Params[2] = 1200;  // pitch envelope amount
    m.Ratio = 20000;
    m.Description.Magnitudes[0] = 1.0f;  // a sine
    m.Description.PreFilter = 128;
    m.Volume = 1.0f;
    m.PitchEnvRange = static_cast<float>(2400.0 * LnCent);
    UpdateOperator(op);
    RebuildShape(op);
  }
  for (int32_t f = FirstFilterModule; f < FirstFilterModule + FilterCount; ++f) {
    TOperator& m = Modules[f];
    m.Params[0] = 1;    // mode
    m.Params[1] = 128;  // cutoff envelope amount
    m.Params[2] = 128;  // cutoff
    m.Params[3] = 128;  // resonance
    m.Params[4] = 128;  // low
    m.Params[7] = 128;  // waveshaper pre-amp
    m.Params[8] = 128;  // waveshaper mix
    for (float& gain : m.FilterGains) gain = 1.0f;
    m.WaveshaperCentre = 0.5f;
    InitWaveshaperMap(f);
    BuildWaveshaperTable(f);
  }

  ApplyModMatrix();
  SelectModule(-1);
  SetArticulatorTarget(1);
  // The built-in patch is complete on its own: its derived values stand
  // even when the default state below is missing or damaged.
  ApplyAllSettings();

  LoadDefaultState();
  ReadEditorSettings();
  EditorForm->LoadSaveSettings(false);

  Host->Table->Dispatcher(Host, this->Tag(), PHM_Startup23, 0, 0x007D6F6D);
  Host->Table->Dispatcher(Host, this->Tag(), PHM_Startup33, 0, 1);

  ShapeFolder = (fs::path(ProgramPath) / "Data" / "Patches" / "Packs" / "Shapes" / "Tavmir" / "").string();
  LastShapeFolder = ShapeFolder;
}

TTestPlug::~TTestPlug() {
  if (EditorForm) EditorForm->SetEnvEditorEvents(nullptr);
  DoneVoiceResources();
  // The modules' own objects go before the editor, which may still point
  // at one of their curves.
  GlobalLFOs.clear();
  for (int32_t m = 0; m < ModuleCount; ++m) {
    Modules[m].Articulators.clear();
    FreeWaveshaperTable(m);
    Modules[m].WaveshaperMap.reset();
  }
}

void TTestPlug::DestroySelf() {
  // The selections are the user's convenience: a settings file that cannot
  // be written must not keep the instance alive.
  try {
    WriteEditorSettings();
  } catch (...) {
  }
  delete this;
}

void TTestPlug::SetBuiltInDefaults() {
  Settings.SendTrack = -1;
  for (int32_t i = 0; i < 20; ++i) Settings.MainParams[i] = BuiltInMainParams[i];
  for (int32_t i = 0; i < 9; ++i) Settings.EffectParams[i] = BuiltInEffectParams[i];
  Settings.ModSmoothFactor = 0.0f;
  Settings.ControlRateLive = 0;
  Settings.ControlRateRender = 1;
  Settings.OversampleLive = 0;
  Settings.OversampleRender = 3;
  Settings.ModSmooth = 1;
  Settings.Randomness = 1;
  Settings.GlobalPitchArt = 0;
  Settings.OneVoicePerKey = 0;
  Settings.OptionDwords[0] = 0;
  Settings.OptionDwords[1] = 1;
  VelToVolume = 1;
  VelToAttack = 0;
  RelToRelease = 1;
  SendGain = 1.0f;
  MasterGain = 1.0f;
  LastKey = -1.0f;
  LastVelocity = -1.0f;
  ModXInput = 0.5f;
  ModYInput = 0.5f;
  ClearGlideMemory();
  for (int32_t b = 0; b < MixEQBandCount; ++b) {
    // Band types 0..2 select the filter kinds 6..8 (low shelf, peaking,
    // high shelf).
    MixEQ[b].Type = b;
    MixEQ[b].TypeIndex = b + 6;
    MixEQ[b].Freq = 5777;
    MixEQ[b].Width = 17500;
    MixEQ[b].Gain = 0;
  }
  for (TDelayRecord& d : Delays) {
    d.Feedback = 64;
    d.Time = 144;
    d.Volume = 64;
    d.TempoSync = 1;
  }
}

void TTestPlug::SetReverbDefaults() {
  for (int32_t i = 0; i < 9; ++i) ReverbSettings.R[i] = BuiltInReverb[i];
  ReverbSettings.ReverbOn = 0;
}

void TTestPlug::InitModules() {
  for (int32_t m = 0; m < ModuleCount; ++m) {
    TOperator& module = Modules[m];
    module.FirstParam = ModuleFirstParam[m];
    module.ControlCount = ModuleControlCount[m];
    module.Kind = m < OperatorCount ? KindOperator : (m < EffectsModule ? KindFilter : KindEffects);
    module.ArticulatorCount = module.Kind == KindOperator ? 6 : (module.Kind == KindFilter ? 8 : 2);
  }
  for (int32_t m = 0; m < ModuleCount; ++m) InitArticulators(m);
}

void TTestPlug::ReadEditorSettings() {
  try {
    TQuickRegIniFile ini(SettingsKey);
    SelectedTab = ReadSelection(ini, "Main tab", SelectedTab, [](int32_t v) { return v >= -1 && v <= 9; });
    ArtPart = ReadSelection(ini, "Art tab", ArtPart, [](int32_t v) { return v >= 0 && v <= 7; });
    // The target must exist in the module the selected tab shows.
    const int32_t module = SelectedTab >= 0 ? SelectedTab : ArtModule;
    ArtTarget = ReadSelection(ini, "Art target tab", ArtTarget, [&](int32_t v) {
      return v >= 0 && v <= 8 && v < TargetColumns(module);
    });
    DelayTab = ReadSelection(ini, "Delay tab", DelayTab, [](int32_t v) { return v >= 0 && v <= 3; });
  } catch (...) {
    // The current selections stay.
  }
  SelectModule(SelectedTab);
  SetArticulatorPart(ArtPart);
  SetArticulatorTarget(ArtTarget);
  EditorForm->SelectDelayTab(DelayTab);
}

void TTestPlug::WriteEditorSettings() {
  TQuickRegIniFile ini(SettingsKey);
  ini.WriteInteger(EnvironmentSection, "Main tab", SelectedTab);
  ini.WriteInteger(EnvironmentSection, "Art tab", ArtPart);
  ini.WriteInteger(EnvironmentSection, "Art target tab", ArtTarget);
  ini.WriteInteger(EnvironmentSection, "Delay tab", DelayTab);
  ini.UpdateFile();
}
