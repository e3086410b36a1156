#pragma once
// The X11 backend: one connection of its own, used on the GUI thread only.
// It changes no process-wide Xlib state, since the plugin shares its process
// with the host's toolkit: no XInitThreads, and an error handler only around
// calls that may fail on windows that are not ours.
#include "X11Events.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TX11Backend;
class TX11Dnd;
class TX11Clipboard;

// Milliseconds of the monotonic clock.
int64_t MonotonicMs();
// Waits up to Ms for the connection to have input.
void WaitConnection(Display* dpy, int ms);

// Collects the X errors of calls on a window that may not be ours (a bad
// embedding parent, a drop target, XShmAttach, focus to a foreign window).
// Errors of other connections go to the handler that was in place.
class TErrorTrap {
 public:
  explicit TErrorTrap(Display* display);
  ~TErrorTrap();
  TErrorTrap(const TErrorTrap&) = delete;
  TErrorTrap& operator=(const TErrorTrap&) = delete;
  // Syncs, then answers whether a request since the trap began failed.
  bool Failed();

 private:
  Display* display_;
  XErrorHandler previous_;
  TErrorTrap* outer_;
};

struct TX11Atoms {
  Atom WmProtocols, WmDeleteWindow, NetWmPing, NetWmName, Utf8String, NetWmPid, MotifWmHints,
      NetWmWindowType, TypeNormal, TypeDialog, TypeUtility, TypePopupMenu, TypeDnd, NetWmState,
      StateAbove, StateModal, StateSkipTaskbar, NetWmUserTime, NetActiveWindow, NetWmWindowOpacity,
      NetWorkarea, NetCurrentDesktop, NetSupportingWmCheck, CompositorSelection, XdndAware, XdndEnter,
      XdndPosition, XdndStatus, XdndLeave, XdndDrop, XdndFinished, XdndSelection, XdndTypeList,
      XdndActionCopy, XdndActionMove, XdndActionLink, UriList, TextPlain, DropProperty, WmState;
};

// How a window's pixels reach the server: MIT-SHM with one segment of the
// window's size, else XPutImage. The image is window-sized in either case,
// and each present converts only the dirty rectangles' rows into it.
class TX11Presenter {
 public:
  TX11Presenter(TX11Backend& backend, Window window, Visual* visual, int depth);
  ~TX11Presenter();
  // Copies the rectangles of Surface (window coordinates) and puts them.
  // Alpha scales every channel of a premultiplied 32-bit window by k/255.
  void Put(const TSurface& surface, const std::vector<TRect>& rects, uint8_t alpha = 255);
  void Completed() { pending_ = false; }
  bool UsesShm() const { return shm_; }

 private:
  bool Ensure(int32_t width, int32_t height);
  void Release();
  void WaitCompletion();
  void ConvertRow(const uint8_t* src, int32_t x, int32_t y, int32_t width, uint8_t alpha);

  TX11Backend& backend_;
  Window window_;
  Visual* visual_;
  int depth_;
  GC gc_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shm_ = false;
  bool pending_ = false;
  bool direct_ = false;
  int shifts_[3] = {0, 0, 0};
  int widths_[3] = {0, 0, 0};
};

class TX11Window : public INativeWindow {
 public:
  TX11Window(TX11Backend& backend, const TWindowParams& params, IWindowSink* sink);
  ~TX11Window() override;
  bool Created() const { return window_ != 0; }

  TNativeId NativeId() const override { return window_; }
  TRect Bounds() const override { return bounds_; }
  void SetBounds(const TRect& bounds) override;
  void Show(bool activate) override;
  void Hide() override;
  void Raise() override;
  void Lower() override;
  void Activate() override;
  void Iconify() override;
  void SetTitle(const std::string& utf8) override;
  void Present(const TSurface& surface, const TRegion& dirty) override;
  void PresentLayered(const TSurface& surface, TPoint screen, uint8_t constantAlpha, bool opaque) override;
  void SetOpacity(uint8_t opacity) override;
  void SetShape(const TRegion* shape) override;
  void SetInputRegion(const TRegion* input) override;
  void SetCursor(TCursorHandle cursor) override;
  bool GrabPointer() override;
  void UngrabPointer() override;
  bool GrabKeyboard() override;
  void UngrabKeyboard() override;
  void AcceptDrops(bool accept) override;
  TPoint ScreenOrigin() const override;

  // Used by the backend's event dispatch.
  void Handle(XEvent& ev);
  IWindowSink* Sink() const { return sink_; }
  TWindowKind Kind() const { return params_.Kind; }
  bool Managed() const { return params_.Kind == TWindowKind::TopLevel || params_.Kind == TWindowKind::Dialog; }
  bool ArgbVisual() const { return depth_ == 32; }
  bool AcceptsDrops() const { return acceptDrops_; }
  TX11Presenter& Presenter() { return *presenter_; }
  void NoteOrigin(int x, int y, int xRoot, int yRoot) {
    origin_ = {xRoot - x, yRoot - y};
    originKnown_ = true;
  }

