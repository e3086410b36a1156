#include "WinApi.h"

#include <algorithm>

#include "WindowLayer.h"
#include "gui/MessageLoop.h"
#include "gui/Screen.h"

namespace {

TWindowParams NativeParams(const TWindow* w) {
  TWindowParams p;
  p.Bounds = w->Rect;
  p.Title = w->Text;
  p.Decorated = (w->Style & WS_CAPTION) != 0;
  p.StayOnTop = (w->ExStyle & WS_EX_TOPMOST) != 0;
  p.NoActivate = (w->ExStyle & WS_EX_NOACTIVATE) != 0;
  p.ToolWindow = (w->ExStyle & WS_EX_TOOLWINDOW) != 0;
  p.Layered = (w->ExStyle & WS_EX_LAYERED) != 0;
  p.MouseTransparent = (w->ExStyle & WS_EX_TRANSPARENT) != 0;
  // A window-manager frame without a sizing border: the user cannot resize.
  // Undecorated forms size themselves through their own hit tests.
  p.FixedSize = p.Decorated && !(w->Style & WS_THICKFRAME);
  if (w->ForeignContent) {
    p.Kind = TWindowKind::ForeignHost;
    const TWindow* top = TopLevelOf(const_cast<TWindow*>(w));
    p.Owner = top && top->Native ? top->Native->NativeId() : 0;
    p.Bounds = Layer().WindowInTop(w);
  } else if (w->ForeignParent) {
    p.Kind = TWindowKind::Embedded;
    p.Owner = w->ForeignParent;
  } else {
    p.Kind = p.ToolWindow && !p.Decorated ? TWindowKind::Popup
             : w->NativeOwner            ? TWindowKind::Dialog
                                         : TWindowKind::TopLevel;
    p.Owner = w->NativeOwner;
  }
  return p;
}

bool OwnsNative(const TWindow* w) { return !w->Parent || w->ForeignContent; }

// Windows the window manager keeps: minimising asks it for an icon.
bool Iconifiable(const TWindow* w) {
  if (w->Parent || w->ForeignParent) return false;
  const TWindowKind kind = NativeParams(w).Kind;
  return kind == TWindowKind::TopLevel || kind == TWindowKind::Dialog;
}

void MakeNative(TWindow* w) {
  IGuiBackend* backend = Layer().Backend();
  if (!backend || !OwnsNative(w)) return;
  // The loop waits on the window system from the first window on.
  GuiLoop().SetEvents(backend);
  if (!w->Sink) w->Sink = MakeWindowSink(w);
  w->Native = backend->CreateWindow(NativeParams(w), w->Sink.get());
  w->ActingExStyle = w->ExStyle;
  w->ActingStyle = w->Style;
  if (!w->Parent) {
    w->Back = TSurface(std::max(0, Width(w->Rect)), std::max(0, Height(w->Rect)), 32);
    if (w->Shape) {
      w->Native->SetShape(&*w->Shape);
      w->Native->SetInputRegion(&*w->Shape);
    }
  }
}

void DropNative(TWindow* w) {
  w->Native.reset();
  w->Back = TSurface();
  w->Dirty.SetEmpty();
  w->LayeredUpdated = false;
  std::erase(Layer().Stacking, w);
}

void CalcClient(TWindow* w, TWindowPos* pos) {
  TNCCalcSizeParams p;
  p.Rgrc[0] = w->Rect;
  p.Rgrc[1] = w->Rect;
  p.Rgrc[2] = w->Client;
  p.Pos = pos;
  SendMessageTo(w->Handle, WM_NCCALCSIZE, 1, reinterpret_cast<intptr_t>(&p));
  if (!FindWindowRecord(w->Handle)) return;
  const TRect c = p.Rgrc[0];
  w->Client = {c.Left - w->Rect.Left, c.Top - w->Rect.Top, c.Right - w->Rect.Left, c.Bottom - w->Rect.Top};
  w->Client.Right = std::max(w->Client.Left, w->Client.Right);
  w->Client.Bottom = std::max(w->Client.Top, w->Client.Bottom);
}

bool Contains(const TWindow* outer, const TWindow* inner) {
  for (; inner; inner = inner->Parent)
    if (inner == outer) return true;
  return false;
}

// Focus, capture and activation leave a tree that goes away or hides.
void LeaveTree(TWindow* w, bool destroying) {
  TLayer& l = Layer();
  if (l.Capture && Contains(w, FindWindowRecord(l.Capture))) ReleaseCapture();
  if (l.Focus && Contains(w, FindWindowRecord(l.Focus))) {
    const HWND f = l.Focus;
    l.Focus = 0;
    if (!destroying || f != w->Handle) SendMessageTo(f, WM_KILLFOCUS, 0, 0);
    if (w->Parent && !destroying && IsWindowVisible(w->Parent->Handle)) {
      l.Focus = w->Parent->Handle;
      SendMessageTo(l.Focus, WM_SETFOCUS, f, 0);
    }
  }
  if (l.MouseWindow && Contains(w, FindWindowRecord(l.MouseWindow))) l.MouseWindow = 0;
  if (!w->Parent && l.Active == w->Handle) {
    l.Active = 0;
    for (TWindow* next : l.Stacking)
      if (next != w && next->Visible && !(next->Style & WS_DISABLED)) {
        l.Activate(next, false, WA_ACTIVE);
        break;
      }
  }
}

void ApplyZOrder(TWindow* w, HWND after) {
  if (!w->Parent) {
    TLayer& l = Layer();
    if (after == HWND_BOTTOM) {
      std::erase(l.Stacking, w);
      l.Stacking.push_back(w);
      if (w->Native) w->Native->Lower();
    } else {
      l.Raise(w);
      if (w->Native) w->Native->Raise();
    }
    return;
  }
  std::vector<TWindow*>& list = w->Parent->Children;
  std::erase(list, w);
  if (after == HWND_BOTTOM) {
    list.insert(list.begin(), w);
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list.push_back(w);
  } else {
    auto it = std::find(list.begin(), list.end(), FindWindowRecord(after));
    list.insert(it == list.end() ? list.end() : it, w);  // below After
  }
}

}  // namespace

