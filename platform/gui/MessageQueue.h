#pragma once
// The GUI thread's message queue. Posting works from any thread (a mutex, a
// FIFO and an eventfd that wakes a blocked wait); everything else runs on the
// GUI thread only (checked in debug builds).
//
// Targets are registered per handle; a message to a handle that is gone is
// dropped. Hooks observe without swallowing: call-window hooks see every
// window-procedure call, dispatched or sent; mouse hooks see every mouse
// message taken from the queue. Idle sources synthesise a message (paint,
// the class library's timer) only when nothing queued matches.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/Clock.h"
#include "gui/Messages.h"

class IMessageTarget {
 public:
  virtual ~IMessageTarget() = default;
  virtual intptr_t WndProc(TMsg& msg) = 0;
};

class IIdleSource {
 public:
  virtual ~IIdleSource() = default;
  // A synthesised message for Window (0 = any) within [Min, Max] (0, 0 =
  // any); Remove says whether the caller takes it.
  virtual bool Synthesize(HWND window, uint32_t min, uint32_t max, bool remove, TMsg& out) = 0;
};

enum class THookKind { CallWndProc, Mouse };
using THook = std::function<void(const TMsg&)>;
using THookId = int32_t;

constexpr bool PM_NOREMOVE = false;
constexpr bool PM_REMOVE = true;

class TMessageQueue {
 public:
  explicit TMessageQueue(const IClock& clock);
  ~TMessageQueue();
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  // Any thread.
  bool PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // When the last queued message is Message to Window, gives it these
  // parameters (and the time now) and answers True: pointer moves coalesce.
  bool ReplaceLast(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  void PostQuitMessage(int32_t code) { PostMessage(0, WM_QUIT, static_cast<uintptr_t>(code), 0); }
  int WakeFd() const { return wakeFd_; }
  void SetPointerPos(TPoint p);  // the position posted messages carry

  // GUI thread. Answers the first queued message of Window (0 = any) in
  // [Min, Max] (0, 0 = any); WM_QUIT matches whatever the filter.
  bool PeekMessage(TMsg& out, HWND window, uint32_t min, uint32_t max, bool remove);
  bool HasQueued() const;
  size_t QueuedCount() const;
  void DrainWake();
  intptr_t DispatchMessage(TMsg& msg);
  intptr_t SendMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  HWND RegisterTarget(IMessageTarget* target);
  void UnregisterTarget(HWND window);
  bool IsTarget(HWND window) const;
  // A message-only target whose window procedure is Handler.
  HWND AllocateHWnd(std::function<intptr_t(TMsg&)> handler);
  void DeallocateHWnd(HWND window);

  THookId AddHook(THookKind kind, THook hook);
  void RemoveHook(THookId id);
  void AddIdleSource(IIdleSource* source);
  void RemoveIdleSource(IIdleSource* source);
  // Asks the idle sources in order; the first answer wins.
  bool SynthesizeIdle(HWND window, uint32_t min, uint32_t max, bool remove, TMsg& out);

  bool OnGuiThread() const { return std::this_thread::get_id() == guiThread_; }

 private:
  struct THookEntry {
    THookId Id;
    THookKind Kind;
    THook Hook;
  };
  void RunHooks(THookKind kind, const TMsg& msg);
  intptr_t CallTarget(TMsg& msg);

  const IClock& clock_;
  std::thread::id guiThread_;
  int wakeFd_ = -1;
  mutable std::mutex mutex_;
  std::deque<TMsg> queue_;
  TPoint pointer_;
  std::map<HWND, IMessageTarget*> targets_;
  std::map<HWND, std::shared_ptr<IMessageTarget>> ownTargets_;
  HWND nextHandle_ = 0x10000;
  std::vector<THookEntry> hooks_;
  THookId nextHook_ = 1;
  std::vector<IIdleSource*> idle_;
};
