#include "QuickTimers.h"

#include <algorithm>
#include <set>

#include "gui/MessageLoop.h"

namespace {

// The hidden window of the installed loop, made at the first start.
HWND timerWindow = 0;
uint64_t timerWindowGeneration = 0;

HWND TimerWindow() {
  if (timerWindowGeneration != GuiLoopGeneration() || !GuiLoop().Queue().IsTarget(timerWindow)) {
    timerWindow = AllocateHWnd(&TQuickCustomTimer::TimerWndProc);
    timerWindowGeneration = GuiLoopGeneration();
  }
  return timerWindow;
}

// Live timers: a tick names its timer by address, and a handler may free it.
std::set<const TQuickCustomTimer*>& LiveTimers() {
  static std::set<const TQuickCustomTimer*> live;
  return live;
}

}  // namespace

TQuickCustomTimer::TQuickCustomTimer(TComponent* owner) : TComponent(owner) {
  LiveTimers().insert(this);
  SetResolution(4);
}

TQuickCustomTimer::~TQuickCustomTimer() {
  Stop();
  SetResolution(-1);
  LiveTimers().erase(this);
}

void TQuickCustomTimer::SetResolution(int32_t value) {
  if (value == resolution_) return;
  resolution_ = value;
  if (activePeriod_ >= 0) timeEndPeriod(static_cast<uint32_t>(activePeriod_));
  activePeriod_ = value;
  if (value >= 0) {
    TTimeCaps caps;
    if (timeGetDevCaps(caps))
      activePeriod_ = std::clamp<int32_t>(value, static_cast<int32_t>(caps.PeriodMin),
                                          static_cast<int32_t>(std::min<uint32_t>(caps.PeriodMax, INT32_MAX)));
    timeBeginPeriod(static_cast<uint32_t>(activePeriod_));
  }
}

void TQuickCustomTimer::SetInterval(int32_t value) {
  if (value == interval_) return;
  Stop();
  interval_ = value;
  if (enabled_) enabled_ = Start();
}

void TQuickCustomTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  if (value) {
    pending_ = false;
    enabled_ = Start();
  } else {
    Stop();
    enabled_ = false;
  }
}

bool TQuickCustomTimer::Start() {
  if (ComponentState() & csDesigning) return true;
  Stop();
  TimerWindow();
  skipped_ = 0;
  if (interval_ < 1) return false;  // a zero period would fire once and stop
  runningNoOverflow_ = noOverflow_;
  TGuiLoop& loop = GuiLoop();
  timer_ = loop.Timers().Start(loop.NowMs(), static_cast<uint32_t>(interval_), this,
                               [this](TTimerId, uint64_t nominal) { Expired(nominal); });
  return timer_ != 0;
}

void TQuickCustomTimer::Stop() {
  if (timer_ == 0) return;
  GuiLoop().Timers().Stop(timer_);
  timer_ = 0;
  PurgeTicks();
  pending_ = false;
  skipped_ = 0;
}

// The expiry only posts. Without NoOverflow every expiry posts a tick; with
// it, an expiry is counted as skipped while a tick waits, or when it fell
// inside the handling of the last one.
void TQuickCustomTimer::Expired(uint64_t nominal) {
  if (!runningNoOverflow_) {
    PostMessage(TimerWindow(), WM_QUICKTIMER, reinterpret_cast<uintptr_t>(this), 0);
    return;
  }
  if (pending_ || nominal < handledUntil_) {
    ++skipped_;
    return;
  }
  pending_ = true;
  const int32_t n = skipped_;
  skipped_ = 0;
  PostMessage(TimerWindow(), WM_QUICKTIMER, reinterpret_cast<uintptr_t>(this), n);
}

intptr_t TQuickCustomTimer::TimerWndProc(TMsg& msg) {
  if (msg.Message != WM_QUICKTIMER) return 0;
  auto* timer = reinterpret_cast<TQuickCustomTimer*>(msg.WParam);
  if (!LiveTimers().count(timer)) return 0;
  timer->currentSkips_ = static_cast<int32_t>(msg.LParam);
  if (timer->OnTimer) timer->OnTimer(timer);
  if (!LiveTimers().count(timer)) return 0;  // the handler freed it
  timer->currentSkips_ = 0;
  timer->pending_ = false;
  timer->handledUntil_ = GuiLoop().NowMs();
  return 0;
}

void TQuickCustomTimer::PurgeTicks() {
  std::vector<TMsg> kept;
  TMsg msg;
  const HWND window = TimerWindow();
  while (PeekMessage(msg, window, WM_QUICKTIMER, WM_QUICKTIMER, PM_REMOVE)) {
    if (msg.Message == WM_QUICKTIMER && msg.WParam == reinterpret_cast<uintptr_t>(this)) continue;
    kept.push_back(msg);
  }
  for (const TMsg& m : kept) {
    if (m.Message == WM_QUIT)
      PostQuitMessage(static_cast<int32_t>(m.WParam));
    else
      PostMessage(m.Window, m.Message, m.WParam, m.LParam);
  }
}

TQuickSharedTimer::TQuickSharedTimer(TComponent* owner) : TQuickCustomTimer(owner) {
  OnTimer = TNotifyEvent::Of<&TQuickSharedTimer::Dispatch>(this);
}

bool TQuickSharedTimer::Subscribe(TSubscriberMethod handler) {
  if (std::find(subscribers_.begin(), subscribers_.end(), handler) != subscribers_.end()) return true;
  subscribers_.push_back(handler);
  SetEnabled(true);
  if (!Enabled()) subscribers_.clear();
  return Enabled();
}

void TQuickSharedTimer::RemoveAt(size_t index) {
  subscribers_[index] = subscribers_.back();
  subscribers_.pop_back();
  if (subscribers_.empty()) SetEnabled(false);
}

bool TQuickSharedTimer::Unsubscribe(TSubscriberMethod handler) {
  auto it = std::find(subscribers_.begin(), subscribers_.end(), handler);
  if (it == subscribers_.end()) return false;
  RemoveAt(static_cast<size_t>(it - subscribers_.begin()));
  return true;
}

bool TQuickSharedTimer::UnsubscribeObject(const void* object) {
  for (size_t i = 0; i < subscribers_.size(); ++i)
    if (subscribers_[i].Data == object) {
      RemoveAt(i);
      return true;
    }
  return false;
}

// From the last entry down. A handler may remove itself or entries already
// called; should it remove one below it too, the index is brought back
// inside the list before the next call.
void TQuickSharedTimer::Dispatch(TObject*) {
  for (int64_t i = static_cast<int64_t>(subscribers_.size()) - 1; i >= 0; --i) {
    i = std::min<int64_t>(i, static_cast<int64_t>(subscribers_.size()) - 1);
    if (i < 0) break;
    const TSubscriberMethod handler = subscribers_[static_cast<size_t>(i)];
    handler();
  }
}
