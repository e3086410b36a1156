#include "QuickTimers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/MessageLoop.h"

namespace {

struct TTick {
  uint64_t Time;
  int32_t Skips;
  bool operator==(const TTick&) const = default;
};

// Records each tick of a timer with the loop time and the skips it carries;
// Work runs inside the handler.
struct TProbe : TObject {
  std::vector<TTick> Ticks;
  std::function<void()> Work;
  void OnTick(TObject* sender) {
    auto* timer = static_cast<TQuickCustomTimer*>(sender);
    Ticks.push_back({GuiLoop().NowMs(), timer->CurrentSkips()});
    if (Work) Work();
  }
  TNotifyEvent Event() { return TNotifyEvent::Of<&TProbe::OnTick>(this); }
};

// A subscriber of a shared timer that counts its calls.
struct TSubscriber : TObject {
  int Calls = 0;
  std::function<void()> Work;
  void Call() {
    ++Calls;
    if (Work) Work();
  }
  TSubscriberMethod Method() { return TSubscriberMethod::Of<&TSubscriber::Call>(this); }
};

class QuickTimers : public testing::Test {
 protected:
  TGuiLoopScope scope_;
  TGuiLoop& Loop() { return scope_.Loop(); }
};

}  // namespace

TEST_F(QuickTimers, NoOverflowCountsSkipsWhilePlainTicksQueue) {
  for (bool noOverflow : {true, false}) {
    SCOPED_TRACE(noOverflow ? "no overflow" : "plain");
    TQuickTimer timer(nullptr);
    TProbe probe;
    bool slow = true;
    probe.Work = [&] {
      if (slow) scope_.Clock().Consume(50);  // the first tick takes five periods
      slow = false;
    };
    timer.OnTimer = probe.Event();
    timer.SetInterval(10);
    timer.SetNoOverflow(noOverflow);
    const uint64_t t0 = Loop().NowMs();
    timer.SetEnabled(true);
    Loop().RunFor(80);
    ASSERT_GE(probe.Ticks.size(), 3u);
    EXPECT_EQ(probe.Ticks[0], (TTick{t0 + 10, 0}));
    if (noOverflow) {
      // One tick for the five periods, then the steady rhythm: no burst.
      EXPECT_EQ(probe.Ticks[1], (TTick{t0 + 60, 4}));
      for (size_t i = 2; i < probe.Ticks.size(); ++i)
        EXPECT_EQ(probe.Ticks[i], (TTick{t0 + 60 + 10 * i - 10, 0}));
    } else {
      // Four ticks queued during the slow one, and the one due at its end.
      for (size_t i = 1; i <= 5; ++i) EXPECT_EQ(probe.Ticks[i], (TTick{t0 + 60, 0})) << i;
      EXPECT_EQ(probe.Ticks[6], (TTick{t0 + 70, 0}));
    }
    timer.SetEnabled(false);
  }
}

TEST_F(QuickTimers, SettingTheSameIntervalKeepsTheRhythm) {
  TQuickTimer timer(nullptr);
  TProbe probe;
  timer.OnTimer = probe.Event();
  timer.SetInterval(10);
  timer.SetEnabled(true);
  Loop().RunFor(25);  // ticks at 1010, 1020
  timer.SetInterval(10);
  Loop().RunFor(10);  // 1030, now 1035
  timer.SetInterval(20);  // restarts from now
  Loop().RunFor(45);
  std::vector<uint64_t> times;
  for (const TTick& t : probe.Ticks) times.push_back(t.Time);
  EXPECT_EQ(times, (std::vector<uint64_t>{1010, 1020, 1030, 1055, 1075}));
}

TEST_F(QuickTimers, StopPurgesOnlyItsOwnTicks) {
  TQuickTimer a(nullptr), b(nullptr);
  std::vector<std::string> log;
  struct TNamed : TObject {
    std::vector<std::string>* Log;
    std::string Name;
    void OnTick(TObject*) { Log->push_back(Name); }
  } na, nb;
  na.Log = nb.Log = &log;
  na.Name = "a", nb.Name = "b";
  a.OnTimer = TNotifyEvent::Of<&TNamed::OnTick>(&na);
  b.OnTimer = TNotifyEvent::Of<&TNamed::OnTick>(&nb);
  for (TQuickTimer* t : {&a, &b}) {
    t->SetInterval(10);
    t->SetEnabled(true);
  }
  // The expiries post without being handled: a b, quit, a b a b.
  scope_.Clock().Advance(15);
  PostQuitMessage(5);
  scope_.Clock().Advance(20);
  a.SetEnabled(false);
  TMsg m;
  while (PeekMessage(m, 0, 0, 0, PM_REMOVE)) {
    if (m.Message == WM_QUIT) log.push_back("quit " + std::to_string(m.WParam));
    else DispatchMessage(m);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"b", "quit 5", "b", "b"}));
}

