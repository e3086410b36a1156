#include "Clock.h"

#include <time.h>

uint64_t TSteadyClock::NowMs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void TVirtualClock::AdvanceTo(uint64_t time) {
  // Each expiry on the way runs with the clock showing its own time.
  while (driver_) {
    const std::optional<uint64_t> next = driver_->NextDeadline();
    if (!next || *next >= time) break;
    if (*next > NowMs()) now_.store(*next, std::memory_order_release);
    driver_->ProcessDue(NowMs());
  }
  if (time > NowMs()) now_.store(time, std::memory_order_release);
}
