#pragma once
// The window-system backend: one abstract interface, one implementation per
// window system (the X11 module, the headless backend of the tests). Only
// parentless windows, windows embedded in a foreign window and panels for a
// hosted plugin own native windows; child controls are the toolkit's own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "Geometry.h"
#include "gui/LoopEvents.h"
#include "gui/Region.h"
#include "gui/Surface.h"

// Bumped whenever this interface changes; a backend module built against
// another version declines to load.
constexpr uint32_t GuiBackendInterfaceVersion = 2;

using TNativeId = uint64_t;
using TCursorHandle = uint64_t;  // 0 = none

enum class TWindowKind {
  TopLevel,
  Dialog,       // owned, optionally modal
  Popup,        // no window-manager involvement: menus, gauges, drag thumbnails
  Embedded,     // a child of a foreign native window (the host's editor window)
  ForeignHost,  // a plain native child of one of ours, for foreign code to draw in
};

struct TWindowParams {
  TWindowKind Kind = TWindowKind::TopLevel;
  TRect Bounds;           // screen; for Embedded and ForeignHost, in the parent
  TNativeId Owner = 0;    // owner, or the parent of Embedded and ForeignHost
  std::string Title;      // UTF-8
  bool Decorated = false;
  bool Modal = false;
  bool StayOnTop = false;
  bool NoActivate = false;
  bool ToolWindow = false;
  bool Layered = false;
  bool MouseTransparent = false;
  bool FixedSize = false;  // the user cannot resize it
};

// Pointer buttons (as a set) and modifier keys.
constexpr uint32_t ButtonLeft = 0x01;
constexpr uint32_t ButtonMiddle = 0x02;
constexpr uint32_t ButtonRight = 0x04;
constexpr uint32_t ButtonX1 = 0x08;
constexpr uint32_t ButtonX2 = 0x10;
constexpr uint32_t ModShift = 0x01;
constexpr uint32_t ModControl = 0x02;
constexpr uint32_t ModAlt = 0x04;

struct TPointerEvent {
  TPoint Pos;            // window coordinates
  TPoint Screen;
  uint32_t Button = 0;   // the button pressed or released
  uint32_t Buttons = 0;  // held after the event
  uint32_t Modifiers = 0;
  uint32_t Time = 0;     // loop-clock ms
  int32_t WheelDelta = 0;  // multiples of 120, positive away from the user
};

struct TKeyEvent {
  uint32_t VirtualKey = 0;
  bool Down = true;
  bool Repeat = false;
  uint32_t Modifiers = 0;
  uint32_t Time = 0;
};

// Drop effects.
constexpr uint32_t DROPEFFECT_NONE = 0;
constexpr uint32_t DROPEFFECT_COPY = 1;
constexpr uint32_t DROPEFFECT_MOVE = 2;
constexpr uint32_t DROPEFFECT_LINK = 4;

struct TDropEvent {
  std::vector<std::string> Paths;
  TPoint Screen;
  uint32_t Keys = 0;     // modifiers held
  uint32_t Effects = 0;  // the source's proposed effects
};

// What a native window reports. Every call has an empty default.
class IWindowSink {
 public:
  virtual ~IWindowSink() = default;
  // Show the back buffer again over Area; no repaint is needed.
  virtual void Expose(const TRegion& area) {}
  virtual void Configure(const TRect& bounds) {}
  virtual void CloseRequest() {}
  virtual void Focus(bool in) {}
  virtual void PointerMove(const TPointerEvent& e) {}
  virtual void PointerPress(const TPointerEvent& e) {}
  virtual void PointerRelease(const TPointerEvent& e) {}
  virtual void PointerWheel(const TPointerEvent& e) {}
  virtual void PointerEnter(const TPointerEvent& e) {}
  virtual void PointerLeave(const TPointerEvent& e) {}
  virtual void Key(const TKeyEvent& e) {}
  virtual void Text(const std::string& utf8, uint32_t time) {}
  virtual void GrabLost() {}
  virtual void DestroyedOutside() {}
  // The window manager iconified the window, or restored it from its icon.
  virtual void Iconified(bool iconic) {}
  // Drop target: Enter and Over answer the effect a drop would have.
  virtual uint32_t DropEnter(const TDropEvent& e) { return DROPEFFECT_NONE; }
  virtual uint32_t DropOver(const TDropEvent& e) { return DROPEFFECT_NONE; }
  virtual void DropLeave() {}
  virtual uint32_t Drop(const TDropEvent& e) { return DROPEFFECT_NONE; }
};

