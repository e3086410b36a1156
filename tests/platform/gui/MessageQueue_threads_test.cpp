#include "gui/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Eight threads post numbered messages while the GUI thread pumps: every
// message arrives, each thread's in its own order.
TEST(MessageQueueThreads, CrossThreadPostsAllArriveInOrder) {
  TGuiLoopScope scope(false);
  TGuiLoop& loop = scope.Loop();
  constexpr int Threads = 8, Each = 10000;
  std::vector<int> next(Threads, 0);
  int received = 0;
  bool ordered = true;
  const HWND w = loop.Queue().AllocateHWnd([&](TMsg& m) -> intptr_t {
    const int thread = static_cast<int>(m.WParam);
    ordered = ordered && m.LParam == next[thread];
    next[thread] = static_cast<int>(m.LParam) + 1;
    ++received;
    return 0;
  });
  std::vector<std::thread> posters;
  TMessageQueue& q = loop.Queue();
  for (int t = 0; t < Threads; ++t)
    posters.emplace_back([&q, w, t] {
      for (int i = 0; i < Each; ++i) q.PostMessage(w, WM_USER, static_cast<uintptr_t>(t), i);
    });
  while (received < Threads * Each) loop.PumpOnce(true);
  for (std::thread& p : posters) p.join();
  EXPECT_EQ(received, Threads * Each);
  EXPECT_TRUE(ordered);
}

// A blocked wait wakes for each post from another thread.
TEST(MessageQueueThreads, ABlockedWaitWakesForEachPost) {
  TGuiLoopScope scope(false);
  TGuiLoop& loop = scope.Loop();
  std::atomic<int> handled{0};
  std::atomic<bool> waiting{false};
  const HWND w = loop.Queue().AllocateHWnd([&](TMsg&) -> intptr_t {
    ++handled;
    return 0;
  });
  TMessageQueue& q = loop.Queue();
  std::thread poster([&] {
    for (int i = 0; i < 20; ++i) {
      while (!waiting.load()) std::this_thread::yield();
      waiting = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      q.PostMessage(w, WM_USER, 0, 0);
    }
  });
  for (int i = 0; i < 20; ++i) {
    const int before = handled.load();
    waiting = true;
    while (handled.load() == before) loop.PumpOnce(true);  // blocks: no timers, nothing queued
  }
  poster.join();
  EXPECT_EQ(handled.load(), 20);
}
