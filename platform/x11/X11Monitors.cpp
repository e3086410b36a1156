#include "X11Backend.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>


namespace {

// A root-window property of 32-bit items, or nothing.
std::vector<long> RootLongs(Display* dpy, Window root, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy, root, property, 0, 1024, False, type, &actual, &format, &items, &after, &data) ==
          Success && data) {
    if (actual == type && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      out.assign(longs, longs + items);
    }
    XFree(data);
  }
  return out;
}

}  // namespace

std::vector<TMonitorInfo> TX11Backend::Monitors() const {
  std::vector<TMonitorInfo> out;
  if (!display_) return out;
  if (randrAvailable_) {
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count)) {
      for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        out.push_back({{m.x, m.y, m.x + m.width, m.y + m.height}, {}, m.primary != 0});
      }
      XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
      if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root_)) {
        const RROutput primary = XRRGetOutputPrimary(display_, root_);
        for (int i = 0; i < res->ncrtc; ++i) {
          XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, res->crtcs[i]);
          if (!crtc) continue;
          if (crtc->mode != None && crtc->width && crtc->height) {
            bool isPrimary = false;
            for (int o = 0; o < crtc->noutput; ++o) isPrimary |= crtc->outputs[o] == primary;
            out.push_back({{crtc->x, crtc->y, crtc->x + static_cast<int32_t>(crtc->width),
                            crtc->y + static_cast<int32_t>(crtc->height)},
                           {},
                           isPrimary});
          }
          XRRFreeCrtcInfo(crtc);
        }
        XRRFreeScreenResources(res);
      }
    }
  }
  if (out.empty())
    out.push_back({{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)}, {}, true});
  bool anyPrimary = false;
  for (const TMonitorInfo& m : out) anyPrimary |= m.Primary;
  if (!anyPrimary) out.front().Primary = true;

  // The work area of the current desktop, cut to each monitor.
  const std::vector<long> area = RootLongs(display_, root_, atoms_.NetWorkarea, XA_CARDINAL);
  const std::vector<long> desktop = RootLongs(display_, root_, atoms_.NetCurrentDesktop, XA_CARDINAL);
  const size_t index = desktop.empty() ? 0 : static_cast<size_t>(desktop[0]);
  for (TMonitorInfo& m : out) {
    m.WorkArea = m.Bounds;
    if (area.size() >= (index + 1) * 4) {
      const long* a = &area[index * 4];
      const TRect work{static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1]), static_cast<int32_t>(a[0] + a[2]),
                       static_cast<int32_t>(a[1] + a[3])};
      const TRect cut = IntersectRects(work, m.Bounds);
      if (!RectEmpty(cut)) m.WorkArea = cut;
    }
  }
  return out;
}