intptr_t SendMessageTo(HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (!FindWindowRecord(h)) return 0;
  return ::SendMessage(h, msg, wp, lp);
}

HWND CreateWindowRecord(const TCreateStruct& cs) {
  TLayer& l = Layer();
  auto owned = std::make_unique<TWindow>();
  TWindow* w = owned.get();
  w->Style = cs.Style & ~WS_VISIBLE;
  w->ExStyle = cs.ExStyle;
  w->Rect = cs.Bounds;
  w->Client = {0, 0, Width(cs.Bounds), Height(cs.Bounds)};
  w->Text = cs.Title;
  w->Proc = cs.Proc;
  w->ForeignContent = cs.ForeignContent;
  if (TWindow* parent = FindWindowRecord(cs.Parent)) {
    w->Parent = parent;
    parent->Children.push_back(w);
  } else {
    w->ForeignParent = cs.Parent;
    if (TWindow* owner = FindWindowRecord(cs.Owner)) {
      w->Owner = owner->Handle;
      INativeWindow* n = NativeWindowOf(owner->Handle);
      w->NativeOwner = n ? n->NativeId() : 0;
    } else {
      w->NativeOwner = cs.Owner;
    }
  }
  w->Handle = GuiLoop().Queue().RegisterTarget(w);
  l.Records[w->Handle] = std::move(owned);
  const HWND h = w->Handle;
  CalcClient(w, nullptr);
  if (!FindWindowRecord(h)) return 0;
  if (!w->Parent) l.Stacking.push_back(w);
  MakeNative(w);
  if (SendMessageTo(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!FindWindowRecord(h)) return 0;
  if (cs.Style & WS_VISIBLE) ShowWindow(h, (cs.ExStyle & WS_EX_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL);
  return h;
}

bool IsWindow(HWND h) { return FindWindowRecord(h) != nullptr; }

bool DestroyWindow(HWND h) {
  TLayer& l = Layer();
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  LeaveTree(w, true);
  SendMessageTo(h, WM_DESTROY, 0, 0);
  if (!(w = FindWindowRecord(h))) return true;
  while (!w->Children.empty()) DestroyWindow(w->Children.back()->Handle);
  if (w->Parent) {
    std::erase(w->Parent->Children, w);
    if (w->Visible) l.ExposeInParent(w, w->Rect);
  }
  for (auto it = l.Timers.begin(); it != l.Timers.end();) {
    if (it->first.first == h) {
      GuiLoop().Timers().Stop(it->second.Id);
      it = l.Timers.erase(it);
    } else {
      ++it;
    }
  }
  if (l.Caret.Owner == h) l.Caret = {};
  if (l.Locked == h) l.Locked = 0;
  l.DropFiles.erase(h);
  SendMessageTo(h, WM_NCDESTROY, 0, 0);
  DropNative(w);
  GuiLoop().Queue().UnregisterTarget(h);
  l.Records.erase(h);
  return true;
}

HWND GetParent(HWND h) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return 0;
  return w->Parent ? w->Parent->Handle : w->Owner;
}

HWND SetParent(HWND h, HWND parent) {
  TLayer& l = Layer();
  TWindow* w = FindWindowRecord(h);
  if (!w) return 0;
  const HWND old = w->Parent ? w->Parent->Handle : static_cast<HWND>(w->ForeignParent);
  const bool visible = w->Visible;
  if (visible) ShowWindow(h, SW_HIDE);
  if (w->Parent) std::erase(w->Parent->Children, w);
  w->Parent = nullptr;
  w->ForeignParent = 0;
  if (TWindow* p = FindWindowRecord(parent)) {
    // Back inside a tree of ours: the native window and back buffer go.
    if (!w->ForeignContent) DropNative(w);
    w->Parent = p;
    p->Children.push_back(w);
  } else {
    w->ForeignParent = parent;
    DropNative(w);
    l.Stacking.push_back(w);
    MakeNative(w);
  }
  if (visible) ShowWindow(h, SW_SHOWNOACTIVATE);
  l.InvalidateWhole(w, true);
  return old;
}

TNativeId GetNativeId(HWND h) {
  TWindow* w = FindWindowRecord(h);
  return w && w->Native ? w->Native->NativeId() : 0;
}

int32_t GetWindowLong(HWND h, int32_t index) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return 0;
  if (index == GWL_STYLE) return static_cast<int32_t>(w->Style | (w->Visible ? WS_VISIBLE : 0));
  if (index == GWL_EXSTYLE) return static_cast<int32_t>(w->ExStyle);
  return 0;
}

