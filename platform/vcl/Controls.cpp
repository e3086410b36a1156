#include "Controls.h"

#include <algorithm>
#include <map>

#include "Forms.h"
#include "gui/MessageLoop.h"
#include "gui/Screen.h"

namespace {

std::map<HWND, TWinControl*>& ControlMap() {
  static std::map<HWND, TWinControl*> map;
  return map;
}

TControl* captureControl = nullptr;

TPoint PointOf(intptr_t lp) { return {LParamX(lp), LParamY(lp)}; }

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  const int64_t p = int64_t{a} * b;
  return static_cast<int32_t>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

}  // namespace

TControlHooks& ControlHooks() {
  static TControlHooks hooks;
  return hooks;
}

TShiftState KeysToShiftState(uint32_t mk) {
  TShiftState s = 0;
  if (mk & MK_SHIFT) s |= ssShift;
  if (mk & MK_CONTROL) s |= ssCtrl;
  if (mk & MK_LBUTTON) s |= ssLeft;
  if (mk & MK_RBUTTON) s |= ssRight;
  if (mk & MK_MBUTTON) s |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TShiftState KeyboardStateToShiftState() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TWinControl* FindControl(HWND h) {
  auto it = ControlMap().find(h);
  return it == ControlMap().end() ? nullptr : it->second;
}

TControl* GetCaptureControl() {
  const HWND h = GetCapture();
  if (!h) return nullptr;
  TWinControl* w = FindControl(h);
  if (captureControl && captureControl->Parent() == w) return captureControl;
  return w;
}

void SetCaptureControl(TControl* c) {
  captureControl = nullptr;
  if (!c) {
    ReleaseCapture();
    return;
  }
  if (c->IsWindowed()) {
    SetCapture(static_cast<TWinControl*>(c)->Handle());
  } else if (c->Parent()) {
    // Set after SetCapture: the parent's WM_CAPTURECHANGED would clear it.
    SetCapture(c->Parent()->Handle());
    captureControl = c;
  }
}

TControl* FindDragTarget(TPoint screen, bool allowDisabled) {
  TWinControl* w = FindControl(WindowFromPoint(screen));
  if (!w) return nullptr;
  if (TControl* child = w->ControlAtPos(w->ScreenToClient(screen), allowDisabled)) return child;
  return w;
}

TCustomForm* GetParentForm(const TControl* c) {
  while (c && c->Parent()) c = c->Parent();
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// TControl.

TControl::TControl(TComponent* owner) : TComponent(owner) {
  ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  Font.OnChange = TNotifyEvent::Of<&TControl::FontChanged>(this);
}

TControl::~TControl() {
  Destroying();
  if (ControlHooks().Destroying) ControlHooks().Destroying(this);
  if (captureControl == this) captureControl = nullptr;
  if (parent_) parent_->RemoveControl(this);
}

void TControl::WndProc(TMessage& m) {
  if (!(ControlStyle & csDoubleClicks) &&
      (m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK || m.Msg == WM_MBUTTONDBLCLK))
    m.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
  Dispatch(m);
}

intptr_t TControl::Perform(uint32_t msg, uintptr_t wp, intptr_t lp) {
  TMessage m{msg, wp, lp, 0};
  WndProc(m);
  return m.Result;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::ApplyConstraints(int32_t& w, int32_t& h) const {
  if (Constraints.MinWidth > 0) w = std::max(w, Constraints.MinWidth);
  if (Constraints.MaxWidth > 0) w = std::min(w, Constraints.MaxWidth);
  if (Constraints.MinHeight > 0) h = std::max(h, Constraints.MinHeight);
  if (Constraints.MaxHeight > 0) h = std::min(h, Constraints.MaxHeight);
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if ((width != width_ || height != height_) && !CanResize(width, height)) {
    width = width_;
    height = height_;
  }
  ApplyConstraints(width, height);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  InvalidateControl(false);
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  InvalidateControl(false);
  Perform(WM_WINDOWPOSCHANGED, 0, 0);
  UpdateAnchorRules();
  RequestAlign();
  if (!Loading()) Resize();
}

void TControl::SetClientSize(int32_t w, int32_t h) {
  const TRect c = ClientRect();
  SetBounds(left_, top_, width_ - (c.Right - c.Left) + w, height_ - (c.Bottom - c.Top) + h);
}

TPoint TControl::ClientOrigin() const {
  if (!parent_) return {left_, top_};
  const TPoint p = parent_->ClientOrigin();
  return {p.X + left_, p.Y + top_};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (a == TAlign::alLeft || a == TAlign::alRight) anchors_ = akLeft | akTop | akBottom;
  if (a == TAlign::alTop || a == TAlign::alBottom) anchors_ = akLeft | akTop | akRight;
  if (a == TAlign::alClient) anchors_ = akLeft | akTop | akRight | akBottom;
  if (a == TAlign::alNone) anchors_ = akLeft | akTop;
  RequestAlign();
}

void TControl::SetAnchors(TAnchors a) {
  anchors_ = a;
  UpdateAnchorRules();
}

void TControl::UpdateAnchorRules() {
  if (anchoring_ || !parent_) return;
  const TRect c = parent_->ClientRect();
  TakeAnchorRuleX(c.Right);
  TakeAnchorRuleY(c.Bottom);
}

void TControl::TakeAnchorRuleX(int32_t parentW) {
  anchorParentW_ = std::max(0, parentW);
  anchorRight_ = parentW - (left_ + width_);
  anchorCentreX2_ = 2 * left_ + width_;
}

void TControl::TakeAnchorRuleY(int32_t parentH) {
  anchorParentH_ = std::max(0, parentH);
  anchorBottom_ = parentH - (top_ + height_);
  anchorCentreY2_ = 2 * top_ + height_;
}

void TControl::RequestAlign() {
  if (parent_) parent_->Realign();
}

bool TControl::Showing() const { return visible_ && parent_ && parent_->Showing(); }

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  VisibleChanging();
  if (!v) InvalidateControl(false);
  visible_ = v;
  Perform(CM_VISIBLECHANGED, v ? 1 : 0);
  if (v) InvalidateControl(false);
  RequestAlign();
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Perform(CM_ENABLEDCHANGED);
}

void TControl::SetColor(TColor c) {
  if (c == color_) {
    parentColor_ = false;
    return;
  }
  color_ = c;
  parentColor_ = false;
  Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool v) {
  parentColor_ = v;
  if (v && parent_) Perform(CM_PARENTCOLORCHANGED);
}

void TControl::SetParentFont(bool v) {
  parentFont_ = v;
  if (v && parent_) Perform(CM_PARENTFONTCHANGED);
}

void TControl::SetCaption(const std::string& s) {
  if (s == text_) return;
  text_ = s;
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated()) SetWindowText(w->Handle(), s);
  Perform(CM_TEXTCHANGED);
}

void TControl::SetCursor(TCursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  Perform(CM_CURSORCHANGED);
}

void TControl::SetPopupMenu(TPopupMenu* m) {
  popupMenu_ = m;
  if (m) reinterpret_cast<TComponent*>(m)->FreeNotification(this);
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == reinterpret_cast<TComponent*>(popupMenu_))
    popupMenu_ = nullptr;
}

