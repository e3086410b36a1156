// The host object driven by the probe plugin, on one thread.
#include "HostTestSupport.h"
#include "PluginHost.h"
#include "PluginLibrary.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each test runs on a new fixture object, so it starts with a freshly started host whose message
// log holds only the start-up. The tests act on both sides: Probe and Counter question the plugin,
// while Record and Table make calls into the host.
class FakeHost : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so no test calls into a host that did not start.
  void SetUp() override {
    ASSERT_TRUE(library.Open(ProbeFile)) << library.Error();
    ASSERT_TRUE(host.Start(settings)) << host.Error();
  }

  // The answer is a bare integer that may carry a count, a pointer or the bits of a float or
  // double. The caller must convert it to match the ID.
  intptr_t Probe(int32_t id, int32_t index = 0, intptr_t value = 0) {
    return host.Dispatch(id, index, value);
  }
  int64_t Counter(int32_t counter) { return Probe(PROBE_Counter, counter); }

  // The host's own operations, called as the plugin calls them.
  TVanticHostRecord* Record() { return host.HostRecord(); }
  const TVanticHostTable& Table() { return *Record()->Table; }

  // The order matters: members are destroyed in reverse, so the host goes while the library its
  // plugin came from is still open.
  TPluginLibrary library;
  THostSettings settings;
  TPluginHost host{library};
};

TEST_F(FakeHost, StartUpSendsRateBlockFlagsTempoTimebaseReset) {
  // A Value of -1 means that only the ID is compared. The timebase entry uses it, and its three
  // numbers are read back separately below. The tempo travels as float bits, 0x42F00000 for 120.
  const struct {
    int32_t Id;
    intptr_t Value;
  } expected[] = {
      {HPM_SetSampleRate, 44100}, {HPM_SetBlockLength, 256},
      {HPM_SetFlags, 0},          {PROBE_LOG_EVENT + PE_Tempo, FloatBits32(120.0f)},
      {HPM_SetTimebase, -1},      {HPM_Reset, 0},
  };
  int32_t entry = 0;
  for (const auto& e : expected) {
    EXPECT_EQ(Probe(PROBE_Log, entry), e.Id) << "entry " << entry;
    if (e.Value != -1) {
      EXPECT_EQ(Probe(PROBE_LogValue, entry), e.Value) << "entry " << entry;
    }
    ++entry;
  }
  EXPECT_EQ(Probe(PROBE_Log, entry), -1);  // nothing else: no voice limit, no track count
  EXPECT_EQ(Probe(PROBE_Timebase, 0), 16);
  EXPECT_EQ(Probe(PROBE_Timebase, 1), 4);
  EXPECT_EQ(Probe(PROBE_Timebase, 2), 96);

  // Render quality sets flag 16.
  TPluginHost second(library);
  THostSettings quality;
  quality.RenderQuality = true;
  ASSERT_TRUE(second.Start(quality, 2));
  // Entry 2 is the flags message in the start-up order checked above.
  EXPECT_EQ(second.Dispatch(PROBE_Log, 2, 0), HPM_SetFlags);
  EXPECT_EQ(second.Dispatch(PROBE_LogValue, 2, 0), HPM_FLAG_RENDER_QUALITY);
}

TEST_F(FakeHost, DispatcherAnswersAndRecordsMessages) {
  EXPECT_EQ(Record()->MainWindow, 0);
  // The answer is an address, so the text is copied into a string before it is compared.
  const std::string path = reinterpret_cast<const char*>(
      Table().Dispatcher(Record(), 1, PHM_GetProgramPath, 0, 0));
  EXPECT_EQ(path, ProbeFolder);
  EXPECT_EQ(path.back(), '/');
  // The plugin asked the same during its construction and got the same text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Probe(PROBE_ProgramPath))), ProbeFolder);
  EXPECT_EQ(Table().Dispatcher(Record(), 1, PHM_GetMainWindow, 0, 0), 0);
  EXPECT_EQ(Table().Dispatcher(Record(), 1, PHM_GetMenuItem, 5, 0), 0);

  const int32_t recorded[] = {PHM_ParamMenuAction, PHM_EditorResized, PHM_NoteOn, PHM_NoteOff,
                              PHM_Startup23,       PHM_Startup33,     PHM_DragActive};
  // The host answers 0 to these but must keep each one with its index, value and the tag given as
  // second argument.
  for (const int32_t id : recorded) EXPECT_EQ(Table().Dispatcher(Record(), 1, id, 7, 0x7D6F6D), 0);
  const auto messages = host.Messages();
  for (const int32_t id : recorded) {
    // The search ignores position, so other messages in the record do not disturb the test.
    const bool found = std::any_of(messages.begin(), messages.end(), [id](const THostMessage& m) {
      return m.ID == id && m.Index == 7 && m.Value == 0x7D6F6D && m.Tag == 1;
    });
    EXPECT_TRUE(found) << "ID " << id;
  }

  // Parameter changes have their own table entry and list. The size of 1 also shows that start-up
  // reported none.
  EXPECT_EQ(Table().OnParamChanged(Record(), 1, 12, -3), 0);
  const auto changes = host.ParamChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Index, 12);
  EXPECT_EQ(changes[0].Value, -3);
}

