#pragma once
// The window layer's free functions, under the names the controls call.
// Handles are ours (queue targets); a parent or owner that is not one of
// ours is a foreign native id.
#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Window.h"
#include "gui/DC.h"
#include "gui/Messages.h"

// Styles.
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_MAXIMIZE = 0x01000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t WS_EX_LAYERED = 0x00080000;
constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;
constexpr int32_t GWL_STYLE = -16;
constexpr int32_t GWL_EXSTYLE = -20;

// SetWindowPos.
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOREDRAW = 0x0008;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
constexpr uint32_t SWP_NOCOPYBITS = 0x0100;
constexpr uint32_t SWP_NOSENDCHANGING = 0x0400;
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;
constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);

struct TWindowPos {
  HWND Hwnd = 0;
  HWND InsertAfter = 0;
  int32_t X = 0, Y = 0, Cx = 0, Cy = 0;
  uint32_t Flags = 0;
};
struct TNCCalcSizeParams {
  TRect Rgrc[3];
  TWindowPos* Pos = nullptr;
};
struct TMinMaxInfo {
  TPoint Reserved;
  TPoint MaxSize;
  TPoint MaxPosition;
  TPoint MinTrackSize;
  TPoint MaxTrackSize;
};

// ShowWindow.
constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_SHOWMINIMIZED = 2;
constexpr int32_t SW_SHOWMAXIMIZED = 3;
constexpr int32_t SW_SHOWNOACTIVATE = 4;
constexpr int32_t SW_SHOW = 5;
constexpr int32_t SW_MINIMIZE = 6;
constexpr int32_t SW_SHOWMINNOACTIVE = 7;
constexpr int32_t SW_RESTORE = 9;
struct TWindowPlacement {
  uint32_t Flags = 0;
  int32_t ShowCmd = SW_SHOWNORMAL;
  TRect NormalPosition;
};

// Activation and mouse activation.
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;
constexpr uint32_t WA_CLICKACTIVE = 2;
constexpr intptr_t MA_ACTIVATE = 1;
constexpr intptr_t MA_NOACTIVATE = 3;

// Painting.
constexpr uint32_t DCX_WINDOW = 0x01;
constexpr uint32_t DCX_CACHE = 0x02;
constexpr uint32_t DCX_CLIPCHILDREN = 0x08;
constexpr uint32_t DCX_CLIPSIBLINGS = 0x10;
constexpr uint32_t DCX_INTERSECTRGN = 0x80;
constexpr uint32_t PRF_CLIENT = 0x04;
constexpr uint32_t PRF_CHILDREN = 0x10;
constexpr uint32_t SW_SCROLLCHILDREN = 0x01;
constexpr uint32_t SW_INVALIDATE = 0x02;
constexpr uint32_t SW_ERASE = 0x04;
struct TPaintStruct {
  HDC Hdc = nullptr;
  bool Erase = false;
  TRect Paint;
};

// Dialog codes.
constexpr intptr_t DLGC_WANTARROWS = 0x01;
constexpr intptr_t DLGC_WANTTAB = 0x02;
constexpr intptr_t DLGC_WANTALLKEYS = 0x04;
constexpr intptr_t DLGC_WANTCHARS = 0x80;

// Layered windows.
constexpr uint32_t ULW_ALPHA = 0x02;
constexpr uint32_t ULW_OPAQUE = 0x04;
constexpr uint32_t LWA_ALPHA = 0x02;
struct TBlendFunction {
  uint8_t BlendOp = 0, BlendFlags = 0, SourceConstantAlpha = 255, AlphaFormat = 1;
};

