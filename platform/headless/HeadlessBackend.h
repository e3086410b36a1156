#pragma once
// The headless backend: windows without a window system, for tests. It keeps
// every window's kind, bounds, z-order, visibility, flags, title, owner,
// shape, input region, opacity, cursor, grabs and last presented pixels, and
// composes what is shown into a virtual 32-bit desktop on demand. Input comes
// in through TTestInput, over the same sink calls a real backend makes.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/Backend.h"

class THeadlessBackend;

class THeadlessWindow : public INativeWindow {
 public:
  THeadlessWindow(THeadlessBackend& backend, const TWindowParams& params, IWindowSink* sink, TNativeId id);
  ~THeadlessWindow() override;

  TNativeId NativeId() const override { return id_; }
  TRect Bounds() const override { return bounds_; }
  void SetBounds(const TRect& bounds) override;
  void Show(bool activate) override;
  void Hide() override { visible_ = false; }
  // Without a window manager to keep an icon, an iconified window is hidden.
  void Iconify() override {
    visible_ = false;
    iconic_ = true;
  }
  void Raise() override;
  void Lower() override;
  void Activate() override;
  void SetTitle(const std::string& utf8) override { params_.Title = utf8; }
  void Present(const TSurface& surface, const TRegion& dirty) override;
  void PresentLayered(const TSurface& surface, TPoint screen, uint8_t constantAlpha, bool opaque) override;
  void SetOpacity(uint8_t opacity) override { opacity_ = opacity; }
  void SetShape(const TRegion* shape) override;
  void SetInputRegion(const TRegion* input) override;
  void SetCursor(TCursorHandle cursor) override { cursor_ = cursor; }
  bool GrabPointer() override;
  void UngrabPointer() override;
  bool GrabKeyboard() override;
  void UngrabKeyboard() override;
  void AcceptDrops(bool accept) override { acceptDrops_ = accept; }
  TPoint ScreenOrigin() const override;

  // What tests read.
  const TWindowParams& Params() const { return params_; }
  bool Visible() const { return visible_; }
  bool Iconic() const { return iconic_; }
  uint8_t Opacity() const { return opacity_; }
  const std::optional<TRegion>& Shape() const { return shape_; }
  const std::optional<TRegion>& InputRegion() const { return input_; }
  TCursorHandle Cursor() const { return cursor_; }
  bool AcceptsDrops() const { return acceptDrops_; }
  const TSurface& Pixels() const { return pixels_; }  // window-sized, 32-bit
  bool LayeredShown() const { return layered_; }
  TPoint LayeredPos() const { return layeredPos_; }
  uint8_t LayeredAlpha() const { return layeredAlpha_; }
  bool LayeredOpaque() const { return layeredOpaque_; }
  IWindowSink* Sink() const { return sink_; }
  int32_t PresentCount() const { return presents_; }
  // The screen rectangle the window covers.
  TRect ScreenRect() const;
  // Whether a pointer at Screen would go to this window.
  bool TakesPointerAt(TPoint screen) const;

 private:
  THeadlessBackend& backend_;
  TWindowParams params_;
  IWindowSink* sink_;
  TNativeId id_;
  TRect bounds_;
  bool visible_ = false;
  bool iconic_ = false;
  uint8_t opacity_ = 255;
  std::optional<TRegion> shape_;
  std::optional<TRegion> input_;
  TCursorHandle cursor_ = 0;
  bool acceptDrops_ = false;
  TSurface pixels_;
  bool layered_ = false;
  TPoint layeredPos_;
  uint8_t layeredAlpha_ = 255;
  bool layeredOpaque_ = false;
  int32_t presents_ = 0;
};

// One step of a scripted drag out of our windows.
struct TDragStep {
  enum TKind { Move, KeysChange, Wait, Release, Escape } Kind = Move;
  TPoint Screen;
  uint32_t Keys = 0;            // KeysChange: the modifiers now held
  uint32_t WaitMs = 0;          // Wait: loop time that passes
  uint32_t OutsideEffect = 0;   // Move: what a foreign target there answers

  static TDragStep MoveTo(TPoint screen, uint32_t outsideEffect = 0) {
    TDragStep s;
    s.Screen = screen;
    s.OutsideEffect = outsideEffect;
    return s;
  }
  static TDragStep KeysTo(uint32_t keys) {
    TDragStep s;
    s.Kind = KeysChange;
    s.Keys = keys;
    return s;
  }
  static TDragStep WaitFor(uint32_t ms) {
    TDragStep s;
    s.Kind = Wait;
    s.WaitMs = ms;
    return s;
  }
  static TDragStep Of(TKind kind) {
    TDragStep s;
    s.Kind = kind;
    return s;
  }
};

