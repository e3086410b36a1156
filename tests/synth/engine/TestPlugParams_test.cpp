// The parameter model: set, get, scaled values, clamping, the host lock,
// the editor control, hint texts, names and the re-apply of all parameters.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "MiniHost.h"
#include "plugin/SynthStartup.h"
#include "engine/TestPlug.h"

namespace fs = std::filesystem;

namespace {

enum : int32_t { Set = 1, Get = 2, Hint = 4, MoveControl = 16, Scaled = 32 };

// An editor that only notes which parameter controls were moved.
class TControlRecorder final : public IEditorServices {
 public:
  std::vector<std::pair<int32_t, int32_t>> Moved;

  void SetParamControl(int32_t Param, int32_t Value) override { Moved.emplace_back(Param, Value); }

  void SetAnimationInterval(int32_t) override {}
  bool NavigateQuickPopup(int32_t, int32_t) override { return false; }
  void IncValue(TEditorSelector, int32_t, bool) override {}
  void SetNumCols(int32_t) override {}
  void SetILIndex(int32_t) override {}
  void UpdateView(bool) override {}
  void PressKey(int32_t) override {}
  void ReleaseKey(int32_t) override {}
  void ReleaseAllKeys() override {}
  void StartFX(bool) override {}
  void RequestSingleBlink() override {}
  bool EnvEditorVisible() override { return false; }
  void SetEnvEditorEvents(IEnvEditorEvents*) override {}
  void SetValueHintEnabled(bool) override {}
  void EditMap(TCustomMEnvelope*) override {}
  void SetAxisGrid(int32_t, int32_t, int32_t, double, int32_t, uint8_t) override {}
  void UpdateColors() override {}
  void SetPlayPos(double) override {}
  void ClearMarks() override {}
  void SetTimeSig(int32_t, int32_t, int32_t) override {}
  void Undo() override {}
  int32_t UndoCount() override { return 0; }
  void GoToUndoLevel(int32_t) override {}
  bool Snap() override { return false; }
  void SetSnap(bool) override {}
  void ShowOptionsMenu(int32_t, bool) override {}
  void SetSettingsKey(const std::string&) override {}
  void LoadSaveSettings(bool) override {}
  void SetEditorDataFolder(const std::string&) override {}
  void RefreshControls() override {}
  void UpdateEditorPanels() override {}
  void RepaintHarmonics() override {}
  bool UpdateAnimationFlag() override { return false; }
  void AnimTimerTimer() override {}
  bool IsHarmonicLocked(int32_t) override { return false; }
  uint8_t ShowKeys() override { return 0; }
  void ShowInfoText(const std::string&) override {}
  bool InfoPanelVisible() override { return false; }
  intptr_t PlaceEditorPanel(intptr_t) override { return 0; }
  void SetTargetGlyph(int32_t) override {}
};

class Params : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartLibrary();
    // The selections this suite's instances write stay out of the shared file.
    RegistryFolder = fs::temp_directory_path() / ("tavmir-params-" + std::to_string(getpid()));
    fs::create_directories(RegistryFolder);
    setenv("TAVMIR_REGISTRY_FILE", (RegistryFolder / "registry").c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(RegistryFolder, ignored);
  }

  void SetUp() override {
    plug = new TTestPlug(1, host.Host());
    host.Hints.clear();  // the construction's own hints (a missing default state)
  }
  void TearDown() override { plug->DestroySelf(); }

  std::array<int32_t, ParamCount> AllValues() {
    std::array<int32_t, ParamCount> values{};
    for (int32_t i = 0; i < ParamCount; ++i) values[i] = plug->ProcessParam(i, 0, Get);
    return values;
  }

  // The hints one call sends.
  std::vector<std::string> HintsOf(int32_t Index, int32_t Value) {
    host.Hints.clear();
    plug->ProcessParam(Index, Value, Set | Hint);
    return host.Hints;
  }

  static inline fs::path RegistryFolder;
  TMiniHost host;
  TTestPlug* plug = nullptr;
};