bool TControl::MouseCapture() const { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool on) {
  if (on == MouseCapture()) return;
  SetCaptureControl(on ? this : nullptr);
}

void TControl::InvalidateControl(bool) {
  if (IsWindowed()) {
    // Windowed: the whole client, erased unless the control is opaque.
    auto* w = static_cast<TWinControl*>(this);
    if (w->HandleAllocated()) InvalidateRect(w->Handle(), nullptr, !(ControlStyle & csOpaque));
    return;
  }
  if (!parent_ || !visible_ || !parent_->HandleAllocated()) return;
  const TRect r = BoundsRect();
  const bool opaque = (ControlStyle & csOpaque) || (parent_->ControlStyle & csOpaque);
  InvalidateRect(parent_->Handle(), &r, !opaque);
}

void TControl::Invalidate() { InvalidateControl(false); }

void TControl::Repaint() {
  if (!visible_ || !parent_ || !parent_->HandleAllocated()) return;
  if (ControlStyle & csOpaque) {
    // Opaque: paint at once through the parent's DC.
    HDC dc = GetDC(parent_->Handle());
    dc->SaveDC();
    dc->OffsetViewportOrg(left_, top_);
    dc->IntersectClipRect({0, 0, width_, height_});
    Perform(WM_PAINT, reinterpret_cast<uintptr_t>(dc), 0);
    dc->RestoreDC(-1);
    ReleaseDC(parent_->Handle(), dc);
  } else {
    Invalidate();
    Update();
  }
}

void TControl::Update() {
  if (parent_) parent_->Update();
}

void TControl::SetZOrder(bool topMost) {
  if (!parent_) return;
  std::vector<TControl*>& list = parent_->controls_;
  std::erase(list, this);
  list.insert(topMost ? list.end() : list.begin(), this);
  Invalidate();
}

void TControl::Loaded() {
  if (parent_) {
    if (parentColor_) Perform(CM_PARENTCOLORCHANGED);
    if (parentFont_) Perform(CM_PARENTFONTCHANGED);
  }
  UpdateAnchorRules();
  RequestAlign();
}

std::string TControl::GetHint() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Hint.empty()) return c->Hint;
  return std::string();
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  OnMouseDown(this, button, shift, x, y);
}
void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) { OnMouseMove(this, shift, x, y); }
void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  OnMouseUp(this, button, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int32_t delta, TPoint mousePos) {
  bool handled = false;
  OnMouseWheel(this, shift, delta, mousePos, handled);
  return handled;
}

void TControl::MouseWheelHandler(TMessage& m) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this) {
    form->MouseWheelHandler(m);
    return;
  }
  TControl* target = this;
  if (form) {
    if (TWinControl* active = form->ActiveControl()) target = active;
  }
  m.Result = target->Perform(CM_MOUSEWHEEL, m.WParam, m.LParam);
}