int32_t SetWindowLong(HWND h, int32_t index, int32_t value) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return 0;
  const int32_t old = GetWindowLong(h, index);
  if (index == GWL_STYLE) w->Style = static_cast<uint32_t>(value) & ~WS_VISIBLE;
  if (index == GWL_EXSTYLE) w->ExStyle = static_cast<uint32_t>(value);
  return old;
}

bool SetWindowText(HWND h, const std::string& text) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  w->Text = text;
  if (w->Native && !w->Parent) w->Native->SetTitle(text);
  return true;
}

// Placement.

bool SetWindowPos(HWND h, HWND after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
  TLayer& l = Layer();
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  TWindowPos pos{h, after, x, y, cx, cy, flags};
  if (!(flags & SWP_NOSENDCHANGING)) {
    SendMessageTo(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<intptr_t>(&pos));
    if (!(w = FindWindowRecord(h))) return false;
  }
  flags = pos.Flags;
  const TRect oldRect = w->Rect;
  const bool wasShown = l.Shown(w);
  TRect r = oldRect;
  if (!(flags & SWP_NOMOVE)) r = OffsetRect(r, pos.X - r.Left, pos.Y - r.Top);
  if (!(flags & SWP_NOSIZE)) {
    r.Right = r.Left + std::max(0, pos.Cx);
    r.Bottom = r.Top + std::max(0, pos.Cy);
  }
  const bool moved = r.Left != oldRect.Left || r.Top != oldRect.Top;
  const bool sized = Width(r) != Width(oldRect) || Height(r) != Height(oldRect);
  w->Rect = r;
  if (!(flags & SWP_NOZORDER)) ApplyZOrder(w, pos.InsertAfter);
  if (sized || (flags & SWP_FRAMECHANGED)) {
    CalcClient(w, &pos);
    if (!(w = FindWindowRecord(h))) return false;
  }
  if (flags & SWP_FRAMECHANGED) {
    // The acting styles change here; a native window whose kind of frame
    // changed is made anew.
    const bool remake = w->Native && !w->Parent &&
                        (((w->ExStyle ^ w->ActingExStyle) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED |
                                                             WS_EX_TRANSPARENT | WS_EX_NOACTIVATE)) ||
                         ((w->Style ^ w->ActingStyle) & (WS_CAPTION | WS_THICKFRAME)));
    w->ActingExStyle = w->ExStyle;
    w->ActingStyle = w->Style;
    if (remake) {
      const bool shown = w->Visible && w->ShowState != TShowState::Minimized;
      DropNative(w);
      l.Stacking.insert(l.Stacking.begin(), w);
      MakeNative(w);
      if (shown) w->Native->Show(false);
    }
  }
  if (w->Native) {
    if (!w->Parent && (moved || sized))
      w->Native->SetBounds(r);
    if (w->ForeignContent) w->Native->SetBounds(l.WindowInTop(w));
    if (!w->Parent && sized && !w->LayeredUpdated) {
      TSurface back(Width(r), Height(r), 32);
      for (int32_t yy = 0; yy < std::min(back.Height(), w->Back.Height()); ++yy)
        for (int32_t xx = 0; xx < std::min(back.Width(), w->Back.Width()); ++xx)
          back.SetPixel(xx, yy, w->Back.Pixel(xx, yy));
      w->Back = std::move(back);
    }
  }
  if (flags & SWP_SHOWWINDOW && !w->Visible) {
    w->Visible = true;
    if (w->Native && w->ShowState != TShowState::Minimized) {
      const bool activate = !(flags & SWP_NOACTIVATE) && !(w->ExStyle & WS_EX_NOACTIVATE) && !w->Parent;
      w->Native->Show(false);
      if (!w->Parent) {
        l.Raise(w);
        if (activate) l.Activate(w, false, WA_ACTIVE);
      }
    }
  }
  if (flags & SWP_HIDEWINDOW && w->Visible) {
    LeaveTree(w, false);
    w->Visible = false;
    if (w->Native) w->Native->Hide();
  }
  const bool nowShown = l.Shown(w);
  if (!(flags & SWP_NOREDRAW)) {
    if (w->Parent && wasShown && (moved || sized || !nowShown || !(flags & SWP_NOZORDER))) l.ExposeInParent(w, oldRect);
    if (nowShown && (!wasShown || sized || (w->Parent && moved) || (flags & SWP_FRAMECHANGED)))
      l.InvalidateWhole(w, true);
    if (w->Parent && nowShown && !(flags & SWP_NOZORDER)) l.ExposeInParent(w, w->Rect);
  }
  SendMessageTo(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&pos));
  return true;
}

