// The engine's side of its editor, against a form that records every request:
// module, part and target selection with the frame's grids, the map marker,
// the edit bracket with its voice stop and rebuilds, the value hints, the idle
// work and the selections across a state load.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/NumberText.h"
#include "VoiceTestHost.h"

namespace fs = std::filesystem;

namespace {

// A form that notes what the engine asks of it. Log holds the calls in
// order as short texts; the keyboard keeps its hold counts.
class TRecordingEditor final : public TNullEditorServices {
 public:
  std::vector<std::string> Log;
  std::map<int32_t, int32_t> Held;  // key -> hold count
  bool InfoPanel = false;
  TCustomMEnvelope* Edited = nullptr;
  struct TGrid {
    int32_t Kind, ValueType;
    double Step;
    int32_t MajorEvery;
  };
  TGrid Grid[2] = {};
  std::vector<std::string> Hints;
  int32_t Cols = -1, Position = -1, Glyph = -1, Icon = -1, Top = -1, Height = -1;
  bool PartVisible = false, ValueHints = false;

  void Note(const std::string& Text) { Log.push_back(Text); }
  void Note(const std::string& Name, double Value) { Log.push_back(Name + " " + FloatToStrGeneral(Value)); }

  void SetTabIndex(int32_t Index) override { Note("Tab", Index); }
  void SetNumCols(int32_t Value) override { Cols = Value; }
  void SetTargetHints(const std::vector<std::string>& H) override { Hints = H; }
  void SetTargetPosition(int32_t P) override { Position = P; }
  void SetTargetGlyph(int32_t Kind) override { Glyph = Kind; }
  void SetPartSelector(int32_t Part) override { Note("Part", Part); }
  void SetPartSelectorVisible(bool V) override { PartVisible = V; }
  void SetILIndex(int32_t Value) override { Icon = Value; }
  void PlaceEnvEditor(int32_t T, int32_t H) override {
    Top = T;
    Height = H;
  }
  void SetAxisGrid(int32_t Axis, int32_t Kind, int32_t ValueType, double Step, int32_t MajorEvery,
                   uint8_t) override {
    Grid[Axis] = {Kind, ValueType, Step, MajorEvery};
  }
  void EditMap(TCustomMEnvelope* Map) override {
    Edited = Map;
    Note("EditMap");
  }
  void SetValueHintEnabled(bool E) override { ValueHints = E; }
  void UpdateColors() override { Note("UpdateColors"); }
  void SetPlayPos(double Pos) override { Note("Marker", Pos); }
  void ClearMarks() override { Note("NoMarker"); }
  void RefreshControls() override { Note("RefreshControls"); }
  void UpdateEditorPanels() override { Note("UpdateEditorPanels"); }
  void RepaintHarmonics() override { Note("RepaintHarmonics"); }
  void RepaintMatrix() override { Note("RepaintMatrix"); }
  void ShowScope(int32_t Op) override { Note("Scope", Op); }
  void SetSynthPanelEmptyRegion() override { Note("NoRegion"); }
  void ClearSynthPanelRegion() override { Note("Region"); }
  void PressKey(int32_t Key) override {
    ++Held[Key];
    Note("Press", Key);
  }
  void ReleaseKey(int32_t Key) override {
    if (--Held[Key] <= 0) Held.erase(Key);
    Note("Release", Key);
  }
  void StartFX(bool On) override { Note(On ? "StartFX on" : "StartFX off"); }
  void RequestSingleBlink() override { Note("Blink"); }
  bool InfoPanelVisible() override { return InfoPanel; }

  bool Logged(const std::string& Text) const {
    for (const std::string& s : Log)
      if (s == Text) return true;
    return false;
  }
};

class EditorOps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegistryFolder = fs::temp_directory_path() / ("tavmir-editorops-" + std::to_string(getpid()));
    fs::create_directories(RegistryFolder);
    setenv("TAVMIR_REGISTRY_FILE", (RegistryFolder / "registry").c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(RegistryFolder, ignored);
  }

  void SetUp() override {
    fs::remove(RegistryFolder / "registry");
    plug = host.MakeEngine();
    auto editor = std::make_unique<TRecordingEditor>();
    form = editor.get();
    plug->EditorForm = std::move(editor);
  }
  void TearDown() override { plug->DestroySelf(); }

