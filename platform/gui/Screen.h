#pragma once
// What the layer answers about the screen, the pointer and system metrics,
// on the process's backend. Without a backend the answers are those of one
// empty 1920 x 1080 screen.
#include <cstdint>

#include "Geometry.h"
#include "gui/Backend.h"

// Monitor handles: 0 = none.
using HMONITOR = uintptr_t;
constexpr uint32_t MONITOR_DEFAULTTONULL = 0;
constexpr uint32_t MONITOR_DEFAULTTOPRIMARY = 1;
constexpr uint32_t MONITOR_DEFAULTTONEAREST = 2;

// The monitor with the largest intersection, else by Flags: none, the
// primary or the nearest.
HMONITOR MonitorFromRect(const TRect& r, uint32_t flags);
HMONITOR MonitorFromPoint(TPoint p, uint32_t flags);
bool GetMonitorInfo(HMONITOR monitor, TMonitorInfo& info);

// Metrics.
constexpr uint32_t DoubleClickTime = 500;   // ms
constexpr int32_t DoubleClickSize = 4;      // the rectangle around the first press
constexpr int32_t DragThreshold = 4;
constexpr int32_t SizeFrame = 4;
constexpr int32_t CaptionHeight = 0;        // decorations lie outside our windows
constexpr int32_t FontSmoothingType = 1;    // grey-scale
inline uint32_t GetDoubleClickTime() { return DoubleClickTime; }
inline int32_t GetFontSmoothingType() { return FontSmoothingType; }
// The 4 x 4 rectangle centred on a first press.
inline TRect DoubleClickRect(TPoint first) {
  return {first.X - DoubleClickSize / 2, first.Y - DoubleClickSize / 2, first.X + DoubleClickSize / 2,
          first.Y + DoubleClickSize / 2};
}

// The pointer.
TPoint GetCursorPos();
void SetCursorPos(TPoint screen);
// Counted: the pointer hides while the count is below 0, and the backend is
// told only when that changes. Answers the new count.
int32_t ShowCursor(bool show);
TRect GetClipCursor();  // the desktop: nothing clips the pointer

// The physical-cursor entry points are absent here: logical is physical.
using TLogicalToPhysicalPointProc = bool (*)(uintptr_t window, TPoint* point);
using TPhysicalCursorPosProc = bool (*)(TPoint* point);
using TSetPhysicalCursorPosProc = bool (*)(int32_t x, int32_t y);
inline constexpr TLogicalToPhysicalPointProc LogicalToPhysicalPoint = nullptr;
inline constexpr TPhysicalCursorPosProc GetPhysicalCursorPos = nullptr;
inline constexpr TSetPhysicalCursorPosProc SetPhysicalCursorPos = nullptr;

bool DwmIsCompositionEnabled();
// The layered-window update, always present: shows a premultiplied surface.
bool UpdateLayeredWindowProc(INativeWindow& window, const TSurface& surface, TPoint screen,
                             uint8_t constantAlpha, bool opaque);