TEST_F(Params, MapParamIndexFindsTheOwnerOfEveryKind) {
  struct TCase {
    int32_t Index, Module, Local, Target;
  } cases[] = {
      {0, -1, 0, -1},    {19, -1, 19, -1},  {20, 0, 0, -1},   {22, 0, 2, -1},  {23, 0, 0, 0},
      {70, 0, 7, 5},     {71, 1, 0, -1},    {326, 6, 0, -1},  {335, 6, 9, -1}, {336, 6, 0, 0},
      {474, 8, 0, -1},   {482, 8, 8, -1},   {483, 8, 0, 0},   {546, 8, 7, 7},  {547, 9, 0, -1},
      {556, 9, 9, -1},   {570, 9, 23, -1},  {571, 9, 0, 0},   {586, 9, 7, 1},  {587, -1, 40, -1},
      {595, -1, 48, -1}, {596, -1, 49, -1},
  };
  for (const TCase& c : cases) {
    const TTestPlug::TParamAddress a = TTestPlug::MapParamIndex(c.Index);
    EXPECT_EQ(a.ModuleIndex, c.Module) << c.Index;
    EXPECT_EQ(a.LocalIndex, c.Local) << c.Index;
    EXPECT_EQ(a.Target, c.Target) << c.Index;
  }
}

TEST_F(Params, EveryParameterRoundTripsAndIsClampedToItsRange) {
  for (int32_t i = 0; i < ParamCount; ++i) {
    const TParamDescriptor& d = ParamDescriptors()[i];
    const int32_t middle = d.Min + (d.Max - d.Min) / 2;
    const std::pair<int32_t, int32_t> cases[] = {
        {d.Min, d.Min}, {d.Max, d.Max}, {middle, middle}, {d.Min - 1, d.Min}, {d.Max + 1, d.Max}};
    for (const auto& [written, kept] : cases) {
      EXPECT_EQ(plug->ProcessParam(i, written, Set), kept) << i << " " << written;
      EXPECT_EQ(plug->ProcessParam(i, 12345, Get), kept) << i << " " << written;
    }
  }
}

TEST_F(Params, ModesAndOrdersStayWithinWhatTheEngineCanRun) {
  struct TCase {
    int32_t Index, Written, Kept;
  } cases[] = {
      {326, 9, 5}, {326, -3, 0},   // filter mode
      {11, 0, 1},  {11, 1000, 9},  // unison order
      {548, 12, 9},                // chorus order
      {560, 7, 2},                 // delay feedback mode
      {557, 500, 384}, {557, -1, 0},  // delay time
      {0, INT32_MIN, 0}, {0, INT32_MAX, 160},
  };
  for (const TCase& c : cases) {
    plug->ProcessParam(c.Index, c.Written, Set);
    EXPECT_EQ(plug->StoredParam(c.Index), c.Kept) << c.Index << " " << c.Written;
  }
  EXPECT_EQ(plug->Modules[6].Params[0], 0);
  EXPECT_EQ(plug->Settings.MainParams[11], 9);
  EXPECT_EQ(plug->Settings.EffectParams[1], 9);
  EXPECT_EQ(plug->Delays[0].FeedbackMode, 2);
}

TEST_F(Params, SetAndGetTogetherStoreAndAnswerTheValue) {
  EXPECT_EQ(plug->ProcessParam(13, 72, Set | Get), 72);
  EXPECT_EQ(plug->Settings.MainParams[13], 72);
  EXPECT_EQ(plug->ProcessParam(13, 0, Get), 72);
}

TEST_F(Params, ScaledValuesSpanTheControlsRange) {
  EXPECT_EQ(plug->ProcessParam(2, 65536, Set | Scaled), 24);
  EXPECT_EQ(plug->Settings.MainParams[2], 24);
  EXPECT_EQ(plug->ProcessParam(2, 0, Set | Scaled), -24);
  EXPECT_EQ(plug->Settings.MainParams[2], -24);
  EXPECT_EQ(plug->ProcessParam(0, 32768, Set | Scaled), 80);
  EXPECT_EQ(plug->ProcessParam(596, 65536, Set | Scaled), 1);
  // Far outside 0..65536 the value lands on an end of the range.
  EXPECT_EQ(plug->ProcessParam(0, INT32_MAX, Set | Scaled), 160);
  EXPECT_EQ(plug->ProcessParam(0, INT32_MIN, Set | Scaled), 0);
  // A scaled get answers the stored integer in control units.
  EXPECT_EQ(plug->ProcessParam(2, 0, Get | Scaled), -24);
}