  // Shows module Module with the articulator part and target; the log
  // starts afresh.
  void Show(int32_t Module, int32_t Part, int32_t Target) {
    plug->ArtPart = Part;
    plug->ArtTarget = Target;
    plug->ShowModule(Module);
    form->Log.clear();
  }

  TOpArticulator& Art(int32_t Module, int32_t Target) {
    return *plug->Modules[Module].Articulators[static_cast<size_t>(Target)];
  }

  intptr_t Play(float Note) { return plug->TriggerVoice(host.Note(Note), 7); }

  static inline fs::path RegistryFolder;
  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
  TRecordingEditor* form = nullptr;
};

// ---------------------------------------------------------------------------
// Selections and the target selector

TEST_F(EditorOps, SelectModuleOfTheMainTabKeepsTheEditedModule) {
  plug->SelectModule(4);
  EXPECT_EQ(plug->ArtModule, 4);
  EXPECT_TRUE(form->Logged("Tab 5"));
  EXPECT_TRUE(form->Logged("Scope 4"));
  form->Log.clear();

  plug->SelectModule(-1);
  EXPECT_EQ(plug->SelectedTab, -1);
  EXPECT_EQ(plug->ArtModule, 4);
  EXPECT_EQ(form->Log, (std::vector<std::string>{"Tab 0", "RepaintMatrix", "RefreshControls"}));
}

TEST_F(EditorOps, TargetSelectorFollowsTheModuleKind) {
  struct Case {
    int32_t module, cols, glyph, scope;
    std::vector<std::string> hints;
  };
  const std::vector<std::string> op = {"panning", "volume", "input modulation", "pitch",
                                       "phase", "plucked damp", "oscillator harmonics"};
  const std::vector<std::string> filter = {
      "panning", "volume", "filter cutoff frequency", "filter resonance / bw / feedback",
      "filter low / gain / drive", "filter band", "filter high", "waveshaper mix", "waveshaper"};
  for (const Case& c : {Case{0, 7, 0, 0, op}, Case{5, 7, 0, 5, op}, Case{6, 9, 1, -1, filter},
                        Case{8, 9, 1, -1, filter}, Case{9, 2, 2, -1, {"panning", "volume"}}}) {
    form->Log.clear();
    plug->ShowModule(c.module);
    EXPECT_EQ(form->Cols, c.cols) << c.module;
    EXPECT_EQ(form->Glyph, c.glyph) << c.module;
    EXPECT_EQ(form->Hints, c.hints) << c.module;
    EXPECT_TRUE(form->Logged("Scope " + std::to_string(c.scope))) << c.module;
  }
}

TEST_F(EditorOps, TargetPositionsShowTheWaveshaperMapBeforeTheWaveshaper) {
  const int32_t position[9] = {0, 1, 2, 3, 4, 5, 6, 8, 7};
  plug->ShowModule(6);
  for (int32_t t = 0; t <= 8; ++t) {
    plug->SetArticulatorTarget(t);
    EXPECT_EQ(plug->ArtTarget, t);
    EXPECT_EQ(form->Position, position[t]) << t;
  }
}

TEST_F(EditorOps, TargetIsHeldToTheShownModulesColumns) {
  Show(7, 0, 8);
  plug->ShowModule(9);
  EXPECT_EQ(plug->ArtTarget, 1);
  EXPECT_EQ(form->Position, 1);

  Show(8, 0, 8);
  plug->ShowModule(2);
  EXPECT_EQ(plug->ArtTarget, 6);  // the operator's harmonics column
}

// ---------------------------------------------------------------------------
// The frame for each part and target

