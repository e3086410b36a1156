// The host callback: fixed answers, the plugin's bad answers, pins,
// automation, time information and idle handling.
#include <algorithm>
#include <cstring>

#include "TestPluginFixture.h"

class VSTPlugCallback : public TestPluginFixture {
 protected:
  void SetUp() override {
    TestPluginFixture::SetUp();
    Ctl->flags |= effFlagsHasEditor;
    Create();
    ASSERT_NE(Plugin->Effect, nullptr);
  }
  const VstTimeInfo& Time(int32_t mask) {
    return *reinterpret_cast<const VstTimeInfo*>(CallHost(audioMasterGetTime, 0, mask, nullptr, 0.0f));
  }
  void ProcessOnce(int32_t frames = 64) {
    std::vector<float> in(frames), out(frames);
    float* ip[2] = {in.data(), in.data()};
    float* op[2] = {out.data(), out.data()};
    Plugin->Process(ip, op, frames);
  }
};

TEST_F(VSTPlugCallback, CanDoTexts) {
  const std::pair<const char*, intptr_t> cases[] = {
      {"sendVstEvents", 1},     {"sendVstMidiEvent", 1},       {"sizeWindow", 1},       {"supportShell", 1},
      {"sendVstTimeInfo", 1},   {"supplyIdle", 1},             {"acceptIOChanges", 1},  {"receiveVstMidiEvent", 1},
      {"shellCategory", 1},     {"receiveVstEvents", -1},      {"receiveVstTimeInfo", -1},
      {"reportConnectionChanges", -1}, {"asyncProcessing", -1}, {"offline", -1},       {"ReceiveVstEvents", 0},
      {"", 0},                  {"sendVstEvents ", 0}};
  for (const auto& [text, answer] : cases) {
    char buffer[64] = {};
    std::strcpy(buffer, text);
    EXPECT_EQ(CallHost(audioMasterCanDo, 0, 0, buffer, 0.0f), answer) << text;
  }
  // A text without a terminator is read within 64 bytes.
  char unterminated[64];
  std::memset(unterminated, 'a', sizeof unterminated);
  EXPECT_EQ(CallHost(audioMasterCanDo, 0, 0, unterminated, 0.0f), 0);
  EXPECT_EQ(CallHost(audioMasterCanDo, 0, 0, nullptr, 0.0f), 0);
}

TEST_F(VSTPlugCallback, FixedAnswers) {
  Plugin->SetTempo(120.0);
  const std::pair<int32_t, intptr_t> cases[] = {{audioMasterVersion, 2400},
                                                {audioMasterCurrentId, 0},
                                                {audioMasterTempoAt, 1200000},
                                                {audioMasterGetNumAutomatableParameters, 2560},
                                                {audioMasterGetSampleRate, 44100},
                                                {audioMasterGetBlockSize, 512},
                                                {audioMasterWillReplaceOrAccumulate, 1},
                                                {audioMasterGetCurrentProcessLevel, 0},
                                                {audioMasterGetAutomationState, 4},
                                                {audioMasterGetVendorVersion, 8500},
                                                {audioMasterGetLanguage, 1},
                                                {99, 0},
                                                {-1, 0}};
  for (const auto& [opcode, answer] : cases) EXPECT_EQ(CallHost(opcode, 0, 0, nullptr, 0.0f), answer) << opcode;
  for (const int32_t flags : {2, 16}) {
    Plugin->SetProcessFlags(flags);
    EXPECT_EQ(CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f), 4);
  }
  Plugin->Caps &= ~0x80;
  EXPECT_EQ(CallHost(audioMasterWillReplaceOrAccumulate, 0, 0, nullptr, 0.0f), 2);
  char text[64];
  EXPECT_EQ(CallHost(audioMasterGetVendorString, 0, 0, text, 0.0f), 1);
  EXPECT_STREQ(text, "Vornquist");
  EXPECT_EQ(CallHost(audioMasterGetProductString, 0, 0, text, 0.0f), 1);
  EXPECT_STREQ(text, "Vantic Wrapper");
  EXPECT_EQ(CallHost(audioMasterGetVendorString, 0, 0, nullptr, 0.0f), 1);
  const char* folder = reinterpret_cast<const char*>(CallHost(audioMasterGetDirectory, 0, 0, nullptr, 0.0f));
  EXPECT_EQ(std::string(folder), std::string(TAVMIR_TEST_VST_DIR) + "/");
}

