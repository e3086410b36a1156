// The host's two-thread mode with notes: the audio thread starts and
// releases notes around its blocks while the control thread toggles render
// quality (the plugin ends every voice with code 0 and rebuilds its shapes)
// and changes operator parameters (the voices drop their pitch tables).
#include "HostTestSupport.h"
#include "PluginLibrary.h"
#include "TwoThreadHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(HostVoiceThreads, NotesWhileQualityAndOperatorsChange) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  TPluginLibrary library;
  ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
  THostSettings settings;
  std::atomic<int64_t> started{0};
  std::atomic<int64_t> refused{0};
  const std::string error = RunTwoThreads(
      library, settings,
      [&](TPluginHost& host, TAudioLoop& audio) {
        ASSERT_TRUE(audio.WaitForBlocks(4));
        for (int32_t i = 0; i < 8; ++i) {
          host.Dispatch(HPM_SetFlags, 0, i % 2 == 0 ? HPM_FLAG_RENDER_QUALITY : 0);
          for (int32_t k = 0; k < 12; ++k) host.Param(20 + 51 * (k % 6), (i * 31 + k * 17) % 256, 1);
          host.Param(11, 1 + (i * 4) % 9, 1);  // unison order
          host.Param(15, i % 3 == 0 ? 64 : 0, 1);  // sub layer
          ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 3));
        }
        EXPECT_EQ(host.LockErrors(), 0);
      },
      [&, held = std::vector<intptr_t>()](TPluginHost& host, int64_t block) mutable {
        const intptr_t tag = host.StartNote(36 + static_cast<int32_t>(block % 48), 100);
        if (tag) {
          held.push_back(tag);
          started.fetch_add(1);
        } else {
          refused.fetch_add(1);
        }
        // A note the plugin ended itself is gone from the host: releasing it
        // again reaches nothing.
        if (held.size() > 6) {
          host.ReleaseNote(held.front());
          held.erase(held.begin());
        }
      });
  EXPECT_EQ(error, "");
  EXPECT_GT(started.load(), 0);
}

}  // namespace