TEST_F(EditorOps, EachPartEditsItsCurveWithItsGrid) {
  plug->Settings.MainParams[11] = 5;  // unison order: a line per voice
  struct Case {
    int32_t part, kind, valueType;
    double step;
    int32_t major, icon;
  };
  const Case cases[] = {
      {0, 1, 2, 1.0, 1, -1},      {1, 1, 2, 1.0, 1, -1},    {2, 0, 3, 1.0 / 120, 12, 0},
      {3, 0, 0, 0.0625, 4, 1},    {4, 0, 0, 0.0625, 4, 1},  {5, 0, 0, 0.0625, 4, 1},
      {6, 0, 0, 0.0625, 4, 1},    {7, 0, 0, 0.25, 1, 3},
  };
  TOpArticulator& art = Art(1, 2);
  TCustomMEnvelope* curves[8] = {art.Envelope.get(), art.LFO.get(),     art.KeyMap.get(),
                                 art.VelMap.get(),   art.ModXMap.get(), art.ModYMap.get(),
                                 art.RandomMap.get(), art.UnisonMap.get()};
  for (const Case& c : cases) {
    Show(1, 0, 2);
    form->Icon = -1;
    plug->SetArticulatorPart(c.part);
    EXPECT_EQ(plug->ArtPart, c.part);
    EXPECT_EQ(form->Edited, curves[c.part]) << c.part;
    EXPECT_EQ(form->Grid[0].Kind, c.kind) << c.part;
    EXPECT_EQ(form->Grid[0].ValueType, c.valueType) << c.part;
    EXPECT_DOUBLE_EQ(form->Grid[0].Step, c.step) << c.part;
    EXPECT_EQ(form->Grid[0].MajorEvery, c.major) << c.part;
    EXPECT_EQ(form->Icon, c.icon) << c.part;
    EXPECT_EQ(form->Top, 139);
    EXPECT_EQ(form->Height, 179);
    EXPECT_TRUE(form->PartVisible);
    EXPECT_FALSE(form->ValueHints);
    // Drawing is held back from the first request to the last.
    ASSERT_GE(form->Log.size(), 4u);
    EXPECT_EQ(form->Log.front(), "NoRegion");
    EXPECT_EQ(form->Log[1], "Part " + std::to_string(c.part));
    EXPECT_EQ(form->Log[form->Log.size() - 2], "Region");
    // Before any note only the Mod X and Y maps have an input to mark.
    EXPECT_EQ(form->Log.back(), c.part == 4 || c.part == 5 ? "Marker 0.5" : "NoMarker") << c.part;
    EXPECT_TRUE(form->Logged("UpdateColors"));
  }

  // A unison order below 3 still gives half steps.
  plug->Settings.MainParams[11] = 1;
  plug->SetArticulatorPart(7);
  EXPECT_DOUBLE_EQ(form->Grid[0].Step, 0.5);
}

TEST_F(EditorOps, LevelAxisByTarget) {
  struct Case {
    int32_t module, target, valueType;
    double step;
    int32_t major;
  };
  for (const Case& c : {Case{0, 0, 8, 0.0625, 4}, Case{0, 1, 0, 0.0625, 4}, Case{0, 3, 0, 1.0 / 24, 12},
                        Case{6, 3, 0, 0.0625, 4}, Case{9, 0, 8, 0.0625, 4}}) {
    Show(c.module, 1, c.target);
    plug->SetArticulatorPart(1);
    EXPECT_EQ(form->Grid[1].Kind, 0);
    EXPECT_EQ(form->Grid[1].ValueType, c.valueType) << c.module << '/' << c.target;
    EXPECT_DOUBLE_EQ(form->Grid[1].Step, c.step) << c.module << '/' << c.target;
    EXPECT_EQ(form->Grid[1].MajorEvery, c.major) << c.module << '/' << c.target;
  }
}

TEST_F(EditorOps, WaveshaperMapTakesTheTallFrameAndValueHints) {
  Show(7, 4, 0);
  plug->SetArticulatorTarget(8);
  EXPECT_EQ(form->Edited, plug->Modules[7].WaveshaperMap.get());
  EXPECT_EQ(form->Top, 123);
  EXPECT_EQ(form->Height, 195);
  for (const TRecordingEditor::TGrid& g : form->Grid) {
    EXPECT_EQ(g.Kind, 0);
    EXPECT_EQ(g.ValueType, 1);
    EXPECT_DOUBLE_EQ(g.Step, 0.0625);
    EXPECT_EQ(g.MajorEvery, 4);
  }
  EXPECT_EQ(form->Icon, 2);
  EXPECT_TRUE(form->ValueHints);
  EXPECT_FALSE(form->PartVisible);
  EXPECT_EQ(plug->ShownCurve(), plug->Modules[7].WaveshaperMap.get());

  // Back on an articulator the value hints go.
  plug->SetArticulatorTarget(2);
  EXPECT_FALSE(form->ValueHints);
}

TEST_F(EditorOps, HarmonicsColumnEditsNoCurve) {
  Show(3, 2, 0);
  form->Edited = nullptr;
  plug->SetArticulatorTarget(6);
  EXPECT_EQ(form->Edited, nullptr);
  EXPECT_TRUE(form->Logged("RepaintHarmonics"));
  EXPECT_FALSE(form->Logged("UpdateColors"));
  EXPECT_EQ(form->Log.back(), "NoMarker");
  EXPECT_EQ(plug->ShownCurve(), nullptr);
}

