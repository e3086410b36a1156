#include "Window.h"

#include <algorithm>
#include <map>
#include <set>

#include "WinApi.h"
#include "WindowLayer.h"
#include "gui/BackendLoader.h"
#include "gui/MessageLoop.h"
#include "gui/Screen.h"

TLayer& Layer() {
  static TLayer layer;
  layer.Attach();
  return layer;
}

namespace {

// Paints come before timers: the first idle source that answers wins.
class TPaintSource : public IIdleSource {
 public:
  bool Synthesize(HWND window, uint32_t min, uint32_t max, bool remove, TMsg& out) override {
    const bool any = min == 0 && max == 0;
    const bool paint = any || (min <= WM_PAINT && WM_PAINT <= max);
    const bool ncpaint = any || (min <= WM_NCPAINT && WM_NCPAINT <= max);
    TLayer& l = Layer();
    TWindow* w = l.NextToPaint(window ? FindWindowRecord(window) : nullptr, ncpaint, paint);
    if (!w) {
      if (remove) l.EndPass();
      return false;
    }
    out = TMsg{};
    out.Window = w->Handle;
    out.Time = timeGetTime();
    if (ncpaint && w->FrameInvalid) {
      out.Message = WM_NCPAINT;
      out.WParam = 1;
      if (remove) w->FrameInvalid = false;
    } else {
      out.Message = WM_PAINT;
    }
    if (remove) l.InPass = true;
    return true;
  }
};

class TTimerSource : public IIdleSource {
 public:
  bool Synthesize(HWND window, uint32_t min, uint32_t max, bool remove, TMsg& out) override {
    if (!(min == 0 && max == 0) && !(min <= WM_TIMER && WM_TIMER <= max)) return false;
    for (auto& [key, t] : Layer().Timers) {
      if (!t.Pending || (window && key.first != window)) continue;
      out = TMsg{};
      out.Window = key.first;
      out.Message = WM_TIMER;
      out.WParam = key.second;
      out.Time = timeGetTime();
      if (remove) t.Pending = false;
      return true;
    }
    return false;
  }
};

TPaintSource paintSource;
TTimerSource timerSource;

}  // namespace

void TLayer::Attach() {
  const uint64_t generation = GuiLoopGeneration();
  if (generation == generation_) return;
  generation_ = generation;
  // A new loop: the records of the old one went with it.
  Records.clear();
  Gone.clear();
  Stacking.clear();
  Timers.clear();
  Capture = Focus = Active = Locked = MouseWindow = 0;
  AppActive = false;
  InPass = false;
  SizeMove = {};
  KeySync.fill(false);
  KeyAsync.fill(false);
  for (auto& d : Clicks) d = {};
  Caret = {};
  GuiLoop().Queue().AddIdleSource(&paintSource);
  GuiLoop().Queue().AddIdleSource(&timerSource);
  Helper = GuiLoop().Queue().AllocateHWnd([this](TMsg& m) -> intptr_t {
    if (m.Message == WM_DEFERRED_ACTION) {
      Gone.clear();
      CheckDeactivation();
    }
    return 0;
  });
}

IGuiBackend* TLayer::Backend() {
  if (!backendSet_) return GuiBackend();
  return backend_;
}

void SetWindowBackend(IGuiBackend* backend) {
  TLayer& l = Layer();
  l.SetBackend(backend);
}
IGuiBackend* WindowBackend() { return Layer().Backend(); }

TWindow* FindWindowRecord(HWND h) {
  TLayer& l = Layer();
  auto it = l.Records.find(h);
  return it == l.Records.end() ? nullptr : it->second.get();
}

TWindow* TopLevelOf(TWindow* w) {
  while (w && w->Parent) w = w->Parent;
  return w;
}

TPoint OriginInTop(const TWindow* w) {
  TPoint p;
  for (; w && w->Parent; w = w->Parent) {
    p.X += w->Rect.Left + w->Parent->Client.Left;
    p.Y += w->Rect.Top + w->Parent->Client.Top;
  }
  return p;
}

INativeWindow* NativeWindowOf(HWND h) {
  TWindow* top = TopLevelOf(FindWindowRecord(h));
  return top ? top->Native.get() : nullptr;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> out;
  for (TWindow* w : Layer().Stacking) out.push_back(w->Handle);
  return out;
}

intptr_t TWindow::WndProc(TMsg& msg) {
  if (msg.Message >= WM_KEYDOWN && msg.Message <= WM_SYSKEYUP && msg.Message != WM_CHAR &&
      msg.Message != WM_SYSCHAR && msg.Message != WM_DEADCHAR)
    Layer().Retrieved(msg);
  if (!Proc) return DefWindowProc(Handle, msg.Message, msg.WParam, msg.LParam);
  const TWindowProc proc = Proc;  // the handler may destroy this record
  return proc(Handle, msg.Message, msg.WParam, msg.LParam);
}

