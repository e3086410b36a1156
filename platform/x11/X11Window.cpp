#include "X11Backend.h"
#include "X11Dnd.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

namespace {

constexpr long EventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                           PointerMotionMask | EnterWindowMask | LeaveWindowMask | KeyPressMask |
                           KeyReleaseMask | FocusChangeMask | PropertyChangeMask;

std::vector<XRectangle> XRects(const std::vector<TRect>& rects) {
  std::vector<XRectangle> out;
  for (const TRect& r : rects)
    out.push_back({static_cast<short>(r.Left), static_cast<short>(r.Top),
                   static_cast<unsigned short>(r.Right - r.Left), static_cast<unsigned short>(r.Bottom - r.Top)});
  return out;
}

int32_t WidthOf(const TRect& r) { return r.Right > r.Left ? r.Right - r.Left : 1; }
int32_t HeightOf(const TRect& r) { return r.Bottom > r.Top ? r.Bottom - r.Top : 1; }

}  // namespace

TX11Window::TX11Window(TX11Backend& backend, const TWindowParams& params, IWindowSink* sink)
    : backend_(backend), params_(params), sink_(sink), bounds_(params.Bounds) {
  Display* dpy = backend_.Dpy();
  Window parent = backend_.Root();
  const bool child = params_.Kind == TWindowKind::Embedded || params_.Kind == TWindowKind::ForeignHost;
  if (child) {
    parent = static_cast<Window>(params_.Owner);
    // The host's window may be gone or not a window at all.
    XWindowAttributes attributes;
    TErrorTrap trap(dpy);
    const Status ok = XGetWindowAttributes(dpy, parent, &attributes);
    if (trap.Failed() || !ok) return;
  }
  Visual* visual = DefaultVisual(dpy, backend_.ScreenNumber());
  depth_ = DefaultDepth(dpy, backend_.ScreenNumber());
  XSetWindowAttributes a{};
  unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
  a.background_pixmap = None;
  a.border_pixel = 0;
  a.event_mask = params_.Kind == TWindowKind::ForeignHost ? NoEventMask : EventMask;
  if (params_.Layered && !child && backend_.CompositorActive() && backend_.ArgbVisual()) {
    visual = backend_.ArgbVisual();
    depth_ = 32;
    colormap_ = XCreateColormap(dpy, backend_.Root(), visual, AllocNone);
    a.colormap = colormap_;
    mask |= CWColormap;
  }
  if (params_.Kind == TWindowKind::Popup) {
    a.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  window_ = XCreateWindow(dpy, parent, bounds_.Left, bounds_.Top, WidthOf(bounds_), HeightOf(bounds_), 0, depth_,
                          InputOutput, visual, mask, &a);
  backend_.Register(window_, this);
  presenter_ = std::make_unique<TX11Presenter>(backend_, window_, visual, depth_);
  SetProperties();
  if (params_.MouseTransparent) {
    const TRegion none;
    SetInputRegion(&none);
  }
}

TX11Window::~TX11Window() {
  if (!window_) return;
  backend_.Dnd().Forget(window_);
  backend_.Forget(window_);
  presenter_.reset();
  Display* dpy = backend_.Dpy();
  if (!destroyed_) {
    // An embedded window's parent may be going away at the same moment.
    TErrorTrap trap(dpy);
    XDestroyWindow(dpy, window_);
    trap.Failed();
  }
  if (colormap_) XFreeColormap(dpy, colormap_);
  XFlush(dpy);
}

void TX11Window::SetAtomList(Atom property, const std::vector<Atom>& atoms) {
  Display* dpy = backend_.Dpy();
  if (atoms.empty()) {
    XDeleteProperty(dpy, window_, property);
    return;
  }
  XChangeProperty(dpy, window_, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void TX11Window::SetProperties() {
  Display* dpy = backend_.Dpy();
  const TX11Atoms& at = backend_.Atoms();
  if (params_.Kind == TWindowKind::ForeignHost || params_.Kind == TWindowKind::Embedded) return;
  if (params_.Kind == TWindowKind::Popup) {
    // A popup the pointer passes through is a drag thumbnail.
    SetAtomList(at.NetWmWindowType, {params_.MouseTransparent ? at.TypeDnd : at.TypePopupMenu});
    return;
  }
  Atom protocols[] = {at.WmDeleteWindow, at.NetWmPing};
  XSetWMProtocols(dpy, window_, protocols, 2);
  SetTitle(params_.Title);
  char resName[] = "tavmir", resClass[] = "Tavmir";
  XClassHint hint{resName, resClass};
  XSetClassHint(dpy, window_, &hint);
  const long pid = getpid();
  XChangeProperty(dpy, window_, at.NetWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  if (!params_.Decorated) {
    const long motif[5] = {2 /* decorations */, 0, 0, 0, 0};
    XChangeProperty(dpy, window_, at.MotifWmHints, at.MotifWmHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
  }
  const Atom type = params_.ToolWindow ? at.TypeUtility
                    : params_.Kind == TWindowKind::Dialog ? at.TypeDialog
                                                           : at.TypeNormal;
  SetAtomList(at.NetWmWindowType, {type});
  if (params_.Owner) XSetTransientForHint(dpy, window_, static_cast<Window>(params_.Owner));
  std::vector<Atom> state;
  if (params_.StayOnTop) state.push_back(at.StateAbove);
  if (params_.Modal) state.push_back(at.StateModal);
  if (params_.ToolWindow) state.push_back(at.StateSkipTaskbar);
  SetAtomList(at.NetWmState, state);
  SetWmHints(NormalState);
  if (params_.NoActivate) {
    const long zero = 0;
    XChangeProperty(dpy, window_, at.NetWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&zero), 1);
  }
  SetSizeHints();
}

void TX11Window::SetWmHints(int initialState) {
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = params_.NoActivate ? False : True;
  hints->initial_state = initialState;
  XSetWMHints(backend_.Dpy(), window_, hints);
  XFree(hints);
  startIconic_ = initialState == IconicState;
}

void TX11Window::SetSizeHints() {
  // The program chooses position and size.
  XSizeHints* size = XAllocSizeHints();
  size->flags = PPosition | PSize;
  size->x = bounds_.Left;
  size->y = bounds_.Top;
  size->width = WidthOf(bounds_);
  size->height = HeightOf(bounds_);
  if (params_.FixedSize) {
    size->flags |= PMinSize | PMaxSize;
    size->min_width = size->max_width = size->width;
    size->min_height = size->max_height = size->height;
  }
  XSetWMNormalHints(backend_.Dpy(), window_, size);
  XFree(size);
}

void TX11Window::SetTitle(const std::string& utf8) {
  params_.Title = utf8;
  if (!window_ || !Managed()) return;
  Display* dpy = backend_.Dpy();
  const TX11Atoms& at = backend_.Atoms();
  XChangeProperty(dpy, window_, at.NetWmName, at.Utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  char* list[] = {const_cast<char*>(utf8.c_str())};
  XTextProperty text{};
  if (Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &text) >= Success) {
    XSetWMName(dpy, window_, &text);
    XFree(text.value);
  }
}

void TX11Window::SetBounds(const TRect& bounds) {
  bounds_ = bounds;
  originKnown_ = false;
  XMoveResizeWindow(backend_.Dpy(), window_, bounds.Left, bounds.Top, WidthOf(bounds), HeightOf(bounds));
  if (Managed()) SetSizeHints();
}

void TX11Window::Show(bool activate) {
  if (startIconic_) SetWmHints(NormalState);
  XMapWindow(backend_.Dpy(), window_);
  mapped_ = true;
  focusOnMap_ = activate && !params_.NoActivate && params_.Kind != TWindowKind::Popup;
}

void TX11Window::Hide() {
  Display* dpy = backend_.Dpy();
  if (Managed()) XWithdrawWindow(dpy, window_, backend_.ScreenNumber());
  else XUnmapWindow(dpy, window_);
  mapped_ = false;
}

void TX11Window::Raise() { XRaiseWindow(backend_.Dpy(), window_); }
void TX11Window::Lower() { XLowerWindow(backend_.Dpy(), window_); }

void TX11Window::Iconify() {
  if (!Managed()) return;
  Display* dpy = backend_.Dpy();
  if (!backend_.WindowManagerRunning()) {
    // Nobody keeps an icon: the window goes away until the program shows it.
    XUnmapWindow(dpy, window_);
    mapped_ = false;
  } else if (mapped_) {
    XIconifyWindow(dpy, window_, backend_.ScreenNumber());
  } else {
    // A withdrawn window goes straight to its icon when mapped so.
    SetWmHints(IconicState);
    XMapWindow(dpy, window_);
    mapped_ = true;
  }
}

void TX11Window::WmStateChanged() {
  // The window manager's record of the window: IconicState while it shows
  // only an icon. Withdrawn (no property) counts as not iconic.
  const Atom wmState = backend_.Atoms().WmState;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool iconic = false;
  if (XGetWindowProperty(backend_.Dpy(), window_, wmState, 0, 2, False, wmState, &type, &format, &items, &after,
                         &data) == Success && data) {
    iconic = format == 32 && items >= 1 && reinterpret_cast<const long*>(data)[0] == IconicState;
    XFree(data);
  }
  if (iconic == iconic_) return;
  iconic_ = iconic;
  if (sink_) sink_->Iconified(iconic);
}

void TX11Window::Activate() {
  Display* dpy = backend_.Dpy();
  if (Managed() && backend_.WindowManagerRunning()) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window_;
    ev.xclient.message_type = backend_.Atoms().NetActiveWindow;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager: the request is the user's
    ev.xclient.data.l[1] = static_cast<long>(backend_.LastUserTime());
    XSendEvent(dpy, backend_.Root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
    return;
  }
  TErrorTrap trap(dpy);
  XSetInputFocus(dpy, window_, RevertToParent, CurrentTime);
  trap.Failed();
}

void TX11Window::Present(const TSurface& surface, const TRegion& dirty) {
  TRegion area = dirty;
  area.And(TRect{0, 0, surface.Width(), surface.Height()});
  if (area.IsEmpty()) return;
  presenter_->Put(surface, area.Rects());
}

void TX11Window::PresentLayered(const TSurface& surface, TPoint screen, uint8_t constantAlpha, bool opaque) {
  const TRect wanted{screen.X, screen.Y, screen.X + surface.Width(), screen.Y + surface.Height()};
  if (!(wanted == bounds_)) SetBounds(wanted);
  const TRect whole{0, 0, surface.Width(), surface.Height()};
  if (ArgbVisual()) {
    // The compositor blends: premultiplied pixels, the constant alpha on all
    // four channels; an opaque surface has its alpha forced to full.
    if (opaque) {
      TSurface copy(surface.Width(), surface.Height(), 32);
      for (int32_t y = 0; y < surface.Height(); ++y)
        for (int32_t x = 0; x < surface.Width(); ++x) copy.SetPixel(x, y, surface.Pixel(x, y) | 0xFF000000u);
      presenter_->Put(copy, {whole}, constantAlpha);
    } else {
      presenter_->Put(surface, {whole}, constantAlpha);
    }
    return;
  }
  // No compositor: the pixels of alpha 128 or more make the window's shape,
  // shown as their premultiplied colours; the constant alpha is ignored.
  if (opaque || surface.BitCount() != 32) {
    SetShape(nullptr);
  } else {
    TRegion shape;
    for (int32_t y = 0; y < surface.Height(); ++y) {
      int32_t x = 0;
      while (x < surface.Width()) {
        while (x < surface.Width() && (surface.Pixel(x, y) >> 24) < 128) ++x;
        const int32_t start = x;
        while (x < surface.Width() && (surface.Pixel(x, y) >> 24) >= 128) ++x;
        if (x > start) shape.Or(TRect{start, y, x, y + 1});
      }
    }
    SetShape(&shape);
  }
  presenter_->Put(surface, {whole});
}

void TX11Window::SetOpacity(uint8_t opacity) {
  opacity_ = opacity;
  Display* dpy = backend_.Dpy();
  const Atom property = backend_.Atoms().NetWmWindowOpacity;
  if (opacity == 255) {
    XDeleteProperty(dpy, window_, property);
    return;
  }
  const unsigned long value = static_cast<unsigned long>(opacity) * 0x01010101ul;
  XChangeProperty(dpy, window_, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

void TX11Window::SetBoundingRects(const std::vector<TRect>& rects) {
  std::vector<XRectangle> x = XRects(rects);
  XShapeCombineRectangles(backend_.Dpy(), window_, ShapeBounding, 0, 0, x.data(), static_cast<int>(x.size()),
                          ShapeSet, Unsorted);
}

void TX11Window::SetShape(const TRegion* shape) {
  if (!backend_.HasShape()) return;
  if (!shape) XShapeCombineMask(backend_.Dpy(), window_, ShapeBounding, 0, 0, None, ShapeSet);
  else SetBoundingRects(shape->Rects());
}

void TX11Window::SetInputRegion(const TRegion* input) {
  if (!backend_.HasXFixes()) return;
  Display* dpy = backend_.Dpy();
  if (!input) {
    XFixesSetWindowShapeRegion(dpy, window_, ShapeInput, 0, 0, None);
    return;
  }
  std::vector<XRectangle> x = XRects(input->Rects());
  XserverRegion region = XFixesCreateRegion(dpy, x.data(), static_cast<int>(x.size()));
  XFixesSetWindowShapeRegion(dpy, window_, ShapeInput, 0, 0, region);
  XFixesDestroyRegion(dpy, region);
}

void TX11Window::SetCursor(TCursorHandle cursor) {
  cursor_ = cursor;
  Display* dpy = backend_.Dpy();
  if (backend_.PointerHidden() && !backend_.HasXFixes()) XDefineCursor(dpy, window_, backend_.BlankCursor());
  else if (cursor) XDefineCursor(dpy, window_, static_cast<Cursor>(cursor));
  else XUndefineCursor(dpy, window_);
}

bool TX11Window::GrabPointer() {
  // With a button held, X's implicit grab already routes the pointer here.
  if (backend_.Input().Buttons) return true;
  const int result = XGrabPointer(backend_.Dpy(), window_, True,
                                  ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                      LeaveWindowMask,
                                  GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  backend_.Input().Grabbing = result == GrabSuccess;
  return result == GrabSuccess;
}

void TX11Window::UngrabPointer() {
  if (!backend_.Input().Grabbing) return;
  backend_.Input().Grabbing = false;
  XUngrabPointer(backend_.Dpy(), CurrentTime);
}

bool TX11Window::GrabKeyboard() {
  return XGrabKeyboard(backend_.Dpy(), window_, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

void TX11Window::UngrabKeyboard() { XUngrabKeyboard(backend_.Dpy(), CurrentTime); }

void TX11Window::AcceptDrops(bool accept) {
  acceptDrops_ = accept;
  Display* dpy = backend_.Dpy();
  const Atom aware = backend_.Atoms().XdndAware;
  if (!accept) {
    XDeleteProperty(dpy, window_, aware);
    return;
  }
  const Atom version = 5;
  XChangeProperty(dpy, window_, aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
}

TPoint TX11Window::ScreenOrigin() const {
  if (originKnown_) return origin_;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(backend_.Dpy(), window_, backend_.Root(), 0, 0, &x, &y, &child);
  origin_ = {x, y};
  originKnown_ = true;
  return origin_;
}

void TX11Window::Handle(XEvent& ev) {
  switch (ev.type) {
    case Expose:
      exposed_.Or(TRect{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                        ev.xexpose.y + ev.xexpose.height});
      if (ev.xexpose.count == 0) {
        TRegion area = exposed_;
        exposed_.SetEmpty();
        SinkExpose(sink_, area);
      }
      break;
    case ConfigureNotify: {
      if (ev.xconfigure.window != window_) break;
      const XConfigureEvent& c = ev.xconfigure;
      TPoint at{c.x, c.y};
      if (Managed() || params_.Kind == TWindowKind::Popup) {
        if (c.send_event) {
          at = {c.x, c.y};  // a synthetic event carries root coordinates
        } else {
          Window child = 0;
          XTranslateCoordinates(backend_.Dpy(), window_, backend_.Root(), 0, 0, &at.X, &at.Y, &child);
        }
        origin_ = at;
        originKnown_ = true;
      } else {
        originKnown_ = false;
      }
      const TRect bounds{at.X, at.Y, at.X + c.width, at.Y + c.height};
      if (bounds == bounds_) break;
      bounds_ = bounds;
      if (sink_) sink_->Configure(bounds);
      break;
    }
    case MapNotify:
      if (focusOnMap_) {
        focusOnMap_ = false;
        Activate();
      }
      break;
    case PropertyNotify:
      if (ev.xproperty.atom == backend_.Atoms().WmState && Managed()) WmStateChanged();
      break;
    case DestroyNotify:
      if (ev.xdestroywindow.window != window_) break;
      // Only a window whose parent went first dies without us.
      destroyed_ = true;
      backend_.Forget(window_);
      if (sink_) sink_->DestroyedOutside();
      break;
    default:
      break;
  }
}