TEST_F(EditorOps, MapMarkerShowsTheInputOfTheShownMap) {
  struct Case {
    int32_t module, part, target;
    float key, velocity;
    std::string marker;
  };
  const Case cases[] = {
      {0, 0, 1, 0.5f, 0.8f, "NoMarker"},    // envelope
      {0, 1, 1, 0.5f, 0.8f, "NoMarker"},    // LFO
      {0, 2, 1, -1.0f, -1.0f, "NoMarker"},  // keyboard map before any note
      {0, 2, 1, 0.5f, 0.8f, "Marker 0.5"},
      {0, 3, 1, 0.5f, -1.0f, "NoMarker"},
      {0, 3, 1, 0.5f, 0.25f, "Marker 0.25"},
      {6, 4, 2, -1.0f, -1.0f, "Marker 0.375"},  // Mod X = 192 / 512
      {6, 5, 2, -1.0f, -1.0f, "Marker 0.75"},   // Mod Y = 384 / 512
      {6, 4, 8, 0.5f, 0.8f, "NoMarker"},        // the waveshaper map has none
      {0, 6, 1, 0.5f, 0.8f, "NoMarker"},
      {0, 7, 1, 0.5f, 0.8f, "NoMarker"},
  };
  plug->ProcessParam(18, 192, 1);
  plug->ProcessParam(19, 384, 1);
  for (const Case& c : cases) {
    Show(c.module, c.part, c.target);
    plug->LastKey = c.key;
    plug->LastVelocity = c.velocity;
    plug->UpdateMapMarker();
    EXPECT_EQ(form->Log, std::vector<std::string>{c.marker}) << c.module << '/' << c.part << '/' << c.target;
  }
}

// ---------------------------------------------------------------------------
// The edit bracket

TEST_F(EditorOps, VoiceStoppingKinds) {
  // Mask 0x0D9D: points, tempo base, global, enable, waveform, format,
  // regions and the noise threshold.
  Show(0, 0, 1);
  for (int32_t kind = 0; kind <= 11; ++kind) {
    const bool stops = ((0x0D9D >> kind) & 1) != 0;
    ASSERT_NE(Play(60.0f), 0);
    const TMEUpdate id{static_cast<uint16_t>(1u << kind)};
    plug->EditorBeginUpdate(id);
    EXPECT_EQ(plug->VoiceList.Count() == 0, stops) << kind;
    plug->EditorEndUpdate(id);
    plug->KillAllVoices();
  }
  EXPECT_EQ(host.LockDepth.load(), 0);
}

TEST_F(EditorOps, EndOfAnEditRebuildsWhatTheShownCurveFeeds) {
  // Every articulator of modules 0 and 6 gets bent maps, so a rebuild shows.
  for (int32_t m : {0, 6})
    for (auto& art : plug->Modules[m].Articulators)
      for (TMMap* map : {art->ModXMap.get(), art->ModYMap.get(), art->KeyMap.get()}) {
        map->InsertPoint(0.5, 0.9f, 0.0f);
        ASSERT_FALSE(map->IsDefault());
      }
  TOperator& filter = plug->Modules[6];
  filter.WaveshaperOn = 1;
  plug->BuildWaveshaperTable(6);

  struct Case {
    int32_t module, part, target;
    TMEUpdate id;
    bool modX, modY, mapsActive, waveshaper;
  };
  const TMEUpdate points = TMEUpdate::Of({MEUpdate_Points});
  const TMEUpdate tensions = TMEUpdate::Of({MEUpdate_Tensions});
  const TMEUpdate selection = TMEUpdate::Of({MEUpdate_Selection});
  const Case cases[] = {
      {0, 0, 1, points, false, false, false, false},
      {0, 1, 1, points, false, false, false, false},
      {0, 2, 1, points, false, false, true, false},
      {0, 3, 1, tensions, false, false, true, false},
      {0, 4, 1, points, true, false, false, false},
      {0, 5, 1, tensions, false, true, false, false},
      {0, 4, 1, selection, false, false, false, false},
      {6, 4, 8, points, false, false, false, true},  // the waveshaper map, whatever the part
      {6, 2, 8, tensions, false, false, false, true},
  };
  float level = 0.2f;
  for (const Case& c : cases) {
    for (int32_t m : {0, 6})
      for (auto& art : plug->Modules[m].Articulators) {
        art->ModXTable.clear();
        art->ModYTable.clear();
        art->MapsActive = false;
      }
    Show(c.module, c.part, c.target);
    // The edit itself: the waveshaper map's last point moves to a level it
    // has not had before.
    plug->EditorBeginUpdate(c.id);
    TMMap& map = *filter.WaveshaperMap;
    const int16_t before = filter.WaveshaperTable[filter.WaveshaperLast];
    level += 0.05f;
    map.Points.back().Level = level;
    map.Recalculate();
    plug->EditorEndUpdate(c.id);
    const bool rebuilt = filter.WaveshaperTable[filter.WaveshaperLast] != before;

    const std::string label = std::to_string(c.module) + '/' + std::to_string(c.part) + '/' +
                              std::to_string(c.target) + " id " + std::to_string(c.id.Bits);
    EXPECT_EQ(rebuilt, c.waveshaper) << label;
    for (int32_t m : {0, 6})
      for (int32_t t = 0; t < plug->Modules[m].ArticulatorCount; ++t) {
        const bool shown = m == c.module && t == c.target;
        const TOpArticulator& art = Art(m, t);
        EXPECT_EQ(art.ModXTable.size(), shown && c.modX ? 513u : 0u) << label << " art " << m << '/' << t;
        EXPECT_EQ(art.ModYTable.size(), shown && c.modY ? 513u : 0u) << label << " art " << m << '/' << t;
        EXPECT_EQ(art.MapsActive, shown && c.mapsActive) << label << " art " << m << '/' << t;
      }
  }
  EXPECT_EQ(host.LockDepth.load(), 0);
}