bool MoveWindow(HWND h, int32_t x, int32_t y, int32_t w, int32_t hgt, bool repaint) {
  return SetWindowPos(h, 0, x, y, w, hgt, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool GetWindowRect(HWND h, TRect& r) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  const TPoint o = Layer().ScreenOrigin(w);
  r = {o.X, o.Y, o.X + Width(w->Rect), o.Y + Height(w->Rect)};
  return true;
}

bool GetClientRect(HWND h, TRect& r) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  r = {0, 0, Width(w->Client), Height(w->Client)};
  return true;
}

bool ClientToScreen(HWND h, TPoint& p) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  const TPoint o = Layer().ClientScreenOrigin(w);
  p = {p.X + o.X, p.Y + o.Y};
  return true;
}

bool ScreenToClient(HWND h, TPoint& p) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  const TPoint o = Layer().ClientScreenOrigin(w);
  p = {p.X - o.X, p.Y - o.Y};
  return true;
}

namespace {

TRect MaximizedRect(TWindow* w) {
  TMonitorInfo info;
  TRect screen = w->Rect;
  GetMonitorInfo(MonitorFromRect(screen, MONITOR_DEFAULTTONEAREST), info);
  TMinMaxInfo mm;
  mm.MaxPosition = {info.WorkArea.Left, info.WorkArea.Top};
  mm.MaxSize = {Width(info.WorkArea), Height(info.WorkArea)};
  mm.MaxTrackSize = {Width(info.Bounds) * 4, Height(info.Bounds) * 4};
  SendMessageTo(w->Handle, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&mm));
  return {mm.MaxPosition.X, mm.MaxPosition.Y, mm.MaxPosition.X + mm.MaxSize.X, mm.MaxPosition.Y + mm.MaxSize.Y};
}

}  // namespace

