// The two-thread mode with the effects in play: the control thread moves the
// chorus and delay parameters across their ranges, as a host automating them
// would, while the audio thread renders held notes through every delay line
// and the chorus.
#include "HostTestSupport.h"
#include "PluginLibrary.h"
#include "StateBody.h"
#include "StateStream.h"
#include "TwoThreadHost.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// A saved state (version, then the zlib-packed body) with filter 1 also
// feeding the effects and the three delay lines on. In the body: matrix cell
// (row 6, column 7) at 12 + 4 x 61, and the delay records of 23 bytes from
// 978, each with its on switch last. The defaults are checked first.
bool WithDelaysOn(const std::string& saved, std::string& patched) {
  if (saved.size() < 4 || std::memcmp(saved.data(), "\x13\0\0\0", 4) != 0) return false;
  std::string body = Inflate(saved.substr(4));
  constexpr size_t cell = 12 + 4 * (6 * 9 + 7), delays = 978, record = 23;
  if (body.size() < delays + 3 * record) return false;
  int32_t feed;
  std::memcpy(&feed, body.data() + cell, 4);
  if (feed != 0) return false;
  feed = 256;
  std::memcpy(body.data() + cell, &feed, 4);
  for (size_t d = 0; d < 3; ++d) {
    char& on = body[delays + d * record + record - 1];
    if (on != 0) return false;
    on = 1;
  }
  patched = saved.substr(0, 4) + Deflate(body);
  return true;
}

// The effects module's parameters: chorus order to volume, then the three
// delay units' feedback, time, stereo offset, volume and mode.
struct TRange {
  int32_t Index, Min, Max;
};
constexpr TRange EffectParams[] = {
    {548, 0, 9}, {549, 0, 1024}, {550, 0, 1024}, {551, 0, 128}, {552, 0, 128}, {553, -128, 128}, {554, -128, 128},
    {556, 0, 127}, {557, 0, 384}, {558, -512, 512}, {559, -128, 128}, {560, 0, 2},
    {561, 0, 127}, {562, 0, 384}, {563, -512, 512}, {564, -128, 128}, {565, 0, 2},
    {566, 0, 127}, {567, 0, 384}, {568, -512, 512}, {569, -128, 128}, {570, 0, 2},
};

TEST(TwoThreadMode, ChorusAndDelayChangesWhileHeldNotesRender) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  TPluginLibrary library;
  ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
  THostSettings settings;
  std::atomic<int64_t> nonFinite{0}, sounding{0};
  const std::string error = RunTwoThreads(
      library, settings,
      [&](TPluginHost& host, TAudioLoop& audio) {
        std::string saved, patched;
        ASSERT_TRUE(SaveInstanceState(host, saved));
        ASSERT_TRUE(WithDelaysOn(saved, patched));
        ASSERT_TRUE(LoadInstanceState(host, patched));
        ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 2));
        constexpr int32_t count = std::size(EffectParams);
        for (int32_t i = 0; i < 3000; ++i) {
          if (i % 50 == 0) {
            ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 1));
          }
          // Every value of a parameter comes round, the ends included.
          const TRange& p = EffectParams[i % count];
          const int32_t span = p.Max - p.Min + 1;
          const int32_t value = i / count % 4 == 0 ? (i / count % 8 == 0 ? p.Min : p.Max)
                                                   : p.Min + (i * 7919) % span;
          EXPECT_EQ(host.Param(p.Index, value, 1), value) << p.Index;
        }
        ASSERT_TRUE(audio.WaitForBlocks(audio.Blocks() + 4));
        EXPECT_EQ(host.LockErrors(), 0);
      },
      [&, tags = std::array<intptr_t, 3>{}](TPluginHost& host, int64_t block) mutable {
        // The previous block's output, read before this one is rendered.
        if (block > 0) {
          bool heard = false;
          for (int32_t k = 0; k < 2 * host.Settings().BlockLength; ++k) {
            const float v = host.Output()[k];
            if (!std::isfinite(v)) nonFinite.fetch_add(1, std::memory_order_relaxed);
            if (v != 0.0f) heard = true;
          }
          if (heard) sounding.fetch_add(1, std::memory_order_relaxed);
        }
        // A chord held for 64 blocks, then struck again.
        if (block % 64 == 0) {
          for (size_t n = 0; n < tags.size(); ++n) {
            if (tags[n]) host.ReleaseNote(tags[n]);
            tags[n] = host.StartNote(48 + 4 * static_cast<int32_t>(n), 100);
          }
        }
      });
  EXPECT_EQ(error, "");
  EXPECT_EQ(nonFinite.load(), 0);
  EXPECT_GT(sounding.load(), 10);
}

}  // namespace