TEST_F(FakeHost, HintAndProgressTextsReachStderrWithoutCodes) {
  testing::internal::CaptureStderr();
  // The hint takes the way through the plugin, while the progress texts below go straight to the
  // host's dispatcher.
  Probe(PROBE_Hint, 0, reinterpret_cast<intptr_t>("^a^bFilter cutoff"));
  Table().Dispatcher(Record(), 1, PHM_ShowProgress, 0, reinterpret_cast<intptr_t>("^.kLoading"));
  Table().Dispatcher(Record(), 1, PHM_ShowProgress, 0, 0);  // nil text: nothing
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Filter cutoff\nLoading\n");
}

TEST_F(FakeHost, SilentVoiceIsKilledOnceAfterTheRender) {
  const intptr_t tag = host.StartNote(60, 100);
  ASSERT_NE(tag, 0);
  Probe(PROBE_SilentEachRender, 2, tag);  // two reports in each render
  // Taken before the render, so that only kills from here on are counted.
  const int64_t kills = Counter(PROBE_COUNT_Kills);

  host.RenderBlock();
  EXPECT_EQ(Probe(PROBE_VoiceKills, 0, tag), 1);
  EXPECT_FALSE(host.VoiceAlive(tag));
  // The probe is still set to report this voice as silent, so further renders would show a second
  // kill.
  host.RenderBlock();
  host.RenderBlock();
  EXPECT_EQ(Probe(PROBE_VoiceKills, 0, tag), 1);
  EXPECT_EQ(Counter(PROBE_COUNT_Kills) - kills, 1);
  EXPECT_EQ(Counter(PROBE_COUNT_KillsInRender), 0);
  EXPECT_EQ(Counter(PROBE_COUNT_DeadKills), 0);
}

TEST_F(FakeHost, VoiceFreedByThePluginIsNeverKilled) {
  const intptr_t freed = host.StartNote(62, 90);
  const intptr_t kept = host.StartNote(64, 90);
  ASSERT_NE(freed, 0);
  Probe(PROBE_EndNow, 0, freed);
  EXPECT_FALSE(host.VoiceAlive(freed));
  EXPECT_TRUE(host.VoiceAlive(kept));
  // A kill would follow a render, so several renders give a wrong one the chance to appear.
  for (int i = 0; i < 3; ++i) host.RenderBlock();
  EXPECT_EQ(Probe(PROBE_VoiceKills, 0, freed), 0);
  EXPECT_EQ(host.LiveVoices(), 1);
  EXPECT_EQ(Counter(PROBE_COUNT_DeadKills), 0);
}

TEST_F(FakeHost, VoiceRecordAndPerVoiceAnswers) {
  const intptr_t tag = host.StartNote(64, 100);
  ASSERT_NE(tag, 0);
  const auto* record = reinterpret_cast<const TVanticVoiceParams*>(Probe(PROBE_VoiceRecord, 0, tag));
  // The plugin must hold the host's own record, not a copy: the addresses are compared, not the
  // contents.
  ASSERT_EQ(record, host.VoiceRecord(tag));
  // Pitch counts 100 per key, 64 * 100 = 6400, and RelPitch is the distance from key 60, 6400 -
  // 6000 = 400.
  EXPECT_EQ(record->Pitch, 6400.0f);
  EXPECT_EQ(record->RelPitch, 400.0f);
  EXPECT_EQ(record->Volume, 1.0f);
  EXPECT_EQ(record->Pan, 0.0f);
  EXPECT_EQ(record->ModX, 0.0f);
  EXPECT_EQ(record->ModY, 0.0f);
  EXPECT_EQ(record->Reserved0, 0.0f);

  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_Velocity, tag), FloatAnswer(100.0f / 127.0f));
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_GlideInvert, tag), 0);
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_Query6, tag), 0);
  host.ReleaseNote(tag);  // no release velocity: 64
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_ReleaseVelocity, tag), FloatAnswer(64.0f / 127.0f));

  // A velocity of 0.0 has the same bits as the answer for an unknown voice. The release velocity
  // of 30 / 127 below shows that this voice is known.
  const intptr_t other = host.StartNote(0, 0);
  host.ReleaseNote(other, 30);
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_Velocity, other), FloatAnswer(0.0f));
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_ReleaseVelocity, other), FloatAnswer(30.0f / 127.0f));
  EXPECT_EQ(Table().VoiceDispatcher(Record(), 999999, PVD_Velocity, 0, 0), 0);  // unknown voice
}