bool ShowWindow(HWND h, int32_t cmd) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  const bool was = w->Visible;
  const uint32_t base = SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
  auto restore = [&](uint32_t extra) {
    if (w->ShowState == TShowState::Normal) {
      SetWindowPos(h, 0, 0, 0, 0, 0, base | SWP_SHOWWINDOW | extra);
      return;
    }
    const bool wasMin = w->ShowState == TShowState::Minimized;
    w->ShowState = TShowState::Normal;
    if (wasMin && w->Native && w->Visible) {
      w->Native->Show(false);
      Layer().InvalidateWhole(w, true);
    }
    if (!wasMin || w->Rect != w->RestoreRect) {
      const TRect r = w->RestoreRect;
      SetWindowPos(h, 0, r.Left, r.Top, Width(r), Height(r), SWP_NOZORDER | SWP_SHOWWINDOW | extra);
    } else {
      SetWindowPos(h, 0, 0, 0, 0, 0, base | SWP_SHOWWINDOW | extra);
    }
  };
  switch (cmd) {
    case SW_HIDE:
      if (was) SendMessageTo(h, WM_SHOWWINDOW, 0, 0);
      SetWindowPos(h, 0, 0, 0, 0, 0, base | SWP_HIDEWINDOW | SWP_NOACTIVATE);
      break;
    case SW_SHOWNORMAL:
    case SW_SHOW:
    case SW_RESTORE:
      if (!was) SendMessageTo(h, WM_SHOWWINDOW, 1, 0);
      restore(0);
      break;
    case SW_SHOWNOACTIVATE:
      if (!was) SendMessageTo(h, WM_SHOWWINDOW, 1, 0);
      restore(SWP_NOACTIVATE);
      break;
    case SW_SHOWMAXIMIZED: {
      if (!was) SendMessageTo(h, WM_SHOWWINDOW, 1, 0);
      if (w->ShowState == TShowState::Normal) w->RestoreRect = w->Rect;
      w->ShowState = TShowState::Maximized;
      const TRect r = MaximizedRect(w);
      SetWindowPos(h, 0, r.Left, r.Top, Width(r), Height(r), SWP_NOZORDER | SWP_SHOWWINDOW);
      break;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: {
      if (w->ShowState == TShowState::Normal) w->RestoreRect = w->Rect;
      LeaveTree(w, false);
      w->ShowState = TShowState::Minimized;
      if (!w->Visible) SetWindowPos(h, 0, 0, 0, 0, 0, base | SWP_SHOWWINDOW | SWP_NOACTIVATE);
      if (w->Native && !Layer().NativeStateChange) {
        if (Iconifiable(w)) w->Native->Iconify();
        else w->Native->Hide();
      }
      break;
    }
    default:
      return false;
  }
  return was;
}

bool IsWindowVisible(HWND h) {
  TWindow* w = FindWindowRecord(h);
  return w && Layer().Shown(w);
}
bool IsIconic(HWND h) {
  TWindow* w = FindWindowRecord(h);
  return w && w->ShowState == TShowState::Minimized;
}
bool IsZoomed(HWND h) {
  TWindow* w = FindWindowRecord(h);
  return w && w->ShowState == TShowState::Maximized;
}

bool GetWindowPlacement(HWND h, TWindowPlacement& wp) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  wp.ShowCmd = !w->Visible ? SW_HIDE
               : w->ShowState == TShowState::Maximized ? SW_SHOWMAXIMIZED
               : w->ShowState == TShowState::Minimized ? SW_SHOWMINIMIZED
                                                       : SW_SHOWNORMAL;
  wp.NormalPosition = w->ShowState == TShowState::Normal ? w->Rect : w->RestoreRect;
  return true;
}

bool SetWindowPlacement(HWND h, const TWindowPlacement& wp) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  const TRect r = wp.NormalPosition;
  if (w->ShowState == TShowState::Normal)
    SetWindowPos(h, 0, r.Left, r.Top, Width(r), Height(r), SWP_NOZORDER | SWP_NOACTIVATE);
  else
    w->RestoreRect = r;
  ShowWindow(h, wp.ShowCmd);
  return true;
}

