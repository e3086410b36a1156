#include "plugin/QuickLFLists.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kWriters = 3;
constexpr int32_t kPosts = 100000;

int32_t Check(int32_t Writer, int32_t Seq) { return Seq ^ (Writer * 0x01010101); }

// Several writers post numbered messages while one reader drains the queue;
// the reader pauses now and then so the writers catch up and grow the ring.
TEST(QuickLFListsThreads, EveryMessageOnceInEachWritersOrder) {
  TMLFMsgHandler q(4);
  std::latch start(kWriters + 1);
  std::vector<std::thread> writers;
  for (int32_t w = 0; w < kWriters; ++w) {
    writers.emplace_back([&q, &start, w] {
      start.arrive_and_wait();
      for (int32_t seq = 0; seq < kPosts; ++seq) q.PostFIFOMsg(w, seq, Check(w, seq));
    });
  }

  std::array<int32_t, kWriters> next{};
  int32_t total = 0, faults = 0;
  start.arrive_and_wait();
  while (total < kWriters * kPosts) {
    const TLFFIFOMsg* m = q.ReadFIFOItem();
    if (m == nullptr) {
      std::this_thread::yield();
      continue;
    }
    const bool known = m->Kind >= 0 && m->Kind < kWriters;
    if (!known || m->Index != next[m->Kind] || m->Value != Check(m->Kind, m->Index)) {
      if (++faults <= 5) {
        ADD_FAILURE() << "message {" << m->Kind << ", " << m->Index << ", " << m->Value
                      << "} out of order or damaged";
      }
      if (!known) continue;
      next[m->Kind] = m->Index;
    }
    ++next[m->Kind];
    ++total;
    if (total % 25000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::thread& t : writers) t.join();

  EXPECT_EQ(faults, 0);
  EXPECT_EQ(q.ReadFIFOItem(), nullptr);  // nothing arrived twice
  for (int32_t w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kPosts) << "writer " << w;
}

}  // namespace
