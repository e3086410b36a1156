#include "Forms.h"

#include <algorithm>

#include "gui/BackendLoader.h"
#include "gui/MessageLoop.h"
#include "gui/Screen.h"

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

std::string GetShortHint(const std::string& hint) {
  const size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

std::string GetLongHint(const std::string& hint) {
  const size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// The form.

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  ControlStyle |= csAcceptsControls;
  visible_ = false;
  SetColor(clBtnFace);
  if (Screen) Screen->forms_.push_back(this);
}

TCustomForm::~TCustomForm() {
  Destroying();
  OnDestroy(this);
  if (Screen) {
    std::erase(Screen->forms_, this);
    if (Screen->activeForm_ == this) Screen->activeForm_ = nullptr;
  }
  DestroyComponents();
  while (ControlCount() > 0) Controls(ControlCount() - 1)->SetParent(nullptr);
  if (handle_) DestroyHandle();
}

void TCustomForm::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.Style &= ~(WS_CHILD | WS_TABSTOP);
  if (borderStyle_ == TFormBorderStyle::bsNone) {
    p.Style |= WS_POPUP;
  } else {
    p.Style |= WS_CAPTION | WS_SYSMENU;
    if (borderStyle_ == TFormBorderStyle::bsSizeable || borderStyle_ == TFormBorderStyle::bsSizeToolWin)
      p.Style |= WS_THICKFRAME;
  }
  if (borderStyle_ == TFormBorderStyle::bsToolWindow || borderStyle_ == TFormBorderStyle::bsSizeToolWin)
    p.ExStyle |= WS_EX_TOOLWINDOW;
  if (formStyle_ == TFormStyle::fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
  if (NoActivate) p.ExStyle |= WS_EX_NOACTIVATE;
  if (alphaBlend_) p.ExStyle |= WS_EX_LAYERED;
  if (parentWindow_) return;  // embedded in a foreign window
  // The native owner: the active form under pmAuto, the given one under
  // pmExplicit, else the application's (the host's main window).
  const TPopupMode mode = modal_ && PopupMode == TPopupMode::pmNone && Application ? Application->ModalPopupMode
                                                                                   : PopupMode;
  HWND owner = Application ? Application->Handle : 0;
  if (Application && Application->OnGetMainFormHandle) Application->OnGetMainFormHandle(owner);
  if (mode == TPopupMode::pmAuto && Screen && Screen->ActiveForm() && Screen->ActiveForm() != this)
    owner = Screen->ActiveForm()->Handle();
  if (mode == TPopupMode::pmExplicit && PopupParent) owner = PopupParent->Handle();
  p.WndParent = owner;
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  if (handle_ && alphaBlend_) SetLayeredWindowAttributes(handle_, 0, alphaValue_, LWA_ALPHA);
}

int32_t TCustomForm::ShowCommand() const {
  if (NoActivate) return SW_SHOWNOACTIVATE;
  if (windowState_ == TWindowState::wsMaximized) return SW_SHOWMAXIMIZED;
  if (windowState_ == TWindowState::wsMinimized) return SW_SHOWMINNOACTIVE;
  return SW_SHOWNORMAL;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle s) {
  if (s == borderStyle_) return;
  borderStyle_ = s;
  if (!handle_) return;
  TCreateParams p;
  CreateParams(p);
  SetWindowLong(handle_, GWL_STYLE, static_cast<int32_t>(p.Style));
  SetWindowLong(handle_, GWL_EXSTYLE, static_cast<int32_t>(p.ExStyle));
  SetWindowPos(handle_, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TCustomForm::SetCaptionVisible(bool visible) {
  SetBorderStyle(visible ? TFormBorderStyle::bsSizeable : TFormBorderStyle::bsNone);
}

void TCustomForm::SetFormStyle(TFormStyle s) {
  if (s == formStyle_) return;
  formStyle_ = s;
  if (!handle_) return;
  const int32_t ex = GetWindowLong(handle_, GWL_EXSTYLE);
  SetWindowLong(handle_, GWL_EXSTYLE, s == TFormStyle::fsStayOnTop ? (ex | WS_EX_TOPMOST) : (ex & ~WS_EX_TOPMOST));
  SetWindowPos(handle_, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TCustomForm::SetAlphaBlend(bool on) {
  alphaBlend_ = on;
  if (handle_) SetLayeredWindowAttributes(handle_, 0, on ? alphaValue_ : 255, LWA_ALPHA);
}

void TCustomForm::SetAlphaBlendValue(uint8_t v) {
  alphaValue_ = v;
  if (handle_ && alphaBlend_) SetLayeredWindowAttributes(handle_, 0, v, LWA_ALPHA);
}

TWindowState TCustomForm::WindowState() const {
  if (handle_) {
    if (IsIconic(handle_)) return TWindowState::wsMinimized;
    if (IsZoomed(handle_)) return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
  }
  return windowState_;
}

void TCustomForm::SetWindowState(TWindowState s) {
  windowState_ = s;
  if (!handle_ || !Showing()) return;
  ShowWindow(handle_, s == TWindowState::wsMaximized   ? SW_SHOWMAXIMIZED
                      : s == TWindowState::wsMinimized ? SW_MINIMIZE
                                                       : SW_RESTORE);
}

void TCustomForm::SetActiveControl(TWinControl* c) {
  if (c == activeControl_) return;
  if (activeControl_) activeControl_->RemoveFreeNotification(this);
  activeControl_ = c;
  if (c) c->FreeNotification(this);
  if (c && Active() && c->CanFocus()) ::SetFocus(c->Handle());
}

void TCustomForm::FocusControl(TWinControl* c) {
  if (!c || !c->CanFocus()) return;
  SetActiveControl(c);
  if (!Active() || GetFocus() != c->Handle()) ::SetFocus(c->Handle());
}

void TCustomForm::SetFocusedControl(TWinControl* c) {
  if (c == focusedControl_) {
    if (activeControl_ != c) SetActiveControl(c);
    return;
  }
  TWinControl* old = focusedControl_;
  focusedControl_ = c;
  if (activeControl_ != c) {
    if (activeControl_) activeControl_->RemoveFreeNotification(this);
    activeControl_ = c;
    if (c) c->FreeNotification(this);
  }
  if (old) old->DoExit();
  if (c) c->DoEnter();
}

void TCustomForm::ControlRemoved(TWinControl* c) {
  if (activeControl_ == c) activeControl_ = nullptr;
  if (focusedControl_ == c) focusedControl_ = nullptr;
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == TOperation::opRemove) {
    if (component == activeControl_) activeControl_ = nullptr;
    if (component == focusedControl_) focusedControl_ = nullptr;
  }
}

void TCustomForm::SetFocus() {
  if (!CanFocus()) return;
  ::SetFocus(Handle());
}

void TCustomForm::MouseWheelHandler(TMessage& m) {
  TControl* target = activeControl_ ? static_cast<TControl*>(activeControl_) : this;
  m.Result = target->Perform(CM_MOUSEWHEEL, m.WParam, m.LParam);
}

void TCustomForm::PlaceOnShow() {
  if (placed_ || !Screen) return;
  placed_ = true;
  TRect area;
  switch (Position) {
    case TPosition::poScreenCenter:
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
      auto* ownerForm = dynamic_cast<TCustomForm*>(Owner());
      if (Position == TPosition::poOwnerFormCenter && ownerForm && ownerForm->HandleAllocated()) {
        TRect r;
        GetWindowRect(ownerForm->Handle(), r);
        area = r;
        break;
      }
      if (DefaultMonitor == TDefaultMonitor::dmDesktop) {
        area = Screen->DesktopRect();
      } else if (DefaultMonitor == TDefaultMonitor::dmActiveForm && Screen->ActiveForm() &&
                 Screen->ActiveForm() != this && Screen->ActiveForm()->HandleAllocated()) {
        TRect r;
        GetWindowRect(Screen->ActiveForm()->Handle(), r);
        area = Screen->MonitorFromRect(r).BoundsRect;
      } else {
        area = Screen->MonitorFromPoint({0, 0}).BoundsRect;
        for (int32_t i = 0; i < Screen->MonitorCount(); ++i)
          if (Screen->Monitors(i).Primary) area = Screen->Monitors(i).BoundsRect;
      }
      break;
    }
    case TPosition::poDesktopCenter:
      area = Screen->DesktopRect();
      break;
    default:
      return;
  }
  const int32_t w = Width(), h = Height();
  SetBounds(area.Left + (area.Right - area.Left - w) / 2, area.Top + (area.Bottom - area.Top - h) / 2, w, h);
}

void TCustomForm::Show() {
  SetVisible(true);
  if (handle_ && !NoActivate) BringWindowToTop(handle_);
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_) return mrNone;
  modal_ = true;
  ModalResult = mrNone;
  const HWND previous = GetActiveWindow();
  if (handle_) RecreateWnd();  // the owner may have changed
  HandleNeeded();
  std::vector<HWND> disabled;
  for (HWND h : TopLevelWindows())
    if (h != handle_ && IsWindowEnabled(h)) {
      EnableWindow(h, false);
      disabled.push_back(h);
    }
  Show();
  while (true) {
    Application->HandleMessage();
    if (Application->Terminated()) ModalResult = mrCancel;
    if (ModalResult != mrNone) {
      TCloseAction action = TCloseAction::caHide;
      if (CloseQuery())
        DoClose(action);
      else
        action = TCloseAction::caNone;
      if (action == TCloseAction::caNone) {
        ModalResult = mrNone;
      } else {
        if (action == TCloseAction::caFree) Release();
        break;
      }
    }
  }
  for (HWND h : disabled) EnableWindow(h, true);
  Hide();
  modal_ = false;
  if (previous && IsWindow(previous)) SetActiveWindow(previous);
  return ModalResult;
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::Close() {
  if (modal_) {
    ModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = TCloseAction::caHide;
  DoClose(action);
  switch (action) {
    case TCloseAction::caNone: return;
    case TCloseAction::caHide: Hide(); return;
    case TCloseAction::caMinimize: SetWindowState(TWindowState::wsMinimized); return;
    case TCloseAction::caFree: Release(); return;
  }
}

void TCustomForm::Release() { ::PostMessage(Handle(), CM_RELEASE, 0, 0); }

bool TCustomForm::IsShortCut(TMessage& m) {
  bool handled = false;
  OnShortCut(m, handled);
  return handled;
}

void TCustomForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_RELEASE:
      delete this;
      return;
    case WM_CLOSE:
      Close();
      return;
    case CM_VISIBLECHANGED:
      if (Visible()) PlaceOnShow();
      if (!Visible()) OnHide(this);
      UpdateShowing();
      if (Visible()) OnShow(this);
      return;
    case WM_ACTIVATE: {
      const bool on = LoWord(m.WParam) != WA_INACTIVE;
      active_ = on;
      if (on) {
        if (Screen) Screen->activeForm_ = this;
        OnActivate(this);
        TWinControl* target = activeControl_;
        if (target && target->CanFocus())
          ::SetFocus(target->Handle());
        else
          DefaultHandler(m);
      } else {
        if (Screen && Screen->activeForm_ == this) Screen->activeForm_ = nullptr;
        OnDeactivate(this);
      }
      return;
    }
    case CM_DIALOGKEY: {
      const uint32_t key = static_cast<uint32_t>(m.WParam);
      if (key == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
        SelectNext(activeControl_, GetKeyState(VK_SHIFT) >= 0, true);
        m.Result = 1;
        return;
      }
      if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
        if (activeControl_ && activeControl_->Parent()) {
          activeControl_->Parent()->SelectNext(activeControl_, key == VK_RIGHT || key == VK_DOWN, false);
          m.Result = 1;
        }
        return;
      }
      TWinControl::Dispatch(m);
      return;
    }
    default:
      TWinControl::Dispatch(m);
  }
}

TFrame::TFrame(TComponent* owner) : TCustomControl(owner) {}

// The screen.

void TScreen::SetCursor(TCursor c) {
  cursor_ = c;
  const TPoint p = GetCursorPos();
  if (HWND h = WindowFromPoint(p)) {
    TPoint client = p;
    ScreenToClient(h, client);
    SendMessageTo(h, WM_SETCURSOR, h, MakeLParam(HTCLIENT, WM_MOUSEMOVE));
  }
}

TCursorHandle TScreen::Cursors(TCursor index) {
  auto it = cursors_.find(index);
  if (it != cursors_.end()) return it->second;
  IGuiBackend* b = WindowBackend();
  if (!b) return 0;
  TCursorShape shape = TCursorShape::Arrow;
  switch (index) {
    case crCross: shape = TCursorShape::Cross; break;
    case crIBeam: shape = TCursorShape::IBeam; break;
    case crSizeNESW: shape = TCursorShape::SizeNESW; break;
    case crSizeNS: case crVSplit: shape = TCursorShape::SizeNS; break;
    case crSizeNWSE: shape = TCursorShape::SizeNWSE; break;
    case crSizeWE: case crHSplit: shape = TCursorShape::SizeWE; break;
    case crUpArrow: shape = TCursorShape::UpArrow; break;
    case crHourGlass: case crSQLWait: case crAppStart: shape = TCursorShape::Wait; break;
    case crNo: case crNoDrop: shape = TCursorShape::No; break;
    case crHelp: shape = TCursorShape::Help; break;
    case crHandPoint: shape = TCursorShape::Hand; break;
    case crSizeAll: shape = TCursorShape::SizeAll; break;
    default: break;
  }
  return cursors_[index] = b->StandardCursor(shape);
}

void TScreen::SetCursors(TCursor index, TCursorHandle handle) { cursors_[index] = handle; }

namespace {
std::vector<TMonitorInfo> MonitorList() {
  IGuiBackend* b = WindowBackend();
  std::vector<TMonitorInfo> list = b ? b->Monitors() : std::vector<TMonitorInfo>{};
  if (list.empty()) list.push_back(TMonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true});
  return list;
}
TMonitor MonitorOf(const std::vector<TMonitorInfo>& list, size_t i) {
  TMonitor m;
  m.MonitorNum = static_cast<int32_t>(i);
  m.BoundsRect = list[i].Bounds;
  m.WorkareaRect = list[i].WorkArea;
  m.Primary = list[i].Primary;
  return m;
}
}  // namespace