void TControl::DoContextPopup(TPoint mousePos, bool& handled) { OnContextPopup(this, mousePos, handled); }

void TControl::MouseButton(TMessage& m, TMouseButton button, bool down, bool dbl) {
  const TPoint p = PointOf(m.LParam);
  TShiftState shift = KeysToShiftState(static_cast<uint32_t>(m.WParam));
  if (down) {
    if (button == TMouseButton::mbLeft) {
      if (ControlStyle & csCaptureMouse) SetMouseCapture(true);
      if ((ControlStyle & csClickEvents) && !dbl) ControlState |= csClicked;
      ControlState |= csLButtonDown;
      if (dbl && (ControlStyle & csClickEvents)) DblClick();
    }
    if (dbl) shift |= ssDouble;
    MouseDown(button, shift, p.X, p.Y);
    return;
  }
  if (button == TMouseButton::mbLeft) {
    if (ControlStyle & csCaptureMouse) SetMouseCapture(false);
    ControlState &= ~csLButtonDown;
    if (ControlState & csClicked) {
      ControlState &= ~csClicked;
      const TRect c = ClientRect();
      if (p.X >= c.Left && p.X < c.Right && p.Y >= c.Top && p.Y < c.Bottom) Click();
    }
  }
  MouseUp(button, shift, p.X, p.Y);
}

void TControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN: MouseButton(m, TMouseButton::mbLeft, true, false); return;
    case WM_LBUTTONDBLCLK: MouseButton(m, TMouseButton::mbLeft, true, true); return;
    case WM_LBUTTONUP: MouseButton(m, TMouseButton::mbLeft, false, false); return;
    case WM_RBUTTONDOWN: MouseButton(m, TMouseButton::mbRight, true, false); return;
    case WM_RBUTTONDBLCLK: MouseButton(m, TMouseButton::mbRight, true, true); return;
    case WM_MBUTTONDOWN: MouseButton(m, TMouseButton::mbMiddle, true, false); return;
    case WM_MBUTTONDBLCLK: MouseButton(m, TMouseButton::mbMiddle, true, true); return;
    case WM_MBUTTONUP: MouseButton(m, TMouseButton::mbMiddle, false, false); return;
    case WM_RBUTTONUP: {
      MouseButton(m, TMouseButton::mbRight, false, false);
      // The release asks for the context menu.
      const TPoint s = ClientToScreen(PointOf(m.LParam));
      Perform(WM_CONTEXTMENU, 0, MakeLParam(s.X, s.Y));
      return;
    }
    case WM_MOUSEMOVE: {
      const TPoint p = PointOf(m.LParam);
      MouseMove(KeysToShiftState(static_cast<uint32_t>(m.WParam)), p.X, p.Y);
      return;
    }
    case WM_CONTEXTMENU: {
      const TPoint s = PointOf(m.LParam);
      bool handled = false;
      DoContextPopup(ScreenToClient(s), handled);
      if (handled) {
        m.Result = 1;
        return;
      }
      if (ControlHooks().IsShortCut && GetPopupMenu()) {
        // The menu unit pops it up (AutoPopup).
        TMessage popup{WM_CONTEXTMENU, reinterpret_cast<uintptr_t>(this), m.LParam, 0};
        if (ControlHooks().IsShortCut(this, popup)) {
          m.Result = 1;
          return;
        }
      }
      if (parent_) m.Result = parent_->Perform(WM_CONTEXTMENU, m.WParam, m.LParam);
      return;
    }
    case CM_MOUSEWHEEL: {
      const TPoint s = PointOf(m.LParam);
      const int32_t delta = static_cast<int16_t>(HiWord(m.WParam));
      if (DoMouseWheel(KeysToShiftState(LoWord(m.WParam)), delta, s)) {
        m.Result = 1;
      } else if (parent_) {
        m.Result = parent_->Perform(CM_MOUSEWHEEL, m.WParam, m.LParam);
      }
      return;
    }
    case CM_HITTEST: m.Result = HTCLIENT; return;
    case CM_MOUSEENTER: OnMouseEnter(this); return;
    case CM_MOUSELEAVE: OnMouseLeave(this); return;
    case CM_VISIBLECHANGED:
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
      Invalidate();
      return;
    case CM_PARENTCOLORCHANGED:
      if (parentColor_ && parent_) {
        SetColor(parent_->Color());
        parentColor_ = true;
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (parentFont_ && parent_) {
        Font.Assign(&parent_->Font);
        parentFont_ = true;
      }
      return;
    default:
      DefaultHandler(m);
  }
}

// TWinControl.

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
  Brush.SetColor(Color());
}

TWinControl::~TWinControl() {
  Destroying();
  // Children go with their parent unless someone owns them.
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
  while (!winControls_.empty()) winControls_.back()->SetParent(nullptr);
  if (handle_) DestroyHandle();
  if (parent_) parent_->RemoveControl(this);
}

