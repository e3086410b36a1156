// Input of the window layer: native events become messages to our windows
// (hit testing, capture, double clicks, cursors, activation, focus, keys),
// and the move and size loop.
#include <algorithm>

#include "WinApi.h"
#include "WindowLayer.h"
#include "gui/MessageLoop.h"
#include "gui/Screen.h"

namespace {

bool ContainsScreen(const TWindow* w, TPoint screen) {
  const TPoint o = Layer().ScreenOrigin(w);
  const TPoint p{screen.X - o.X, screen.Y - o.Y};
  if (!PtInRect({0, 0, Width(w->Rect), Height(w->Rect)}, p)) return false;
  return !w->Shape || w->Shape->Contains(p.X, p.Y);
}

// The window of W's tree that takes input at Screen, its hit code in Hit;
// null when everything there is transparent.
TWindow* HitIn(TWindow* w, TPoint screen, int32_t& hit) {
  bool disabledOnTop = false;
  for (auto it = w->Children.rbegin(); it != w->Children.rend(); ++it) {
    TWindow* c = *it;
    if (!c->Visible || (c->ExStyle & WS_EX_TRANSPARENT) || !ContainsScreen(c, screen)) continue;
    if (c->Style & WS_DISABLED) {
      disabledOnTop = true;  // its area counts as the parent's
      break;
    }
    if (TWindow* found = HitIn(c, screen, hit)) return found;
  }
  (void)disabledOnTop;
  hit = static_cast<int32_t>(SendMessageTo(w->Handle, WM_NCHITTEST, 0, MakeLParam(screen.X, screen.Y)));
  if (!FindWindowRecord(w->Handle)) return nullptr;
  return hit == HTTRANSPARENT ? nullptr : w;
}

// The target among our top-levels: Top's tree (where the window system
// sent the event), then the others in stacking order.
TWindow* HitFrom(TWindow* top, TPoint screen, int32_t& hit) {
  TLayer& l = Layer();
  std::vector<TWindow*> order{top};
  for (TWindow* t : l.Stacking)
    if (t != top) order.push_back(t);
  for (TWindow* t : order) {
    if (!t->Visible || t->ShowState == TShowState::Minimized || !ContainsScreen(t, screen)) continue;
    if (TWindow* found = HitIn(t, screen, hit)) return found;
  }
  return nullptr;
}

uint32_t MouseKeys(uint32_t buttons, uint32_t mods) {
  uint32_t k = 0;
  if (buttons & ButtonLeft) k |= MK_LBUTTON;
  if (buttons & ButtonRight) k |= MK_RBUTTON;
  if (buttons & ButtonMiddle) k |= MK_MBUTTON;
  if (buttons & ButtonX1) k |= MK_XBUTTON1;
  if (buttons & ButtonX2) k |= MK_XBUTTON2;
  if (mods & ModShift) k |= MK_SHIFT;
  if (mods & ModControl) k |= MK_CONTROL;
  return k;
}

int ButtonIndex(uint32_t b) {
  switch (b) {
    case ButtonLeft: return 0;
    case ButtonRight: return 1;
    case ButtonMiddle: return 2;
    case ButtonX1: return 3;
    default: return 4;
  }
}

// WM_xBUTTONDOWN for Button (the others follow at +1 up, +2 double click).
uint32_t DownMessage(uint32_t button, bool client) {
  switch (button) {
    case ButtonLeft: return client ? WM_LBUTTONDOWN : WM_NCLBUTTONDOWN;
    case ButtonRight: return client ? WM_RBUTTONDOWN : WM_NCRBUTTONDOWN;
    case ButtonMiddle: return client ? WM_MBUTTONDOWN : WM_NCMBUTTONDOWN;
    default: return client ? WM_XBUTTONDOWN : WM_NCXBUTTONDOWN;
  }
}

TCursorShape FrameShape(int32_t hit) {
  switch (hit) {
    case HTLEFT: case HTRIGHT: return TCursorShape::SizeWE;
    case HTTOP: case HTBOTTOM: return TCursorShape::SizeNS;
    case HTTOPLEFT: case HTBOTTOMRIGHT: return TCursorShape::SizeNWSE;
    case HTTOPRIGHT: case HTBOTTOMLEFT: return TCursorShape::SizeNESW;
    default: return TCursorShape::Arrow;
  }
}

void Post(TWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  TMessageQueue& q = GuiLoop().Queue();
  if (msg == WM_MOUSEMOVE && q.ReplaceLast(w->Handle, msg, wp, lp)) return;
  q.PostMessage(w->Handle, msg, wp, lp);
}

void RouteMouse(TWindow* source, const TPointerEvent& e, int kind /* 0 move, 1 press, 2 release */) {
  TLayer& l = Layer();
  GuiLoop().Queue().SetPointerPos(e.Screen);
  if (l.SizeMove.Window) {
    if (kind == 0) RunSizeMoveStep(e.Screen, false);
    if (kind == 2 && e.Button == ButtonLeft) RunSizeMoveStep(e.Screen, true);
    return;
  }
  int32_t hit = HTCLIENT;
  TWindow* target = FindWindowRecord(l.Capture);
  if (!target) {
    target = HitFrom(TopLevelOf(source), e.Screen, hit);
    if (!target) return;
    // A disabled top-level (under a modal form) takes no input.
    if (TopLevelOf(target)->Style & WS_DISABLED) return;
  }
  const bool client = l.Capture || hit == HTCLIENT;
  uint32_t msg = WM_MOUSEMOVE;
  if (kind != 0) {
    msg = DownMessage(e.Button, client) + (kind == 2 ? 1 : 0);
    if (kind == 1) {
      TClickMemory& m = l.Clicks[ButtonIndex(e.Button)];
      const bool dbl = m.Valid && !m.WasDouble && m.Window == target->Handle && e.Time - m.Time <= DoubleClickTime &&
                       std::abs(e.Screen.X - m.Screen.X) <= DoubleClickSize / 2 &&
                       std::abs(e.Screen.Y - m.Screen.Y) <= DoubleClickSize / 2;
      if (dbl) msg += 2;
      m = TClickMemory{target->Handle, e.Time, e.Screen, dbl, true};
    }
  } else if (!client) {
    msg = WM_NCMOUSEMOVE;
  }
  const HWND h = target->Handle;
  if (kind != 2) {
    SendMessageTo(h, WM_SETCURSOR, h, MakeLParam(hit, static_cast<int32_t>(msg)));
    if (!(target = FindWindowRecord(h))) return;
  }
  if (kind == 1) {
    TWindow* top = TopLevelOf(target);
    if (l.Active != top->Handle) {
      const intptr_t answer =
          SendMessageTo(h, WM_MOUSEACTIVATE, top->Handle, MakeLParam(hit, static_cast<int32_t>(msg)));
      if (!(target = FindWindowRecord(h))) return;
      if (answer != MA_NOACTIVATE && !(top->ExStyle & WS_EX_NOACTIVATE)) l.Activate(top, false, WA_CLICKACTIVE);
    }
  }
  l.MouseWindow = h;
  uintptr_t wp = MouseKeys(e.Buttons | (kind == 1 ? e.Button : 0), e.Modifiers);
  if (e.Button == ButtonX1 && kind != 0) wp |= 1u << 16;
  if (e.Button == ButtonX2 && kind != 0) wp |= 2u << 16;
  if (client) {
    const TPoint o = l.ClientScreenOrigin(target);
    Post(target, msg, wp, MakeLParam(e.Screen.X - o.X, e.Screen.Y - o.Y));
  } else {
    Post(target, msg, static_cast<uintptr_t>(hit), MakeLParam(e.Screen.X, e.Screen.Y));
  }
}

uint32_t ScanOf(uint32_t vk) {
  if (vk == VK_RSHIFT) return RightShiftScan;
  if (vk == VK_LSHIFT || vk == VK_SHIFT) return LeftShiftScan;
  return 0;
}

uint32_t GenericKey(uint32_t vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

TWindow* KeyTarget(TWindow* source) {
  TLayer& l = Layer();
  TWindow* f = FindWindowRecord(l.Focus);
  TWindow* target = f ? f : TopLevelOf(source);
  if (!target || (TopLevelOf(target)->Style & WS_DISABLED)) return nullptr;
  return target;
}

void RouteKey(TWindow* source, const TKeyEvent& e) {
  TLayer& l = Layer();
  const uint32_t vk = GenericKey(e.VirtualKey);
  l.KeyAsync[vk & 0xFF] = e.Down;
  l.KeyAsync[e.VirtualKey & 0xFF] = e.Down;
  if (vk == VK_SHIFT && !e.Down && e.VirtualKey == VK_SHIFT) l.KeyAsync[VK_LSHIFT] = l.KeyAsync[VK_RSHIFT] = false;
  TWindow* target = KeyTarget(source);
  if (!target) return;
  const bool alt = (e.Modifiers & ModAlt) || vk == VK_MENU;
  const bool sys = alt || vk == 0x79;  // F10
  const uint32_t msg = e.Down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  uint32_t lp = 1 | (ScanOf(e.VirtualKey) << 16);
  if (e.VirtualKey == VK_RCONTROL || e.VirtualKey == VK_RMENU) lp |= 1u << 24;
  if (alt) lp |= 1u << 29;
  if (e.Repeat || !e.Down) lp |= 1u << 30;
  if (!e.Down) lp |= 1u << 31;
  GuiLoop().Queue().PostMessage(target->Handle, msg, vk, static_cast<intptr_t>(static_cast<int32_t>(lp)));
  if (e.Down && vk == VK_F1 && !(e.Modifiers & (ModShift | ModControl | ModAlt)))
    GuiLoop().Queue().PostMessage(target->Handle, WM_KEYF1, 0, 0);
}

class TSink : public IWindowSink {
 public:
  explicit TSink(TWindow* w) : w_(w) {}
  void Configure(const TRect& bounds) override {
    // A move by the window system: the same sequence as ours.
    if (w_->Parent || bounds == w_->Rect) return;
    SetWindowPos(w_->Handle, 0, bounds.Left, bounds.Top, Width(bounds), Height(bounds),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void Expose(const TRegion& area) override {
    if (w_->Native && !w_->Back.Empty()) w_->Native->Present(w_->Back, area);
  }
  void CloseRequest() override { GuiLoop().Queue().PostMessage(w_->Handle, WM_CLOSE, 0, 0); }
  void Focus(bool in) override {
    if (w_->Parent) return;
    if (in)
      Layer().Activate(w_, true, WA_ACTIVE);
    else
      Layer().NativeFocusLost(w_);
  }
  void PointerMove(const TPointerEvent& e) override { RouteMouse(w_, e, 0); }
  void PointerPress(const TPointerEvent& e) override { RouteMouse(w_, e, 1); }
  void PointerRelease(const TPointerEvent& e) override { RouteMouse(w_, e, 2); }
  void PointerWheel(const TPointerEvent& e) override {
    int32_t hit = HTCLIENT;
    TWindow* target = HitFrom(TopLevelOf(w_), e.Screen, hit);
    if (!target || (TopLevelOf(target)->Style & WS_DISABLED)) return;
    const uintptr_t wp = (static_cast<uintptr_t>(static_cast<uint16_t>(e.WheelDelta)) << 16) |
                         MouseKeys(e.Buttons, e.Modifiers);
    GuiLoop().Queue().PostMessage(target->Handle, WM_MOUSEWHEEL, wp, MakeLParam(e.Screen.X, e.Screen.Y));
  }
  void Key(const TKeyEvent& e) override { RouteKey(w_, e); }
  void Text(const std::string& utf8, uint32_t) override {
    TWindow* target = KeyTarget(w_);
    if (!target) return;
    const bool alt = Layer().KeyAsync[VK_MENU];
    for (size_t i = 0; i < utf8.size();) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
      for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
      i += n;
      GuiLoop().Queue().PostMessage(target->Handle, alt ? WM_SYSCHAR : WM_CHAR, cp, 1);
    }
  }
  void GrabLost() override {
    TLayer& l = Layer();
    if (!l.Capture) return;
    const HWND old = l.Capture;
    l.Capture = 0;
    SendMessageTo(old, WM_CAPTURECHANGED, 0, 0);
  }
  void Iconified(bool iconic) override {
    // The window manager's doing: the state follows, the native window is
    // left as it is.
    if (w_->Parent || iconic == (w_->ShowState == TShowState::Minimized)) return;
    TLayer& l = Layer();
    l.NativeStateChange = true;
    ShowWindow(w_->Handle, iconic ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
    l.NativeStateChange = false;
  }
  void DestroyedOutside() override {
    // The native window went with its foreign parent: nothing may touch it
    // again. Its object is still reporting this, so it goes a little later.
    TLayer& l = Layer();
    l.Gone.push_back(std::move(w_->Native));
    w_->Back = TSurface();
    w_->Dirty.SetEmpty();
    w_->LayeredUpdated = false;
    std::erase(l.Stacking, w_);
    ::PostMessage(l.Helper, WM_DEFERRED_ACTION, 0, 0);
    GuiLoop().Queue().PostMessage(w_->Handle, WM_CLOSE, 0, 0);
  }
  uint32_t DropEnter(const TDropEvent& e) override { return DropRouter() ? DropRouter()(w_, 0, &e) : Files(e); }
  uint32_t DropOver(const TDropEvent& e) override { return DropRouter() ? DropRouter()(w_, 1, &e) : Files(e); }
  void DropLeave() override {
    if (DropRouter()) DropRouter()(w_, 2, nullptr);
  }
  uint32_t Drop(const TDropEvent& e) override {
    if (DropRouter()) return DropRouter()(w_, 3, &e);
    return PostDropFiles(w_, e);
  }

 private:
  uint32_t Files(const TDropEvent& e) { return FileTargetAt(w_, e.Screen) ? DROPEFFECT_COPY : DROPEFFECT_NONE; }
  TWindow* w_;
};

}  // namespace

TDropRouter& DropRouter() {
  static TDropRouter router;
  return router;
}

TWindow* FileTargetAt(TWindow* top, TPoint screen) {
  int32_t hit = HTCLIENT;
  TWindow* w = HitFrom(top, screen, hit);
  TLayer& l = Layer();
  for (; w; w = w->Parent)
    if (l.DropFiles.count(w->Handle)) return w;
  return nullptr;
}

std::unique_ptr<IWindowSink> MakeWindowSink(TWindow* w) { return std::make_unique<TSink>(w); }

// Capture, focus, cursor, keys.

HWND SetCapture(HWND h) {
  TLayer& l = Layer();
  TWindow* w = FindWindowRecord(h);
  if (!w) return 0;
  const HWND old = l.Capture;
  l.Capture = h;
  if (old && old != h) SendMessageTo(old, WM_CAPTURECHANGED, 0, static_cast<intptr_t>(h));
  if (INativeWindow* n = NativeWindowOf(h)) n->GrabPointer();
  return old;
}

bool ReleaseCapture() {
  TLayer& l = Layer();
  const HWND old = l.Capture;
  if (!old) return true;
  l.Capture = 0;
  if (INativeWindow* n = NativeWindowOf(old)) n->UngrabPointer();
  SendMessageTo(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() { return Layer().Capture; }

HWND SetFocus(HWND h) {
  TLayer& l = Layer();
  const HWND old = l.Focus;
  if (h == old) return old;
  TWindow* w = FindWindowRecord(h);
  if (!w) {
    // A window of another program (the host's, a hosted plugin's).
    if (h) {
      if (IGuiBackend* b = l.Backend()) b->FocusForeign(static_cast<TNativeId>(h));
      l.Focus = 0;
      if (old) SendMessageTo(old, WM_KILLFOCUS, 0, 0);
    }
    return old;
  }
  // Hidden and disabled windows take no focus.
  for (TWindow* c = w; c; c = c->Parent)
    if (!c->Visible || (c->Style & WS_DISABLED)) return 0;
  TWindow* top = TopLevelOf(w);
  if (l.Active != top->Handle) {
    top->LastFocus = h;
    l.Activate(top, false, WA_ACTIVE);
    if (l.Focus == h) return old;
  }
  l.Focus = h;
  top->LastFocus = h;
  if (old) SendMessageTo(old, WM_KILLFOCUS, h, 0);
  if (l.Focus == h) SendMessageTo(h, WM_SETFOCUS, old, 0);
  return old;
}

HWND GetFocus() { return Layer().Focus; }
HWND GetActiveWindow() { return Layer().Active; }

HWND SetActiveWindow(HWND h) {
  const HWND old = Layer().Active;
  if (TWindow* w = FindWindowRecord(h)) Layer().Activate(TopLevelOf(w), false, WA_ACTIVE);
  return old;
}

HWND WindowFromPoint(TPoint screen) {
  TLayer& l = Layer();
  if (l.Stacking.empty()) return 0;
  int32_t hit = HTCLIENT;
  TWindow* w = HitFrom(l.Stacking.front(), screen, hit);
  // Disabled top-levels (under a modal form) are not found.
  return w && !(TopLevelOf(w)->Style & WS_DISABLED) ? w->Handle : 0;
}

int16_t GetKeyState(uint32_t vk) { return Layer().KeySync[vk & 0xFF] ? static_cast<int16_t>(0x8000) : 0; }
int16_t GetAsyncKeyState(uint32_t vk) { return Layer().KeyAsync[vk & 0xFF] ? static_cast<int16_t>(0x8000) : 0; }

TCursorHandle SetCursor(TCursorHandle cursor) {
  TLayer& l = Layer();
  const TCursorHandle old = l.Cursor;
  l.Cursor = cursor;
  HWND where = l.Capture ? l.Capture : l.MouseWindow;
  if (!where) where = WindowFromPoint(GetCursorPos());
  if (INativeWindow* n = NativeWindowOf(where)) n->SetCursor(cursor);
  return old;
}

TCursorHandle GetCursor() { return Layer().Cursor; }

// Default handling of the messages the layer itself acts on.

namespace {

int32_t FrameHit(const TWindow* w, TPoint screen) {
  const TPoint o = Layer().ScreenOrigin(w);
  const TPoint p{screen.X - o.X, screen.Y - o.Y};
  if (PtInRect(w->Client, p)) return HTCLIENT;
  const bool left = p.X < w->Client.Left, right = p.X >= w->Client.Right;
  const bool top = p.Y < w->Client.Top, bottom = p.Y >= w->Client.Bottom;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTNOWHERE;
}

void StartSizeMove(TWindow* w, int32_t hit, TPoint screen) {
  TLayer& l = Layer();
  l.SizeMove = TSizeMove{w->Handle, hit, screen, w->Rect};
  SetCapture(w->Handle);
  SendMessageTo(w->Handle, WM_ENTERSIZEMOVE, 0, 0);
}

}  // namespace

void RunSizeMoveStep(TPoint screen, bool released) {
  TLayer& l = Layer();
  const TSizeMove s = l.SizeMove;
  TWindow* w = FindWindowRecord(s.Window);
  if (!w) {
    l.SizeMove = {};
    return;
  }
  const int32_t dx = screen.X - s.Start.X, dy = screen.Y - s.Start.Y;
  TRect r = s.StartRect;
  if (s.Hit == HTCAPTION) {
    r = OffsetRect(r, dx, dy);
  } else {
    const int32_t edge = s.Hit - 9;  // WMSZ_LEFT = 1 .. WMSZ_BOTTOMRIGHT = 8
    if (s.Hit == HTLEFT || s.Hit == HTTOPLEFT || s.Hit == HTBOTTOMLEFT) r.Left += dx;
    if (s.Hit == HTRIGHT || s.Hit == HTTOPRIGHT || s.Hit == HTBOTTOMRIGHT) r.Right += dx;
    if (s.Hit == HTTOP || s.Hit == HTTOPLEFT || s.Hit == HTTOPRIGHT) r.Top += dy;
    if (s.Hit == HTBOTTOM || s.Hit == HTBOTTOMLEFT || s.Hit == HTBOTTOMRIGHT) r.Bottom += dy;
    SendMessageTo(s.Window, WM_SIZING, static_cast<uintptr_t>(edge), reinterpret_cast<intptr_t>(&r));
    TMinMaxInfo mm;
    mm.MinTrackSize = {1, 1};
    mm.MaxTrackSize = {1 << 20, 1 << 20};
    SendMessageTo(s.Window, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&mm));
    auto limit = [](int32_t& moving, int32_t fixed, int32_t lo, int32_t hi, bool after) {
      const int32_t size = after ? moving - fixed : fixed - moving;
      const int32_t clamped = std::clamp(size, lo, hi);
      moving = after ? fixed + clamped : fixed - clamped;
    };
    if (r.Left != s.StartRect.Left) limit(r.Left, r.Right, mm.MinTrackSize.X, mm.MaxTrackSize.X, false);
    else limit(r.Right, r.Left, mm.MinTrackSize.X, mm.MaxTrackSize.X, true);
    if (r.Top != s.StartRect.Top) limit(r.Top, r.Bottom, mm.MinTrackSize.Y, mm.MaxTrackSize.Y, false);
    else limit(r.Bottom, r.Top, mm.MinTrackSize.Y, mm.MaxTrackSize.Y, true);
  }
  if ((w = FindWindowRecord(s.Window)) && r != w->Rect)
    SetWindowPos(s.Window, 0, r.Left, r.Top, Width(r), Height(r), SWP_NOZORDER | SWP_NOACTIVATE);
  if (released) {
    l.SizeMove = {};
    ReleaseCapture();
    SendMessageTo(s.Window, WM_EXITSIZEMOVE, 0, 0);
  }
}

intptr_t DefWindowProc(HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCALCSIZE:
      return 0;
    case WM_NCHITTEST:
      return FrameHit(w, {LParamX(lp), LParamY(lp)});
    case WM_NCLBUTTONDOWN: {
      const int32_t hit = static_cast<int32_t>(wp);
      if (hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT))
        StartSizeMove(w->Parent ? TopLevelOf(w) : w, hit, {LParamX(lp), LParamY(lp)});
      return 0;
    }
    case WM_SETCURSOR: {
      if (w->Parent && SendMessageTo(w->Parent->Handle, WM_SETCURSOR, wp, lp)) return 1;
      const int32_t hit = static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lp)));
      if (IGuiBackend* b = Layer().Backend()) SetCursor(b->StandardCursor(FrameShape(hit)));
      return hit == HTCLIENT ? 0 : 1;
    }
    case WM_MOUSEACTIVATE:
      if (w->Parent) {
        const intptr_t r = SendMessageTo(w->Parent->Handle, WM_MOUSEACTIVATE, wp, lp);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_PAINT: {
      if (wp) return 0;  // a paint into a given DC validates nothing
      TPaintStruct ps;
      BeginPaint(h, ps);
      EndPaint(h, ps);
      return 0;
    }
    case WM_ACTIVATE:
      if (LoWord(wp) != WA_INACTIVE && !w->Parent) {
        const HWND last = IsWindow(w->LastFocus) ? w->LastFocus : h;
        SetFocus(IsWindowVisible(last) ? last : h);
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const TWindowPos*>(lp);
      if (!pos) return 0;
      if (!(pos->Flags & SWP_NOMOVE))
        SendMessageTo(h, WM_MOVE, 0, MakeLParam(w->Rect.Left + w->Client.Left, w->Rect.Top + w->Client.Top));
      if (!(pos->Flags & SWP_NOSIZE) && (w = FindWindowRecord(h)))
        SendMessageTo(h, WM_SIZE, 0, MakeLParam(Width(w->Client), Height(w->Client)));
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
      if (w->Parent) return SendMessageTo(w->Parent->Handle, msg, wp, lp);
      return 0;
    case WM_SETTEXT:
      SetWindowText(h, lp ? reinterpret_cast<const char*>(lp) : "");
      return 1;
    default:
      return 0;
  }
}
