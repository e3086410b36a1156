#include "X11Backend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "X11Clipboard.h"
#include "X11Dnd.h"

namespace {

// The innermost trap of this thread's connection; Xlib calls handlers on the
// thread that made the request, and our connection lives on the GUI thread.
TErrorTrap* currentTrap = nullptr;
Display* trapDisplay = nullptr;
bool trapFailed = false;
XErrorHandler trapPrevious = nullptr;

int TrapHandler(Display* display, XErrorEvent* error) {
  if (display == trapDisplay) {
    trapFailed = true;
    return 0;
  }
  return trapPrevious ? trapPrevious(display, error) : 0;
}

}  // namespace

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void WaitConnection(Display* dpy, int ms) {
  pollfd p{ConnectionNumber(dpy), POLLIN, 0};
  poll(&p, 1, ms < 0 ? 0 : ms);
}

TErrorTrap::TErrorTrap(Display* display) : display_(display), previous_(nullptr), outer_(currentTrap) {
  XSync(display_, False);
  if (!outer_) {
    trapDisplay = display_;
    trapFailed = false;
    previous_ = XSetErrorHandler(TrapHandler);
    trapPrevious = previous_;
  }
  currentTrap = this;
}

TErrorTrap::~TErrorTrap() {
  XSync(display_, False);
  currentTrap = outer_;
  if (!outer_) {
    XSetErrorHandler(previous_);
    trapDisplay = nullptr;
    trapPrevious = nullptr;
  }
}

bool TErrorTrap::Failed() {
  XSync(display_, False);
  const bool failed = trapFailed;
  trapFailed = false;
  return failed;
}

TX11Backend::TX11Backend() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    error_ = "no X display: DISPLAY is not set";
    return;
  }
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    error_ = std::string("cannot open the X display ") + name;
    return;
  }
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);

  const std::string compositor = "_NET_WM_CM_S" + std::to_string(screen_);
  const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_NAME", "UTF8_STRING",
                         "_NET_WM_PID", "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
                         "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR",
                         "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_WINDOW_OPACITY", "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK", compositor.c_str(), "XdndAware",
                         "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
                         "XdndSelection", "XdndTypeList", "XdndActionCopy", "XdndActionMove", "XdndActionLink",
                         "text/uri-list", "text/plain", "TAVMIR_DROP", "WM_STATE"};
  static_assert(sizeof(TX11Atoms) == sizeof(names) / sizeof(names[0]) * sizeof(Atom));
  XInternAtoms(display_, const_cast<char**>(names), sizeof(names) / sizeof(names[0]), False,
               reinterpret_cast<Atom*>(&atoms_));

  int major = 0, minor = 0;
  Bool pixmaps = False;
  const char* noShm = std::getenv("TAVMIR_X11_NO_SHM");
  shmAvailable_ = !(noShm && std::strcmp(noShm, "1") == 0) && XShmQueryVersion(display_, &major, &minor, &pixmaps);
  if (shmAvailable_) shmCompletion_ = XShmGetEventBase(display_) + ShmCompletion;
  int eventBase = 0, errorBase = 0;
  shapeAvailable_ = XShapeQueryExtension(display_, &eventBase, &errorBase);
  xfixesAvailable_ = XFixesQueryExtension(display_, &xfixesEvent_, &errorBase);
  if (xfixesAvailable_) XFixesQueryVersion(display_, &major, &minor);
  randrAvailable_ = XRRQueryExtension(display_, &randrEvent_, &errorBase);
  if (randrAvailable_) XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
  XSelectInput(display_, root_, PropertyChangeMask);
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);

  // A 32-bit visual with an alpha channel, for soft-edged windows.
  XVisualInfo want{};
  want.screen = screen_;
  want.depth = 32;
  want.c_class = TrueColor;
  int count = 0;
  if (XVisualInfo* infos = XGetVisualInfo(display_, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &count)) {
    for (int i = 0; i < count && !argbVisual_; ++i) {
      XRenderPictFormat* format = XRenderFindVisualFormat(display_, infos[i].visual);
      if (format && format->type == PictTypeDirect && format->direct.alphaMask == 0xFF &&
          infos[i].red_mask == 0xFF0000 && infos[i].green_mask == 0xFF00 && infos[i].blue_mask == 0xFF)
        argbVisual_ = infos[i].visual;
    }
    XFree(infos);
  }
  if (xfixesAvailable_)
    XFixesSelectSelectionInput(display_, root_, atoms_.CompositorSelection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  UpdateCompositor();

  im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  dnd_ = std::make_unique<TX11Dnd>(*this);
}