TEST_F(QuickTimers, AnIntervalBelowOneMakesNoTimer) {
  TQuickTimer timer(nullptr);
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Start());
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Enabled());
  timer.SetInterval(-5);
  EXPECT_FALSE(timer.Enabled());
  // Running, then set below 1 from outside: it stops and says so.
  timer.SetInterval(10);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Enabled());
  TQuickSharedTimer shared(nullptr);
  shared.SetInterval(0);
  TSubscriber s;
  EXPECT_FALSE(shared.Subscribe(s.Method()));
  EXPECT_EQ(shared.SubscriberCount(), 0);  // the list is dropped
}

TEST_F(QuickTimers, SubscriptionsKeepOneEntryPerMethod) {
  TQuickSharedTimer timer(nullptr);
  TSubscriber s1, s2;
  struct TTwo : TObject {
    void First() {}
    void Second() {}
  } two;
  EXPECT_TRUE(timer.Subscribe(s1.Method()));
  EXPECT_TRUE(timer.Subscribe(s1.Method()));
  EXPECT_EQ(timer.SubscriberCount(), 1);
  EXPECT_TRUE(timer.Enabled());
  timer.Subscribe(TSubscriberMethod::Of<&TTwo::First>(&two));
  timer.Subscribe(TSubscriberMethod::Of<&TTwo::Second>(&two));
  timer.Subscribe(s2.Method());
  EXPECT_EQ(timer.SubscriberCount(), 4);
  EXPECT_TRUE(timer.UnsubscribeObject(&two));
  EXPECT_EQ(timer.SubscriberCount(), 3);
  EXPECT_FALSE(timer.Unsubscribe(TSubscriberMethod::Of<&TTwo::First>(&two)));  // that was the first
  EXPECT_TRUE(timer.Unsubscribe(TSubscriberMethod::Of<&TTwo::Second>(&two)));
  EXPECT_TRUE(timer.Unsubscribe(s1.Method()));
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(timer.Unsubscribe(s2.Method()));
  EXPECT_FALSE(timer.Enabled());  // empty list: stopped
}

TEST_F(QuickTimers, SharedDispatchSurvivesRemovalsDuringAPass) {
  struct Case {
    const char* name;
    int remover;            // the subscriber that removes
    std::vector<int> also;  // and these, after itself
    std::vector<int> calls; // calls each gets in the pass
  };
  const Case cases[] = {
      {"removes itself", 2, {}, {1, 1, 1, 1}},
      {"removes itself and one below", 3, {1}, {1, 0, 1, 1}},
      {"removes itself and the two below", 3, {2, 1}, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQuickSharedTimer timer(nullptr);
    timer.SetInterval(10);
    TSubscriber subs[4];
    for (TSubscriber& s : subs) timer.Subscribe(s.Method());
    subs[c.remover].Work = [&] {
      timer.Unsubscribe(subs[c.remover].Method());
      for (int k : c.also) timer.Unsubscribe(subs[k].Method());
    };
    Loop().RunFor(10);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(subs[i].Calls, c.calls[i]) << i;
  }
}

TEST_F(QuickTimers, ResolutionRequestsThePeriod) {
  const int32_t before = ActivePeriodRequests();
  {
    TQuickTimer timer(nullptr);
    EXPECT_EQ(timer.Resolution(), 4);
    EXPECT_EQ(timer.ActivePeriod(), 4);
    EXPECT_EQ(ActivePeriodRequests(), before + 1);  // held while the component lives
    struct Case {
      int32_t value, active, requests;
    };
    for (const Case& c : {Case{-1, -1, 0}, Case{4, 4, 1}, Case{0, 1, 1}}) {
      timer.SetResolution(c.value);
      EXPECT_EQ(timer.ActivePeriod(), c.active) << c.value;
      EXPECT_EQ(ActivePeriodRequests(), before + c.requests) << c.value;
    }
  }
  EXPECT_EQ(ActivePeriodRequests(), before);
}

TEST_F(QuickTimers, FreeingATimerInItsOwnHandlerIsSafe) {
  auto* timer = new TQuickTimer(nullptr);
  struct TKiller : TObject {
    TQuickTimer** Timer;
    void OnTick(TObject*) {
      delete *Timer;
      *Timer = nullptr;
    }
  } killer;
  killer.Timer = &timer;
  timer->OnTimer = TNotifyEvent::Of<&TKiller::OnTick>(&killer);
  timer->SetInterval(10);
  timer->SetEnabled(true);
  Loop().RunFor(30);
  EXPECT_EQ(timer, nullptr);
}
