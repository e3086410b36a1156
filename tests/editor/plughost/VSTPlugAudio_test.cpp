// MIDI both ways, audio in both precisions, parameters, pins, versions,
// programs and shells, against the test plugin.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "AllocCounter.h"
#include "SignalMeasureHelpers.h"
#include "TestPluginFixture.h"

namespace {

// Planar audio with the channel pointer arrays a wrapper takes.
template <typename T>
struct TPlanar {
  TPlanar(int32_t channels, int32_t frames, T fill = 0) : Data(channels, std::vector<T>(frames, fill)) {
    for (auto& c : Data) Ptrs.push_back(c.data());
  }
  T** operator()() { return Ptrs.data(); }
  std::vector<std::vector<T>> Data;
  std::vector<T*> Ptrs;
};

// Runs the synthesizer for Frames frames in blocks of Block; channel 0.
std::vector<double> Render(TVSTPlugin& plugin, int32_t frames, int32_t block) {
  std::vector<double> out;
  TPlanar<float> in(0, block), o(2, block);
  for (int32_t done = 0; done < frames; done += block) {
    plugin.Process(in(), o(), block);
    out.insert(out.end(), o.Data[0].begin(), o.Data[0].end());
  }
  out.resize(frames);
  return out;
}

}  // namespace

using VSTPlugAudio = TestPluginFixture;

TEST_F(VSTPlugAudio, QueuedMidiReachesThePluginAndComesBack) {
  CreateSynth();
  ASSERT_TRUE(Plugin->ReceivesMidi);
  const std::vector<int32_t> sent = {0x90 + 60 * 256 + 100 * 65536, 0xB1 + 7 * 256 + 64 * 65536, 0xE0 + 0x7F00};
  for (size_t i = 0; i < sent.size(); ++i) Plugin->QueueMidi(sent[i], static_cast<int32_t>(i));
  Render(*Plugin, 64, 64);
  ASSERT_EQ(Ctl->eventsReceived, 3);
  for (int i = 0; i < 3; ++i) {
    const VstMidiEvent& e = Ctl->received[i];
    EXPECT_EQ(e.type, kVstMidiType);
    EXPECT_EQ(e.byteSize, 24);
    EXPECT_EQ(e.deltaFrames, i);
    EXPECT_EQ(e.midiData[3], 0);
    EXPECT_EQ(e.detune, 0);
  }
  EXPECT_EQ(Host.Midi, sent);
  ASSERT_EQ(Host.SysEx.size(), 1u);
  EXPECT_EQ(Host.SysEx[0], (std::vector<uint8_t>{0xF0, 0x7D, 1, 2, 3, 0xF7}));
  // An empty queue still goes to the plugin, as an empty block.
  Render(*Plugin, 64, 64);
  EXPECT_EQ(CountOf(effProcessEvents), 2);
}

TEST_F(VSTPlugAudio, NoMidiWhileThePluginTakesNone) {
  Ctl->canDoMidi = -1;
  Create();
  Plugin->QueueMidi(0x90 + 60 * 256 + 100 * 65536, 0);
  Plugin->NoteOn(100, 0, 60.0f, 0, 0);
  EXPECT_EQ(Plugin->MidiQueue.Count(), 0);
  // Events queued before the flag fell are dropped at the next block.
  Plugin->ReceivesMidi = true;
  Plugin->QueueMidi(0x90 + 60 * 256 + 100 * 65536, 0);
  Plugin->ReceivesMidi = false;
  TPlanar<float> in(2, 16), out(2, 16);
  Plugin->Process(in(), out(), 16);
  Plugin->ReceivesMidi = true;
  Plugin->Process(in(), out(), 16);
  EXPECT_EQ(Ctl->eventsReceived, 0);
}