// Geometry.

TRect TLayer::WindowInTop(const TWindow* w) const {
  const TPoint o = OriginInTop(w);
  return {o.X, o.Y, o.X + Width(w->Rect), o.Y + Height(w->Rect)};
}

TRect TLayer::ClientInTop(const TWindow* w) const {
  const TPoint o = OriginInTop(w);
  return {o.X + w->Client.Left, o.Y + w->Client.Top, o.X + w->Client.Right, o.Y + w->Client.Bottom};
}

TRegion TLayer::AreaInTop(const TWindow* w) const {
  TRegion r(WindowInTop(w));
  if (w->Shape) {
    TRegion s = *w->Shape;
    const TPoint o = OriginInTop(w);
    s.Offset(o.X, o.Y);
    r.And(s);
  }
  return r;
}

bool TLayer::Shown(const TWindow* w) const {
  for (; w; w = w->Parent)
    if (!w->Visible || w->ShowState == TShowState::Minimized) return false;
  return true;
}

bool TLayer::IsLocked(const TWindow* w) const {
  if (!Locked) return false;
  for (; w; w = w->Parent)
    if (w->Handle == Locked) return true;
  return false;
}

TRegion TLayer::VisibleRegion(const TWindow* w, bool client, bool clipChildren, bool clipSiblings) const {
  if (!Shown(w)) return TRegion();
  TRegion r(client ? ClientInTop(w) : WindowInTop(w));
  if (w->Shape) r.And(AreaInTop(w));
  if (clipChildren)
    for (const TWindow* c : w->Children)
      if (c->Visible) r.Diff(AreaInTop(c));
  for (const TWindow* c = w; c->Parent; c = c->Parent) {
    const TWindow* p = c->Parent;
    r.And(ClientInTop(p));
    if (p->Shape) r.And(AreaInTop(p));
    if ((c == w ? clipSiblings : (c->Style & WS_CLIPSIBLINGS) != 0)) {
      auto it = std::find(p->Children.begin(), p->Children.end(), c);
      for (++it; it != p->Children.end(); ++it)
        if ((*it)->Visible) r.Diff(AreaInTop(*it));
    }
  }
  return r;
}

TPoint TLayer::ScreenOrigin(const TWindow* w) const {
  const TWindow* top = w;
  while (top->Parent) top = top->Parent;
  TPoint o = top->Native ? top->Native->ScreenOrigin() : TPoint{top->Rect.Left, top->Rect.Top};
  const TPoint in = OriginInTop(w);
  return {o.X + in.X, o.Y + in.Y};
}

TPoint TLayer::ClientScreenOrigin(const TWindow* w) const {
  const TPoint o = ScreenOrigin(w);
  return {o.X + w->Client.Left, o.Y + w->Client.Top};
}

// Invalidation and the paint pass.

void TLayer::InvalidateClient(TWindow* w, TRegion area, bool erase, bool allChildren) {
  area.And(TRect{0, 0, Width(w->Client), Height(w->Client)});
  if (area.IsEmpty()) return;
  w->Invalid.Or(area);
  w->EraseAsked |= erase;
  if (!allChildren && (w->Style & WS_CLIPCHILDREN)) return;
  for (TWindow* c : w->Children) {
    if (!c->Visible) continue;
    TRegion sub = area;
    sub.Offset(-c->Rect.Left, -c->Rect.Top);
    TRegion frame = sub;
    frame.And(TRect{0, 0, Width(c->Rect), Height(c->Rect)});
    if (frame.IsEmpty()) continue;
    TRegion client = frame;
    client.Diff(c->Client);
    if (!client.IsEmpty()) c->FrameInvalid = true;
    sub.Offset(-c->Client.Left, -c->Client.Top);
    InvalidateClient(c, sub, erase, allChildren);
  }
}

void TLayer::InvalidateWhole(TWindow* w, bool erase) {
  w->FrameInvalid = !(w->Client == TRect{0, 0, Width(w->Rect), Height(w->Rect)});
  InvalidateClient(w, TRegion(TRect{0, 0, Width(w->Client), Height(w->Client)}), erase, true);
}

void TLayer::ExposeInParent(TWindow* w, const TRect& rectInParent) {
  if (!w->Parent) return;
  InvalidateClient(w->Parent, TRegion(rectInParent), true, true);
}

TWindow* TLayer::NextIn(TWindow* w, bool nc, bool paint) {
  if (!Shown(w) || IsLocked(w)) return nullptr;
  if ((nc && w->FrameInvalid) || (paint && !w->Invalid.IsEmpty())) return w;
  for (TWindow* c : w->Children)
    if (TWindow* found = NextIn(c, nc, paint)) return found;
  return nullptr;
}