TX11Backend::~TX11Backend() {
  clipboard_.reset();
  dnd_.reset();
  if (display_) {
    if (!pointerVisible_ && xfixesAvailable_) XFixesShowCursor(display_, root_);
    for (auto& [shape, cursor] : standard_) XFreeCursor(display_, cursor);
    if (blank_) XFreeCursor(display_, blank_);
    if (ic_) XDestroyIC(ic_);
    if (im_) XCloseIM(im_);
    XCloseDisplay(display_);
  }
  if (wakeFd_ >= 0) close(wakeFd_);
}

void TX11Backend::UpdateCompositor() {
  compositor_ = XGetSelectionOwner(display_, atoms_.CompositorSelection) != None;
}

bool TX11Backend::WindowManagerRunning() const {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool running = false;
  if (XGetWindowProperty(display_, root_, atoms_.NetSupportingWmCheck, 0, 1, False, XA_WINDOW, &type, &format,
                         &items, &after, &data) == Success && data) {
    running = items == 1;
    XFree(data);
  }
  return running;
}

std::vector<int> TX11Backend::Fds() const {
  if (!display_) return {};
  return {ConnectionNumber(display_), wakeFd_};
}

void TX11Backend::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void TX11Backend::Flush() {
  if (display_) XFlush(display_);
}

void TX11Backend::ReadPending() {
  if (!display_) return;
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
  while (XPending(display_)) {
    XEvent ev;
    XNextEvent(display_, &ev);
    Dispatch(ev);
  }
}

uint32_t TX11Backend::LoopTime(Time xTime) {
  // X times are server milliseconds; keep their spacing, on the monotonic
  // clock's scale.
  if (!timeKnown_) {
    timeOffset_ = MonotonicMs() - static_cast<int64_t>(xTime);
    timeKnown_ = true;
  }
  return static_cast<uint32_t>(static_cast<int64_t>(xTime) + timeOffset_);
}

TX11Window* TX11Backend::Find(Window w) const {
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : it->second;
}

void TX11Backend::Dispatch(XEvent& ev) {
  if (im_ && XFilterEvent(&ev, None)) return;
  if (ev.type == shmCompletion_ && shmCompletion_ >= 0) {
    if (TX11Window* w = Find(reinterpret_cast<XShmCompletionEvent&>(ev).drawable)) w->Presenter().Completed();
    return;
  }
  if (xfixesAvailable_ && ev.type == xfixesEvent_ + XFixesSelectionNotify) {
    const auto& notice = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
    if (notice.selection == atoms_.CompositorSelection) UpdateCompositor();
    else if (clipboard_) clipboard_->OwnerChanged();
    return;
  }
  if (randrAvailable_ && ev.type == randrEvent_ + RRScreenChangeNotify) {
    XRRUpdateConfiguration(&ev);
    return;
  }
  if (clipboard_ && clipboard_->Handle(ev)) return;
  if (dnd_->Handle(ev)) return;
  TX11Window* w = Find(ev.xany.window);
  if (!w) return;
  switch (ev.type) {
    case ButtonPress: case ButtonRelease: case MotionNotify: case EnterNotify: case LeaveNotify:
    case KeyPress: case KeyRelease: case FocusIn: case FocusOut:
      DispatchInput(*w, ev);
      break;
    case ClientMessage:
      if (ev.xclient.message_type == atoms_.WmProtocols) {
        const Atom protocol = static_cast<Atom>(ev.xclient.data.l[0]);
        if (protocol == atoms_.WmDeleteWindow) {
          if (w->Sink()) w->Sink()->CloseRequest();
        } else if (protocol == atoms_.NetWmPing) {
          XEvent reply = ev;
          reply.xclient.window = root_;
          XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
        }
      }
      break;
    default:
      w->Handle(ev);
      break;
  }
}

