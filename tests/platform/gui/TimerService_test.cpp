#include "gui/MessageLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TimerService, ExpiriesComeInNominalOrderAndTheNextDeadlineIsRight) {
  TGuiLoopScope scope;
  TTimerService& timers = scope.Loop().Timers();
  std::vector<std::string> log;
  auto record = [&](const char* name) {
    return [&log, name](TTimerId, uint64_t t) { log.push_back(std::string(name) + std::to_string(t)); };
  };
  timers.Start(1000, 30, nullptr, record("a"));
  timers.Start(1000, 20, nullptr, record("b"));
  EXPECT_EQ(timers.Start(1000, 0, nullptr, record("zero")), 0u);
  EXPECT_EQ(timers.NextDeadline(), 1020u);
  // Late: everything up to 1065 runs at once, in nominal order; of two
  // expiries at one time, the timer started first runs first.
  timers.ProcessDue(1065);
  EXPECT_EQ(log, (std::vector<std::string>{"b1020", "a1030", "b1040", "a1060", "b1060"}));
  EXPECT_EQ(timers.NextDeadline(), 1080u);
}

TEST(TimerService, PumpRunsDueExpiriesWhileAdvanceStopsShortOfTheNewTime) {
  TGuiLoopScope scope;
  TGuiLoop& loop = scope.Loop();
  std::vector<uint64_t> at;
  loop.Timers().Start(loop.NowMs(), 10, nullptr, [&](TTimerId, uint64_t t) { at.push_back(t); });
  scope.Clock().Advance(10);  // to 1010: the expiry at 1010 is not yet run
  EXPECT_TRUE(at.empty());
  loop.PumpOnce(false);  // at or before now
  EXPECT_EQ(at, (std::vector<uint64_t>{1010}));
  scope.Clock().Consume(25);  // 1020 and 1030 run on the way to 1035
  EXPECT_EQ(at, (std::vector<uint64_t>{1010, 1020, 1030}));
  loop.RunFor(15);  // 1040 and 1050 by pumps at their deadlines
  EXPECT_EQ(at, (std::vector<uint64_t>{1010, 1020, 1030, 1040, 1050}));
  EXPECT_EQ(loop.NowMs(), 1050u);
  EXPECT_EQ(timeGetTime(), 1050u);
}

TEST(TimerService, AStoppedOwnerIsNotCalledLaterInThePass) {
  TGuiLoopScope scope;
  TTimerService& timers = scope.Loop().Timers();
  int first = 0, second = 0;
  int owner = 0;
  TTimerId victim = 0;
  timers.Start(1000, 10, nullptr, [&](TTimerId, uint64_t) {
    ++first;
    timers.StopOwner(&owner);
  });
  victim = timers.Start(1000, 10, &owner, [&](TTimerId, uint64_t) { ++second; });
  timers.ProcessDue(1100);
  EXPECT_EQ(first, 10);
  EXPECT_EQ(second, 0);
  EXPECT_FALSE(timers.Running(victim));
}

TEST(TimerService, SteadyClockTicks) {
  TGuiLoopScope scope(false);
  TGuiLoop& loop = scope.Loop();
  int ticks = 0;
  loop.Timers().Start(loop.NowMs(), 10, nullptr, [&](TTimerId, uint64_t) { ++ticks; });
  EXPECT_TRUE(loop.RunUntil([&] { return ticks >= 3; }, 5000));
}

TEST(TimerService, ResolutionStandIns) {
  TTimeCaps caps{0, 0};
  EXPECT_TRUE(timeGetDevCaps(caps));
  EXPECT_EQ(caps.PeriodMin, 1u);
  EXPECT_EQ(caps.PeriodMax, 1000000u);
  const int32_t before = ActivePeriodRequests();
  timeBeginPeriod(4);
  EXPECT_EQ(ActivePeriodRequests(), before + 1);
  timeEndPeriod(4);
  EXPECT_EQ(ActivePeriodRequests(), before);
}