TEST_F(VSTPlugCallback, ShellIdDuringTheEntryCall) {
  Plugin.reset();
  TAudioPluginRec rec = Rec();
  rec.Flags = 2;
  Create(rec, TAudioSettings(), 77);
  EXPECT_EQ(Ctl->entryCurrentId, 77);
  EXPECT_EQ(Plugin->Effect->uniqueID, 77);
  EXPECT_EQ(Plugin->UniqueID, 77);
  EXPECT_EQ(CallHost(audioMasterCurrentId, 0, 0, nullptr, 0.0f), 77);
  Plugin.reset();
  Create(Rec(), TAudioSettings(), 77);
  EXPECT_EQ(Ctl->entryCurrentId, 0);
  EXPECT_EQ(Plugin->UniqueID, 0x54657374);
}

TEST_F(VSTPlugCallback, PinsAutomationAndMidiWish) {
  Host.InputConnected = {true};
  Host.OutputConnected = {false, true};
  EXPECT_EQ(CallHost(audioMasterPinConnected, 0, 0, nullptr, 0.0f), 0);  // input 0: connected
  EXPECT_EQ(CallHost(audioMasterPinConnected, 0, 1, nullptr, 0.0f), 1);  // output 0: not
  EXPECT_EQ(CallHost(audioMasterPinConnected, 1, 1, nullptr, 0.0f), 0);

  CallHost(audioMasterAutomate, 1, 0, nullptr, 0.25f);
  Host.Automate = false;
  CallHost(audioMasterAutomate, 2, 0, nullptr, 0.5f);
  Host.Automate = true;
  Plugin->SetOption(1, false);
  CallHost(audioMasterAutomate, 2, 0, nullptr, 0.5f);
  Plugin->SetOption(1, true);
  CallHost(audioMasterAutomate, 5000, 0, nullptr, 0.5f);
  CallHost(audioMasterAutomate, -1, 0, nullptr, 0.5f);
  EXPECT_EQ(Host.Params, (std::vector<std::pair<int32_t, float>>{{1, 0.25f}}));

  Plugin.reset();
  Ctl->canDoMidi = -1;
  Create();
  EXPECT_FALSE(Plugin->ReceivesMidi);
  CallHost(audioMasterWantMidi, 0, 0, nullptr, 0.0f);
  EXPECT_TRUE(Plugin->ReceivesMidi);
  EXPECT_TRUE(Plugin->WantsMidi);
}

TEST_F(VSTPlugCallback, BadAnswersFromThePlugin) {
  // A time request with a buffer of its own is answered with our record;
  // the buffer is never written.
  char buffer[16];
  std::memset(buffer, 0x5A, sizeof buffer);
  Ctl->processCallCount = 1;
  Ctl->processCall = {audioMasterGetTime, 0, kVstPpqPosValid, buffer, 0.0f};
  ProcessOnce();
  EXPECT_EQ(Ctl->lastHostAnswer, reinterpret_cast<intptr_t>(&Plugin->TimeInfo));
  for (char c : buffer) EXPECT_EQ(c, 0x5A);

  // Event blocks with a negative count, null pointers, a negative sysex.
  for (const int32_t bad : {tpNegativeEvents, tpNullEvents, tpBadSysex}) {
    Ctl->bad = bad;
    ProcessOnce();
  }
  EXPECT_TRUE(Host.Midi.empty());
  EXPECT_TRUE(Host.SysEx.empty());
  CallHost(audioMasterProcessEvents, 0, 0, nullptr, 0.0f);
  Ctl->bad = tpGood;

  // A window size out of range is refused.
  EXPECT_EQ(CallHost(audioMasterSizeWindow, -10, 100000, nullptr, 0.0f), 0);
  EXPECT_EQ(CallHost(audioMasterSizeWindow, 32768, 100, nullptr, 0.0f), 0);
  EXPECT_EQ(Plugin->GetEditor(0)->EditorWidth, 0);
  EXPECT_TRUE(Host.EditorChanges.empty());

  // A null rectangle is no size.
  Ctl->bad = tpNullRect;
  Plugin->GetEditor(0)->EditorWidth = 5;
  Plugin->GetEditor(0)->UpdateSize();
  EXPECT_EQ(Plugin->GetEditor(0)->EditorWidth, 0);
  EXPECT_EQ(Plugin->GetEditor(0)->EditorHeight, 0);
  Ctl->bad = tpGood;
  Ctl->rectWidth = -30;
  Plugin->GetEditor(0)->UpdateSize();
  EXPECT_EQ(Plugin->GetEditor(0)->EditorWidth, 0);
  EXPECT_EQ(Plugin->GetEditor(0)->EditorHeight, 300);

  // A text of 513 bytes without a terminator.
  Ctl->bad = tpUnterminatedText;
  std::string s;
  Plugin->GetParamName(0, s);
  EXPECT_EQ(s, std::string(513, 'x'));
  Plugin->GetVendor(s);
  EXPECT_EQ(s.size(), 513u);
  Ctl->bad = tpGood;
}

