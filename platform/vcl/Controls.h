#pragma once
// Controls: the windowless TControl and the windowed TWinControl, with
// painting, mouse, keys, focus, alignment and the notification messages
// of the class library. Windowed controls own window records; windowless
// ones paint and take input through their windowed parent.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "WinApi.h"

// Notifications the GUI layer's list does not hold.
constexpr uint32_t CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr uint32_t CN_CHAR = CN_BASE + WM_CHAR;

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
using TAnchors = uint32_t;
constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;
TShiftState KeysToShiftState(uint32_t mk);
TShiftState KeyboardStateToShiftState();

// Control style and state.
constexpr uint32_t csAcceptsControls = 0x0001, csCaptureMouse = 0x0002, csDesignInteractive = 0x0004,
                   csClickEvents = 0x0008, csFramed = 0x0010, csSetCaption = 0x0020, csOpaque = 0x0040,
                   csDoubleClicks = 0x0080, csNoStdEvents = 0x2000;
constexpr uint32_t csLButtonDown = 0x0001, csClicked = 0x0002, csFocusing = 0x0020;

// Cursors: crDefault 0, the standard shapes negative, the program's positive.
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22;

class TWinControl;
class TPopupMenu;
class TCustomForm;

using TMouseEvent = TMethod<TObject*, TMouseButton, TShiftState, int32_t, int32_t>;
using TMouseMoveEvent = TMethod<TObject*, TShiftState, int32_t, int32_t>;
// (The key event type is named apart from the backend's TKeyEvent record.)
using TKeyDownEvent = TMethod<TObject*, uint16_t&, TShiftState>;
using TKeyPressEvent = TMethod<TObject*, char32_t&>;
using TMouseWheelEvent = TMethod<TObject*, TShiftState, int32_t, TPoint, bool&>;
using TContextPopupEvent = TMethod<TObject*, TPoint, bool&>;