bool EnableWindow(HWND h, bool enable) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  const bool wasDisabled = (w->Style & WS_DISABLED) != 0;
  if (wasDisabled == !enable) return wasDisabled;
  if (enable) {
    w->Style &= ~WS_DISABLED;
  } else {
    w->Style |= WS_DISABLED;
    TLayer& l = Layer();
    if (l.Capture && Contains(w, FindWindowRecord(l.Capture))) ReleaseCapture();
    if (l.Focus && Contains(w, FindWindowRecord(l.Focus)) && w->Parent) SetFocus(0);
  }
  SendMessageTo(h, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(HWND h) {
  TWindow* w = FindWindowRecord(h);
  return w && !(w->Style & WS_DISABLED);
}

bool BringWindowToTop(HWND h) { return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Regions and painting.

int32_t SetWindowRgn(HWND h, const TRegion* rgn, bool redraw) {
  TLayer& l = Layer();
  TWindow* w = FindWindowRecord(h);
  if (!w) return 0;
  if (w->Parent && w->Visible) l.ExposeInParent(w, w->Rect);
  if (rgn)
    w->Shape = *rgn;
  else
    w->Shape.reset();
  if (w->Native && !w->Parent) {
    w->Native->SetShape(rgn);
    w->Native->SetInputRegion(rgn);
  }
  if (redraw) l.InvalidateWhole(w, true);
  return 1;
}

int32_t GetWindowRgn(HWND h, TRegion& out) {
  TWindow* w = FindWindowRecord(h);
  if (!w || !w->Shape) return 0;
  out = *w->Shape;
  return out.Complexity();
}

bool LockWindowUpdate(HWND h) {
  TLayer& l = Layer();
  if (h) {
    if (l.Locked || !FindWindowRecord(h)) return false;
    l.Locked = h;
    return true;
  }
  TWindow* w = FindWindowRecord(l.Locked);
  l.Locked = 0;
  if (w) l.InvalidateWhole(w, true);
  return true;
}

bool InvalidateRgn(HWND h, const TRegion* rgn, bool erase) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  Layer().InvalidateClient(w, rgn ? *rgn : TRegion(TRect{0, 0, Width(w->Client), Height(w->Client)}), erase, false);
  return true;
}

bool InvalidateRect(HWND h, const TRect* r, bool erase) {
  if (!r) return InvalidateRgn(h, nullptr, erase);
  const TRegion rgn(*r);
  return InvalidateRgn(h, &rgn, erase);
}

bool ValidateRect(HWND h, const TRect* r) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  if (r) {
    w->Invalid.Diff(*r);
  } else {
    w->Invalid.SetEmpty();
  }
  if (w->Invalid.IsEmpty()) w->EraseAsked = false;
  return true;
}

bool GetUpdateRect(HWND h, TRect* r, bool) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  if (r) *r = w->Invalid.Box();
  return !w->Invalid.IsEmpty();
}

bool UpdateWindow(HWND h) {
  TWindow* w = FindWindowRecord(h);
  if (!w) return false;
  Layer().PaintNow(w);
  return true;
}

void FlushPaints() {
  TLayer& l = Layer();
  const std::vector<TWindow*> tops = l.Stacking;
  for (TWindow* top : tops) l.PaintNow(top);
}

namespace {

TSurface& NoSurface() {
  static TSurface none;
  return none;
}

// A DC of W's top-level back buffer, clipped to Visible (top coordinates),
// its origin at W's client (or window) origin.
HDC MakeDC(TWindow* w, bool window, const TRegion& visible) {
  TWindow* top = TopLevelOf(w);
  TLayer& l = Layer();
  if (!top->Native || top->Back.Empty() || top->LayeredUpdated || l.IsLocked(w)) {
    return new TDC(NoSurface(), TRegion());
  }
  HDC dc = new TDC(top->Back, visible);
  const TRect o = window ? l.WindowInTop(w) : l.ClientInTop(w);
  dc->SetViewportOrg(o.Left, o.Top);
  return dc;
}

void Drawn(TWindow* w, HDC dc) {
  TWindow* top = TopLevelOf(w);
  TLayer& l = Layer();
  if (top && &dc->Surface() == &top->Back) {
    top->Dirty.Or(dc->ClipRegion());
    if (!l.InPass) l.Present(top);
  }
  delete dc;
}

}  // namespace

HDC BeginPaint(HWND h, TPaintStruct& ps) {
  TLayer& l = Layer();
  TWindow* w = FindWindowRecord(h);
  ps = TPaintStruct{};
  if (!w) return nullptr;
  TRegion clip = w->Invalid;
  const TRect c = l.ClientInTop(w);
  clip.Offset(c.Left, c.Top);
  clip.And(l.VisibleRegion(w, true, (w->Style & WS_CLIPCHILDREN) != 0, (w->Style & WS_CLIPSIBLINGS) != 0));
  ps.Paint = w->Invalid.Box();
  const bool erase = w->EraseAsked;
  w->Invalid.SetEmpty();
  w->EraseAsked = false;
  ps.Hdc = MakeDC(w, false, clip);
  if (erase) ps.Erase = SendMessageTo(h, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(ps.Hdc), 0) == 0;
  return ps.Hdc;
}

bool EndPaint(HWND h, const TPaintStruct& ps) {
  if (!ps.Hdc) return false;
  TWindow* w = FindWindowRecord(h);
  if (!w) {
    delete ps.Hdc;
    return false;
  }
  Drawn(w, ps.Hdc);
  return true;
}

