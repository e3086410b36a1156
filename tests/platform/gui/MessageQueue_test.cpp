#include "gui/MessageLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TLogTarget : IMessageTarget {
  std::vector<uint32_t> Got;
  intptr_t WndProc(TMsg& msg) override {
    Got.push_back(msg.Message);
    return static_cast<intptr_t>(msg.WParam) + 1;
  }
};

class PaintSource : public IIdleSource {
 public:
  explicit PaintSource(HWND w) : window_(w) {}
  int Dirty = 0;
  bool Synthesize(HWND window, uint32_t min, uint32_t max, bool remove, TMsg& out) override {
    if (Dirty == 0 || (window && window != window_)) return false;
    if ((min || max) && (WM_PAINT < min || WM_PAINT > max)) return false;
    out = TMsg{};
    out.Window = window_;
    out.Message = WM_PAINT;
    if (remove) --Dirty;
    return true;
  }

 private:
  HWND window_;
};

}  // namespace

TEST(MessageQueue, FifoAndFilters) {
  TGuiLoopScope scope;
  TLogTarget a, b;
  TMessageQueue& q = scope.Loop().Queue();
  const HWND wa = q.RegisterTarget(&a), wb = q.RegisterTarget(&b);
  q.PostMessage(wa, 100, 1, 0);
  q.PostMessage(wb, 200, 2, 0);
  q.PostMessage(wa, 300, 3, 0);
  q.PostMessage(wb, 36860, 4, 0);
  TMsg m;
  ASSERT_TRUE(q.PeekMessage(m, wb, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.Message, 200u);  // first of that window
  ASSERT_TRUE(q.PeekMessage(m, 0, 250, 400, PM_REMOVE));
  EXPECT_EQ(m.Message, 300u);  // first in range
  EXPECT_FALSE(q.PeekMessage(m, wa, 150, 400, PM_REMOVE));
  EXPECT_EQ(m.Time, 1000u);  // the virtual clock's start
  q.PostQuitMessage(7);
  ASSERT_TRUE(q.PeekMessage(m, wa, 36860, 36860, PM_REMOVE));
  EXPECT_EQ(m.Message, static_cast<uint32_t>(WM_QUIT));  // whatever the filter
  EXPECT_EQ(m.WParam, 7u);
  std::vector<uint32_t> order;
  while (q.PeekMessage(m, 0, 0, 0, PM_REMOVE)) order.push_back(m.Message);
  EXPECT_EQ(order, (std::vector<uint32_t>{100, 200, 36860}));
}

TEST(MessageQueue, DispatchDropsStaleHandlesAndHooksSeeEveryCall) {
  TGuiLoopScope scope;
  TMessageQueue& q = scope.Loop().Queue();
  TLogTarget a;
  const HWND wa = q.RegisterTarget(&a);
  std::vector<std::string> seen;
  const THookId call = q.AddHook(THookKind::CallWndProc, [&](const TMsg& m) { seen.push_back("call " + std::to_string(m.Message)); });
  const THookId mouse = q.AddHook(THookKind::Mouse, [&](const TMsg& m) { seen.push_back("mouse " + std::to_string(m.Message)); });
  q.PostMessage(wa, WM_LBUTTONDOWN, 0, 0);
  q.PostMessage(wa, WM_NCMOUSEMOVE, 0, 0);
  EXPECT_EQ(q.SendMessage(wa, 1234, 41, 0), 42);
  TMsg m;
  while (q.PeekMessage(m, 0, 0, 0, PM_REMOVE)) q.DispatchMessage(m);
  EXPECT_EQ(seen, (std::vector<std::string>{"call 1234", "mouse 513", "call 513", "mouse 160", "call 160"}));
  q.UnregisterTarget(wa);
  seen.clear();
  q.PostMessage(wa, 5, 0, 0);
  ASSERT_TRUE(q.PeekMessage(m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.DispatchMessage(m), 0);
  EXPECT_EQ(a.Got, (std::vector<uint32_t>{1234, WM_LBUTTONDOWN, WM_NCMOUSEMOVE}));
  EXPECT_EQ(seen.size(), 0u);
  // A hook that removes another while messages flow.
  THookId second = 0;
  q.RemoveHook(mouse);
  q.RemoveHook(call);
  const THookId first = q.AddHook(THookKind::CallWndProc, [&](const TMsg&) { seen.push_back("first"); q.RemoveHook(second); });
  second = q.AddHook(THookKind::CallWndProc, [&](const TMsg&) { seen.push_back("second"); });
  const HWND wb = q.AllocateHWnd([](TMsg&) { return intptr_t{9}; });
  EXPECT_EQ(q.SendMessage(wb, 1, 0, 0), 9);
  EXPECT_EQ(q.SendMessage(wb, 1, 0, 0), 9);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "first"}));
  q.RemoveHook(first);
  q.DeallocateHWnd(wb);
  EXPECT_EQ(q.SendMessage(wb, 1, 0, 0), 0);
}