 private:
  void SetProperties();
  void SetSizeHints();
  void SetWmHints(int initialState);
  void WmStateChanged();
  void SetAtomList(Atom property, const std::vector<Atom>& atoms);
  void SetBoundingRects(const std::vector<TRect>& rects);

  TX11Backend& backend_;
  TWindowParams params_;
  IWindowSink* sink_;
  Window window_ = 0;
  Colormap colormap_ = 0;
  int depth_ = 0;
  TRect bounds_;
  std::unique_ptr<TX11Presenter> presenter_;
  TRegion exposed_;
  mutable TPoint origin_;
  mutable bool originKnown_ = false;
  bool destroyed_ = false;
  bool acceptDrops_ = false;
  bool focusOnMap_ = false;
  bool mapped_ = false;       // shown by us (mapped, or iconic with a window manager)
  bool startIconic_ = false;  // WM_HINTS asks for the icon on the next map
  bool iconic_ = false;       // as the window manager's WM_STATE last said
  TCursorHandle cursor_ = 0;
  uint8_t opacity_ = 255;
};

class TX11Backend : public IGuiBackend {
 public:
  TX11Backend();
  ~TX11Backend() override;

  bool Available() const override { return display_ != nullptr; }
  std::string Error() const override { return error_; }
  std::string Name() const override { return "x11"; }
  std::vector<int> Fds() const override;
  void ReadPending() override;
  void Flush() override;
  std::unique_ptr<INativeWindow> CreateWindow(const TWindowParams& params, IWindowSink* sink) override;
  TPoint PointerPos() const override;
  void WarpPointer(TPoint screen) override;
  void SetPointerVisible(bool visible) override;
  TCursorHandle CreateCursor(const TSurface& premultiplied, TPoint hotSpot) override;
  TCursorHandle StandardCursor(TCursorShape shape) override;
  void DestroyCursor(TCursorHandle cursor) override;
  std::vector<TMonitorInfo> Monitors() const override;
  bool CompositorActive() const override { return compositor_; }
  TDragResult DoDragDrop(const std::vector<std::string>& paths, uint32_t allowedEffects,
                         const TDragHooks& hooks) override;
  void Wake() override;
  IClipboard* Clipboard(TClipboardNames names) override;
  bool FocusForeign(TNativeId window) override;

  // Shared with the windows, presenters and the drag module.
  Display* Dpy() const { return display_; }
  int ScreenNumber() const { return screen_; }
  Window Root() const { return root_; }
  const TX11Atoms& Atoms() const { return atoms_; }
  bool HasShm() const { return shmAvailable_; }
  int ShmCompletionType() const { return shmCompletion_; }
  bool HasShape() const { return shapeAvailable_; }
  bool HasXFixes() const { return xfixesAvailable_; }
  bool WindowManagerRunning() const;
  Visual* ArgbVisual() const { return argbVisual_; }
  TInputState& Input() { return input_; }
  uint32_t LoopTime(Time xTime);
  Time LastUserTime() const { return lastUserTime_; }
  void Register(Window w, TX11Window* window) { windows_[w] = window; }
  void Forget(Window w) { windows_.erase(w); }
  TX11Window* Find(Window w) const;
  TX11Dnd& Dnd() { return *dnd_; }
  Cursor BlankCursor();
  bool PointerHidden() const { return !pointerVisible_; }
  // One native event, as ReadPending hands it on.
  void Dispatch(XEvent& ev);

 private:
  void DispatchInput(TX11Window& w, XEvent& ev);
  void UpdateCompositor();

  Display* display_ = nullptr;
  std::string error_;
  int screen_ = 0;
  Window root_ = 0;
  TX11Atoms atoms_{};
  bool shmAvailable_ = false;
  int shmCompletion_ = -1;
  bool shapeAvailable_ = false;
  bool xfixesAvailable_ = false;
  int xfixesEvent_ = -1;
  bool randrAvailable_ = false;
  int randrEvent_ = -1;
  Visual* argbVisual_ = nullptr;
  bool compositor_ = false;
  int wakeFd_ = -1;
  XIM im_ = nullptr;
  XIC ic_ = nullptr;
  Window icWindow_ = 0;
  TInputState input_;
  bool timeKnown_ = false;
  int64_t timeOffset_ = 0;
  Time lastUserTime_ = CurrentTime;
  bool pointerVisible_ = true;
  Cursor blank_ = 0;
  std::map<TCursorShape, Cursor> standard_;
  std::map<Window, TX11Window*> windows_;
  std::unique_ptr<TX11Dnd> dnd_;
  std::unique_ptr<TX11Clipboard> clipboard_;
};