int32_t TScreen::MonitorCount() const { return static_cast<int32_t>(MonitorList().size()); }
TMonitor TScreen::Monitors(int32_t i) const { return MonitorOf(MonitorList(), static_cast<size_t>(i)); }

TMonitor TScreen::MonitorFromRect(const TRect& r) const {
  const std::vector<TMonitorInfo> list = MonitorList();
  const HMONITOR h = ::MonitorFromRect(r, MONITOR_DEFAULTTONEAREST);
  TMonitorInfo info;
  if (GetMonitorInfo(h, info))
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].Bounds == info.Bounds) return MonitorOf(list, i);
  return MonitorOf(list, 0);
}

TMonitor TScreen::MonitorFromPoint(TPoint p) const { return MonitorFromRect({p.X, p.Y, p.X + 1, p.Y + 1}); }

TRect TScreen::DesktopRect() const {
  const std::vector<TMonitorInfo> list = MonitorList();
  TRect r = list[0].Bounds;
  for (const TMonitorInfo& m : list) {
    r.Left = std::min(r.Left, m.Bounds.Left);
    r.Top = std::min(r.Top, m.Bounds.Top);
    r.Right = std::max(r.Right, m.Bounds.Right);
    r.Bottom = std::max(r.Bottom, m.Bounds.Bottom);
  }
  return r;
}