TControl* TWinControl::Controls(int32_t i) const {
  const int32_t n = static_cast<int32_t>(controls_.size());
  return i < n ? controls_.at(i) : winControls_.at(i - n);
}

void TWinControl::InsertControl(TControl* c) {
  c->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    winControls_.push_back(w);
    tabList_.push_back(w);
  } else {
    controls_.push_back(c);
  }
  if (c->parentColor_) c->Perform(CM_PARENTCOLORCHANGED);
  if (c->parentFont_) c->Perform(CM_PARENTFONTCHANGED);
  c->UpdateAnchorRules();
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    if (handle_) {
      // A child window of ours: its record moves in, or is made when showing.
      if (w->handle_)
        ::SetParent(w->handle_, handle_);
      w->UpdateShowing();
    }
  } else {
    c->Invalidate();
  }
  Realign();
}

void TWinControl::RemoveControl(TControl* c) {
  if (c->parent_ != this) return;
  if (captureControl == c) SetCaptureControl(nullptr);
  c->Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    if (TCustomForm* form = GetParentForm(this)) form->ControlRemoved(w);
    if (w->handle_) w->DestroyHandle();
    std::erase(winControls_, w);
    std::erase(tabList_, w);
  } else {
    std::erase(controls_, c);
  }
  c->parent_ = nullptr;
  Realign();
}

TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls) const {
  auto test = [&](TControl* c) {
    if (!c->Visible() || (!c->Enabled() && !allowDisabled)) return false;
    const TPoint q{p.X - c->Left(), p.Y - c->Top()};
    const TRect r = c->ClientRect();
    if (q.X < r.Left || q.X >= r.Right || q.Y < r.Top || q.Y >= r.Bottom) return false;
    return c->Perform(CM_HITTEST, 0, MakeLParam(q.X, q.Y)) != 0;
  };
  if (allowWinControls)
    for (auto it = winControls_.rbegin(); it != winControls_.rend(); ++it)
      if (test(*it)) return *it;
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if (test(*it)) return *it;
  return nullptr;
}

HWND TWinControl::Handle() {
  if (!handle_) CreateHandle();
  return handle_;
}

void TWinControl::CreateParams(TCreateParams& p) {
  p.Caption = Text();
  p.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (ControlStyle & csAcceptsControls) p.Style |= WS_CLIPCHILDREN;
  if (tabStop_) p.Style |= WS_TABSTOP;
  if (!Enabled()) p.Style |= WS_DISABLED;
  p.X = left_;
  p.Y = top_;
  p.Width = width_;
  p.Height = height_;
  p.WndParent = parent_ ? parent_->Handle() : parentWindow_;
  p.ForeignContent = ForeignContent;
}

void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  if (parent_ || !parentWindow_) {
    if (!parent_ && (p.Style & WS_CHILD) && !parentWindow_) p.Style &= ~WS_CHILD;
  }
  TCreateStruct cs;
  cs.Style = p.Style & ~WS_VISIBLE;
  cs.ExStyle = p.ExStyle;
  cs.Bounds = {p.X, p.Y, p.X + p.Width, p.Y + p.Height};
  if (p.Style & WS_CHILD) cs.Parent = p.WndParent;
  else cs.Owner = p.WndParent;
  if (!parent_ && parentWindow_) cs.Parent = parentWindow_;
  cs.Title = p.Caption;
  cs.ForeignContent = p.ForeignContent;
  cs.Proc = [this](HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) { return MainWndProc(h, msg, wp, lp); };
  CreateWindowRecord(cs);
}

