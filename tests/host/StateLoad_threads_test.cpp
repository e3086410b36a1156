// The two-thread mode with state loads: the control thread loads saved,
// damaged and refused states while the audio thread renders notes.
#include "HostTestSupport.h"
#include "PluginLibrary.h"
#include "StateStream.h"
#include "TwoThreadHost.h"

#include <gtest/gtest.h>

namespace {

TEST(TwoThreadMode, StatesLoadWhileBlocksRender) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  TPluginLibrary library;
  ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
  THostSettings settings;
  const std::string error = RunTwoThreads(
      library, settings,
      [&](TPluginHost& host, TAudioLoop& audio) {
        ASSERT_TRUE(audio.WaitForBlocks(2));
        std::string plain, quiet;
        ASSERT_TRUE(SaveInstanceState(host, plain));
        host.Param(0, 77, 1);
        host.Param(20, 100, 1);  // operator 1's start phase
        ASSERT_TRUE(SaveInstanceState(host, quiet));
        const std::string damaged = quiet.substr(0, quiet.size() / 2);
        const std::string refused = std::string("\x14\0\0\0", 4) + quiet.substr(4);
        for (int i = 0; i < 40; ++i) {
          if (i % 10 == 0) ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 1));
          const std::string& next = i % 2 ? quiet : plain;
          EXPECT_TRUE(LoadInstanceState(host, next)) << i;
          EXPECT_FALSE(LoadInstanceState(host, i % 3 ? damaged : refused)) << i;
          std::string now;
          ASSERT_TRUE(SaveInstanceState(host, now));
          EXPECT_EQ(now, next) << i;
        }
        EXPECT_EQ(host.Param(0, 0, 2), 77);
        ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 2));
        EXPECT_EQ(host.LockErrors(), 0);
      },
      [tag = intptr_t{0}](TPluginHost& host, int64_t block) mutable {
        if (block % 4 == 0) tag = host.StartNote(48 + static_cast<int32_t>(block / 4 % 24), 100);
        if (block % 4 == 2 && tag) host.ReleaseNote(tag);
      });
  EXPECT_EQ(error, "");
}

}  // namespace
