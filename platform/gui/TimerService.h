#pragma once
// Timers on the loop clock: each has a period, an owner and an expiry
// function, and expires at T0 + k * Period, the nominal times carried along
// however late they run. Expiry functions run on the GUI thread, all due
// expiries in nominal-time order; there are no timer threads.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "gui/Clock.h"

using TTimerId = uint64_t;

class TTimerService : public ITimerDriver {
 public:
  // Expiry(id, nominal time). Answers 0 (no timer) for a period below 1 ms.
  using TExpiry = std::function<void(TTimerId, uint64_t)>;
  TTimerId Start(uint64_t now, uint32_t periodMs, const void* owner, TExpiry expiry);
  void Stop(TTimerId id);
  void StopOwner(const void* owner);
  bool Running(TTimerId id) const { return timers_.count(id) != 0; }

  std::optional<uint64_t> NextDeadline() const override;
  // Runs every expiry at or before Now. A timer stopped by an expiry
  // function is not called again, even within this pass.
  void ProcessDue(uint64_t now) override;

 private:
  struct TTimer {
    uint64_t Next = 0;
    uint32_t Period = 1;
    const void* Owner = nullptr;
    TExpiry Expiry;
  };
  std::map<TTimerId, TTimer> timers_;
};

// Period-resolution stand-ins: the loop clock has millisecond resolution.
struct TTimeCaps {
  uint32_t PeriodMin = 1;
  uint32_t PeriodMax = 1000000;
};
bool timeGetDevCaps(TTimeCaps& caps);
uint32_t timeBeginPeriod(uint32_t period);
uint32_t timeEndPeriod(uint32_t period);
int32_t ActivePeriodRequests();  // begun and not ended
