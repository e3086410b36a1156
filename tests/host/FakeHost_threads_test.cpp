// The two-thread mode driven by the probe plugin: the audio thread renders
// while the control thread holds the host lock and ends voices.
#include "HostTestSupport.h"
#include "PluginLibrary.h"
#include "TwoThreadHost.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class FakeHostThreads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library.Open(ProbeFile)) << library.Error(); }
  TPluginLibrary library;
  THostSettings settings;
};

TEST_F(FakeHostThreads, NestedLockOnTheControlThreadKeepsRendersOut) {
  const std::string error = RunTwoThreads(library, settings, [](TPluginHost& host, TAudioLoop& audio) {
    ASSERT_TRUE(audio.WaitForBlocks(5));
    const int64_t renders = host.Dispatch(PROBE_Counter, PROBE_COUNT_Renders, 0);
    host.Dispatch(PROBE_HoldLock, 2, 50);  // Lock, Lock, 50 ms, Unlock, Unlock
    EXPECT_EQ(host.Dispatch(PROBE_Counter, PROBE_COUNT_LockHolds, 0), 1);
    ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 5));  // rendering goes on after
    EXPECT_GT(host.Dispatch(PROBE_Counter, PROBE_COUNT_Renders, 0), renders);
    EXPECT_EQ(host.Dispatch(PROBE_Counter, PROBE_COUNT_RendersWhileHeld, 0), 0);
    EXPECT_EQ(host.LockErrors(), 0);
  });
  EXPECT_EQ(error, "");
}

TEST_F(FakeHostThreads, VoicesEndedFromTheControlThread) {
  std::atomic<intptr_t> freed{0}, silent{0};
  // The audio thread starts both notes before its first block.
  auto startNotes = [&](TPluginHost& host, int64_t block) {
    if (block != 0) return;
    freed = host.StartNote(60, 100);
    silent = host.StartNote(67, 100);
  };
  const std::string error = RunTwoThreads(
      library, settings,
      [&](TPluginHost& host, TAudioLoop& audio) {
        ASSERT_TRUE(audio.WaitForBlocks(2));
        ASSERT_NE(freed.load(), 0);
        ASSERT_NE(silent.load(), 0);
        host.Dispatch(PROBE_EndNow, 0, freed);    // freed by the plugin: never killed
        host.Dispatch(PROBE_EndNow, -1, silent);  // silent: killed after the next render
        ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 3));
        EXPECT_EQ(host.Dispatch(PROBE_VoiceKills, 0, freed), 0);
        EXPECT_EQ(host.Dispatch(PROBE_VoiceKills, 0, silent), 1);
        EXPECT_FALSE(host.VoiceAlive(freed));
        EXPECT_FALSE(host.VoiceAlive(silent));
        EXPECT_EQ(host.Dispatch(PROBE_Counter, PROBE_COUNT_KillsInRender, 0), 0);
        EXPECT_EQ(host.Dispatch(PROBE_Counter, PROBE_COUNT_DeadKills, 0), 0);
      },
      startNotes);
  EXPECT_EQ(error, "");
}

TEST_F(FakeHostThreads, CreationFailureIsReported) {
  TPluginLibrary nil;
  ASSERT_TRUE(nil.Open(ProbeFolder + "ProbeNilInstance.so")) << nil.Error();
  bool ran = false;
  const std::string error =
      RunTwoThreads(nil, settings, [&](TPluginHost&, TAudioLoop&) { ran = true; });
  EXPECT_NE(error, "");
  EXPECT_FALSE(ran);
}

}  // namespace
