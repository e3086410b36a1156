// Notes queued on one thread while another processes.
#include <atomic>
#include <thread>

#include "TestPluginFixture.h"

using VSTPlugThreads = TestPluginFixture;

TEST_F(VSTPlugThreads, QueuedNotesReachThePluginExactlyOnce) {
  Ctl->flags |= effFlagsIsSynth;
  Ctl->numInputs = 0;
  Create();
  ASSERT_TRUE(Plugin->ReceivesMidi);
  constexpr int32_t Notes = 20000;
  std::atomic<bool> done{false};
  std::thread player([&] {
    for (int32_t i = 0; i < Notes; ++i) {
      if (i % 2)
        Plugin->NoteOff(0, 0, static_cast<float>(i % 128), 0);
      else
        Plugin->NoteOn(100, 0, static_cast<float>(i % 128), 0, 0);
      if (i % 64 == 0) std::this_thread::yield();
    }
    done = true;
  });
  std::vector<float> out(64);
  float* op[2] = {out.data(), out.data()};
  int32_t blocks = 0;
  do {
    Plugin->Process(nullptr, op, 64);
    ++blocks;
  } while (!done);
  player.join();
  Plugin->Process(nullptr, op, 64);
  EXPECT_EQ(Ctl->eventsReceived, Notes);
  EXPECT_GT(blocks, 0);
}
