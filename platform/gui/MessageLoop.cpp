#include "MessageLoop.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace {
TGuiLoop* installed = nullptr;
std::unique_ptr<TGuiLoop> standing;
std::atomic<uint64_t> generation{1};

std::unique_ptr<IClock> MakeClock(bool virtualClock) {
  if (virtualClock) return std::make_unique<TVirtualClock>();
  return std::make_unique<TSteadyClock>();
}
}  // namespace

TGuiLoop::TGuiLoop(bool virtualClock) : clock_(MakeClock(virtualClock)), queue_(*clock_) {
  if (virtualClock) {
    virtual_ = static_cast<TVirtualClock*>(clock_.get());
    virtual_->SetTimerDriver(&timers_);
  }
}

TGuiLoop::~TGuiLoop() {
  if (virtual_) virtual_->SetTimerDriver(nullptr);
}

std::vector<int> TGuiLoop::LoopFds() const {
  std::vector<int> fds;
  if (events_) fds = events_->Fds();
  fds.push_back(queue_.WakeFd());
  return fds;
}

void TGuiLoop::WaitUntil(std::optional<uint64_t> limit) {
  if (queue_.HasQueued()) return;
  std::optional<uint64_t> until = timers_.NextDeadline();
  if (limit && (!until || *limit < *until)) until = limit;
  const uint64_t now = clock_->NowMs();
  if (until && *until <= now) return;
  if (virtual_ && until) {
    // Nothing real to wait for: the virtual clock jumps to the deadline.
    virtual_->AdvanceTo(*until);
    return;
  }
  if (events_) events_->Flush();
  std::vector<pollfd> fds;
  for (int fd : LoopFds()) fds.push_back(pollfd{fd, POLLIN, 0});
  const int timeout = until ? static_cast<int>(std::min<uint64_t>(*until - now, INT_MAX)) : -1;
  poll(fds.data(), fds.size(), timeout);
}

void TGuiLoop::WaitMessage() { WaitUntil(std::nullopt); }

bool TGuiLoop::PumpOnce(bool wait) {
  if (wait) WaitMessage();
  if (events_) events_->ReadPending();
  timers_.ProcessDue(clock_->NowMs());
  queue_.DrainWake();
  // Only as many as wait now: messages posted by handlers go to the next
  // step, so a handler that reposts cannot hold the loop. Each is taken just
  // before it is dispatched, so handlers that filter the queue see the rest.
  TMsg msg;
  for (size_t n = queue_.QueuedCount(); n > 0 && queue_.HasQueued(); --n) {
    if (!queue_.PeekMessage(msg, 0, 0, 0, PM_REMOVE)) break;
    if (msg.Message == WM_QUIT) {
      quitCode_ = static_cast<int32_t>(msg.WParam);
      return false;
    }
    queue_.DispatchMessage(msg);
  }
  // Idle sources: a bounded number of rounds while nothing else waits.
  for (int round = 0; round < 256 && !queue_.HasQueued(); ++round) {
    if (!queue_.SynthesizeIdle(0, 0, 0, PM_REMOVE, msg)) break;
    queue_.DispatchMessage(msg);
  }
  return true;
}

bool TGuiLoop::RunModal(const std::function<bool()>& predicate, const std::function<void()>& onIdle) {
  for (;;) {
    if (predicate()) return true;
    if (!PumpOnce(false)) {
      queue_.PostQuitMessage(quitCode_);
      return false;
    }
    if (predicate()) return true;
    if (queue_.HasQueued()) continue;
    if (onIdle) {
      onIdle();
      if (predicate()) return true;
    }
    WaitMessage();
  }
}

bool TGuiLoop::RunUntil(const std::function<bool()>& predicate, uint64_t limitMs) {
  const uint64_t end = clock_->NowMs() + limitMs;
  for (;;) {
    if (!PumpOnce(false)) {
      queue_.PostQuitMessage(quitCode_);
      return predicate && predicate();
    }
    if (predicate && predicate()) return true;
    if (clock_->NowMs() >= end) return false;
    if (queue_.HasQueued()) continue;
    WaitUntil(end);
  }
}

void TGuiLoop::RunFor(uint64_t ms) { RunUntil(nullptr, ms); }

TGuiLoop& GuiLoop() {
  if (installed) return *installed;
  if (!standing) standing = std::make_unique<TGuiLoop>(false);
  return *standing;
}

uint64_t GuiLoopGeneration() { return generation.load(); }

TGuiLoopScope::TGuiLoopScope(bool virtualClock)
    : loop_(std::make_unique<TGuiLoop>(virtualClock)), previous_(installed) {
  installed = loop_.get();
  ++generation;
}

TGuiLoopScope::~TGuiLoopScope() {
  installed = previous_;
  ++generation;
}