TEST(MessageQueue, IdleSourcesAnswerOnlyWhenNothingMatches) {
  TGuiLoopScope scope;
  TMessageQueue& q = scope.Loop().Queue();
  TLogTarget a;
  const HWND wa = q.RegisterTarget(&a);
  PaintSource paint(wa);
  q.AddIdleSource(&paint);
  paint.Dirty = 1;
  q.PostMessage(wa, 100, 0, 0);
  TMsg m;
  ASSERT_TRUE(q.PeekMessage(m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.Message, 100u);
  ASSERT_TRUE(q.PeekMessage(m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.Message, static_cast<uint32_t>(WM_PAINT));
  EXPECT_EQ(paint.Dirty, 1);
  EXPECT_FALSE(q.PeekMessage(m, 0, 36860, 36860, PM_REMOVE));
  // The pump dispatches queued messages before the idle source's.
  q.PostMessage(wa, 101, 0, 0);
  EXPECT_TRUE(scope.Loop().PumpOnce(false));
  EXPECT_EQ(a.Got, (std::vector<uint32_t>{101, WM_PAINT}));
  EXPECT_EQ(paint.Dirty, 0);
  q.RemoveIdleSource(&paint);
}

TEST(MessageLoop, RunModalEndsOnItsPredicateNestsAndRepostsQuit) {
  TGuiLoopScope scope;
  TGuiLoop& loop = scope.Loop();
  TMessageQueue& q = loop.Queue();
  std::vector<std::string> log;
  bool innerDone = false, outerDone = false;
  const HWND w = q.AllocateHWnd([&](TMsg& m) -> intptr_t {
    log.push_back(std::to_string(m.Message));
    if (m.Message == 1) {
      // A nested modal loop inside a handler.
      q.PostMessage(m.Window, 2, 0, 0);
      EXPECT_TRUE(loop.RunModal([&] { return innerDone; }));
      log.push_back("inner ended");
      q.PostMessage(m.Window, 3, 0, 0);
    }
    if (m.Message == 2) innerDone = true;
    if (m.Message == 3) outerDone = true;
    return 0;
  });
  q.PostMessage(w, 1, 0, 0);
  int idles = 0;
  EXPECT_TRUE(loop.RunModal([&] { return outerDone; }, [&] { ++idles; }));
  EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "inner ended", "3"}));

  // WM_QUIT ends every level and is posted again for the next one out.
  innerDone = outerDone = false;
  log.clear();
  const HWND quitter = q.AllocateHWnd([&](TMsg& m) -> intptr_t {
    if (m.Message == 10) {
      q.PostQuitMessage(3);
      EXPECT_FALSE(loop.RunModal([] { return false; }));
      log.push_back("inner quit");
    }
    return 0;
  });
  q.PostMessage(quitter, 10, 0, 0);
  EXPECT_FALSE(loop.RunModal([] { return false; }));
  EXPECT_EQ(log, (std::vector<std::string>{"inner quit"}));
  TMsg m;
  ASSERT_TRUE(q.PeekMessage(m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.Message, static_cast<uint32_t>(WM_QUIT));
  EXPECT_EQ(m.WParam, 3u);
}