class INativeWindow {
 public:
  virtual ~INativeWindow() = default;
  virtual TNativeId NativeId() const = 0;
  virtual TRect Bounds() const = 0;
  virtual void SetBounds(const TRect& bounds) = 0;
  virtual void Show(bool activate) = 0;
  virtual void Hide() = 0;
  virtual void Raise() = 0;
  virtual void Lower() = 0;
  virtual void Activate() = 0;
  // Asks the window manager to minimise a managed window.
  virtual void Iconify() {}
  virtual void SetTitle(const std::string& utf8) = 0;
  // Shows the window-sized Surface where Dirty (window coordinates) says.
  virtual void Present(const TSurface& surface, const TRegion& dirty) = 0;
  // The layered form: a premultiplied 32-bit surface placed at Screen with a
  // constant alpha; Opaque ignores the per-pixel alpha.
  virtual void PresentLayered(const TSurface& surface, TPoint screen, uint8_t constantAlpha, bool opaque) = 0;
  virtual void SetOpacity(uint8_t opacity) = 0;
  virtual void SetShape(const TRegion* shape) = 0;         // null: the whole window
  virtual void SetInputRegion(const TRegion* input) = 0;   // null: the whole window
  virtual void SetCursor(TCursorHandle cursor) = 0;
  virtual bool GrabPointer() = 0;
  virtual void UngrabPointer() = 0;
  virtual bool GrabKeyboard() = 0;
  virtual void UngrabKeyboard() = 0;
  virtual void AcceptDrops(bool accept) = 0;
  // Asked of the backend each time: a host may move our parent unannounced.
  virtual TPoint ScreenOrigin() const = 0;
};

enum class TCursorShape { Arrow, IBeam, Wait, Cross, UpArrow, SizeAll, SizeNWSE, SizeNESW, SizeWE, SizeNS, No, Hand, Help };

struct TMonitorInfo {
  TRect Bounds;
  TRect WorkArea;
  bool Primary = false;
};

struct TDragResult {
  bool Dropped = false;
  uint32_t Effect = DROPEFFECT_NONE;
};

struct TDragHooks {
  std::function<void(uint32_t effect)> Feedback;  // the target's current effect; may set the cursor
  std::function<void()> Data;                     // a target asks for the data (once)
};

class IGuiBackend : public ILoopEvents {
 public:
  // False when the backend exists but cannot work (no display); Error says why.
  virtual bool Available() const { return true; }
  virtual std::string Error() const { return std::string(); }
  virtual std::string Name() const = 0;

  virtual std::unique_ptr<INativeWindow> CreateWindow(const TWindowParams& params, IWindowSink* sink) = 0;

  virtual TPoint PointerPos() const = 0;
  virtual void WarpPointer(TPoint screen) = 0;
  virtual void SetPointerVisible(bool visible) = 0;

  virtual TCursorHandle CreateCursor(const TSurface& premultiplied, TPoint hotSpot) = 0;
  virtual TCursorHandle StandardCursor(TCursorShape shape) = 0;
  virtual void DestroyCursor(TCursorHandle cursor) = 0;

  virtual std::vector<TMonitorInfo> Monitors() const = 0;
  virtual bool CompositorActive() const = 0;

  // A file drag out of our windows. Modal: it pumps the GUI loop, so timers
  // run on while it lasts.
  virtual TDragResult DoDragDrop(const std::vector<std::string>& paths, uint32_t allowedEffects,
                                 const TDragHooks& hooks) = 0;

  // Wakes a blocked wait from any thread.
  virtual void Wake() = 0;

  // Gives the keyboard focus to a window of another program (a hosted
  // plugin's); False when the id is not a window.
  virtual bool FocusForeign(TNativeId window) {
    (void)window;
    return false;
  }

  // The window system's clipboard, owned by the backend, or null when it has
  // none. Names answers a format's name, which is its target on the display.
  virtual IClipboard* Clipboard(TClipboardNames names) {
    (void)names;
    return nullptr;
  }
};

// The one C entry point of a backend module: a backend for this interface
// version, or null when the module was built for another one.
extern "C" {
using TCreateGuiBackendProc = IGuiBackend* (*)(uint32_t interfaceVersion);
}
constexpr const char* CreateGuiBackendName = "TavmirCreateGuiBackend";