HDC GetDCEx(HWND h, const TRegion* clip, uint32_t flags) {
  TLayer& l = Layer();
  TWindow* w = FindWindowRecord(h);
  if (!w) return nullptr;
  const bool window = flags & DCX_WINDOW;
  TRegion visible = l.VisibleRegion(w, !window, (flags & DCX_CLIPCHILDREN) || (w->Style & WS_CLIPCHILDREN),
                                    (flags & DCX_CLIPSIBLINGS) || (w->Style & WS_CLIPSIBLINGS));
  if ((flags & DCX_INTERSECTRGN) && clip) {
    // The region is in the DC's own coordinates.
    TRegion r = *clip;
    const TRect o = window ? l.WindowInTop(w) : l.ClientInTop(w);
    r.Offset(o.Left, o.Top);
    visible.And(r);
  }
  return MakeDC(w, window, visible);
}

HDC GetDC(HWND h) { return GetDCEx(h, nullptr, 0); }
HDC GetWindowDC(HWND h) { return GetDCEx(h, nullptr, DCX_WINDOW); }

int32_t ReleaseDC(HWND h, HDC dc) {
  if (!dc) return 0;
  if (TWindow* w = FindWindowRecord(h)) {
    Drawn(w, dc);
  } else {
    delete dc;
  }
  return 1;
}

namespace {
struct TMemoryDC : TDC {
  explicit TMemoryDC(std::unique_ptr<TSurface> s) : TDC(*s), Owned(std::move(s)) {}
  std::unique_ptr<TSurface> Owned;
};
}  // namespace

HDC CreateCompatibleDC(int32_t width, int32_t height) {
  return new TMemoryDC(std::make_unique<TSurface>(std::max(0, width), std::max(0, height), 32));
}

void DeleteDC(HDC dc) { delete dc; }

