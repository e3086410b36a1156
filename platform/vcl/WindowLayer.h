#pragma once
// The window layer's own state, shared by its source files only.
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "WinApi.h"
#include "Window.h"
#include "gui/TimerService.h"

inline int32_t Width(const TRect& r) { return r.Right - r.Left; }
inline int32_t Height(const TRect& r) { return r.Bottom - r.Top; }
inline bool PtInRect(const TRect& r, TPoint p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}
inline TRect OffsetRect(const TRect& r, int32_t dx, int32_t dy) {
  return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// Scan codes that tell the right Shift from the left one in a key message.
constexpr uint32_t LeftShiftScan = 0x2A;
constexpr uint32_t RightShiftScan = 0x36;

struct TLayerTimer {
  TTimerId Id = 0;
  bool Pending = false;
};

struct TClickMemory {
  HWND Window = 0;
  uint32_t Time = 0;
  TPoint Screen;
  bool WasDouble = false;
  bool Valid = false;
};

// The move and size loop: a state of the layer while the button is held.
struct TSizeMove {
  HWND Window = 0;
  int32_t Hit = 0;
  TPoint Start;  // screen
  TRect StartRect;
};

class TLayer {
 public:
  void Attach();
  IGuiBackend* Backend();
  void SetBackend(IGuiBackend* b) {
    backend_ = b;
    backendSet_ = true;
  }

  std::map<HWND, std::unique_ptr<TWindow>> Records;
  std::vector<TWindow*> Stacking;  // top-levels, top first
  std::map<std::pair<HWND, uintptr_t>, TLayerTimer> Timers;
  HWND Capture = 0, Focus = 0, Active = 0, Locked = 0, MouseWindow = 0, Helper = 0;
  bool AppActive = false;
  bool WantDeactivate = false;
  bool InPass = false;
  bool NativeStateChange = false;  // the window system minimised or restored a window
  TSizeMove SizeMove;
  std::array<bool, 256> KeySync{};
  std::array<bool, 256> KeyAsync{};
  TClickMemory Clicks[5];
  TCaretState Caret;
  TCursorHandle Cursor = 0;
  std::map<HWND, bool> DropFiles;
  // Native windows destroyed from outside, released once their last report is over.
  std::vector<std::unique_ptr<INativeWindow>> Gone;

  TRect WindowInTop(const TWindow* w) const;
  TRect ClientInTop(const TWindow* w) const;
  TRegion AreaInTop(const TWindow* w) const;
  bool Shown(const TWindow* w) const;
  bool IsLocked(const TWindow* w) const;
  TRegion VisibleRegion(const TWindow* w, bool client, bool clipChildren, bool clipSiblings) const;
  TPoint ScreenOrigin(const TWindow* w) const;
  TPoint ClientScreenOrigin(const TWindow* w) const;

  void InvalidateClient(TWindow* w, TRegion area, bool erase, bool allChildren);
  void InvalidateWhole(TWindow* w, bool erase);
  void ExposeInParent(TWindow* w, const TRect& rectInParent);
  TWindow* NextToPaint(TWindow* only, bool nc, bool paint);
  TWindow* NextIn(TWindow* w, bool nc, bool paint);
  void EndPass();
  void Present(TWindow* top);
  void PaintNow(TWindow* root);

  void Retrieved(const TMsg& msg);
  void Raise(TWindow* top);
  void Activate(TWindow* top, bool fromNative, uint32_t how);
  void NativeFocusLost(TWindow* top);
  void CheckDeactivation();

 private:
  uint64_t generation_ = ~0ull;
  IGuiBackend* backend_ = nullptr;
  bool backendSet_ = false;
};

TLayer& Layer();

// The sink of a native-backed record (Input.cpp).
std::unique_ptr<IWindowSink> MakeWindowSink(TWindow* w);
// Ends the move or size loop of H (Input.cpp).
void RunSizeMoveStep(TPoint screen, bool released);

// The drop router of the drag-and-drop suite: kind 0 enter, 1 over, 2 leave,
// 3 drop; unset, windows that accept files get WM_DROPFILES.
using TDropRouter = std::function<uint32_t(TWindow* top, int kind, const TDropEvent* e)>;
TDropRouter& DropRouter();
TWindow* FileTargetAt(TWindow* top, TPoint screen);
uint32_t PostDropFiles(TWindow* top, const TDropEvent& e);