// The application.

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  ControlHooks().MouseDispatched = [this] { DoMouseIdle(); };
  ControlHooks().Destroying = [this](TControl* c) { ControlDestroying(c); };
  ControlHooks().CursorHandle = [](TCursor c) { return Screen ? Screen->Cursors(c) : TCursorHandle(0); };
  ControlHooks().ScreenCursor = [] { return Screen ? Screen->Cursor() : crDefault; };
}

TApplication::~TApplication() {
  ControlHooks().MouseDispatched = nullptr;
  ControlHooks().Destroying = nullptr;
  ControlHooks().CursorHandle = nullptr;
  ControlHooks().ScreenCursor = nullptr;
}

void TApplication::ControlDestroying(TControl* c) {
  if (mouseControl_ == c) mouseControl_ = nullptr;
}

void TApplication::SetHint(const std::string& h) {
  if (h == hint_) return;
  hint_ = h;
  OnHint(this);
}

void TApplication::DoMouseIdle() {
  TControl* capture = GetCaptureControl();
  TControl* now = FindDragTarget(GetCursorPos(), true);
  if (now != mouseControl_) {
    TControl* old = mouseControl_;
    mouseControl_ = now;
    if (old && (!capture || capture == old)) old->Perform(CM_MOUSELEAVE);
    if (now && mouseControl_ == now && (!capture || capture == now)) now->Perform(CM_MOUSEENTER);
  }
  if (!NoIdleHint) SetHint(mouseControl_ ? GetLongHint(mouseControl_->GetHint()) : std::string());
}