void TX11Backend::DispatchInput(TX11Window& w, XEvent& ev) {
  if (ev.type == MotionNotify) {
    XEvent next;
    while (XCheckTypedWindowEvent(display_, ev.xany.window, MotionNotify, &next)) ev = next;
  }
  TTranslateInput in;
  in.Event = ev;
  Time xTime = CurrentTime;
  switch (ev.type) {
    case ButtonPress: case ButtonRelease:
      xTime = ev.xbutton.time;
      w.NoteOrigin(ev.xbutton.x, ev.xbutton.y, ev.xbutton.x_root, ev.xbutton.y_root);
      break;
    case MotionNotify:
      xTime = ev.xmotion.time;
      w.NoteOrigin(ev.xmotion.x, ev.xmotion.y, ev.xmotion.x_root, ev.xmotion.y_root);
      break;
    case EnterNotify: case LeaveNotify:
      xTime = ev.xcrossing.time;
      w.NoteOrigin(ev.xcrossing.x, ev.xcrossing.y, ev.xcrossing.x_root, ev.xcrossing.y_root);
      break;
    case KeyPress: case KeyRelease: {
      xTime = ev.xkey.time;
      char buffer[64] = {};
      KeySym keysym = NoSymbol;
      const int n = XLookupString(&ev.xkey, buffer, sizeof buffer - 1, &keysym, nullptr);
      in.Keysym = keysym;
      if (ev.type == KeyPress) {
        if (im_ && (!ic_ || icWindow_ != ev.xkey.window)) {
          if (ic_) XDestroyIC(ic_);
          ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                          ev.xkey.window, XNFocusWindow, ev.xkey.window, nullptr);
          icWindow_ = ev.xkey.window;
        }
        if (ic_) {
          char utf8[64] = {};
          Status status = 0;
          const int m = Xutf8LookupString(ic_, &ev.xkey, utf8, sizeof utf8 - 1, nullptr, &status);
          if (status == XLookupChars || status == XLookupBoth) in.Text.assign(utf8, m);
        } else if (n > 0) {
          in.Text = Latin1ToUtf8(std::string(buffer, n));
        }
      }
      break;
    }
    default:
      break;
  }
  if (xTime != CurrentTime) {
    in.Time = LoopTime(xTime);
    if (ev.type == ButtonPress || ev.type == ButtonRelease || ev.type == KeyPress || ev.type == KeyRelease)
      lastUserTime_ = xTime;
  }
  // A press in an embedded window takes the keyboard focus from the host.
  if (ev.type == ButtonPress && w.Kind() == TWindowKind::Embedded) {
    TErrorTrap trap(display_);
    XSetInputFocus(display_, ev.xbutton.window, RevertToParent, ev.xbutton.time);
  }
  IWindowSink* sink = w.Sink();
  for (const TSinkEvent& s : TranslateEvent(in, input_)) {
    if (!sink) break;
    switch (s.Kind) {
      case TSinkEvent::PointerMove: sink->PointerMove(s.Pointer); break;
      case TSinkEvent::PointerPress: sink->PointerPress(s.Pointer); break;
      case TSinkEvent::PointerRelease: sink->PointerRelease(s.Pointer); break;
      case TSinkEvent::PointerWheel: sink->PointerWheel(s.Pointer); break;
      case TSinkEvent::PointerEnter: sink->PointerEnter(s.Pointer); break;
      case TSinkEvent::PointerLeave: sink->PointerLeave(s.Pointer); break;
      case TSinkEvent::KeyStroke: sink->Key(s.Key); break;
      case TSinkEvent::Text: sink->Text(s.Utf8, s.Key.Time); break;
      case TSinkEvent::FocusGained: sink->Focus(true); break;
      case TSinkEvent::FocusLost: sink->Focus(false); break;
      case TSinkEvent::GrabLost:
        input_.Grabbing = false;
        sink->GrabLost();
        break;
    }
  }
}

std::unique_ptr<INativeWindow> TX11Backend::CreateWindow(const TWindowParams& params, IWindowSink* sink) {
  if (!display_) return nullptr;
  auto window = std::make_unique<TX11Window>(*this, params, sink);
  if (!window->Created()) return nullptr;
  return window;
}

TDragResult TX11Backend::DoDragDrop(const std::vector<std::string>& paths, uint32_t allowedEffects,
                                    const TDragHooks& hooks) {
  if (!display_) return {};
  return dnd_->DoDragDrop(paths, allowedEffects, hooks);
}

IClipboard* TX11Backend::Clipboard(TClipboardNames names) {
  if (!display_) return nullptr;
  if (!clipboard_) clipboard_ = std::make_unique<TX11Clipboard>(*this, std::move(names));
  return clipboard_.get();
}

bool TX11Backend::FocusForeign(TNativeId window) {
  if (!display_) return false;
  TErrorTrap trap(display_);
  XSetInputFocus(display_, static_cast<Window>(window), RevertToParent, CurrentTime);
  return !trap.Failed();
}

extern "C" __attribute__((visibility("default"))) IGuiBackend* TavmirCreateGuiBackend(uint32_t interfaceVersion) {
  if (interfaceVersion != GuiBackendInterfaceVersion) return nullptr;
  return new TX11Backend();
}