struct TSizeConstraints {
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;  // 0: no limit
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  virtual void WndProc(TMessage& m);
  virtual void DefaultHandler(TMessage& m) {}
  intptr_t Perform(uint32_t msg, uintptr_t wp = 0, intptr_t lp = 0);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
  TRect ClientRect() const { return GetClientRect(); }
  int32_t ClientWidth() const { return ClientRect().Right; }
  int32_t ClientHeight() const { return ClientRect().Bottom; }
  void SetClientSize(int32_t w, int32_t h);
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a);
  TSizeConstraints Constraints;

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  virtual bool Showing() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFontObject Font;
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);
  std::string Caption() const { return text_; }
  void SetCaption(const std::string& s);
  std::string Text() const { return text_; }
  void SetText(const std::string& s) { SetCaption(s); }
  std::string Hint;
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v) {
    showHint_ = v;
    parentShowHint_ = false;
  }
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v) { parentShowHint_ = v; }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* m);

  uint32_t ControlStyle = 0;
  uint32_t ControlState = 0;
  bool MouseCapture() const;
  void SetMouseCapture(bool on);

  TNotifyEvent OnClick, OnDblClick, OnResize, OnMouseEnter, OnMouseLeave;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  TContextPopupEvent OnContextPopup;

  void Invalidate();
  virtual void Repaint();
  virtual void Update();
  void Refresh() { Repaint(); }
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }
  virtual void SetZOrder(bool topMost);
  virtual TPopupMenu* GetPopupMenu() const { return popupMenu_; }
  virtual bool IsWindowed() const { return false; }
  void Loaded() override;

  // The hint shown for the control: its own, else the parents'.
  std::string GetHint() const;

 protected:
  virtual void Dispatch(TMessage& m);
  virtual void Click() { OnClick(this); }
  virtual void DblClick() { OnDblClick(this); }
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual bool DoMouseWheel(TShiftState shift, int32_t delta, TPoint mousePos);
  virtual void MouseWheelHandler(TMessage& m);
  virtual void DoContextPopup(TPoint mousePos, bool& handled);
  virtual void Resize() { OnResize(this); }
  virtual bool CanResize(int32_t& width, int32_t& height) { return true; }
  virtual TRect GetClientRect() const { return {0, 0, width_, height_}; }
  virtual void VisibleChanging() {}
  void Notification(TComponent* component, TOperation operation) override;
  void RequestAlign();
  void UpdateAnchorRules();
  void TakeAnchorRuleX(int32_t parentW);
  void TakeAnchorRuleY(int32_t parentH);
  void ApplyConstraints(int32_t& w, int32_t& h) const;
  bool Loading() const { return (ComponentState() & csLoading) != 0; }
  void InvalidateControl(bool opaque);

  TWinControl* parent_ = nullptr;
  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  // Distances kept by the anchors, taken at each explicit placement.
  // A parent size of 0 holds that direction's rule until the parent has a size.
  int32_t anchorRight_ = 0, anchorBottom_ = 0, anchorParentW_ = 0, anchorParentH_ = 0;
  // Twice the centre, kept for a direction anchored on neither side.
  int32_t anchorCentreX2_ = 0, anchorCentreY2_ = 0;
  bool anchoring_ = false;

 private:
  void MouseButton(TMessage& m, TMouseButton button, bool down, bool dbl);
  void FontChanged(TObject*) { Perform(CM_FONTCHANGED); }

  TAlign align_ = TAlign::alNone;
  TAnchors anchors_ = akLeft | akTop;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clWindow;
  bool parentColor_ = false;
  bool parentFont_ = true;
  std::string text_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TCursor cursor_ = crDefault;
  TPopupMenu* popupMenu_ = nullptr;
  friend class TWinControl;
  friend class TCustomForm;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  struct TCreateParams {
    std::string Caption;
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = 0;
    bool ForeignContent = false;
  };

  HWND Handle();
  bool HandleAllocated() const { return handle_ != 0; }
  void HandleNeeded() { Handle(); }
  void RecreateWnd();
  HWND ParentWindow() const { return parentWindow_; }
  void SetParentWindow(HWND foreign);
  // A control for foreign content (a hosted plugin's editor) owns a native child.
  bool ForeignContent = false;
  TNativeId NativeId() { return GetNativeId(Handle()); }

  int32_t ControlCount() const { return static_cast<int32_t>(controls_.size() + winControls_.size()); }
  // Windowless children first, then windowed ones, each in z-order.
  TControl* Controls(int32_t i) const;
  TControl* ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls = false) const;
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);

  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v);
  int32_t TabOrder() const;
  void SetTabOrder(int32_t v);
  bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  void SelectNext(TWinControl* current, bool forward, bool checkTabStop);
  TWinControl* FindNextControl(TWinControl* current, bool forward, bool checkTabStop, bool checkParent) const;
  void GetTabOrderList(std::vector<TWinControl*>& list) const;

  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();
  void Realign();
  void Broadcast(TMessage& m);

  bool Showing() const override;
  bool IsWindowed() const override { return true; }
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetZOrder(bool topMost) override;
  void Repaint() override;
  void Update() override;
  void DefaultHandler(TMessage& m) override;
  void WndProc(TMessage& m) override;
  TPoint ClientOrigin() const override;
  TBrushObject Brush;

  TKeyDownEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter, OnExit;

  // Events of a KeyPreview form come first (Forms.cpp).
  bool DoKeyDown(uint16_t& key, TShiftState shift);
  bool DoKeyPress(char32_t& key);
  bool DoKeyUp(uint16_t& key, TShiftState shift);
  void AlignControls(TControl* control, TRect& rect);

 protected:
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void CreateHandle();
  virtual void DestroyHandle();
  virtual void PaintWindow(HDC dc);
  void PaintHandler(TMessage& m);
  void PaintControls(HDC dc, TControl* first);
  void Dispatch(TMessage& m) override;
  virtual void KeyDown(uint16_t& key, TShiftState shift) { OnKeyDown(this, key, shift); }
  virtual void KeyUp(uint16_t& key, TShiftState shift) { OnKeyUp(this, key, shift); }
  virtual void KeyPress(char32_t& key) { OnKeyPress(this, key); }
  virtual void DoEnter() { OnEnter(this); }
  virtual void DoExit() { OnExit(this); }
  virtual bool IsMenuKey(TMessage& m);
  TRect GetClientRect() const override;
  void UpdateShowing();
  // How a parentless control's window is shown.
  virtual int32_t ShowCommand() const { return SW_SHOWNOACTIVATE; }
  void UpdateBounds();
  bool IsControlMouseMsg(TMessage& m);
  intptr_t MainWndProc(HWND h, uint32_t msg, uintptr_t wp, intptr_t lp);
  friend class TCustomForm;
  friend class TControl;

  HWND handle_ = 0;
  HWND parentWindow_ = 0;

 private:
  void CNKeyDown(TMessage& m);
  void SetCursorMessage(TMessage& m);
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> winControls_;
  std::vector<TWinControl*> tabList_;
  bool tabStop_ = false;
  int32_t alignDisabled_ = 0;
  bool alignPending_ = false;
  bool showing_ = false;
  bool destroyingHandle_ = false;
  TRect lastClient_;
};

// A windowless control that paints on a canvas of its parent's DC.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner);
  TCanvas& Canvas() { return canvas_; }

 protected:
  virtual void Paint() {}
  void Dispatch(TMessage& m) override;

 private:
  TControlCanvas canvas_;
};

// A windowed control with a canvas for Paint.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner);
  TCanvas& Canvas() { return canvas_; }

 protected:
  virtual void Paint() {}
  void PaintWindow(HDC dc) override;

 private:
  TControlCanvas canvas_;
};

// The control behind a handle of ours, else null.
TWinControl* FindControl(HWND h);
// The control under a screen point: the windowed control there, or its
// windowless child under the point (disabled ones too when allowed).
TControl* FindDragTarget(TPoint screen, bool allowDisabled);
TControl* GetCaptureControl();
void SetCaptureControl(TControl* c);
TCustomForm* GetParentForm(const TControl* c);

// What the application object hears of the controls (Forms.cpp sets it).
struct TControlHooks {
  std::function<void()> MouseDispatched;
  std::function<void(TControl*)> Destroying;
  std::function<bool(TControl*, TMessage&)> IsShortCut;  // popup menus (Menus.cpp)
  std::function<TCursorHandle(TCursor)> CursorHandle;
  std::function<TCursor()> ScreenCursor;
};
TControlHooks& ControlHooks();