bool TApplication::ProcessMessage() {
  if (IGuiBackend* b = WindowBackend()) b->ReadPending();
  GuiLoop().Timers().ProcessDue(GuiLoop().NowMs());
  GuiLoop().Queue().DrainWake();
  TMsg msg;
  if (!PeekMessage(msg, 0, 0, 0, PM_REMOVE)) return false;
  if (msg.Message == WM_QUIT) {
    terminated_ = true;
    return true;
  }
  DispatchMessage(msg);
  return true;
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

void TApplication::Idle() {
  DoMouseIdle();
  OnIdle(this);
}

void TApplication::HandleMessage() {
  if (ProcessMessage()) return;
  Idle();
  if (GuiLoop().Queue().HasQueued()) return;
  // On the virtual clock with nothing due, a wait would never end.
  if (GuiLoop().VirtualClock() && !GuiLoop().NextDeadline()) return;
  WaitMessage();
}

void TApplication::Minimize() {
  for (HWND h : TopLevelWindows())
    if (IsWindowVisible(h)) ShowWindow(h, SW_SHOWMINNOACTIVE);
}

TApplicationScope::TApplicationScope() {
  Screen = new TScreen();
  Application = new TApplication(nullptr);
}

TApplicationScope::~TApplicationScope() {
  delete Application;
  Application = nullptr;
  delete Screen;
  Screen = nullptr;
}