TEST_F(FakeHost, MixTracksAreZeroedPerBlockAndLockMixIsBalanced) {
  host.SetMixTracks(2);
  Probe(PROBE_SendToTrack, 1, FloatAnswer(0.25f));
  // Only indexes 0 and 1 are offered; one above or below that range gets null.
  EXPECT_EQ(reinterpret_cast<float*>(Probe(PROBE_MixBuffer, 7)), nullptr);
  EXPECT_EQ(reinterpret_cast<float*>(Probe(PROBE_MixBuffer, -1)), nullptr);
  EXPECT_EQ(reinterpret_cast<const float*>(Probe(PROBE_MixBuffer, 1)), host.MixTrack(1));

  for (int block = 0; block < 3; ++block) {
    const int64_t locks = host.MixLockCalls();
    // The last block is shorter than the block length, so partial blocks are covered too.
    const int32_t frames = block == 2 ? 100 : 256;
    ASSERT_EQ(host.RenderBlock(frames), frames);
    EXPECT_EQ(host.MixLockCalls() - locks, 2);
    EXPECT_EQ(host.MixLockCalls(), host.MixUnlockCalls());
    const float* track = host.MixTrack(1);
    const float* unused = host.MixTrack(0);
    // Stereo frames are interleaved, so 100 frames are 200 samples. A send added to a track that
    // was not zeroed would give 0.5 in the second block.
    for (int32_t i = 0; i < 2 * frames; ++i) {
      ASSERT_EQ(track[i], 0.25f) << "block " << block << " sample " << i;
      ASSERT_EQ(unused[i], 0.0f);
      ASSERT_EQ(host.Output()[i], 0.25f);
    }
  }
  // The two tracks were announced: the send selector's highest value is 2.
  bool announced = false;
  // The log ends at the first -1. A later track count overwrites an earlier one, so the last
  // announcement decides.
  for (int32_t e = 0; Probe(PROBE_Log, e) != -1; ++e)
    if (Probe(PROBE_Log, e) == HPM_SetTrackCount) announced = Probe(PROBE_LogValue, e) == 2;
  EXPECT_TRUE(announced);
  EXPECT_EQ(host.LockErrors(), 0);
}

TEST_F(FakeHost, SongTimeCountsTicksOfRenderedFrames) {
  TPluginHost timed(library);
  THostSettings s;
  // 441 divides the sample rate evenly: 100 blocks are exactly 44100 frames, or one second. At
  // tempo 120 that is two beats of 96 ticks, hence 192.
  s.BlockLength = 441;
  ASSERT_TRUE(timed.Start(s, 2));
  EXPECT_EQ(DoubleFromAnswer(timed.Dispatch(PROBE_SongTime, 0, 0)), 0.0);
  for (int i = 0; i < 100; ++i) timed.RenderBlock();
  EXPECT_EQ(timed.FramesRendered(), 44100);
  EXPECT_EQ(DoubleFromAnswer(timed.Dispatch(PROBE_SongTime, 0, 0)), 192.0);
}

TEST_F(FakeHost, LockNestsAndAnUnbalancedUnlockIsAnError) {
  Table().Lock(Record());
  Table().Lock(Record());
  EXPECT_EQ(host.LockDepth(), 2);
  Table().Unlock(Record());
  Table().Unlock(Record());
  EXPECT_EQ(host.LockDepth(), 0);
  EXPECT_EQ(host.LockErrors(), 0);
  testing::internal::CaptureStderr();
  // The extra unlock must be reported and counted, yet leave the depth at 0 and not at -1.
  Table().Unlock(Record());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unlock"), std::string::npos);
  EXPECT_EQ(host.LockErrors(), 1);
  EXPECT_EQ(host.LockDepth(), 0);
  host.RenderBlock();  // the lock still works
}

TEST_F(FakeHost, IdleComesBeforeDestroySelf) {
  // Both counts are read before Destroy, because this host cannot be asked afterwards.
  const int64_t idles = Counter(PROBE_COUNT_Idles);
  const int64_t instances = Counter(PROBE_COUNT_Instances);
  host.Destroy();
  TPluginHost probe(library);  // reads the library-wide counters through a new instance
  ASSERT_TRUE(probe.Start(settings, 3));
  EXPECT_EQ(probe.Dispatch(PROBE_Counter, PROBE_COUNT_Idles, 0) - idles, 1);
  // One instance went and one came, so the count of instances is back where it was.
  EXPECT_EQ(probe.Dispatch(PROBE_Counter, PROBE_COUNT_Instances, 0), instances);
}

TEST_F(FakeHost, AudioPathAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  host.SetMixTracks(2);
  Probe(PROBE_SendToTrack, 0, FloatAnswer(0.5f));
  host.RenderBlock();  // warm-up
  // Counting starts here, after the set-up and the first block.
  AllocCountScope scope;
  for (int i = 0; i < 4; ++i) {
    const intptr_t tag = host.StartNote(60 + i, 100);
    host.Dispatch(PROBE_SilentEachRender, 2, tag);
    host.RenderBlock();
    // The voice was reported silent and killed after the render, so this releases a note that has
    // already ended. That must not allocate or bring the voice back.
    host.ReleaseNote(tag);
  }
  EXPECT_EQ(scope.Count(), 0);
  EXPECT_EQ(host.LiveVoices(), 0);
}

}  // namespace
