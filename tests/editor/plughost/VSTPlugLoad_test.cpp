// Loading, opening and destroying a plugin; the floating-point state around
// every call; a wrapper without a plugin.
#include <xmmintrin.h>

#include "TestPluginFixture.h"

namespace {

using Lines = std::vector<std::string>;

const Lines CreatedTraces = {"TVSTPlug.Create - id=0", "loading dll", "dll loaded", "found main function",
                             "Call main", "Finished (call main)", "reached finally", "Finished (Create)"};

uint16_t X87Status() {
  uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw;
}

}  // namespace

class VSTPlugLoad : public TestPluginFixture {
 protected:
  // The caller's state after a call into the plugin.
  void ExpectCleanState(const char* after) {
    EXPECT_EQ(_mm_getcsr(), static_cast<uint32_t>(DefaultMXCSR)) << after;
    EXPECT_EQ(GetX87ControlWord() & 0xFFBF, X87NearestCW) << after;  // bit 6 reads as set
    EXPECT_EQ(X87Status() & 0x3F, 0) << after;
  }
};

TEST_F(VSTPlugLoad, EntryNames) {
  const struct {
    const char* variant;
    bool found;
  } cases[] = {{"default", true}, {"main_upper", true}, {"lower", true}, {"vstmain", false}, {"none", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    Reach(c.variant);
    TLibrary lib = OpenLibrary(TestPluginPath(c.variant));
    EXPECT_EQ(TVSTPlugin::FindVstEntryPoint(lib) != nullptr, c.found);
    if (std::string(c.variant) == "default") {
      EXPECT_EQ(TVSTPlugin::FindVstEntryPoint(lib), LibrarySymbol(lib, "VSTPluginMain"));
    }
    CloseLibrary(lib);
    Create();
    EXPECT_EQ(Plugin->Effect != nullptr, c.found);
    Plugin.reset();
  }
  EXPECT_EQ(TVSTPlugin::FindVstEntryPoint(TLibrary()), nullptr);
}

TEST_F(VSTPlugLoad, RefusedPluginsAreUnloaded) {
  const Lines noEntry = {"TVSTPlug.Create - id=0", "loading dll", "dll loaded",
                         "Finished (failed to find import function)", "reached finally", "Finished (Create)"};
  const Lines noEffect = {"TVSTPlug.Create - id=0", "loading dll", "dll loaded", "found main function",
                          "Call main", "Finished (call main)", "Finished (no effect)", "reached finally",
                          "Finished (Create)"};
  const struct {
    const char* name;
    const char* variant;
    void (*set)(TestPluginControl&);
    const Lines& traces;
  } cases[] = {
      {"no entry", "none", [](TestPluginControl&) {}, noEntry},
      {"nil effect", "default", [](TestPluginControl& c) { c.bad = tpNullEffect; }, noEffect},
      {"wrong magic", "default", [](TestPluginControl& c) { c.bad = tpWrongMagic; }, noEffect},
      {"nil dispatcher", "default", [](TestPluginControl& c) { c.bad = tpNullDispatcher; }, noEffect},
      {"1025 inputs", "default", [](TestPluginControl& c) { c.numInputs = 1025; }, noEffect},
      {"-1 outputs", "default", [](TestPluginControl& c) { c.numOutputs = -1; }, noEffect},
      {"65537 params", "default", [](TestPluginControl& c) { c.numParams = 65537; }, noEffect},
      {"-1 programs", "default", [](TestPluginControl& c) { c.numPrograms = -1; }, noEffect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reach(c.variant);
    c.set(*Ctl);
    Host.Traces.clear();
    Create();
    EXPECT_EQ(Plugin->Effect, nullptr);
    EXPECT_FALSE(Plugin->Opened);
    EXPECT_EQ(Host.Traces, c.traces);
    CloseLibrary(Control);
    EXPECT_FALSE(LibraryLoaded(TestPluginPath(c.variant)));
    Plugin.reset();
  }
}

TEST_F(VSTPlugLoad, RelativePathIsRefusedWithoutALoad) {
  TAudioPluginRec rec;
  rec.FileName = "testplugin_default.so";
  Create(rec);
  EXPECT_EQ(Plugin->Effect, nullptr);
  EXPECT_FALSE(Plugin->Library.Error.empty());
  EXPECT_EQ(Host.Traces, (Lines{"TVSTPlug.Create - id=0", "loading dll", "reached finally", "Finished (Create)"}));
  EXPECT_EQ(Ctl->callCount, 0);
}

TEST_F(VSTPlugLoad, CreationAndDestructionOrder) {
  TAudioSettings s;
  s.SampleRate = 48000;
  s.BlockSize = 333;
  Create(Rec(), s);
  ASSERT_NE(Plugin->Effect, nullptr);
  EXPECT_EQ(Host.Traces, CreatedTraces);
  const std::vector<int32_t> first = {effSetSampleRate, effSetBlockSize, effOpen,           effSetSampleRate,
                                      effSetBlockSize,  effMainsChanged, effGetEffectName,  effSetEditKnobMode,
                                      effGetPlugCategory, effGetVstVersion};
  std::vector<int32_t> got = Opcodes();
  got.resize(first.size());
  EXPECT_EQ(got, first);
  EXPECT_EQ(Ctl->calls[0].value, 48000);
  EXPECT_EQ(Ctl->calls[0].opt, 48000.0f);
  EXPECT_EQ(Ctl->calls[1].value, 333);
  EXPECT_EQ(Ctl->calls[5].value, 1);
  EXPECT_EQ(Ctl->calls[7].value, 2);
  EXPECT_TRUE(Plugin->Opened);
  EXPECT_TRUE(Plugin->Active);
  EXPECT_EQ(Plugin->Name, "Test Effect");
  EXPECT_EQ(Plugin->PluginFolder, std::string(TAVMIR_TEST_VST_DIR) + "/");
  EXPECT_EQ(Plugin->UniqueID, 0x54657374);
  EXPECT_EQ(Ctl->entryVersion, 2400);

  const int32_t before = Ctl->callCount;
  Plugin.reset();
  const std::vector<int32_t> last = Opcodes(before);
  ASSERT_GE(last.size(), 2u);
  EXPECT_EQ(last, (std::vector<int32_t>{effMainsChanged, effClose}));
  EXPECT_EQ(Ctl->calls[before].value, 0);
  CloseLibrary(Control);
  EXPECT_FALSE(LibraryLoaded(TestPluginPath("default")));
}

TEST_F(VSTPlugLoad, WithoutAnEffectEverythingAnswersSafely) {
  Reach("none");
  Create();
  ASSERT_EQ(Plugin->Effect, nullptr);
  float in[2][16] = {}, out[2][16];
  double din[2][16] = {}, dout[2][16];
  for (auto& c : out) std::fill(std::begin(c), std::end(c), 7.0f);
  for (auto& c : dout) std::fill(std::begin(c), std::end(c), 7.0);
  float* ip[2] = {in[0], in[1]};
  float* op[2] = {out[0], out[1]};
  double* dip[2] = {din[0], din[1]};
  double* dop[2] = {dout[0], dout[1]};
  Plugin->NoteOn(100, 0, 60.0f, 0, 0);
  Plugin->QueueMidi(0x90, 0);
  Plugin->Process(ip, op, 16);
  Plugin->ProcessDouble(dip, dop, 16);
  for (auto& c : out)
    for (float v : c) EXPECT_EQ(v, 7.0f);
  for (auto& c : dout)
    for (double v : c) EXPECT_EQ(v, 7.0);
  std::string s = "x";
  Plugin->GetParamName(0, s);
  EXPECT_EQ(s, "");
  Plugin->GetVendor(s);
  Plugin->GetVersionText(s);
  EXPECT_EQ(s, "");
  Plugin->GetProgramName(0, 0, s);
  Plugin->GetMidiKeyName(60, s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(Plugin->GetParameter(0), 0.0f);
  Plugin->SetParameter(0, true, 0.5f, false);
  Plugin->SetSampleRate(96000);
  Plugin->SetBlockSize(64);
  Plugin->SetTempo(90.0);
  Plugin->Idle();
  Plugin->Reset();
  Plugin->ScanShellPlugins();
  Plugin->UpdateInfo();
  EXPECT_FALSE(Plugin->MouseWheel(120));
  EXPECT_EQ(Plugin->GetCurrentProgram(), 0);
  EXPECT_EQ(Plugin->CallDispatcher(effGetVstVersion), 0);
  EXPECT_EQ(Plugin->EffectInputs(), 0);
  EXPECT_EQ(Plugin->EffectOutputs(), 0);
  EXPECT_EQ(VstHostCallback(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(VstHostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
}

TEST_F(VSTPlugLoad, FloatingPointStateAroundEveryCall) {
  Ctl->dirtyFP = 1;
  // The plugin calls back from processing, so its own state must survive
  // our callback too.
  Ctl->processCallCount = 100;
  Ctl->processCall = {audioMasterGetTime, 0, kVstPpqPosValid, nullptr, 0.0f};
  Create();
  ASSERT_NE(Plugin->Effect, nullptr);
  ExpectCleanState("creation");
  float in[2][64] = {}, out[2][64];
  float* ip[2] = {in[0], in[1]};
  float* op[2] = {out[0], out[1]};
  double din[2][64] = {}, dout[2][64];
  double* dip[2] = {din[0], din[1]};
  double* dop[2] = {dout[0], dout[1]};
  Plugin->Process(ip, op, 64);
  ExpectCleanState("Process");
  Plugin->ProcessDouble(dip, dop, 64);
  ExpectCleanState("ProcessDouble");
  Plugin->SetParameter(0, true, 0.5f, false);
  ExpectCleanState("SetParameter");
  EXPECT_EQ(Plugin->GetParameter(0), 0.5f);
  ExpectCleanState("GetParameter");
  std::string s;
  Plugin->GetParamName(0, s);
  ExpectCleanState("GetParamName");
  Plugin->SetSampleRate(96000);
  ExpectCleanState("SetSampleRate");
  Plugin->NeedIdle = true;
  Plugin->Idle();
  ExpectCleanState("Idle");
  EXPECT_GT(Ctl->processCalls, 0);
  Plugin.reset();
  ExpectCleanState("destruction");
  EXPECT_GT(Ctl->entryCount, 10);
  EXPECT_EQ(Ctl->badEntryState, 0);
  EXPECT_EQ(Ctl->lostStateCount, 0);
}

// A failure of ours while the plugin is being opened: what was opened is
// undone and the wrapper is left without a plugin.
TEST_F(VSTPlugLoad, FailureWhileOpeningIsUndone) {
  struct TThrowingHost : TRecordingHost {
    void LatencyChanged() override { throw std::runtime_error("no"); }
  } host;
  Ctl->initialDelay = 10;  // the resume step reports it to the host
  auto plugin = std::make_unique<TVSTPlugin>(&host, Rec(), TAudioSettings(), 0);
  EXPECT_EQ(plugin->Effect, nullptr);
  EXPECT_FALSE(plugin->Opened);
  EXPECT_FALSE(plugin->Active);
  const std::vector<int32_t> ops = Opcodes();
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(ops.end() - 2, ops.end()), (std::vector<int32_t>{effMainsChanged, effClose}));
  EXPECT_EQ(Ctl->calls[Ctl->callCount - 2].value, 0);
  EXPECT_EQ(std::vector<std::string>(host.Traces.end() - 2, host.Traces.end()),
            (std::vector<std::string>{"reached finally", "Finished (Create)"}));
  plugin.reset();
  CloseLibrary(Control);
  EXPECT_FALSE(LibraryLoaded(TestPluginPath("default")));
}