void TWinControl::CreateHandle() {
  if (handle_) return;
  // The parent's window comes first; making it makes ours too when we are
  // visible, and a second one here would be left to the parent.
  if (parent_) parent_->HandleNeeded();
  if (handle_) return;
  CreateWnd();
  if (!handle_) return;
  UpdateBounds();
  // Children come along when showing, stacked as they are listed.
  for (TWinControl* c : winControls_)
    if (c->Visible()) c->HandleNeeded();
  for (TWinControl* c : winControls_)
    if (c->handle_) SetWindowPos(c->handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  for (TWinControl* c : winControls_) c->UpdateShowing();
  Realign();
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  destroyingHandle_ = true;
  for (TWinControl* c : winControls_) c->DestroyHandle();
  const HWND h = handle_;
  DestroyWindow(h);
  ControlMap().erase(h);
  handle_ = 0;
  showing_ = false;
  destroyingHandle_ = false;
}

void TWinControl::RecreateWnd() {
  if (!handle_) return;
  DestroyHandle();
  UpdateShowing();
  if (!handle_) HandleNeeded();
}

void TWinControl::SetParentWindow(HWND foreign) {
  if (foreign == parentWindow_) return;
  if (parent_ && foreign) return;
  const bool had = handle_ != 0;
  if (had) DestroyHandle();
  parentWindow_ = foreign;
  if (had || foreign) {
    HandleNeeded();
    UpdateShowing();
  }
}

bool TWinControl::Showing() const {
  if (!Visible()) return false;
  if (parent_) return parent_->Showing();
  return showing_;
}

void TWinControl::UpdateShowing() {
  const bool want = Visible() && (!parent_ || parent_->Showing());
  if (want) HandleNeeded();
  if (!handle_) return;
  const bool visible = IsWindowVisible(handle_) || (GetWindowLong(handle_, GWL_STYLE) & WS_VISIBLE);
  if (want && !visible) ShowWindow(handle_, parent_ ? SW_SHOWNOACTIVATE : ShowCommand());
  if (!want && visible) ShowWindow(handle_, SW_HIDE);
  if (!parent_) showing_ = want;
  for (TWinControl* c : winControls_) c->UpdateShowing();
  Perform(CM_SHOWINGCHANGED);
}

void TWinControl::UpdateBounds() {
  if (!handle_) return;
  TWindow* w = FindWindowRecord(handle_);
  if (!w) return;
  const TRect r = w->Rect;
  if (r.Left == left_ && r.Top == top_ && r.Right - r.Left == width_ && r.Bottom - r.Top == height_) return;
  left_ = r.Left;
  top_ = r.Top;
  width_ = r.Right - r.Left;
  height_ = r.Bottom - r.Top;
  UpdateAnchorRules();
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if ((width != width_ || height != height_) && !CanResize(width, height)) {
    width = width_;
    height = height_;
  }
  ApplyConstraints(width, height);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  if (handle_) {
    SetWindowPos(handle_, 0, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!(GetWindowLong(handle_, GWL_STYLE) & WS_CHILD)) UpdateBounds();
  } else {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    UpdateAnchorRules();
    Realign();
    if (!Loading()) Resize();
  }
  RequestAlign();
}

TRect TWinControl::GetClientRect() const {
  if (handle_) {
    TRect r;
    ::GetClientRect(handle_, r);
    return r;
  }
  return TControl::GetClientRect();
}

TPoint TWinControl::ClientOrigin() const {
  if (handle_) {
    TPoint p;
    ::ClientToScreen(handle_, p);
    return p;
  }
  return TControl::ClientOrigin();
}

void TWinControl::SetZOrder(bool topMost) {
  if (!parent_) {
    if (handle_) SetWindowPos(handle_, topMost ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  std::vector<TWinControl*>& list = parent_->winControls_;
  std::erase(list, this);
  list.insert(topMost ? list.end() : list.begin(), this);
  if (handle_)
    SetWindowPos(handle_, topMost ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::Update() {
  if (handle_) UpdateWindow(handle_);
}

void TWinControl::SetTabStop(bool v) {
  tabStop_ = v;
  if (!handle_) return;
  const int32_t style = GetWindowLong(handle_, GWL_STYLE);
  SetWindowLong(handle_, GWL_STYLE, v ? (style | static_cast<int32_t>(WS_TABSTOP)) : (style & ~static_cast<int32_t>(WS_TABSTOP)));
}

int32_t TWinControl::TabOrder() const {
  if (!parent_) return -1;
  auto& list = parent_->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

void TWinControl::SetTabOrder(int32_t v) {
  if (!parent_) return;
  auto& list = parent_->tabList_;
  std::erase(list, this);
  v = std::clamp<int32_t>(v, 0, static_cast<int32_t>(list.size()));
  list.insert(list.begin() + v, this);
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (TWinControl* c : tabList_) {
    list.push_back(c);
    c->GetTabOrderList(list);
  }
}

bool TWinControl::CanFocus() const {
  TCustomForm* form = GetParentForm(this);
  if (!form || !form->Showing()) return false;
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return handle_ && GetFocus() == handle_; }

void TWinControl::SetFocus() {
  if (TCustomForm* form = GetParentForm(this); form && form != this) {
    form->FocusControl(this);
    return;
  }
  if (CanFocus()) ::SetFocus(Handle());
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool forward, bool checkTabStop,
                                          bool checkParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const int32_t n = static_cast<int32_t>(list.size());
  int32_t start = static_cast<int32_t>(std::find(list.begin(), list.end(), current) - list.begin());
  if (start == n) start = forward ? n - 1 : 0;
  int32_t i = start;
  for (int32_t step = 0; step < n; ++step) {
    i = forward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[i];
    if (c != current && c->CanFocus() && (!checkTabStop || c->TabStop()) && (!checkParent || c->Parent() == this))
      return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool forward, bool checkTabStop) {
  if (TWinControl* next = FindNextControl(current, forward, checkTabStop, false)) next->SetFocus();
}

void TWinControl::EnableAlign() {
  if (alignDisabled_ > 0 && --alignDisabled_ == 0 && alignPending_) Realign();
}

void TWinControl::Realign() {
  if (alignDisabled_ > 0 || Loading()) {
    alignPending_ = true;
    return;
  }
  alignPending_ = false;
  TRect r = ClientRect();
  AlignControls(nullptr, r);
}

void TWinControl::AlignControls(TControl*, TRect& rect) {
  ++alignDisabled_;
  const TRect full = rect;
  auto place = [](TControl* c, int32_t l, int32_t t, int32_t w, int32_t h) {
    c->anchoring_ = true;
    c->SetBounds(l, t, w, h);
    c->anchoring_ = false;
  };
  std::vector<TControl*> all;
  for (int32_t i = 0; i < ControlCount(); ++i) all.push_back(Controls(i));
  auto of = [&](TAlign a) {
    std::vector<TControl*> list;
    for (TControl* c : all)
      if (c->Align() == a && c->Visible()) list.push_back(c);
    auto key = [a](TControl* c) {
      switch (a) {
        case TAlign::alTop: return c->Top();
        case TAlign::alBottom: return -(c->Top() + c->Height());
        case TAlign::alLeft: return c->Left();
        case TAlign::alRight: return -(c->Left() + c->Width());
        default: return 0;
      }
    };
    std::stable_sort(list.begin(), list.end(), [&](TControl* x, TControl* y) { return key(x) < key(y); });
    return list;
  };
  for (TControl* c : of(TAlign::alTop)) {
    place(c, rect.Left, rect.Top, rect.Right - rect.Left, c->Height());
    rect.Top += c->Height();
  }
  for (TControl* c : of(TAlign::alBottom)) {
    place(c, rect.Left, rect.Bottom - c->Height(), rect.Right - rect.Left, c->Height());
    rect.Bottom -= c->Height();
  }
  for (TControl* c : of(TAlign::alLeft)) {
    place(c, rect.Left, rect.Top, c->Width(), rect.Bottom - rect.Top);
    rect.Left += c->Width();
  }
  for (TControl* c : of(TAlign::alRight)) {
    place(c, rect.Right - c->Width(), rect.Top, c->Width(), rect.Bottom - rect.Top);
    rect.Right -= c->Width();
  }
  for (TControl* c : of(TAlign::alClient))
    place(c, rect.Left, rect.Top, std::max(0, rect.Right - rect.Left), std::max(0, rect.Bottom - rect.Top));
  // Anchors of the others follow the parent's size. A side anchored on
  // neither edge keeps its centre at the same fraction of the parent.
  for (TControl* c : all) {
    if (c->Align() != TAlign::alNone) continue;
    const TAnchors a = c->Anchors();
    int32_t l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
    if (c->anchorParentW_ == 0) {
      if (full.Right > 0) c->TakeAnchorRuleX(full.Right);
    } else if (a & akRight) {
      if (a & akLeft)
        w = full.Right - c->anchorRight_ - l;
      else
        l = full.Right - c->anchorRight_ - w;
    } else if (!(a & akLeft)) {
      l = MulDivRound(c->anchorCentreX2_, full.Right, 2 * c->anchorParentW_) - w / 2;
    }
    if (c->anchorParentH_ == 0) {
      if (full.Bottom > 0) c->TakeAnchorRuleY(full.Bottom);
    } else if (a & akBottom) {
      if (a & akTop)
        h = full.Bottom - c->anchorBottom_ - t;
      else
        t = full.Bottom - c->anchorBottom_ - h;
    } else if (!(a & akTop)) {
      t = MulDivRound(c->anchorCentreY2_, full.Bottom, 2 * c->anchorParentH_) - h / 2;
    }
    if (l != c->Left() || t != c->Top() || w != c->Width() || h != c->Height()) place(c, l, t, w, h);
  }
  --alignDisabled_;
}

void TWinControl::Broadcast(TMessage& m) {
  for (int32_t i = 0; i < ControlCount(); ++i) {
    Controls(i)->WndProc(m);
    if (m.Result != 0) return;
  }
}

void TWinControl::PaintWindow(HDC dc) {
  TMessage m{WM_PAINT, reinterpret_cast<uintptr_t>(dc), 0, 0};
  DefaultHandler(m);
}

void TWinControl::PaintControls(HDC dc, TControl* first) {
  auto it = controls_.begin();
  if (first) it = std::find(controls_.begin(), controls_.end(), first);
  for (; it != controls_.end(); ++it) {
    TControl* c = *it;
    if (!c->Visible() || !dc->RectVisible(c->BoundsRect())) continue;
    const int32_t saved = dc->SaveDC();
    dc->OffsetViewportOrg(c->Left(), c->Top());
    dc->IntersectClipRect({0, 0, c->Width(), c->Height()});
    c->Perform(WM_PAINT, reinterpret_cast<uintptr_t>(dc), 0);
    dc->RestoreDC(saved);
  }
}

void TWinControl::PaintHandler(TMessage& m) {
  HDC dc = reinterpret_cast<HDC>(m.WParam);
  TPaintStruct ps;
  if (!dc) dc = BeginPaint(handle_, ps);
  if (!dc) return;
  if (controls_.empty()) {
    PaintWindow(dc);
  } else {
    const int32_t saved = dc->SaveDC();
    int32_t clip = SIMPLEREGION;
    for (TControl* c : controls_)
      if (c->Visible() && (c->ControlStyle & csOpaque)) {
        clip = dc->ExcludeClipRect(c->BoundsRect());
        if (clip == NULLREGION) break;
      }
    TRect box;
    if (clip != NULLREGION && dc->GetClipBox(box) != NULLREGION) PaintWindow(dc);
    dc->RestoreDC(saved);
    PaintControls(dc, nullptr);
  }
  if (!m.WParam) EndPaint(handle_, ps);
}

bool TWinControl::IsControlMouseMsg(TMessage& m) {
  TControl* target = nullptr;
  if (GetCapture() == handle_) {
    if (captureControl && captureControl->Parent() == this) target = captureControl;
  } else {
    target = ControlAtPos(PointOf(m.LParam), false);
  }
  if (!target) return false;
  const TPoint p = PointOf(m.LParam);
  m.Result = target->Perform(m.Msg, m.WParam, MakeLParam(p.X - target->Left(), p.Y - target->Top()));
  return true;
}

void TWinControl::SetCursorMessage(TMessage& m) {
  const int32_t hit = static_cast<int16_t>(LoWord(static_cast<uintptr_t>(m.LParam)));
  if (hit == HTCLIENT && ControlHooks().CursorHandle) {
    TCursor cursor = ControlHooks().ScreenCursor ? ControlHooks().ScreenCursor() : crDefault;
    if (cursor == crDefault) {
      const TPoint p = ScreenToClient(GetCursorPos());
      if (TControl* c = ControlAtPos(p, false)) cursor = c->Cursor();
      if (cursor == crDefault) cursor = Cursor();
    }
    if (cursor != crDefault) {
      ::SetCursor(ControlHooks().CursorHandle(cursor));
      m.Result = 1;
      return;
    }
  }
  DefaultHandler(m);
}

void TWinControl::CNKeyDown(TMessage& m) {
  m.Result = 1;
  if (IsMenuKey(m)) return;
  intptr_t mask = 0;
  switch (m.WParam) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN: case VK_ESCAPE: mask = DLGC_WANTALLKEYS; break;
  }
  if (mask) {
    const intptr_t code = Perform(WM_GETDLGCODE);
    if (!(code & (mask | DLGC_WANTALLKEYS))) {
      TCustomForm* form = GetParentForm(this);
      if (form && form->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0) return;
    }
  }
  m.Result = 0;
}

bool TWinControl::IsMenuKey(TMessage& m) {
  if (ControlHooks().IsShortCut) {
    for (TControl* c = this; c; c = c->Parent())
      if (c->GetPopupMenu() && ControlHooks().IsShortCut(c, m)) return true;
  }
  TCustomForm* form = GetParentForm(this);
  return form && form->IsShortCut(m);
}

bool TWinControl::DoKeyDown(uint16_t& key, TShiftState shift) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview && form->DoKeyDown(key, shift)) return true;
  if (key == 0) return true;
  KeyDown(key, shift);
  return key == 0;
}

bool TWinControl::DoKeyUp(uint16_t& key, TShiftState shift) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview && form->DoKeyUp(key, shift)) return true;
  if (key == 0) return true;
  KeyUp(key, shift);
  return key == 0;
}

bool TWinControl::DoKeyPress(char32_t& key) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview && form->DoKeyPress(key)) return true;
  if (key == 0) return true;
  KeyPress(key);
  return key == 0;
}