TEST_F(EditorOps, TempoBaseRetimesAndGlobalRebuildsTheLFOList) {
  Show(2, 1, 0);
  TMLFO& lfo = *Art(2, 0).LFO;
  plug->Tempo = 60.0f;
  lfo.Options |= OptShared;

  const TMEUpdate tensions = TMEUpdate::Of({MEUpdate_Tensions});
  plug->EditorBeginUpdate(tensions);
  plug->EditorEndUpdate(tensions);
  const double s = plug->ControlScale * 96.0 / 44100.0;
  EXPECT_NE(plug->ArtTempoFactor, s);
  EXPECT_TRUE(plug->GlobalLFOs.empty());

  const TMEUpdate tempo = TMEUpdate::Of({MEUpdate_TempoBased});
  plug->EditorBeginUpdate(tempo);
  plug->EditorEndUpdate(tempo);
  EXPECT_DOUBLE_EQ(plug->ArtTempoFactor, s);  // one unit a beat at 60 beats a minute
  EXPECT_TRUE(plug->GlobalLFOs.empty());

  const TMEUpdate global = TMEUpdate::Of({MEUpdate_Global});
  plug->EditorBeginUpdate(global);
  plug->EditorEndUpdate(global);
  EXPECT_EQ(plug->GlobalLFOs, std::vector<TMLFO*>{&lfo});
}

TEST_F(EditorOps, BracketNestsAndAStrayEndChangesNothing) {
  const TMEUpdate tensions = TMEUpdate::Of({MEUpdate_Tensions});
  plug->EditorBeginUpdate(tensions);
  plug->EditorBeginUpdate(tensions);
  EXPECT_EQ(host.LockDepth.load(), 2);
  plug->EditorEndUpdate(tensions);
  EXPECT_EQ(host.LockDepth.load(), 1);
  plug->EditorEndUpdate(tensions);
  EXPECT_EQ(host.LockDepth.load(), 0);

  // An end with no begin neither unlocks nor rebuilds.
  Show(0, 4, 1);
  Art(0, 1).ModXMap->InsertPoint(0.5, 0.9f, 0.0f);
  plug->EditorEndUpdate(tensions);
  EXPECT_EQ(host.LockDepth.load(), 0);
  EXPECT_TRUE(Art(0, 1).ModXTable.empty());
  EXPECT_EQ(plug->EditorUpdateDepth, 0);

  // The frame's bracket ends the edit when the edit throws.
  EXPECT_THROW(
      {
        TMEUpdateBracket bracket(plug, tensions);
        throw std::runtime_error("edit failed");
      },
      std::runtime_error);
  EXPECT_EQ(host.LockDepth.load(), 0);
  EXPECT_EQ(Art(0, 1).ModXTable.size(), 513u);
}

