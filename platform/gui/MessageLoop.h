#pragma once
// The one GUI loop of the process: a clock, its timers, the message queue
// and the window system's events. Nothing here starts a thread. In the
// plugin the host's idle call runs PumpOnce(false); modal loops block in
// WaitMessage (poll on the window system, the wake eventfd and the next timer
// deadline). Hosts that can poll get LoopFds and NextDeadline.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/Clock.h"
#include "gui/LoopEvents.h"
#include "gui/MessageQueue.h"
#include "gui/TimerService.h"

class TGuiLoop {
 public:
  // A virtual clock when Virtual, else the steady clock.
  explicit TGuiLoop(bool virtualClock);
  ~TGuiLoop();

  const IClock& Clock() const { return *clock_; }
  TVirtualClock* VirtualClock() { return virtual_; }  // null on the steady clock
  uint64_t NowMs() const { return clock_->NowMs(); }
  TTimerService& Timers() { return timers_; }
  TMessageQueue& Queue() { return queue_; }
  void SetEvents(ILoopEvents* events) { events_ = events; }

  // Native events, due timers, queued messages (those waiting when the step
  // starts), then the idle sources. Answers False when it took a WM_QUIT
  // (its code in QuitCode), which it does not dispatch.
  bool PumpOnce(bool wait);
  // Blocks until a message is queued, a descriptor is readable or the next
  // timer deadline; on the virtual clock a deadline is reached by moving
  // the clock to it.
  void WaitMessage();
  // Pumps until Predicate holds (True) or a WM_QUIT arrives (False; the quit
  // is posted again for the loop outside). OnIdle runs whenever the queue is
  // empty, before waiting.
  bool RunModal(const std::function<bool()>& predicate, const std::function<void()>& onIdle = {});
  // Alternates moving the clock to the next deadline with a full pump, for Ms
  // milliseconds (on the steady clock: waits instead of moving).
  void RunFor(uint64_t ms);
  bool RunUntil(const std::function<bool()>& predicate, uint64_t limitMs);

  std::vector<int> LoopFds() const;
  std::optional<uint64_t> NextDeadline() const { return timers_.NextDeadline(); }
  int32_t QuitCode() const { return quitCode_; }

 private:
  void WaitUntil(std::optional<uint64_t> limit);

  std::unique_ptr<IClock> clock_;
  TVirtualClock* virtual_ = nullptr;
  TTimerService timers_;
  TMessageQueue queue_;
  ILoopEvents* events_ = nullptr;
  int32_t quitCode_ = 0;
};

// The loop of the process: the installed one, else a steady-clock loop made
// on first use.
TGuiLoop& GuiLoop();
// Installs a fresh loop for the life of the scope (tests), then puts the
// previous one back.
class TGuiLoopScope {
 public:
  explicit TGuiLoopScope(bool virtualClock = true);
  ~TGuiLoopScope();
  TGuiLoop& Loop() { return *loop_; }
  TVirtualClock& Clock() { return *loop_->VirtualClock(); }

 private:
  std::unique_ptr<TGuiLoop> loop_;
  TGuiLoop* previous_;
};

// A number that changes whenever another loop is installed, so holders of
// handles know when theirs are gone.
uint64_t GuiLoopGeneration();

// The familiar entry points, on the installed loop.
inline bool PostMessage(HWND w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return GuiLoop().Queue().PostMessage(w, m, wp, lp);
}
inline void PostQuitMessage(int32_t code) { GuiLoop().Queue().PostQuitMessage(code); }
inline bool PeekMessage(TMsg& out, HWND w, uint32_t min, uint32_t max, bool remove) {
  return GuiLoop().Queue().PeekMessage(out, w, min, max, remove);
}
inline intptr_t DispatchMessage(TMsg& msg) { return GuiLoop().Queue().DispatchMessage(msg); }
inline intptr_t SendMessage(HWND w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return GuiLoop().Queue().SendMessage(w, m, wp, lp);
}
inline HWND AllocateHWnd(std::function<intptr_t(TMsg&)> handler) {
  return GuiLoop().Queue().AllocateHWnd(std::move(handler));
}
inline void DeallocateHWnd(HWND w) { GuiLoop().Queue().DeallocateHWnd(w); }
inline void WaitMessage() { GuiLoop().WaitMessage(); }
// The loop clock in milliseconds, wrapping at 32 bits.
inline uint32_t timeGetTime() { return static_cast<uint32_t>(GuiLoop().NowMs()); }