void TWinControl::WndProc(TMessage& m) {
  if (IsMouseMessage(m.Msg) && m.Msg >= WM_MOUSEFIRST && m.Msg != WM_MOUSEWHEEL && IsControlMouseMsg(m)) return;
  TControl::WndProc(m);
}

void TWinControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_PAINT:
      PaintHandler(m);
      return;
    case WM_PRINTCLIENT: {
      // The client and, asked, its windowless children, into the given DC.
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      if (!dc || !(m.LParam & PRF_CLIENT)) return;
      Perform(WM_ERASEBKGND, m.WParam, 0);
      PaintWindow(dc);
      if (m.LParam & PRF_CHILDREN) PaintControls(dc, nullptr);
      return;
    }
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      if (dc) dc->FillRect(ClientRect(), Brush.Logical());
      m.Result = 1;
      return;
    }
    case WM_CREATE:
      DefaultHandler(m);
      return;
    case WM_WINDOWPOSCHANGED:
      UpdateBounds();
      DefaultHandler(m);
      return;
    case WM_SIZE: {
      UpdateBounds();
      DefaultHandler(m);
      const TRect c = ClientRect();
      Realign();
      if (!Loading() && c != lastClient_) Resize();
      lastClient_ = c;
      return;
    }
    case WM_MOVE:
      UpdateBounds();
      return;
    case WM_SETCURSOR:
      SetCursorMessage(m);
      return;
    case WM_MOUSEWHEEL:
      MouseWheelHandler(m);
      return;
    case WM_SETFOCUS:
      if (TCustomForm* form = GetParentForm(this); form && form != this) form->SetFocusedControl(this);
      DefaultHandler(m);
      return;
    case WM_KILLFOCUS:
      DefaultHandler(m);
      return;
    case CN_KEYDOWN:
      CNKeyDown(m);
      return;
    case CN_CHAR: {
      if (!(Perform(WM_GETDLGCODE) & DLGC_WANTCHARS)) {
        TCustomForm* form = GetParentForm(this);
        if (form && form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0) m.Result = 1;
      }
      return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      uint16_t key = static_cast<uint16_t>(m.WParam);
      if (DoKeyDown(key, KeyboardStateToShiftState())) return;
      DefaultHandler(m);
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      uint16_t key = static_cast<uint16_t>(m.WParam);
      if (DoKeyUp(key, KeyboardStateToShiftState())) return;
      DefaultHandler(m);
      return;
    }
    case WM_CHAR: {
      char32_t key = static_cast<char32_t>(m.WParam);
      if (DoKeyPress(key)) return;
      DefaultHandler(m);
      return;
    }
    case WM_SYSCHAR: {
      TCustomForm* form = GetParentForm(this);
      if (form && form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0) {
        m.Result = 1;
        return;
      }
      DefaultHandler(m);
      return;
    }
    case WM_GETDLGCODE:
      m.Result = 0;
      return;
    case WM_CAPTURECHANGED:
      if (captureControl && captureControl->Parent() == this) captureControl = nullptr;
      return;
    case CM_DIALOGCHAR:
    case CM_DIALOGKEY:
      Broadcast(m);
      return;
    case CM_COLORCHANGED:
      Brush.SetColor(Color());
      Invalidate();
      {
        TMessage n{CM_PARENTCOLORCHANGED, 0, 0, 0};
        for (int32_t i = 0; i < ControlCount(); ++i) Controls(i)->WndProc(n);
      }
      return;
    case CM_FONTCHANGED: {
      Invalidate();
      TMessage n{CM_PARENTFONTCHANGED, 0, 0, 0};
      for (int32_t i = 0; i < ControlCount(); ++i) Controls(i)->WndProc(n);
      return;
    }
    case CM_VISIBLECHANGED:
      UpdateShowing();
      return;
    case CM_ENABLEDCHANGED:
      if (handle_) EnableWindow(handle_, Enabled());
      Invalidate();
      return;
    case CM_SHOWINGCHANGED: {
      TMessage n{CM_SHOWINGCHANGED, 0, 0, 0};
      for (TControl* c : controls_) c->WndProc(n);
      return;
    }
    default:
      TControl::Dispatch(m);
  }
}