int32_t ScrollWindowEx(HWND h, int32_t dx, int32_t dy, const TRect* scroll, const TRect* clip, TRegion* update,
                       TRect* updateRect, uint32_t flags) {
  TLayer& l = Layer();
  TWindow* w = FindWindowRecord(h);
  if (!w) return 0;
  TRect area = scroll ? *scroll : TRect{0, 0, Width(w->Client), Height(w->Client)};
  if (clip) area = IntersectRects(area, *clip);
  const TRect c = l.ClientInTop(w);
  TRegion visible = l.VisibleRegion(w, true, (w->Style & WS_CLIPCHILDREN) != 0, true);
  visible.And(OffsetRect(area, c.Left, c.Top));
  TWindow* top = TopLevelOf(w);
  TRegion moved = visible;
  moved.Offset(dx, dy);
  moved.And(visible);
  // Only pixels that were valid move; pending invalid parts move along.
  TRegion invalidTop = w->Invalid;
  invalidTop.Offset(c.Left, c.Top);
  if (!top->Back.Empty() && !l.IsLocked(w)) {
    const TSurface copy = top->Back;
    for (const TRect& r : moved.Rects())
      for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) top->Back.SetPixel(x, y, copy.Pixel(x - dx, y - dy));
    top->Dirty.Or(visible);
  }
  TRegion uncovered = visible;
  uncovered.Diff(moved);
  TRegion pending = invalidTop;
  pending.And(visible);
  TRegion pendingMoved = pending;
  pendingMoved.Offset(dx, dy);
  pendingMoved.And(visible);
  TRegion newInvalid = invalidTop;
  newInvalid.Diff(pending);
  newInvalid.Or(pendingMoved);
  newInvalid.Offset(-c.Left, -c.Top);
  w->Invalid = newInvalid;
  uncovered.Offset(-c.Left, -c.Top);
  if (update) *update = uncovered;
  if (updateRect) *updateRect = uncovered.Box();
  if (flags & SW_INVALIDATE) l.InvalidateClient(w, uncovered, (flags & SW_ERASE) != 0, false);
  if (flags & SW_SCROLLCHILDREN) {
    // Child windows meeting the scrolled area move along, each by a
    // placement of its own (which repaints where it was and where it goes).
    std::vector<HWND> children;
    for (TWindow* child : w->Children)
      if (!scroll || !RectEmpty(IntersectRects(child->Rect, *scroll))) children.push_back(child->Handle);
    for (HWND child : children) {
      TWindow* cw = FindWindowRecord(child);
      if (!cw) continue;
      SetWindowPos(child, 0, cw->Rect.Left + dx, cw->Rect.Top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (!l.InPass) l.Present(top);
  return uncovered.IsEmpty() ? NULLREGION : uncovered.Complexity();
}

bool UpdateLayeredWindow(HWND h, const TPoint* pos, const TPoint* size, HDC src, const TPoint* srcPos,
                         const TBlendFunction& blend, uint32_t flags) {
  TWindow* w = FindWindowRecord(h);
  if (!w || w->Parent || !w->Native || !src) return false;
  TRect r = w->Rect;
  if (pos) r = OffsetRect(r, pos->X - r.Left, pos->Y - r.Top);
  if (size) {
    r.Right = r.Left + size->X;
    r.Bottom = r.Top + size->Y;
  }
  if (r != w->Rect) SetWindowPos(h, 0, r.Left, r.Top, Width(r), Height(r), SWP_NOZORDER | SWP_NOACTIVATE);
  if (!(w = FindWindowRecord(h))) return false;
  // What a layered window presents is its content: no back buffer.
  w->LayeredUpdated = true;
  w->Back = TSurface();
  const TPoint from = srcPos ? *srcPos : TPoint{};
  TSurface content(Width(r), Height(r), 32);
  const TSurface& s = src->Surface();
  for (int32_t y = 0; y < content.Height(); ++y)
    for (int32_t x = 0; x < content.Width(); ++x)
      if (s.Contains(x + from.X, y + from.Y)) content.SetPixel(x, y, s.Pixel(x + from.X, y + from.Y));
  w->Native->PresentLayered(content, {r.Left, r.Top}, blend.SourceConstantAlpha, (flags & ULW_OPAQUE) != 0);
  return true;
}

bool SetLayeredWindowAttributes(HWND h, TColorRef, uint8_t alpha, uint32_t flags) {
  TWindow* w = FindWindowRecord(h);
  if (!w || !w->Native) return false;
  if (flags & LWA_ALPHA) w->Native->SetOpacity(alpha);
  return true;
}

// Timers.

uintptr_t SetTimer(HWND h, uintptr_t id, uint32_t ms) {
  TLayer& l = Layer();
  if (h && !GuiLoop().Queue().IsTarget(h)) return 0;
  const auto key = std::make_pair(h, id);
  if (auto it = l.Timers.find(key); it != l.Timers.end()) GuiLoop().Timers().Stop(it->second.Id);
  TLayerTimer& t = l.Timers[key];
  t.Pending = false;
  t.Id = GuiLoop().Timers().Start(GuiLoop().NowMs(), std::max<uint32_t>(ms, 1), &l, [key](TTimerId, uint64_t) {
    auto& timers = Layer().Timers;
    if (auto found = timers.find(key); found != timers.end()) found->second.Pending = true;
  });
  return id;
}

bool KillTimer(HWND h, uintptr_t id) {
  TLayer& l = Layer();
  auto it = l.Timers.find(std::make_pair(h, id));
  if (it == l.Timers.end()) return false;
  GuiLoop().Timers().Stop(it->second.Id);
  l.Timers.erase(it);
  return true;
}

// The caret.

bool CreateCaret(HWND h, int32_t width, int32_t height) {
  Layer().Caret = TCaretState{h, {0, 0, width, height}, 1};
  return true;
}
bool DestroyCaret() {
  Layer().Caret = {};
  return true;
}
bool SetCaretPos(int32_t x, int32_t y) {
  TCaretState& c = Layer().Caret;
  if (!c.Owner) return false;
  c.Rect = OffsetRect(c.Rect, x - c.Rect.Left, y - c.Rect.Top);
  return true;
}
bool GetCaretPos(TPoint& p) {
  const TCaretState& c = Layer().Caret;
  p = {c.Rect.Left, c.Rect.Top};
  return c.Owner != 0;
}
bool ShowCaret(HWND h) {
  TCaretState& c = Layer().Caret;
  if (!c.Owner || (h && h != c.Owner)) return false;
  if (c.HideCount > 0) --c.HideCount;
  return true;
}
bool HideCaret(HWND h) {
  TCaretState& c = Layer().Caret;
  if (!c.Owner || (h && h != c.Owner)) return false;
  ++c.HideCount;
  return true;
}
const TCaretState& CaretState() { return Layer().Caret; }

void DragAcceptFiles(HWND h, bool accept) {
  TLayer& l = Layer();
  if (accept)
    l.DropFiles[h] = true;
  else
    l.DropFiles.erase(h);
  if (INativeWindow* n = NativeWindowOf(h)) n->AcceptDrops(accept);
}