TEST_F(VSTPlugAudio, NotesWithDetuneAndDelta) {
  CreateSynth(48000, 256);
  Plugin->NoteOn(100, 2, 69.5f, 0, 0);
  Plugin->NoteOff(40, 2, 69.5f, 10);
  Render(*Plugin, 256, 256);
  ASSERT_EQ(Ctl->eventsReceived, 2);
  EXPECT_EQ(static_cast<uint8_t>(Ctl->received[0].midiData[0]), 0x92);
  EXPECT_EQ(Ctl->received[0].midiData[1], 70);
  EXPECT_EQ(Ctl->received[0].midiData[2], 100);
  EXPECT_EQ(Ctl->received[0].detune, -50);
  EXPECT_EQ(static_cast<uint8_t>(Ctl->received[1].midiData[0]), 0x82);
  EXPECT_EQ(Ctl->received[1].noteOffVelocity, 40);
  EXPECT_EQ(Ctl->received[1].deltaFrames, 10);

  // A quarter tone above key 69.
  Plugin->NoteOn(100, 0, 69.25f, 0, 0);
  const std::vector<double> tone = Render(*Plugin, 48000, 256);
  EXPECT_NEAR(PeakBetween(tone, 48000, 430.0, 460.0), 446.40, 0.1);
  Plugin->NoteOff(0, 0, 69.25f, 0);
  Render(*Plugin, 256, 256);

  // A note 100 frames into a block starts exactly there.
  Plugin->NoteOn(100, 0, 81.0f, 0, 100);
  const std::vector<double> start = Render(*Plugin, 256, 256);
  for (int i = 0; i <= 100; ++i) ASSERT_EQ(start[i], 0.0) << i;
  EXPECT_NE(start[101], 0.0);
}

TEST_F(VSTPlugAudio, DelayAndGainInBothPrecisions) {
  Ctl->initialDelay = 37;
  for (const int32_t block : {64, 4096}) {
    SCOPED_TRACE(block);
    Create();
    EXPECT_EQ(Plugin->Latency, 37);
    Plugin->SetParameter(0, true, 0.5f, false);
    TPlanar<float> in(2, block), out(2, block, 9.0f);
    TPlanar<double> din(2, block), dout(2, block, 9.0);
    std::vector<float> got;
    std::vector<double> dgot;
    for (int32_t done = 0; done < 4096; done += block) {
      for (int c = 0; c < 2; ++c) {
        in.Data[c].assign(block, 0.0f);
        din.Data[c].assign(block, 0.0);
        if (done == 0) in.Data[c][0] = 1.0f, din.Data[c][0] = 1.0;
      }
      Plugin->Process(in(), out(), block);
      got.insert(got.end(), out.Data[1].begin(), out.Data[1].end());
    }
    Plugin.reset();
    Create();
    Plugin->SetParameter(0, true, 0.5f, false);
    for (int32_t done = 0; done < 4096; done += block) {
      for (int c = 0; c < 2; ++c) {
        din.Data[c].assign(block, 0.0);
        if (done == 0) din.Data[c][0] = 1.0;
      }
      Plugin->ProcessDouble(din(), dout(), block);
      dgot.insert(dgot.end(), dout.Data[1].begin(), dout.Data[1].end());
    }
    for (int32_t i = 0; i < 4096; ++i) {
      ASSERT_EQ(got[i], i == 37 ? 0.5f : 0.0f) << i;
      ASSERT_EQ(dgot[i], i == 37 ? 0.5 : 0.0) << i;
    }
    Plugin.reset();
  }
  // Without double processing the outputs stay as they were.
  Ctl->flags &= ~effFlagsCanDoubleReplacing;
  Create();
  EXPECT_FALSE(Plugin->Caps & 0x200);
  TPlanar<double> din(2, 16, 1.0), dout(2, 16, 9.0);
  Plugin->ProcessDouble(din(), dout(), 16);
  for (double v : dout.Data[0]) EXPECT_EQ(v, 9.0);
  EXPECT_EQ(Ctl->processCalls, 0);
}

TEST_F(VSTPlugAudio, AccumulatingProcessWithoutReplacing) {
  Ctl->flags = 0;
  Create();
  EXPECT_FALSE(Plugin->Caps & 0x80);
  TPlanar<float> in(2, 8, 1.0f), out(2, 8, 0.25f);
  Plugin->Process(in(), out(), 8);
  for (float v : out.Data[0]) EXPECT_EQ(v, 1.25f);
}

