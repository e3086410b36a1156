#pragma once
// Forms, the application object and the screen.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Controls.h"

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderIcons = uint32_t;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                       poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum class TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TPopupMode { pmNone, pmAuto, pmExplicit };
using TModalResult = int32_t;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7;

using TCloseEvent = TMethod<TObject*, TCloseAction&>;
using TCloseQueryEvent = TMethod<TObject*, bool&>;
using TShortCutEvent = TMethod<TMessage&, bool&>;

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  // Switches between the window-manager frame and none at run time.
  void SetCaptionVisible(bool visible);
  TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle s);
  TPosition Position = TPosition::poDesigned;
  TDefaultMonitor DefaultMonitor = TDefaultMonitor::dmActiveForm;
  TWindowState WindowState() const;
  void SetWindowState(TWindowState s);
  bool KeyPreview = false;
  TPopupMode PopupMode = TPopupMode::pmNone;
  TCustomForm* PopupParent = nullptr;
  bool AlphaBlend() const { return alphaBlend_; }
  void SetAlphaBlend(bool on);
  uint8_t AlphaBlendValue() const { return alphaValue_; }
  void SetAlphaBlendValue(uint8_t v);
  // No activation when shown or clicked (a tool palette).
  bool NoActivate = false;
  bool Active() const { return active_; }

  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* c);
  void FocusControl(TWinControl* c);
  void SetFocusedControl(TWinControl* c);
  void ControlRemoved(TWinControl* c);
  void SetFocus() override;

  void Show();
  void Hide() { SetVisible(false); }
  TModalResult ShowModal();
  void Close();
  bool CloseQuery();
  void Release();
  TModalResult ModalResult = mrNone;
  bool Modal() const { return modal_; }
  bool IsShortCut(TMessage& m);

  TNotifyEvent OnCreate, OnShow, OnHide, OnActivate, OnDeactivate, OnDestroy;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TShortCutEvent OnShortCut;

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  int32_t ShowCommand() const override;
  void Dispatch(TMessage& m) override;
  void Notification(TComponent* component, TOperation operation) override;
  virtual void DoClose(TCloseAction& action) { OnClose(this, action); }
  void MouseWheelHandler(TMessage& m) override;
  friend class TControl;

 private:
  void PlaceOnShow();
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TFormStyle formStyle_ = TFormStyle::fsNormal;
  TWindowState windowState_ = TWindowState::wsNormal;
  bool alphaBlend_ = false;
  uint8_t alphaValue_ = 255;
  bool active_ = false;
  bool modal_ = false;
  bool placed_ = false;
  TWinControl* activeControl_ = nullptr;
  TWinControl* focusedControl_ = nullptr;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// Plain containers.
class TFrame : public TCustomControl {
 public:
  explicit TFrame(TComponent* owner);
};
class TDataModule : public TComponent {
 public:
  using TComponent::TComponent;
};

class TMonitor {
 public:
  int32_t MonitorNum = 0;
  TRect BoundsRect;
  TRect WorkareaRect;
  bool Primary = false;
  int32_t Left() const { return BoundsRect.Left; }
  int32_t Top() const { return BoundsRect.Top; }
  int32_t Width() const { return BoundsRect.Right - BoundsRect.Left; }
  int32_t Height() const { return BoundsRect.Bottom - BoundsRect.Top; }
};

class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  // Standard slots are built in; the program's are set here.
  TCursorHandle Cursors(TCursor index);
  void SetCursors(TCursor index, TCursorHandle handle);
  TCustomForm* ActiveForm() const { return activeForm_; }
  int32_t FormCount() const { return static_cast<int32_t>(forms_.size()); }
  TCustomForm* Forms(int32_t i) const { return forms_.at(i); }
  // Monitors follow the backend's list each time they are asked.
  int32_t MonitorCount() const;
  TMonitor Monitors(int32_t i) const;
  TMonitor MonitorFromRect(const TRect& r) const;
  TMonitor MonitorFromPoint(TPoint p) const;
  TRect DesktopRect() const;
  int32_t PixelsPerInch() const { return 96; }

 private:
  friend class TCustomForm;
  std::vector<TCustomForm*> forms_;
  TCustomForm* activeForm_ = nullptr;
  TCursor cursor_ = crDefault;
  std::map<TCursor, TCursorHandle> cursors_;
};

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  std::string Hint() const { return hint_; }
  void SetHint(const std::string& h);
  TNotifyEvent OnHint;
  TControl* HintControl() const { return mouseControl_; }
  // Idle processing leaves the hint alone (the plugin's Idle sets it).
  bool NoIdleHint = false;
  TNotifyEvent OnIdle;
  using TGetHandleEvent = TMethod<HWND&>;
  TGetHandleEvent OnGetMainFormHandle;
  bool MainFormOnTaskBar = false;
  TPopupMode ModalPopupMode = TPopupMode::pmNone;
  // The host's main window: the native owner of our dialogs.
  HWND Handle = 0;
  intptr_t HelpContext = 0;
  bool Terminated() const { return terminated_; }
  void Terminate() { terminated_ = true; }

  void ProcessMessages();
  // One message; when none waits, the idle step, then a wait.
  void HandleMessage();
  bool ProcessMessage();
  void Idle();
  // The enter/leave and hint step for the control under the cursor.
  void DoMouseIdle();
  void Minimize();
  void HelpCommand(int32_t, intptr_t) {}

 private:
  void ControlDestroying(TControl* c);
  std::string hint_;
  TControl* mouseControl_ = nullptr;
  bool terminated_ = false;
};

extern TApplication* Application;
extern TScreen* Screen;

// Splits "short|long" hints.
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

// Makes the application and screen objects for the life of the scope (the
// editor module and tests).
class TApplicationScope {
 public:
  TApplicationScope();
  ~TApplicationScope();
};
