// The engine's construction and teardown: the built-in patch, the module
// bookkeeping, the editor's selections in the user's settings file, and two
// instances side by side.
#include "engine/TestPlug.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "MiniHost.h"
#include "RegIniFile.h"
#include "plugin/SynthStartup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Key = "Software\\Vornquist\\Shared\\Plugins\\Tavmir";

// Points the settings store at a fresh file for the test's lifetime.
class EngineConstruction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartLibrary(); }

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavmir-engine-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    if (const char* old = std::getenv("TAVMIR_REGISTRY_FILE")) savedRegistry = old;
    setenv("TAVMIR_REGISTRY_FILE", (folder / "registry").c_str(), 1);
  }
  void TearDown() override {
    if (savedRegistry.empty()) unsetenv("TAVMIR_REGISTRY_FILE");
    else setenv("TAVMIR_REGISTRY_FILE", savedRegistry.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // The engine as the host gets it; DestroySelf ends it.
  TTestPlug* Make(intptr_t Tag = 1) { return new TTestPlug(Tag, host.Host()); }

  void Store(const char* Ident, const std::string& Text) {
    TQuickRegIniFile ini(Key);
    ini.WriteString("Environment", Ident, Text);
    ASSERT_TRUE(ini.UpdateFile());
  }
  int32_t Stored(const char* Ident) {
    TQuickRegIniFile ini(Key);
    return ini.ReadInteger("Environment", Ident, -99);
  }

  struct TSelections {
    int32_t Tab, Part, Target, Delay;
    bool operator==(const TSelections&) const = default;
  };
  static TSelections SelectionsOf(const TTestPlug& P) {
    return {P.SelectedTab, P.ArtPart, P.ArtTarget, P.DelayTab};
  }

  TMiniHost host;
  fs::path folder;
  std::string savedRegistry;
};

TEST_F(EngineConstruction, ModulesAreLaidOutForTheParameterIndex) {
  TTestPlug* p = Make();
  const int32_t first[ModuleCount] = {20, 71, 122, 173, 224, 275, 326, 400, 474, 547};
  const int32_t count[ModuleCount] = {3, 3, 3, 3, 3, 3, 10, 10, 9, 24};
  const int32_t kind[ModuleCount] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2};
  const int32_t articulators[ModuleCount] = {6, 6, 6, 6, 6, 6, 8, 8, 8, 2};
  for (int32_t m = 0; m < ModuleCount; ++m) {
    EXPECT_EQ(p->Modules[m].FirstParam, first[m]) << m;
    EXPECT_EQ(p->Modules[m].ControlCount, count[m]) << m;
    EXPECT_EQ(p->Modules[m].Kind, kind[m]) << m;
    EXPECT_EQ(p->Modules[m].ArticulatorCount, articulators[m]) << m;
  }
  EXPECT_EQ(TavmirPlugInfo.NumParams, 597);
  p->DestroySelf();
}