TEST_F(VSTPlugAudio, SettingsSuspendAndResumeAroundThem) {
  Create();
  const int32_t from = Ctl->callCount;
  Plugin->SetSampleRate(48000);
  Plugin->SetBlockSize(128);
  EXPECT_EQ(Opcodes(from), (std::vector<int32_t>{effMainsChanged, effSetSampleRate, effMainsChanged, effMainsChanged,
                                                 effSetBlockSize, effMainsChanged}));
  EXPECT_EQ(Ctl->calls[from].value, 0);
  EXPECT_EQ(Ctl->calls[from + 1].value, 48000);
  EXPECT_EQ(Ctl->calls[from + 1].opt, 48000.0f);
  EXPECT_EQ(Ctl->calls[from + 2].value, 1);
  EXPECT_EQ(Ctl->calls[from + 4].value, 128);
  EXPECT_EQ(CallHost(audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);

  Plugin->SetTimeBase(16, 4, 96);
  Plugin->SetTempo(120.0);
  const TestDispatch& tempo = Ctl->calls[Ctl->callCount - 1];
  EXPECT_EQ(tempo.opcode, effHostTempoReport);
  EXPECT_EQ(tempo.value, 6000);  // samples per step at 48 kHz
  EXPECT_EQ(tempo.opt, 120.0f);

  const int32_t reset = Ctl->callCount;
  Plugin->Reset();
  EXPECT_EQ(Opcodes(reset), (std::vector<int32_t>{effMainsChanged, effMainsChanged}));
}

TEST_F(VSTPlugAudio, ProcessingAllocatesNothingAfterWarmUp) {
  REQUIRE_ALLOC_COUNTER();
  Host.CountOnly = true;
  CreateSynth(48000, 256);
  TPlanar<float> in(0, 256), out(2, 256);
  auto block = [&] {
    for (int i = 0; i < 10; ++i) Plugin->QueueMidi(0x90 + (40 + i) * 256 + 100 * 65536, i);
    Plugin->Process(in(), out(), 256);
  };
  for (int i = 0; i < 10; ++i) block();
  AllocCountScope scope;
  for (int i = 0; i < 1000; ++i) block();
  EXPECT_EQ(scope.Count(), 0);
}

TEST_F(VSTPlugAudio, ParameterTexts) {
  Create();
  std::string s;
  const struct {
    int32_t index;
    const char *name, *label, *display;
  } cases[] = {{0, "Gain", "dB", "0.0"}, {1, "Mode", "", "Off"}, {2, "Meter", "", "lllllll''''''''''''"}};
  for (const auto& c : cases) {
    Plugin->GetParamName(c.index, s);
    EXPECT_EQ(s, c.name);
    Plugin->GetParamLabel(c.index, s);
    EXPECT_EQ(s, c.label);
    Plugin->GetParamDisplay(c.index, s);
    EXPECT_EQ(s, c.display);
  }
  Plugin->SetParameter(1, true, 1.0f, true);
  Plugin->GetParamDisplay(1, s);
  EXPECT_EQ(s, "On");
  EXPECT_EQ(Plugin->GetParameter(1), 1.0f);
  EXPECT_EQ(Host.Params, (std::vector<std::pair<int32_t, float>>{{1, 1.0f}}));
  // Past the count nothing reaches the plugin.
  const int32_t calls = Ctl->callCount, entries = Ctl->entryCount;
  EXPECT_EQ(Plugin->GetParameter(3), 0.0f);
  EXPECT_EQ(Plugin->GetParameter(-1), 0.0f);
  Plugin->GetParamName(3, s);
  EXPECT_EQ(s, "");
  Plugin->GetParamDisplay(3, s);
  Plugin->GetParamLabel(-1, s);
  Plugin->SetParameter(3, true, 0.5f, false);
  EXPECT_EQ(Ctl->callCount, calls);
  EXPECT_EQ(Ctl->entryCount, entries);
}

TEST_F(VSTPlugAudio, PinRecords) {
  const struct {
    int32_t answer, inputs, outputs;
    std::vector<int32_t> flags;
    size_t inRecords, outRecords;
    bool caps40;
  } cases[] = {
      {1, 4, 2, {3, 3, 1, 1}, 3, 1, true},
      {0, 2, 2, {}, 1, 1, false},
      {0, 3, 1, {}, 2, 1, true},
      {0, 0, 3, {}, 0, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputs);
    Ctl->answerPins = c.answer;
    Ctl->numInputs = c.inputs;
    Ctl->numOutputs = c.outputs;
    for (size_t i = 0; i < c.flags.size(); ++i) Ctl->inputPinFlags[i] = c.flags[i];
    Ctl->outputPinFlags[0] = Ctl->outputPinFlags[1] = 3;
    Create();
    EXPECT_EQ(Plugin->InputPins.size(), c.inRecords);
    EXPECT_EQ(Plugin->OutputPins.size(), c.outRecords);
    EXPECT_EQ(Plugin->NumInputs, static_cast<int32_t>(c.inRecords));
    EXPECT_EQ(Plugin->EffectInputs(), c.inputs);
    EXPECT_EQ(bool(Plugin->Caps & 0x40), c.caps40);
    EXPECT_EQ(bool(Plugin->Caps & 0x20), c.outRecords > 1);
    Plugin.reset();
  }
  // The answered stereo pair: both labels in one record.
  Ctl->answerPins = 1;
  Ctl->numInputs = 4;
  Create();
  EXPECT_STREQ(Plugin->InputPins[0].Label, "In 1");
  EXPECT_STREQ(Plugin->InputPins[0].Label2, "In 2");
  EXPECT_TRUE(Plugin->InputPins[0].Stereo);
  EXPECT_FALSE(Plugin->InputPins[1].Stereo);
  EXPECT_STREQ(Plugin->InputPins[2].Label, "In 4");
  // Output queries start with the active flag set.
  EXPECT_TRUE(Plugin->OutputPins[0].Active);
}

TEST_F(VSTPlugAudio, CapabilitiesFollowTheFlags) {
  const struct {
    int32_t flags;
    uint16_t caps;
  } cases[] = {{effFlagsCanReplacing | effFlagsCanDoubleReplacing, 0xF8F},
               {effFlagsCanReplacing, 0xD8F},
               {0, 0xD0F},
               {effFlagsIsSynth | effFlagsHasEditor, 0xD0F}};
  for (const auto& c : cases) {
    Ctl->flags = c.flags;
    Create();
    EXPECT_EQ(Plugin->Caps, c.caps) << c.flags;
    EXPECT_EQ(Plugin->IsSynth, bool(c.flags & effFlagsIsSynth));
    EXPECT_EQ(Plugin->IsEffect, !Plugin->IsSynth);
    EXPECT_EQ(Plugin->HasEditor, bool(c.flags & effFlagsHasEditor));
    Plugin.reset();
  }
}

TEST_F(VSTPlugAudio, VersionVendorWheelKeysAndSameness) {
  Create();
  const std::pair<int32_t, const char*> versions[] = {{0, "1.0"}, {2, "2.0"}, {2400, "2.4"}, {2410, "2.4.1"}};
  std::string s;
  for (const auto& [v, text] : versions) {
    Ctl->vstVersion = v;
    Plugin->GetVersionText(s);
    EXPECT_EQ(s, text) << v;
  }
  Plugin->GetVendor(s);
  EXPECT_EQ(s, "Tavmir Tests");

  EXPECT_TRUE(Plugin->MouseWheel(240));
  const TestDispatch& wheel = Ctl->calls[Ctl->callCount - 1];
  EXPECT_EQ(wheel.opcode, effVendorSpecific);
  EXPECT_EQ(wheel.index, 0x73744341);
  EXPECT_EQ(wheel.value, 0x57686565);
  EXPECT_EQ(wheel.opt, 2.0f);

  Plugin->GetMidiKeyName(60, s);
  EXPECT_EQ(s, "Key 60 of 0");

  TAudioPluginRec rec = Rec();
  for (char& c : rec.FileName) c = static_cast<char>(std::toupper(c));
  const std::pair<int32_t, bool> kinds[] = {{0, true}, {4, true}, {1, false}};
  for (const auto& [kind, same] : kinds) {
    rec.Kind = kind;
    EXPECT_EQ(Plugin->IsSamePlugin(rec), same) << kind;
  }
  rec.Kind = 0;
  rec.FileName += "x";
  EXPECT_FALSE(Plugin->IsSamePlugin(rec));
}

TEST_F(VSTPlugAudio, ProgramNamesOfAVersionOnePlugin) {
  Ctl->vstVersion = 1;
  Ctl->indexedNames = 0;
  Ctl->valuesPerProgram = 1;
  for (int p = 0; p < 3; ++p) Ctl->params[p][1] = 0.25f * p;
  Create();
  EXPECT_TRUE(Plugin->CachedProgramNames);
  EXPECT_EQ(Plugin->ProgramNames, (std::vector<std::string>{"Init", "Bright", "Dark"}));
  // Names of programs that are not current come from switching there and
  // back inside a program-change bracket.
  const std::vector<int32_t> ops = Opcodes(0, effGetProgram);
  const auto begin = std::find(ops.begin(), ops.end(), effBeginSetProgram);
  ASSERT_NE(begin, ops.end());
  EXPECT_EQ(std::vector<int32_t>(begin, begin + 5), (std::vector<int32_t>{effBeginSetProgram, effSetProgram,
                                                                         effGetProgramName, effSetProgram,
                                                                         effEndSetProgram}));
  ASSERT_EQ(Plugin->ProgramSnapshots.size(), 3u);
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(Plugin->ProgramSnapshots[p].Valid);
    EXPECT_EQ(Plugin->ProgramSnapshots[p].Program, p);
    EXPECT_EQ(Plugin->ProgramSnapshots[p].Values[1], 0.25f * p);
  }
  EXPECT_EQ(Plugin->GetCurrentProgram(), 0);
  EXPECT_EQ(Plugin->FirstProgramName, "Init");
  const int32_t calls = Ctl->callCount;
  std::string s;
  Plugin->GetProgramName(2, 0, s);
  EXPECT_EQ(s, "Dark");
  EXPECT_EQ(Ctl->callCount, calls);
  Plugin->GetProgramName(-1, 0, s);
  EXPECT_EQ(s, "");
  Plugin->GetProgramName(3, 0, s);
  EXPECT_EQ(s, "");
}