TEST_F(VSTPlugCallback, ChunksWithoutPointerOrSize) {
  Plugin.reset();
  Ctl->flags |= effFlagsProgramChunks;
  Create();
  TProgramState st;
  Plugin->CaptureProgramState(st);
  EXPECT_TRUE(st.Valid);
  EXPECT_EQ(st.Size, 12);
  EXPECT_EQ(st.Chunk.size(), 12u);
  EXPECT_EQ(st.Program, 0);
  EXPECT_EQ(st.Name, "Init");
  for (const int32_t bad : {tpNullChunk, tpNegativeChunk}) {
    Ctl->bad = bad;
    Plugin->CaptureProgramState(st);
    EXPECT_FALSE(st.Valid) << bad;
    EXPECT_EQ(st.Size, 0);
    EXPECT_EQ(st.Program, -1);
    EXPECT_TRUE(st.Name.empty());
  }
  Ctl->bad = tpGood;
  Plugin->FreeProgramState(st);
  EXPECT_FALSE(st.Valid);
}

TEST_F(VSTPlugCallback, TimeSignatureBarsAndClock) {
  const struct {
    int32_t bar, beat, num, den;
  } sigs[] = {{16, 4, 4, 4}, {14, 4, 4, 4}, {12, 4, 3, 4}};
  for (const auto& c : sigs) {
    Plugin->SetTimeBase(c.bar, c.beat, 96);
    const VstTimeInfo& t = Time(kVstTimeSigValid);
    EXPECT_TRUE(t.flags & kVstTimeSigValid);
    EXPECT_EQ(t.timeSigNumerator, c.num) << c.bar;
    EXPECT_EQ(t.timeSigDenominator, c.den) << c.bar;
  }
  Plugin->SetTimeBase(16, 4, 96);
  Host.Time.PpqPos = 9.0;
  const VstTimeInfo& bars = Time(kVstBarsValid | kVstPpqPosValid);
  EXPECT_EQ(bars.barStartPos, 8.0);
  EXPECT_EQ(bars.ppqPos, 9.0);
  EXPECT_EQ(bars.flags & (kVstBarsValid | kVstPpqPosValid), kVstBarsValid | kVstPpqPosValid);
  EXPECT_EQ(Host.TimeMasks.back(), 1);

  // Without steps per beat there are neither bars nor a signature.
  Plugin->SetTimeBase(16, 0, 96);
  EXPECT_EQ(Time(kVstBarsValid | kVstTimeSigValid).flags & (kVstBarsValid | kVstTimeSigValid), 0);

  const struct {
    int32_t position, ticks, next;
  } clocks[] = {{0, 441, 0}, {1000, 0, 0}, {1000, 441, 323}, {1000, -5, 0}};
  for (const auto& c : clocks) {
    Plugin->SetSongPosition(c.position, false);
    Host.Time.ClockTicks = c.ticks;
    const VstTimeInfo& t = Time(kVstClockValid);
    EXPECT_EQ(t.samplesToNextClock, c.next) << c.position << " " << c.ticks;
    EXPECT_TRUE(t.flags & kVstClockValid);
    EXPECT_EQ(t.samplePos, c.position);
  }
  EXPECT_EQ(Host.TimeMasks.back(), 2);
}

TEST_F(VSTPlugCallback, TransportCycleAndFlags) {
  EXPECT_EQ(Time(0).flags, kVstAutomationWriting | kVstAutomationReading);
  Plugin->SetPlaying(true);
  EXPECT_EQ(Time(0).flags & 7, 1 | 2 | 4);
  EXPECT_EQ(Time(0).flags & 7, 2 | 4);
  Plugin->SetTempo(90.0);
  const VstTimeInfo& t = Time(kVstTempoValid | kVstNanosValid | kVstSmpteValid);
  EXPECT_EQ(t.flags & 1, 1);
  EXPECT_EQ(t.tempo, 90.0);
  EXPECT_TRUE(t.flags & kVstNanosValid);
  EXPECT_FALSE(t.flags & kVstSmpteValid);
  EXPECT_EQ(t.sampleRate, 44100.0);

  Host.Time.CycleStart = 2.0;
  Host.Time.CycleEnd = 6.0;
  const VstTimeInfo& cycle = Time(kVstCyclePosValid);
  EXPECT_TRUE(cycle.flags & kVstCyclePosValid);
  EXPECT_EQ(cycle.cycleStartPos, 2.0);
  EXPECT_EQ(cycle.cycleEndPos, 6.0);
  EXPECT_EQ(Host.TimeMasks.back(), 1 | 8);
  Plugin->SetOption(2, false);
  const size_t asked = Host.TimeMasks.size();
  EXPECT_FALSE(Time(kVstCyclePosValid).flags & kVstCyclePosValid);
  EXPECT_EQ(Host.TimeMasks.size(), asked);
}