void TWinControl::DefaultHandler(TMessage& m) {
  if (handle_) m.Result = DefWindowProc(handle_, m.Msg, m.WParam, m.LParam);
}

intptr_t TWinControl::MainWndProc(HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (!handle_) {
    handle_ = h;
    ControlMap()[h] = this;
  }
  // Keys first meet the class library's own handling (menu keys, dialog
  // keys, accelerators); claimed there, they go no further.
  if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_CHAR) {
    const uint32_t cn = msg == WM_CHAR ? CN_CHAR : CN_KEYDOWN;
    if (Perform(cn, wp, lp) != 0) return 0;
  }
  TMessage m{msg, wp, lp, 0};
  WndProc(m);
  if (IsMouseMessage(msg) && ControlHooks().MouseDispatched) ControlHooks().MouseDispatched();
  return m.Result;
}

void TCustomControl::PaintWindow(HDC dc) {
  canvas_.Lock();
  canvas_.SetHandle(dc);
  Paint();
  canvas_.SetHandle(nullptr);
  canvas_.Unlock();
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {
  canvas_.Control = this;
  ControlStyle |= csAcceptsControls;
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) { canvas_.Control = this; }

void TGraphicControl::Dispatch(TMessage& m) {
  if (m.Msg == WM_PAINT) {
    if (!m.WParam) return;
    canvas_.Lock();
    canvas_.SetHandle(reinterpret_cast<HDC>(m.WParam));
    Paint();
    canvas_.SetHandle(nullptr);
    canvas_.Unlock();
    return;
  }
  TControl::Dispatch(m);
}

// The control canvas: a DC of the control, asked of the window layer.

void TControlCanvas::CreateHandle() {
  if (!Control) return;
  TWinControl* w = dynamic_cast<TWinControl*>(Control);
  if (!w) w = Control->Parent();
  if (!w || !w->HandleAllocated()) return;
  window_ = w->Handle();
  own_ = GetDC(window_);
  if (!own_) return;
  if (!Control->IsWindowed()) {
    own_->OffsetViewportOrg(Control->Left(), Control->Top());
    own_->IntersectClipRect({0, 0, Control->Width(), Control->Height()});
  }
  SetHandle(own_);
}

void TControlCanvas::FreeHandle() {
  if (!own_) return;
  if (TCanvas::HandleAllocated()) SetHandle(nullptr);
  ReleaseDC(window_, own_);
  own_ = nullptr;
  window_ = 0;
}