TEST_F(VSTPlugAudio, ProgramNamesOfAVersionTwoPlugin) {
  Create();
  EXPECT_FALSE(Plugin->CachedProgramNames);
  EXPECT_TRUE(Plugin->ProgramSnapshots.empty());
  std::string s;
  Plugin->GetProgramName(1, 0, s);
  EXPECT_EQ(s, "Bright");
  Ctl->indexedNames = 0;
  Plugin->GetProgramNameAt(0, false, s);
  EXPECT_EQ(s, "Init");
  // Selecting the current program again is skipped.
  const int32_t sets = CountOf(effSetProgram);
  Plugin->SetProgramRaw(0);
  EXPECT_EQ(CountOf(effSetProgram), sets);
  Plugin->SetProgramRaw(2);
  EXPECT_EQ(Plugin->GetCurrentProgram(), 2);
}

TEST_F(VSTPlugAudio, ShellSubPlugins) {
  Ctl->category = kPlugCategShell;
  const char* names[] = {"Alpha", "Beta", "alpha"};
  for (int i = 0; i < 3; ++i) {
    std::strcpy(Ctl->shellNames[i], names[i]);
    Ctl->shellIDs[i] = 10 + i;
  }
  Ctl->shellCount = 3;
  Create();
  EXPECT_TRUE(Plugin->IsShell);
  EXPECT_FALSE(Plugin->CachedProgramNames);
  ASSERT_EQ(Plugin->ShellPlugins.Count(), 2);
  TShellPluginInfo* alpha = Plugin->ShellPlugins.Get(Plugin->ShellPlugins.IndexOf("ALPHA"));
  EXPECT_EQ(alpha->Name, "Alpha");
  EXPECT_EQ(alpha->ID, 12);
  EXPECT_EQ(Host.Calls.front(), "ShowText Scanning shell plugins");
  Plugin.reset();

  // A ready list is copied without asking the plugin, once.
  TShellPluginInfoList ready;
  ready.Add("One", 1);
  ready.Add("Two", 2);
  TAudioPluginRec rec = Rec();
  rec.Flags = 4;
  rec.ShellList = &ready;
  Create(rec);
  EXPECT_EQ(Plugin->ShellPlugins.Count(), 2);
  EXPECT_EQ(CountOf(effShellGetNextPlugin), 0);
  EXPECT_EQ(Plugin->Info.ShellList, nullptr);
  EXPECT_EQ(Plugin->Info.Flags & 4, 0);
  Plugin.reset();

  Ctl->bad = tpEndlessShell;
  Create();
  EXPECT_EQ(Plugin->ShellPlugins.Count(), 1);
  EXPECT_EQ(Host.Traces[Host.Traces.size() - 2], "shell scan stopped after 65536 sub-plugins");
}