TEST_F(VSTPlugCallback, IdleDoesNotRecurse) {
  // The plugin asks for idle calls and, from inside them, for idle time.
  Ctl->idleCallCount = 5;
  Ctl->idleCall = {audioMasterIdle, 0, 0, nullptr, 0.0f};
  Ctl->idleAnswers = 2;
  CallHost(audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(CountOf(effIdle), 1);
  EXPECT_EQ(Host.Idles, 1);
  EXPECT_TRUE(Plugin->NeedIdle);
  Plugin->Idle();
  EXPECT_TRUE(Plugin->NeedIdle);
  Plugin->Idle();
  EXPECT_FALSE(Plugin->NeedIdle);
  Plugin->Idle();
  EXPECT_EQ(CountOf(effIdle), 3);
  EXPECT_EQ(Host.Idles, 3);
}

TEST_F(VSTPlugCallback, SizeWindowAndTheNextIdle) {
  ASSERT_EQ(Plugin->EditorCount(), 1);
  TAudioPluginEditor& editor = *Plugin->GetEditor(0);
  EXPECT_TRUE(editor.Available);
  EXPECT_EQ(editor.Caption, "Default");
  EXPECT_EQ(CallHost(audioMasterSizeWindow, 640, 480, nullptr, 0.0f), 1);
  EXPECT_EQ(editor.EditorWidth, 640);
  EXPECT_EQ(editor.EditorHeight, 480);
  EXPECT_EQ(Host.EditorChanges, std::vector<bool>{false});
  const int32_t rects = CountOf(effEditGetRect);
  CallHost(audioMasterIdle, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(CountOf(effEditGetRect), rects);
  Plugin->Idle();
  EXPECT_EQ(CountOf(effEditGetRect), rects + 1);
  EXPECT_EQ(editor.EditorWidth, 400);
  EXPECT_EQ(editor.EditorHeight, 300);
  EXPECT_EQ(Host.EditorChanges, (std::vector<bool>{false, false}));
  // The editor never opens without a window: no editor idle calls.
  EXPECT_FALSE(editor.IsOpen);
  editor.Refresh();
  EXPECT_EQ(CountOf(effEditIdle), 0);
}

TEST_F(VSTPlugCallback, LatencyAndParameterCountChanges) {
  EXPECT_EQ(Plugin->Latency, 0);
  Plugin->Effect->initialDelay = 64;
  CallHost(audioMasterIOChanged, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(Plugin->Latency, 64);
  EXPECT_EQ(Host.LatencyChanges, 1);
  EXPECT_EQ(Host.IOChanges, 1);
  Plugin->Effect->initialDelay = 128;
  EXPECT_EQ(CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(Plugin->Latency, 128);
  EXPECT_EQ(Host.LatencyChanges, 2);
  EXPECT_EQ(Host.Calls.back(), "Changed 7");
  Plugin->Effect->initialDelay = -5;
  CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(Plugin->Latency, 0);
  EXPECT_EQ(Host.LatencyChanges, 3);

  Plugin->Effect->numParams = 5;
  CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(Plugin->NumParams, 5);
  // Counts out of range on a re-read are clamped.
  Plugin->Effect->numParams = 1 << 30;
  CallHost(audioMasterIOChanged, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(Plugin->NumParams, MaxPluginParams);
  EXPECT_NE(Host.Traces.back().find("taken as 65536"), std::string::npos) << Host.Traces.back();
  Plugin->Effect->numParams = 3;
}

TEST_F(VSTPlugCallback, NestedDisplayUpdateIsAnsweredAtOnce) {
  // The parameter re-read of a display update asks the plugin what it can
  // do; the plugin announces another display update from there.
  Plugin->Effect->numParams = 4;
  Ctl->hookOpcode = effCanDo;
  Ctl->hookCallCount = 1;
  Ctl->hookCall = {audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f};
  Ctl->lastHostAnswer = 99;
  CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(Ctl->hookCallCount, 0);
  EXPECT_EQ(Ctl->lastHostAnswer, 0);
  EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "Changed 7"), 1);
  EXPECT_EQ(Plugin->NumParams, 4);
  Plugin->Effect->numParams = 3;
}