TEST_F(Params, IndicesOutsideTheModelTakeNoLock) {
  for (int32_t index : {597, -1, INT32_MIN, INT32_MAX}) {
    const int calls = host.LockCalls;
    EXPECT_EQ(plug->ProcessParam(index, 5, Set | Get | Hint), 5) << index;
    EXPECT_EQ(host.LockCalls, calls) << index;
  }
  EXPECT_TRUE(host.Hints.empty());
  for (int32_t index : {0, 20, 326, 547, 556, 571, 587, 596}) {
    const int calls = host.LockCalls;
    plug->ProcessParam(index, 1, Set | Hint);
    plug->ProcessParam(index, 0, Get);
    EXPECT_GT(host.LockCalls, calls) << index;
    EXPECT_EQ(host.LockDepth, 0) << index;
  }
}

TEST_F(Params, SwitchingPortamentoOffForgetsTheLastPitch) {
  plug->LastPitch = 6000.0f;
  plug->ProcessParam(596, 1, Set);
  EXPECT_EQ(plug->OptionBytes[PortaOnByte], 1);
  EXPECT_FALSE(plug->GlideMemoryNone());
  plug->ProcessParam(596, 0, Set);
  EXPECT_EQ(plug->OptionBytes[PortaOnByte], 0);
  EXPECT_TRUE(plug->GlideMemoryNone());
}

TEST_F(Params, ApplyAllSettingsKeepsEveryValue) {
  // Every parameter at a value of its own, away from the built-in one.
  for (int32_t i = 0; i < ParamCount; ++i) {
    const TParamDescriptor& d = ParamDescriptors()[i];
    plug->ProcessParam(i, d.Min + (i % 7) * (d.Max - d.Min) / 7, Set);
  }
  const auto before = AllValues();
  plug->ApplyAllSettings();
  EXPECT_EQ(AllValues(), before);
  EXPECT_EQ(host.LockDepth, 0);
}

TEST_F(Params, ApplyAllSettingsWaitsWhileUpdatesAreSuspended) {
  auto recorder = std::make_unique<TControlRecorder>();
  TControlRecorder* controls = recorder.get();
  plug->EditorForm = std::move(recorder);
  plug->UpdatesSuspended = 1;
  const int calls = host.LockCalls;
  plug->ApplyAllSettings();
  EXPECT_EQ(host.LockCalls, calls);
  EXPECT_TRUE(controls->Moved.empty());

  // Without the suspension every control the editor shows follows: the main
  // page, operator 1 (the module shown) and its target 1.
  plug->UpdatesSuspended = 0;
  plug->ApplyAllSettings();
  std::vector<int32_t> moved, expected;
  for (const auto& [index, value] : controls->Moved) moved.push_back(index);
  for (int32_t i = 0; i < 23; ++i) expected.push_back(i);
  for (int32_t i = 31; i < 39; ++i) expected.push_back(i);
  for (int32_t i = 587; i < 597; ++i) expected.push_back(i);
  EXPECT_EQ(moved, expected);
}

TEST_F(Params, EditorControlsFollowOnlyWhatTheEditorShows) {
  auto recorder = std::make_unique<TControlRecorder>();
  TControlRecorder* controls = recorder.get();
  plug->EditorForm = std::move(recorder);
  plug->SelectModule(9);  // the effects module, delay unit 0, target 1
  plug->SetArticulatorTarget(1);
  struct TCase {
    int32_t Index;
    bool Moves;
  } cases[] = {
      {0, true},     {590, true},   {596, true},   // main: always
      {20, false},   {336, false},                 // modules not shown
      {547, true},   {556, true},                  // effects, delay unit 0
      {561, false},  {566, false},                 // delay units 1 and 2
      {571, false},  {579, true},                  // targets 0 and 1
  };
  for (const TCase& c : cases) {
    controls->Moved.clear();
    plug->ProcessParam(c.Index, plug->StoredParam(c.Index), Set | MoveControl);
    EXPECT_EQ(!controls->Moved.empty(), c.Moves) << c.Index;
    if (!controls->Moved.empty()) {
      EXPECT_EQ(controls->Moved[0].first, c.Index);
    }
  }
  plug->DelayTab = 1;
  controls->Moved.clear();
  plug->ProcessParam(561, 10, MoveControl);
  ASSERT_EQ(controls->Moved.size(), 1u);
  EXPECT_EQ(controls->Moved[0], std::make_pair(561, 10));
  // The reverb view moves no delay control.
  plug->DelayTab = 3;
  controls->Moved.clear();
  for (int32_t i = 556; i <= 570; ++i) plug->ProcessParam(i, 0, Get | MoveControl);
  EXPECT_TRUE(controls->Moved.empty());
}