TEST_F(EngineConstruction, TheBuiltInPatch) {
  TTestPlug* p = Make();
  const TSynthSettings& s = p->Settings;
  const int32_t main[20] = {128, 128, 0, 128, 128, 0, 128, 128, 128, 0,
                            128, 1,   128, 100, 128, 0, 16,  0,   256, 256};
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(s.MainParams[i], main[i]) << i;
  const int32_t effects[9] = {0, 4, 512, 768, 8, 128, -32, 128, 128};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(s.EffectParams[i], effects[i]) << i;
  EXPECT_EQ(s.SendTrack, -1);
  EXPECT_EQ(s.ControlRateLive, 0);
  EXPECT_EQ(s.ControlRateRender, 1);
  EXPECT_EQ(s.OversampleLive, 0);
  EXPECT_EQ(s.OversampleRender, 3);
  EXPECT_EQ((std::array<int, 4>{s.ModSmooth, s.Randomness, s.GlobalPitchArt, s.OneVoicePerKey}),
            (std::array<int, 4>{1, 1, 0, 0}));
  EXPECT_EQ(s.OptionDwords[0], 0);
  EXPECT_EQ(s.OptionDwords[1], 1);
  EXPECT_EQ((std::array<int, 3>{p->VelToVolume, p->VelToAttack, p->RelToRelease}),
            (std::array<int, 3>{1, 0, 1}));

  // The default matrix: operator 1 with self-modulation through filter 1 to
  // the output, and nothing else.
  int32_t cells = 0;
  for (const auto& page : s.ModMatrix)
    for (const auto& row : page)
      for (int32_t cell : row) cells += cell != 0;
  EXPECT_EQ(cells, 3);
  EXPECT_EQ(s.ModMatrix[0][0][0], 256);
  EXPECT_EQ(s.ModMatrix[0][6][0], 256);
  EXPECT_EQ(s.ModMatrix[0][6][8], 256);

  for (int32_t b = 0; b < MixEQBandCount; ++b) {
    EXPECT_EQ(p->MixEQ[b].Type, b);  // the filter kinds 6, 7, 8
    EXPECT_EQ(p->MixEQ[b].Freq, 5777);
    EXPECT_EQ(p->MixEQ[b].Width, 17500);
    EXPECT_EQ(p->MixEQ[b].Gain, 0);
  }
  for (const TDelayRecord& d : p->Delays) {
    EXPECT_EQ(d.Feedback, 64);
    EXPECT_EQ(d.Time, 144);
    EXPECT_EQ(d.Volume, 64);
    EXPECT_EQ(d.TempoSync, 1);
    EXPECT_EQ(d.DelayOn, 0);
  }
  const int32_t reverb[9] = {75, 40, 0, 40, 100, 15, 40, 2, 25};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(p->ReverbSettings.R[i], reverb[i]) << i;
  EXPECT_EQ(p->ReverbSettings.ReverbOn, 0);

  for (int32_t op = 0; op < OperatorCount; ++op) {
    const TOperator& m = p->Modules[op];
    EXPECT_EQ(m.Params[0], 0);
    EXPECT_EQ(m.Params[1], 256);
    EXPECT_EQ(m.Params[2], 1200);
    EXPECT_EQ(m.Ratio, 20000);
    EXPECT_EQ(m.Description.Magnitudes[0], 1.0f);
    EXPECT_EQ(m.Description.Magnitudes[1], 0.0f);
    EXPECT_EQ(m.Description.PreFilter, 128);
    EXPECT_EQ(m.Volume, 1.0f);
    EXPECT_FLOAT_EQ(m.PitchEnvRange, 2.0f * 0.69314718f);
  }
  for (int32_t f = FirstFilterModule; f < FirstFilterModule + FilterCount; ++f) {
    const int32_t params[10] = {1, 128, 128, 128, 128, 0, 0, 128, 128, 0};
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(p->Modules[f].Params[i], params[i]) << f << " " << i;
    EXPECT_EQ(p->Modules[f].WaveshaperCentre, 0.5f);
  }
  // Every articulator starts at the envelope and LFO defaults.
  for (const TOperator& m : p->Modules) {
    ASSERT_EQ(static_cast<int32_t>(m.Articulators.size()), m.ArticulatorCount);
    for (const auto& art : m.Articulators) {
      const int32_t ints[] = {art->Envelope->ADSRInt[0], art->Envelope->ADSRInt[1], art->Envelope->ADSRInt[2],
                              art->Envelope->ADSRInt[3], art->LFO->Speed,           art->LFO->ShapeTension,
                              art->LFO->Skew,            art->LFO->PulseWidth};
      for (int32_t i = 0; i < ArticulatorParamCount; ++i) EXPECT_EQ(ints[i], ArticulatorDefaults[i]);
    }
  }

  EXPECT_EQ(p->Tempo, 120.0f);
  EXPECT_EQ(p->TicksPerBeat, 96);
  EXPECT_EQ(p->SampleRate, 44100);
  EXPECT_EQ(p->OversampleFactor, 1);
  EXPECT_EQ(p->EditorHidden, 1);
  EXPECT_TRUE(p->GlideMemoryNone());
  EXPECT_EQ(p->LastKey, -1.0f);
  EXPECT_EQ(p->ModXInput, 0.5f);
  p->DestroySelf();
}

