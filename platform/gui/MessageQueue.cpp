#include "MessageQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <memory>
#include <stdexcept>

namespace {

class TFunctionTarget : public IMessageTarget {
 public:
  explicit TFunctionTarget(std::function<intptr_t(TMsg&)> handler) : handler_(std::move(handler)) {}
  intptr_t WndProc(TMsg& msg) override { return handler_ ? handler_(msg) : 0; }

 private:
  std::function<intptr_t(TMsg&)> handler_;
};

bool Matches(const TMsg& m, HWND window, uint32_t min, uint32_t max) {
  if (m.Message == WM_QUIT) return true;
  if (window != 0 && m.Window != window) return false;
  if (min == 0 && max == 0) return true;
  return m.Message >= min && m.Message <= max;
}

}  // namespace

TMessageQueue::TMessageQueue(const IClock& clock) : clock_(clock), guiThread_(std::this_thread::get_id()) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
}

TMessageQueue::~TMessageQueue() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool TMessageQueue::PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(TMsg{window, message, wParam, lParam,
                          static_cast<uint32_t>(clock_.NowMs()), pointer_});
  }
  const uint64_t one = 1;
  // A full counter still wakes the reader, so a failed write loses nothing.
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  return true;
}

bool TMessageQueue::ReplaceLast(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty() || queue_.back().Window != window || queue_.back().Message != message) return false;
  queue_.back() = TMsg{window, message, wParam, lParam, static_cast<uint32_t>(clock_.NowMs()), pointer_};
  return true;
}

void TMessageQueue::SetPointerPos(TPoint p) {
  std::lock_guard<std::mutex> lock(mutex_);
  pointer_ = p;
}

void TMessageQueue::DrainWake() {
  uint64_t value;
  [[maybe_unused]] ssize_t n = read(wakeFd_, &value, sizeof value);
}

bool TMessageQueue::HasQueued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !queue_.empty();
}

size_t TMessageQueue::QueuedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool TMessageQueue::PeekMessage(TMsg& out, HWND window, uint32_t min, uint32_t max, bool remove) {
  assert(OnGuiThread());
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [&](const TMsg& m) { return Matches(m, window, min, max); });
    if (it != queue_.end()) {
      out = *it;
      if (remove) queue_.erase(it);
      found = true;
    }
  }
  if (!found) return SynthesizeIdle(window, min, max, remove, out);
  if (remove && IsMouseMessage(out.Message)) RunHooks(THookKind::Mouse, out);
  return true;
}

bool TMessageQueue::SynthesizeIdle(HWND window, uint32_t min, uint32_t max, bool remove, TMsg& out) {
  const std::vector<IIdleSource*> sources = idle_;
  for (IIdleSource* source : sources)
    if (std::find(idle_.begin(), idle_.end(), source) != idle_.end() &&
        source->Synthesize(window, min, max, remove, out))
      return true;
  return false;
}

void TMessageQueue::RunHooks(THookKind kind, const TMsg& msg) {
  // Hooks may come and go while they run: walk a copy, skip the removed.
  const std::vector<THookEntry> hooks = hooks_;
  for (const THookEntry& h : hooks) {
    if (h.Kind != kind) continue;
    const bool live = std::any_of(hooks_.begin(), hooks_.end(), [&](const THookEntry& e) { return e.Id == h.Id; });
    if (live) h.Hook(msg);
  }
}

intptr_t TMessageQueue::CallTarget(TMsg& msg) {
  if (!targets_.count(msg.Window)) return 0;  // a stale handle: dropped
  RunHooks(THookKind::CallWndProc, msg);
  auto it = targets_.find(msg.Window);  // a hook may have removed it
  if (it == targets_.end()) return 0;
  // A message-only target may deallocate itself while it runs.
  auto own = ownTargets_.find(msg.Window);
  const std::shared_ptr<IMessageTarget> keep = own != ownTargets_.end() ? own->second : nullptr;
  return it->second->WndProc(msg);
}

intptr_t TMessageQueue::DispatchMessage(TMsg& msg) {
  assert(OnGuiThread());
  return CallTarget(msg);
}

intptr_t TMessageQueue::SendMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  assert(OnGuiThread());
  TMsg msg{window, message, wParam, lParam, static_cast<uint32_t>(clock_.NowMs()), pointer_};
  return CallTarget(msg);
}

HWND TMessageQueue::RegisterTarget(IMessageTarget* target) {
  assert(OnGuiThread());
  const HWND handle = nextHandle_++;
  targets_[handle] = target;
  return handle;
}

void TMessageQueue::UnregisterTarget(HWND window) {
  assert(OnGuiThread());
  targets_.erase(window);
}

bool TMessageQueue::IsTarget(HWND window) const { return targets_.count(window) != 0; }

HWND TMessageQueue::AllocateHWnd(std::function<intptr_t(TMsg&)> handler) {
  auto target = std::make_shared<TFunctionTarget>(std::move(handler));
  const HWND handle = RegisterTarget(target.get());
  ownTargets_[handle] = std::move(target);
  return handle;
}

void TMessageQueue::DeallocateHWnd(HWND window) {
  UnregisterTarget(window);
  ownTargets_.erase(window);
}

THookId TMessageQueue::AddHook(THookKind kind, THook hook) {
  assert(OnGuiThread());
  hooks_.push_back({nextHook_, kind, std::move(hook)});
  return nextHook_++;
}

void TMessageQueue::RemoveHook(THookId id) {
  std::erase_if(hooks_, [id](const THookEntry& e) { return e.Id == id; });
}

void TMessageQueue::AddIdleSource(IIdleSource* source) { idle_.push_back(source); }

void TMessageQueue::RemoveIdleSource(IIdleSource* source) { std::erase(idle_, source); }
