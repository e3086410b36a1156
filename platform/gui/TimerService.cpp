#include "TimerService.h"

#include <atomic>

namespace {
// Ids are unique across services, so an id kept past its loop can never
// stop another loop's timer.
std::atomic<TTimerId> nextTimerId{1};
}  // namespace

TTimerId TTimerService::Start(uint64_t now, uint32_t periodMs, const void* owner, TExpiry expiry) {
  if (periodMs < 1 || !expiry) return 0;
  const TTimerId id = nextTimerId++;
  timers_[id] = TTimer{now + periodMs, periodMs, owner, std::move(expiry)};
  return id;
}

void TTimerService::Stop(TTimerId id) { timers_.erase(id); }

void TTimerService::StopOwner(const void* owner) {
  std::erase_if(timers_, [owner](const auto& entry) { return entry.second.Owner == owner; });
}

std::optional<uint64_t> TTimerService::NextDeadline() const {
  std::optional<uint64_t> next;
  for (const auto& [id, t] : timers_)
    if (!next || t.Next < *next) next = t.Next;
  return next;
}

void TTimerService::ProcessDue(uint64_t now) {
  for (;;) {
    // The earliest nominal time next; among equals, the timer started first.
    auto earliest = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.Next <= now && (earliest == timers_.end() || it->second.Next < earliest->second.Next))
        earliest = it;
    if (earliest == timers_.end()) return;
    const TTimerId id = earliest->first;
    const uint64_t nominal = earliest->second.Next;
    earliest->second.Next += earliest->second.Period;
    // A copy: the function may stop (and so destroy) its own timer.
    TExpiry expiry = earliest->second.Expiry;
    expiry(id, nominal);
  }
}

namespace {
std::atomic<int32_t> periodRequests{0};
}

bool timeGetDevCaps(TTimeCaps& caps) {
  caps = TTimeCaps{};
  return true;
}
uint32_t timeBeginPeriod(uint32_t) {
  ++periodRequests;
  return 0;
}
uint32_t timeEndPeriod(uint32_t) {
  --periodRequests;
  return 0;
}
int32_t ActivePeriodRequests() { return periodRequests.load(); }