TEST_F(EditorOps, ValueHintsOfTheWaveshaperMap) {
  Show(6, 0, 8);
  std::string text;
  struct Case {
    bool bipolar;
    double value;
    const char* text;
  };
  for (const Case& c : {Case{false, 0.5, "0.50"}, Case{false, 0.0, "0.00"}, Case{false, 1.0, "1.00"},
                        Case{true, 0.5, "0.00"}, Case{true, 0.0, "-1.00"}, Case{true, 0.875, "0.75"}}) {
    plug->SetWaveshaperBipolar(6, c.bipolar);
    ASSERT_EQ(plug->Modules[6].WaveshaperMap->IsBipolar(), c.bipolar);
    plug->EditorGetValueHint(c.value, 1, text);
    EXPECT_EQ(text, c.text) << c.bipolar << ' ' << c.value;
  }
}

// ---------------------------------------------------------------------------
// Idle work

TEST_F(EditorOps, IdleCarriesTheQueueOntoTheKeyboard) {
  plug->Idle();
  EXPECT_TRUE(form->Log.empty());

  TMLFMsgHandler& queue = *plug->MsgQueue;
  queue.PostFIFOMsg(LFFIFOMsg_Key, 60, 1);
  queue.PostFIFOMsg(LFFIFOMsg_Key, 64, 1);
  queue.PostFIFOMsg(3, 70, 1);  // not a key: skipped
  queue.PostFIFOMsg(LFFIFOMsg_Key, 60, 0);
  plug->Idle();
  EXPECT_EQ(form->Held, (std::map<int32_t, int32_t>{{64, 1}}));
  EXPECT_EQ(form->Log, (std::vector<std::string>{"Press 60", "Press 64", "Release 60"}));

  form->Log.clear();
  plug->Idle();
  EXPECT_TRUE(form->Log.empty());
}

TEST_F(EditorOps, LogoBlinksOncePerNoteWhileTheInfoPanelShows) {
  form->InfoPanel = true;
  TMLFMsgHandler& queue = *plug->MsgQueue;
  queue.PostFIFOMsg(LFFIFOMsg_Key, 60, 1);
  queue.PostFIFOMsg(LFFIFOMsg_Key, 60, 0);
  queue.PostFIFOMsg(LFFIFOMsg_Key, 62, 1);
  plug->Idle();
  EXPECT_EQ(form->Log, (std::vector<std::string>{"Press 60", "StartFX on", "Blink", "Release 60", "Press 62",
                                                 "StartFX on", "Blink"}));
}

TEST_F(EditorOps, IdleServesTheMarkerRequestOnce) {
  Show(0, 2, 1);
  plug->EditorHidden = 0;
  ASSERT_NE(Play(60.0f), 0);  // a note sets the last key and asks for the marker
  EXPECT_EQ(plug->ModDisplayDirty, 1);
  plug->Idle();
  EXPECT_EQ(form->Log, std::vector<std::string>{"Marker " + FloatToStrGeneral(plug->LastKey)});
  EXPECT_EQ(plug->ModDisplayDirty, 0);
  form->Log.clear();
  plug->Idle();
  EXPECT_TRUE(form->Log.empty());
  plug->KillAllVoices();
}

// ---------------------------------------------------------------------------
// Selections and state loads

TEST_F(EditorOps, SelectionsSurviveAStateLoad) {
  const fs::path file = RegistryFolder / "state.dat";
  plug->SelectModule(2);
  plug->SetArticulatorPart(5);
  plug->SetArticulatorTarget(4);
  plug->DelayTab = 1;
  SaveLoadStateFile(*plug, file.string(), true);

  TTestPlug* other = host.MakeEngine(44100, 2);
  other->SelectModule(7);
  other->SetArticulatorPart(3);
  other->SetArticulatorTarget(8);
  other->DelayTab = 3;
  other->ProcessParam(0, 77, 1);
  SaveLoadStateFile(*other, file.string(), false);
  EXPECT_EQ(other->ProcessParam(0, 0, 2), plug->ProcessParam(0, 0, 2));  // the load took
  EXPECT_EQ(other->SelectedTab, 7);
  EXPECT_EQ(other->ArtModule, 7);
  EXPECT_EQ(other->ArtPart, 3);
  EXPECT_EQ(other->ArtTarget, 8);
  EXPECT_EQ(other->DelayTab, 3);
  other->DestroySelf();
}

}  // namespace
