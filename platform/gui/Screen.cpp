#include "Screen.h"

#include <algorithm>
#include <climits>

#include "gui/BackendLoader.h"

namespace {

std::vector<TMonitorInfo> Monitors() {
  if (IGuiBackend* b = GuiBackend()) return b->Monitors();
  return {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true}};
}

HMONITOR Fallback(const std::vector<TMonitorInfo>& monitors, const TRect& r, uint32_t flags) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    for (size_t i = 0; i < monitors.size(); ++i)
      if (monitors[i].Primary) return i + 1;
    return monitors.empty() ? 0 : 1;
  }
  if (flags != MONITOR_DEFAULTTONEAREST) return 0;
  // The nearest: the least distance between the rectangles' edges.
  HMONITOR best = 0;
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const TRect& m = monitors[i].Bounds;
    const int64_t dx = std::max<int64_t>({0, m.Left - int64_t{r.Right} + 1, int64_t{r.Left} - m.Right + 1});
    const int64_t dy = std::max<int64_t>({0, m.Top - int64_t{r.Bottom} + 1, int64_t{r.Top} - m.Bottom + 1});
    const int64_t d = dx * dx + dy * dy;
    if (d < bestDistance) bestDistance = d, best = i + 1;
  }
  return best;
}

int32_t cursorCount = 0;

}  // namespace

HMONITOR MonitorFromRect(const TRect& r, uint32_t flags) {
  const std::vector<TMonitorInfo> monitors = Monitors();
  HMONITOR best = 0;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const TRect x = IntersectRects(monitors[i].Bounds, r);
    const int64_t area = int64_t{x.Right - x.Left} * (x.Bottom - x.Top);
    if (area > bestArea) bestArea = area, best = i + 1;
  }
  return best ? best : Fallback(monitors, r, flags);
}

HMONITOR MonitorFromPoint(TPoint p, uint32_t flags) { return MonitorFromRect({p.X, p.Y, p.X + 1, p.Y + 1}, flags); }

bool GetMonitorInfo(HMONITOR monitor, TMonitorInfo& info) {
  const std::vector<TMonitorInfo> monitors = Monitors();
  if (monitor == 0 || monitor > monitors.size()) return false;
  info = monitors[monitor - 1];
  return true;
}

TPoint GetCursorPos() {
  IGuiBackend* b = GuiBackend();
  return b ? b->PointerPos() : TPoint{};
}

void SetCursorPos(TPoint screen) {
  if (IGuiBackend* b = GuiBackend()) b->WarpPointer(screen);
}

int32_t ShowCursor(bool show) {
  const bool wasVisible = cursorCount >= 0;
  cursorCount += show ? 1 : -1;
  const bool visible = cursorCount >= 0;
  if (visible != wasVisible)
    if (IGuiBackend* b = GuiBackend()) b->SetPointerVisible(visible);
  return cursorCount;
}

TRect GetClipCursor() {
  TRect all;
  for (const TMonitorInfo& m : Monitors()) {
    all.Left = std::min(all.Left, m.Bounds.Left), all.Top = std::min(all.Top, m.Bounds.Top);
    all.Right = std::max(all.Right, m.Bounds.Right), all.Bottom = std::max(all.Bottom, m.Bounds.Bottom);
  }
  return all;
}

bool DwmIsCompositionEnabled() {
  IGuiBackend* b = GuiBackend();
  return b && b->CompositorActive();
}

bool UpdateLayeredWindowProc(INativeWindow& window, const TSurface& surface, TPoint screen, uint8_t constantAlpha,
                             bool opaque) {
  window.PresentLayered(surface, screen, constantAlpha, opaque);
  return true;
}
