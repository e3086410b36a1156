#pragma once
// The loop clock in milliseconds. The steady clock reads CLOCK_MONOTONIC; the
// virtual clock starts at 1000 and moves only when told, processing the
// timers that fall due on the way.
#include <atomic>
#include <cstdint>
#include <optional>

class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint64_t NowMs() const = 0;
  virtual bool IsVirtual() const { return false; }
};

class TSteadyClock : public IClock {
 public:
  uint64_t NowMs() const override;
};

// What a clock that moves by itself drives: the timers of its loop.
class ITimerDriver {
 public:
  virtual ~ITimerDriver() = default;
  virtual std::optional<uint64_t> NextDeadline() const = 0;
  // Runs every expiry at or before Now.
  virtual void ProcessDue(uint64_t now) = 0;
};

class TVirtualClock : public IClock {
 public:
  uint64_t NowMs() const override { return now_.load(std::memory_order_acquire); }
  bool IsVirtual() const override { return true; }

  // Moves the clock on by Ms. Every expiry strictly before the new time runs
  // on the way, in order; one at the new time waits for the next pump.
  void Advance(uint64_t ms) { AdvanceTo(NowMs() + ms); }
  void AdvanceTo(uint64_t time);
  // Time spent inside a handler: the same movement, named for its use.
  void Consume(uint64_t ms) { Advance(ms); }

  // The timers that moving the clock runs (set by the loop).
  void SetTimerDriver(ITimerDriver* driver) { driver_ = driver; }

 private:
  std::atomic<uint64_t> now_{1000};
  ITimerDriver* driver_ = nullptr;
};
