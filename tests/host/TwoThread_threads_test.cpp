// The two-thread mode against the plugin itself: the control thread sends
// parameter, message, event and idle calls while the audio thread renders.
#include "HostTestSupport.h"
#include "PluginLibrary.h"
#include "TwoThreadHost.h"

#include <gtest/gtest.h>

namespace {

TEST(TwoThreadMode, TenThousandControlCallsWhileBlocksRender) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  TPluginLibrary library;
  ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
  THostSettings settings;
  int64_t blocksBefore = 0, blocksAfter = 0;
  const std::string error = RunTwoThreads(
      library, settings,
      [&](TPluginHost& host, TAudioLoop& audio) {
        ASSERT_TRUE(audio.WaitForBlocks(2));
        blocksBefore = audio.Blocks();
        const int32_t count = host.Info()->NumParams;
        for (int32_t i = 0; i < 10000; ++i) {
          // Every thousand calls wait for a block, so the calls are spread
          // over many renders.
          if (i % 1000 == 0) {
            ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 1));
          }
          const int32_t index = i % count;
          switch (i % 4) {
            case 0:  // a read and a write of the same value
              host.Param(index, host.Param(index, 0, 2), 1);
              break;
            case 1:
              EXPECT_EQ(host.Dispatch(HPM_Query7, i, i), 2);
              break;
            case 2:
              EXPECT_EQ(host.Event(PE_Tempo, FloatBits32(100.0f + i % 50), 0), 0);
              break;
            default:
              EXPECT_EQ(host.Dispatch(HPM_GetParamFlags, index, 0) & ~4, 0);
              host.Idle();
              break;
          }
        }
        ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 2));
        blocksAfter = audio.Blocks();
        EXPECT_EQ(host.LockErrors(), 0);
      },
      [tag = intptr_t{0}](TPluginHost& host, int64_t block) mutable {
        // Notes come and go on the audio thread.
        if (block % 8 == 0) tag = host.StartNote(48 + static_cast<int32_t>(block / 8 % 24), 100);
        if (block % 8 == 4 && tag) host.ReleaseNote(tag);
      });
  EXPECT_EQ(error, "");
  EXPECT_GE(blocksAfter - blocksBefore, 10);
}

}  // namespace