class THeadlessBackend : public IGuiBackend {
 public:
  THeadlessBackend();
  ~THeadlessBackend() override;

  std::string Name() const override { return "headless"; }
  std::vector<int> Fds() const override { return {}; }
  void ReadPending() override {}
  void Flush() override {}
  std::unique_ptr<INativeWindow> CreateWindow(const TWindowParams& params, IWindowSink* sink) override;
  TPoint PointerPos() const override { return pointer_; }
  void WarpPointer(TPoint screen) override;
  void SetPointerVisible(bool visible) override;
  TCursorHandle CreateCursor(const TSurface& premultiplied, TPoint hotSpot) override;
  TCursorHandle StandardCursor(TCursorShape shape) override;
  void DestroyCursor(TCursorHandle cursor) override { cursors_.erase(cursor); }
  std::vector<TMonitorInfo> Monitors() const override { return monitors_; }
  bool CompositorActive() const override { return compositor_; }
  TDragResult DoDragDrop(const std::vector<std::string>& paths, uint32_t allowedEffects,
                         const TDragHooks& hooks) override;
  void Wake() override {}
  // Focus to a foreign window added with AddForeignWindow.
  bool FocusForeign(TNativeId window) override;

  // Configuration.
  void SetMonitors(std::vector<TMonitorInfo> monitors) { monitors_ = std::move(monitors); }
  void SetCompositor(bool on) { compositor_ = on; }
  void SetDragScript(std::vector<TDragStep> steps) { dragScript_ = std::move(steps); }
  // A foreign native window (the host's) that embedded windows can sit in.
  TNativeId AddForeignWindow(const TRect& screen);
  void MoveForeignWindow(TNativeId id, const TRect& screen) { foreign_[id] = screen; }

  // What tests read.
  TSurface Desktop() const;  // composed now, bottom to top
  TSurface ScreenRect(const TRect& r) const;
  TSurface WindowPixels(const THeadlessWindow& w) const;  // its part of the desktop
  std::vector<THeadlessWindow*> Windows() const { return zOrder_; }  // bottom to top
  THeadlessWindow* Window(TNativeId id) const;
  THeadlessWindow* WindowAt(TPoint screen) const;  // where the pointer would go
  const std::vector<TPoint>& WarpLog() const { return warps_; }
  bool PointerVisible() const { return pointerVisible_; }
  int32_t PointerVisibilityCalls() const { return visibilityCalls_; }
  THeadlessWindow* PointerGrab() const { return pointerGrab_; }
  THeadlessWindow* KeyboardGrab() const { return keyboardGrab_; }
  THeadlessWindow* Focused() const { return focused_; }
  // The foreign window that last took the focus through FocusForeign; 0: none.
  TNativeId ForeignFocus() const { return foreignFocus_; }
  // The cursor of the window under the pointer (or the grab).
  TCursorHandle CurrentCursor() const;
  std::string CursorName(TCursorHandle cursor) const;

  // Used by the windows and the test input.
  void SetPointer(TPoint p) { pointer_ = p; }
  void Focus(THeadlessWindow* w);
  void RaiseWindow(THeadlessWindow* w);
  void LowerWindow(THeadlessWindow* w);
  void Forget(THeadlessWindow* w);
  void SetPointerGrab(THeadlessWindow* w);
  void SetKeyboardGrab(THeadlessWindow* w) { keyboardGrab_ = w; }
  TPoint ParentOrigin(TNativeId parent) const;
  THeadlessWindow* DropTargetAt(TPoint screen) const;

 private:
  std::vector<TMonitorInfo> monitors_;
  bool compositor_ = true;
  std::vector<THeadlessWindow*> zOrder_;
  std::map<TNativeId, TRect> foreign_;
  TNativeId nextId_ = 0x100;
  TPoint pointer_;
  std::vector<TPoint> warps_;
  bool pointerVisible_ = true;
  int32_t visibilityCalls_ = 0;
  THeadlessWindow* pointerGrab_ = nullptr;
  THeadlessWindow* keyboardGrab_ = nullptr;
  THeadlessWindow* focused_ = nullptr;
  TNativeId foreignFocus_ = 0;
  std::map<TCursorHandle, std::string> cursors_;
  TCursorHandle nextCursor_ = 1;
  std::vector<TDragStep> dragScript_;
};
