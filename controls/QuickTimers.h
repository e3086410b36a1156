#pragma once
// Timer components whose ticks always arrive on the GUI thread: an expiry of
// the loop's timer service posts a tick message to one hidden message-only
// window, whose handler runs OnTimer. With NoOverflow at most one tick waits
// in the queue, and the handler learns through CurrentSkips how many periods
// passed without one. TQuickSharedTimer calls many parameterless methods from
// one timer.
#include <cstdint>
#include <vector>

#include "gui/Messages.h"
#include "gui/TimerService.h"
#include "vcl/Classes.h"

class TQuickCustomTimer : public TComponent {
 public:
  explicit TQuickCustomTimer(TComponent* owner);
  ~TQuickCustomTimer() override;

  // Stops, then starts a timer of Interval ms; answers whether one runs (True
  // without a timer at design time). An interval below 1 makes no timer.
  bool Start();
  // After Stop no tick of this timer reaches its handler.
  void Stop();
  void ResetSkips() { skipped_ = 0; }

  int32_t Interval() const { return interval_; }
  void SetInterval(int32_t value);
  // The wanted timer resolution in ms, -1 = none; requested for as long as
  // the component exists.
  int32_t Resolution() const { return resolution_; }
  void SetResolution(int32_t value);
  int32_t ActivePeriod() const { return activePeriod_; }
  bool NoOverflow() const { return noOverflow_; }
  void SetNoOverflow(bool value) { noOverflow_ = value; }  // read at the next start
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

  int32_t CurrentSkips() const { return currentSkips_; }
  int32_t Skipped() const { return skipped_; }
  bool Pending() const { return pending_; }

  TNotifyEvent OnTimer;

  // The hidden window's tick handler.
  static intptr_t TimerWndProc(TMsg& msg);

 protected:
  void PurgeTicks();

 private:
  void Expired(uint64_t nominal);

  TTimerId timer_ = 0;
  int32_t interval_ = 100;
  int32_t resolution_ = -1;
  int32_t activePeriod_ = -1;
  int32_t skipped_ = 0;
  int32_t currentSkips_ = 0;
  bool enabled_ = false;
  bool noOverflow_ = false;
  bool pending_ = false;
  bool runningNoOverflow_ = false;
  uint64_t handledUntil_ = 0;  // loop time when the last tick's handler returned
};

class TQuickTimer : public TQuickCustomTimer {
 public:
  explicit TQuickTimer(TComponent* owner) : TQuickCustomTimer(owner) {}
};

using TSubscriberMethod = TMethod<>;

class TQuickSharedTimer : public TQuickCustomTimer {
 public:
  explicit TQuickSharedTimer(TComponent* owner);

  // Adds Handler once and starts the timer; answers Enabled (a timer that
  // cannot run drops the whole list).
  bool Subscribe(TSubscriberMethod handler);
  bool Unsubscribe(TSubscriberMethod handler);
  // Removes the first entry bound to Object.
  bool UnsubscribeObject(const void* object);
  int32_t SubscriberCount() const { return static_cast<int32_t>(subscribers_.size()); }

 private:
  void Dispatch(TObject* sender);
  void RemoveAt(size_t index);

  // Without order: removal moves the last entry into the gap.
  std::vector<TSubscriberMethod> subscribers_;
};