// Packing.
constexpr intptr_t MakeLParam(int32_t lo, int32_t hi) {
  return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
constexpr int32_t LParamX(intptr_t lp) { return static_cast<int16_t>(lp & 0xFFFF); }
constexpr int32_t LParamY(intptr_t lp) { return static_cast<int16_t>((lp >> 16) & 0xFFFF); }
constexpr uint32_t LoWord(uintptr_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
constexpr uint32_t HiWord(uintptr_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFF); }

// Records.
struct TCreateStruct {
  uint32_t ExStyle = 0;
  uint32_t Style = 0;
  TRect Bounds;        // the parent's client coordinates, else screen
  HWND Parent = 0;     // ours, or a foreign native id (embedding)
  HWND Owner = 0;      // a top-level's owner
  std::string Title;
  bool ForeignContent = false;
  TWindowProc Proc;
};
HWND CreateWindowRecord(const TCreateStruct& cs);
bool DestroyWindow(HWND h);
bool IsWindow(HWND h);
intptr_t DefWindowProc(HWND h, uint32_t msg, uintptr_t wp, intptr_t lp);
intptr_t SendMessageTo(HWND h, uint32_t msg, uintptr_t wp, intptr_t lp);
HWND GetParent(HWND h);
HWND SetParent(HWND h, HWND parent);  // ours or a foreign native id (0: none)
TNativeId GetNativeId(HWND h);        // the backend id, for the host and hosted plugins
int32_t GetWindowLong(HWND h, int32_t index);
int32_t SetWindowLong(HWND h, int32_t index, int32_t value);
bool SetWindowText(HWND h, const std::string& text);

// Placement.
bool SetWindowPos(HWND h, HWND after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags);
bool MoveWindow(HWND h, int32_t x, int32_t y, int32_t w, int32_t hgt, bool repaint);
bool GetWindowRect(HWND h, TRect& r);  // screen
bool GetClientRect(HWND h, TRect& r);  // (0, 0, w, h)
bool ClientToScreen(HWND h, TPoint& p);
bool ScreenToClient(HWND h, TPoint& p);
bool ShowWindow(HWND h, int32_t cmd);
bool IsWindowVisible(HWND h);
bool IsIconic(HWND h);
bool IsZoomed(HWND h);
bool GetWindowPlacement(HWND h, TWindowPlacement& wp);
bool SetWindowPlacement(HWND h, const TWindowPlacement& wp);
bool EnableWindow(HWND h, bool enable);
bool IsWindowEnabled(HWND h);
bool BringWindowToTop(HWND h);

// Regions and painting.
int32_t SetWindowRgn(HWND h, const TRegion* rgn, bool redraw);  // null: none
int32_t GetWindowRgn(HWND h, TRegion& out);  // NULLREGION.. or 0 (ERROR) without one
bool LockWindowUpdate(HWND h);  // 0 unlocks
bool InvalidateRect(HWND h, const TRect* r, bool erase);
bool InvalidateRgn(HWND h, const TRegion* rgn, bool erase);
bool ValidateRect(HWND h, const TRect* r);
bool UpdateWindow(HWND h);
bool GetUpdateRect(HWND h, TRect* r, bool erase);
int32_t ScrollWindowEx(HWND h, int32_t dx, int32_t dy, const TRect* scroll, const TRect* clip, TRegion* update,
                       TRect* updateRect, uint32_t flags);
HDC BeginPaint(HWND h, TPaintStruct& ps);
bool EndPaint(HWND h, const TPaintStruct& ps);
HDC GetDC(HWND h);
HDC GetWindowDC(HWND h);
HDC GetDCEx(HWND h, const TRegion* clip, uint32_t flags);
int32_t ReleaseDC(HWND h, HDC dc);
// A 32-bit memory DC of Width x Height (DeleteDC frees it and its surface).
HDC CreateCompatibleDC(int32_t width, int32_t height);
void DeleteDC(HDC dc);
bool UpdateLayeredWindow(HWND h, const TPoint* pos, const TPoint* size, HDC src, const TPoint* srcPos,
                         const TBlendFunction& blend, uint32_t flags);
bool SetLayeredWindowAttributes(HWND h, TColorRef key, uint8_t alpha, uint32_t flags);

// Input.
HWND SetCapture(HWND h);
bool ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND h);  // ours, or a foreign native id
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND h);
HWND WindowFromPoint(TPoint screen);
int16_t GetKeyState(uint32_t vk);       // high bit: down as of the last retrieved key message
int16_t GetAsyncKeyState(uint32_t vk);  // high bit: down now
TCursorHandle SetCursor(TCursorHandle cursor);
TCursorHandle GetCursor();
// Drop-files acceptance for windows without a drop target of the suite.
void DragAcceptFiles(HWND h, bool accept);

// Timers on the loop's service; WM_TIMER comes at idle, after paints.
uintptr_t SetTimer(HWND h, uintptr_t id, uint32_t ms);
bool KillTimer(HWND h, uintptr_t id);

// The caret: an owner, a rectangle and a hide count (the edit control draws it).
struct TCaretState {
  HWND Owner = 0;
  TRect Rect;
  int32_t HideCount = 1;
};
bool CreateCaret(HWND h, int32_t width, int32_t height);
bool DestroyCaret();
bool SetCaretPos(int32_t x, int32_t y);
bool GetCaretPos(TPoint& p);
bool ShowCaret(HWND h);
bool HideCaret(HWND h);
const TCaretState& CaretState();

// What the window layer needs of the process: the backend (installed by
// the application object, or by tests) and a reset between tests.
void SetWindowBackend(IGuiBackend* backend);
IGuiBackend* WindowBackend();
// Runs the paint pass and presents (what UpdateWindow does for every top-level).
void FlushPaints();