TEST_F(Params, HintTexts) {
  struct TCase {
    int32_t Index, Value;
    const char* Text;
  } cases[] = {
      {0, 128, "100%"},           {13, 72, "50%"},           {2, -2, "-2 semitones"},
      {22, 1, "+1 cent"},         {547, -64, "50% left"},    {557, 100, "2:04"},
      {558, 512, "500.0ms right"}, {558, -512, "500.0ms left"}, {587, -1800, "-18.0dB"},
      {590, 65536, "16000Hz"},    {593, 32768, "0.50"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(HintsOf(c.Index, c.Value), std::vector<std::string>{c.Text}) << c.Index << "@" << c.Value;
  }
  for (int32_t index : {11, 23, 326, 560, 596}) EXPECT_TRUE(HintsOf(index, 1).empty()) << index;
}

TEST_F(Params, AFreeDelayTimeShowsMilliseconds) {
  plug->Delays[1].TempoSync = 0;
  EXPECT_EQ(HintsOf(562, 100), std::vector<std::string>{"260ms"});
  EXPECT_EQ(HintsOf(557, 100), std::vector<std::string>{"2:04"});  // unit 0 stays synced
}

TEST_F(Params, AHintAloneShowsTheStoredValue) {
  plug->ProcessParam(0, 64, Set);
  host.Hints.clear();
  plug->ProcessParam(0, 160, Hint);
  EXPECT_EQ(host.Hints, std::vector<std::string>{"50%"});
  EXPECT_EQ(plug->Settings.MainParams[0], 64);
}

TEST_F(Params, BipolarFlagsAnswerTheDescriptorTable) {
  int32_t bipolar = 0;
  for (int32_t i = 0; i < ParamCount; ++i) {
    const int32_t flags = TTestPlug::GetParamFlags(i);
    EXPECT_TRUE(flags == 0 || flags == 4) << i;
    bipolar += flags == 4;
  }
  EXPECT_EQ(bipolar, 270);
  for (int32_t index : {1, 2, 587, 21, 335, 547, 553, 554, 558, 559, 25, 28, 29, 30})
    EXPECT_EQ(TTestPlug::GetParamFlags(index), 4) << index;
  for (int32_t index : {-1, 597, 0, 20, 482, 23, 27}) EXPECT_EQ(TTestPlug::GetParamFlags(index), 0) << index;
}

// Names as the host reads them, through the record's operation table.
std::string NameThroughTable(TTestPlug& Plug, int32_t Section, int32_t Index) {
  char buffer[VANTIC_NAME_BUFFER_SIZE];
  std::memset(buffer, '#', sizeof buffer);
  buffer[sizeof buffer - 1] = '\0';
  VanticPlugTable().GetName(Plug.Record(), Section, Index, 0, buffer);
  return buffer;
}

TEST_F(Params, Names) {
  const std::string untouched(VANTIC_NAME_BUFFER_SIZE - 1, '#');
  struct TCase {
    int32_t Section, Index;
    std::string Name;
  } cases[] = {
      {0, 0, "Main - Master level"},
      {0, 20, "Operator 1 - Starting phase"},
      {0, 23, "Operator 1 - Panning - Attack time scale"},
      {0, 556, "Effects - Delay feedback level"},
      {0, 566, "Effects - Delay feedback level"},
      {0, 571, "Effects - Panning - Attack time scale"},
      {0, 587, "Main - EQ band 1 level"},
      {0, 596, "Main - Portamento"},
      {4, 0, "Mod X"}, {4, 1, "Mod Y"},
      {5, 0, "Note modulation X"}, {5, 1, "Note modulation Y"},
      {8, 14, "Inverted porta"}, {8, 15, "Arp priority"},
      {0, 597, untouched}, {0, -1, untouched}, {3, 0, untouched},
      {4, 2, untouched}, {8, 13, untouched}, {-1, 0, untouched},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(NameThroughTable(*plug, c.Section, c.Index), c.Name) << c.Section << "/" << c.Index;
}

}  // namespace
