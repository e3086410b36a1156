#include "plughost/AudioPluginHost.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RecordingHost.h"

namespace {

// The base wrapper with a MIDI queue that records.
class TQueueingPlugin : public TVanticAudioPlugin {
 public:
  using TVanticAudioPlugin::TVanticAudioPlugin;
  std::vector<std::pair<int32_t, int32_t>> Queued;
  void QueueMidi(int32_t Msg, int32_t DeltaFrames) override {
    Host->Trace("queue", false, 0);
    Queued.emplace_back(Msg, DeltaFrames);
  }
};

TAudioSettings Settings(int32_t rate, double tempo) {
  TAudioSettings s;
  s.SampleRate = rate;
  s.Tempo = tempo;
  return s;
}

}  // namespace

TEST(AudioPluginHost, NilHostGivesTheDefaults) {
  TVanticAudioPlugin plugin(nullptr, TAudioPluginRec(), TAudioSettings());
  ASSERT_NE(plugin.Host, nullptr);
  EXPECT_TRUE(plugin.CanAutomate(3));
  plugin.SetOption(1, false);
  EXPECT_FALSE(plugin.CanAutomate(3));
  EXPECT_FALSE(plugin.IsPinConnected(0, true));
  THostTimeInfo t;
  t.PpqPos = 5.0;
  t.ClockTicks = 7;
  plugin.Host->GetTimeInfo(1 | 2 | 8, t);
  EXPECT_EQ(t.PpqPos, 0.0);
  EXPECT_EQ(t.ClockTicks, 0);
  EXPECT_TRUE(plugin.Name.empty());
  EXPECT_TRUE(plugin.GetOption(2));
  EXPECT_TRUE(plugin.UsePluginPrograms);
  std::string s;
  plugin.GetVersionText(s);
  EXPECT_EQ(s, "1");
}

TEST(AudioPluginHost, GivenHostIsUsedAndNotOwned) {
  TRecordingHost host;
  TAudioPluginRec rec;
  rec.PluginName = "Named";
  {
    TVanticAudioPlugin plugin(&host, rec, TAudioSettings());
    EXPECT_EQ(plugin.Host, &host);
    EXPECT_EQ(plugin.Name, "Named");
    plugin.NotifyLatencyChanged();
    plugin.NotifyEditorChanged(true);
  }
  EXPECT_EQ(host.LatencyChanges, 1);
  EXPECT_EQ(host.EditorChanges, std::vector<bool>{true});
}

TEST(AudioPluginHost, SamplesPerTick) {
  TVanticAudioPlugin plugin(nullptr, TAudioPluginRec(), Settings(44100, 120.0));
  EXPECT_EQ(plugin.SamplesPerTick, 1.0);
  EXPECT_EQ(plugin.TicksPerStep, 1.0);
  plugin.SetTimeBase(16, 4, 96);
  EXPECT_EQ(plugin.TicksPerStep, 24.0);
  EXPECT_DOUBLE_EQ(plugin.SamplesPerTick, 229.6875);
  // No tempo (a sample without one) and no steps per beat keep the last
  // finite value.
  plugin.SetTempo(0.0);
  EXPECT_DOUBLE_EQ(plugin.SamplesPerTick, 229.6875);
  plugin.SetTimeBase(16, 0, 96);
  EXPECT_EQ(plugin.TicksPerStep, 24.0);
  EXPECT_TRUE(std::isfinite(plugin.SamplesPerTick));
  plugin.SetTempo(60.0);
  plugin.SetSampleRate(48000);
  EXPECT_DOUBLE_EQ(plugin.SamplesPerTick, 48000.0 * 15 / (60.0 * 24));
}

TEST(AudioPluginHost, BaseNotesQueueInsideTheLock) {
  TRecordingHost host;
  TQueueingPlugin plugin(&host, TAudioPluginRec(), TAudioSettings());
  plugin.NoteOn(100, 0, 60.4f, 0, 12);
  plugin.NoteOff(64, 3, 200.0f, 5);
  ASSERT_EQ(plugin.Queued.size(), 2u);
  EXPECT_EQ(plugin.Queued[0], std::make_pair(0x90 + 60 * 256 + 100 * 65536, 12));
  EXPECT_EQ(plugin.Queued[1], std::make_pair(0x83 + 127 * 256 + 64 * 65536, 5));
  EXPECT_EQ(host.Calls, (std::vector<std::string>{"Lock", "Unlock", "Lock", "Unlock"}));
  EXPECT_EQ(host.Traces, (std::vector<std::string>{"queue", "queue"}));
}

TEST(AudioPluginHost, RestartWarningReachesTheHost) {
  TRecordingHost host;
  TVanticAudioPlugin plugin(&host, TAudioPluginRec(), TAudioSettings());
  plugin.ShowRestartWarning("Oops");
  EXPECT_EQ(host.Calls.back(), "Dispatcher 19 48");
  EXPECT_EQ(host.DispatchedText,
            "Oops\r\nYou are advised to restart Korvasta.\r\nDon't save your song now, or make sure you "
            "have a backup!");
}

TEST(AudioPluginHost, SongPositionJumpIsKept) {
  TVanticAudioPlugin plugin(nullptr, TAudioPluginRec(), TAudioSettings());
  plugin.SetSongPosition(100, true);
  plugin.SetSongPosition(200, false);
  EXPECT_EQ(plugin.SongPosition, 200);
  EXPECT_TRUE(plugin.PositionJumped);
}

TEST(ShellPluginInfoList, NamesFoldAndLaterIDsWin) {
  TShellPluginInfoList list;
  list.Add("Reverb", 5);
  list.Add("REVERB", 7);
  list.Add("Delay", 3);
  ASSERT_EQ(list.Count(), 2);
  const int32_t i = list.IndexOf("reverb");
  ASSERT_GE(i, 0);
  EXPECT_EQ(list.Get(i)->Name, "Reverb");
  EXPECT_EQ(list.Get(i)->ID, 7);
  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_EQ(list.Get(2), nullptr);
  TShellPluginInfoList copy;
  copy.Assign(&list);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Get(copy.IndexOf("DELAY"))->ID, 3);
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 0);
}