TWindow* TLayer::NextToPaint(TWindow* only, bool nc, bool paint) {
  if (only) {
    if (!Shown(only) || IsLocked(only)) return nullptr;
    return (nc && only->FrameInvalid) || (paint && !only->Invalid.IsEmpty()) ? only : nullptr;
  }
  for (auto it = Stacking.rbegin(); it != Stacking.rend(); ++it)
    if (TWindow* w = NextIn(*it, nc, paint)) return w;
  return nullptr;
}

void TLayer::EndPass() {
  InPass = false;
  for (TWindow* top : Stacking) Present(top);
}

void TLayer::Present(TWindow* top) {
  if (!top->Native || top->Dirty.IsEmpty() || IsLocked(top)) return;
  if (!top->LayeredUpdated && !top->Back.Empty()) top->Native->Present(top->Back, top->Dirty);
  top->Dirty.SetEmpty();
}

void TLayer::PaintNow(TWindow* root) {
  // Frames first, then clients, in the order of the pass, until the tree is clean.
  for (int guard = 0; guard < 10000; ++guard) {
    TWindow* w = NextIn(root, true, true);
    if (!w) break;
    if (w->FrameInvalid) {
      w->FrameInvalid = false;
      SendMessageTo(w->Handle, WM_NCPAINT, 1, 0);
      continue;
    }
    const HWND h = w->Handle;
    SendMessageTo(h, WM_PAINT, 0, 0);
    if (TWindow* still = FindWindowRecord(h); still == w && !w->Invalid.IsEmpty()) ValidateRect(h, nullptr);
  }
  if (TWindow* top = TopLevelOf(root)) Present(top);
}

// Keys.

void TLayer::Retrieved(const TMsg& msg) {
  const bool down = msg.Message == WM_KEYDOWN || msg.Message == WM_SYSKEYDOWN;
  const uint32_t vk = static_cast<uint32_t>(msg.WParam) & 0xFF;
  KeySync[vk] = down;
  const uint32_t scan = (static_cast<uint32_t>(msg.LParam) >> 16) & 0xFF;
  const bool extended = (msg.LParam >> 24) & 1;
  if (vk == VK_SHIFT) KeySync[scan == RightShiftScan ? VK_RSHIFT : VK_LSHIFT] = down;
  if (vk == VK_CONTROL) KeySync[extended ? VK_RCONTROL : VK_LCONTROL] = down;
  if (vk == VK_MENU) KeySync[extended ? VK_RMENU : VK_LMENU] = down;
  if (vk == VK_SHIFT && !down) KeySync[VK_LSHIFT] = KeySync[VK_RSHIFT] = false;
}

// Activation.

void TLayer::Raise(TWindow* top) {
  std::erase(Stacking, top);
  // Stay-on-top windows stay above the others.
  auto it = Stacking.begin();
  if (!(top->ActingExStyle & WS_EX_TOPMOST))
    while (it != Stacking.end() && ((*it)->ActingExStyle & WS_EX_TOPMOST)) ++it;
  Stacking.insert(it, top);
}

void TLayer::Activate(TWindow* top, bool fromNative, uint32_t how) {
  if (!top || Active == top->Handle) {
    if (top) WantDeactivate = false;
    return;
  }
  WantDeactivate = false;
  const HWND old = Active;
  if (!AppActive) {
    AppActive = true;
    for (HWND h : TopLevelWindows()) SendMessageTo(h, WM_ACTIVATEAPP, 1, 0);
  }
  if (old && FindWindowRecord(old)) {
    SendMessageTo(old, WM_NCACTIVATE, 0, 0);
    SendMessageTo(old, WM_ACTIVATE, WA_INACTIVE, static_cast<intptr_t>(top->Handle));
  }
  Active = top->Handle;
  Raise(top);
  if (!fromNative && top->Native) {
    top->Native->Raise();
    top->Native->Activate();
  }
  SendMessageTo(top->Handle, WM_NCACTIVATE, 1, 0);
  SendMessageTo(top->Handle, WM_ACTIVATE, how, static_cast<intptr_t>(old));
}

void TLayer::CheckDeactivation() {
  if (!WantDeactivate) return;
  WantDeactivate = false;
  const HWND old = Active;
  if (old) {
    SendMessageTo(old, WM_NCACTIVATE, 0, 0);
    SendMessageTo(old, WM_ACTIVATE, WA_INACTIVE, 0);
  }
  Active = 0;
  if (Focus) {
    const HWND f = Focus;
    Focus = 0;
    SendMessageTo(f, WM_KILLFOCUS, 0, 0);
  }
  if (AppActive) {
    AppActive = false;
    for (HWND h : TopLevelWindows()) SendMessageTo(h, WM_ACTIVATEAPP, 0, 0);
  }
}

void TLayer::NativeFocusLost(TWindow* top) {
  if (Active != top->Handle) return;
  WantDeactivate = true;
  ::PostMessage(Helper, WM_DEFERRED_ACTION, 0, 0);
}