TEST_F(EngineConstruction, FilesLieInTheProgramFolder) {
  host.ProgramPath = "/opt/tavmir-test/";
  TTestPlug* p = Make();
  EXPECT_EQ(p->ShapeFolder, "/opt/tavmir-test/Data/Patches/Packs/Shapes/Tavmir/");
  EXPECT_EQ(p->LastShapeFolder, p->ShapeFolder);
  p->DestroySelf();
}

TEST_F(EngineConstruction, AnEmptySettingsFileOpensTheMainTab) {
  TTestPlug* p = Make();
  EXPECT_EQ(SelectionsOf(*p), (TSelections{-1, 0, 1, 0}));
  EXPECT_EQ(p->ArtModule, 0);
  p->DestroySelf();
}

TEST_F(EngineConstruction, DestroyWritesTheSelectionsAndTheNextInstanceReadsThem) {
  TTestPlug* p = Make();
  p->SelectModule(7);
  p->SetArticulatorPart(3);
  p->SetArticulatorTarget(5);
  p->DelayTab = 3;
  p->DestroySelf();
  EXPECT_EQ(Stored("Main tab"), 7);
  EXPECT_EQ(Stored("Art tab"), 3);
  EXPECT_EQ(Stored("Art target tab"), 5);
  EXPECT_EQ(Stored("Delay tab"), 3);

  p = Make();
  EXPECT_EQ(SelectionsOf(*p), (TSelections{7, 3, 5, 3}));
  EXPECT_EQ(p->ArtModule, 7);
  p->DestroySelf();
}

TEST_F(EngineConstruction, StoredSelectionsOutOfRangeAreIgnored) {
  for (const char* text : {"99", "-7", "x", ""}) {
    for (const char* ident : {"Main tab", "Art tab", "Art target tab", "Delay tab"}) Store(ident, text);
    TTestPlug* p = Make();
    EXPECT_EQ(SelectionsOf(*p), (TSelections{-1, 0, 1, 0})) << '"' << text << '"';
    p->DestroySelf();
  }
}

TEST_F(EngineConstruction, TheTargetMustExistInTheShownModule) {
  // The effects module has two target columns, a filter nine.
  Store("Main tab", "9");
  Store("Art target tab", "5");
  TTestPlug* p = Make();
  EXPECT_EQ(SelectionsOf(*p), (TSelections{9, 0, 1, 0}));
  p->DestroySelf();

  Store("Main tab", "8");
  Store("Art target tab", "8");
  p = Make();
  EXPECT_EQ(SelectionsOf(*p), (TSelections{8, 0, 8, 0}));
  p->DestroySelf();
}

TEST_F(EngineConstruction, TwoInstancesKeepTheirOwnValues) {
  TMiniHost second;
  TTestPlug* a = Make(1);
  TTestPlug* b = new TTestPlug(2, second.Host());
  a->ProcessParam(0, 40, 1);
  b->ProcessParam(0, 90, 1);
  a->DestroySelf();
  EXPECT_EQ(b->ProcessParam(0, 0, 2), 90);
  EXPECT_EQ(b->Settings.MainParams[0], 90);
  b->DestroySelf();
  EXPECT_EQ(host.LockDepth, 0);
  EXPECT_EQ(second.LockDepth, 0);
}

TEST_F(EngineConstruction, TheSeedVariableMakesTheGeneratorRepeatable) {
  const char* old = std::getenv("TAVMIR_SEED");
  const std::string saved = old ? old : "";
  setenv("TAVMIR_SEED", "12345", 1);
  TTestPlug* a = Make(1);
  TTestPlug* b = Make(2);
  EXPECT_EQ(a->Random(), b->Random());
  a->DestroySelf();
  b->DestroySelf();
  if (old) setenv("TAVMIR_SEED", saved.c_str(), 1);
  else unsetenv("TAVMIR_SEED");
}

}  // namespace
