#include "X11Dnd.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>

#include <cstring>

#include "X11Backend.h"

namespace {

constexpr long XdndVersion = 5;
constexpr int DropTimeoutMs = 5000;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


std::optional<std::string> ReadProperty(Display* dpy, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, 0x1000000, True, AnyPropertyType, &type, &format, &items, &after,
                         &data) != Success)
    return std::nullopt;
  std::optional<std::string> out;
  if (data && format == 8) out = std::string(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  return out;
}

}  // namespace

std::string EncodeUriList(const std::vector<std::string>& paths) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const std::string& path : paths) {
    out += "file://";
    for (unsigned char c : path) {
      if (std::isalnum(c) || std::strchr("/-._~", c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> DecodeUriList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 7, "file://") != 0) continue;
    const size_t slash = line.find('/', 7);
    if (slash == std::string::npos) continue;
    const std::string host = line.substr(7, slash - 7);
    if (!host.empty() && host != "localhost") continue;
    std::string path;
    bool bad = false;
    for (size_t i = slash; i < line.size(); ++i) {
      if (line[i] != '%') {
        path += line[i];
        continue;
      }
      const int hi = i + 2 < line.size() ? HexValue(line[i + 1]) : -1;
      const int lo = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        bad = true;
        break;
      }
      const char c = static_cast<char>(hi * 16 + lo);
      if (c == '\0') {
        bad = true;
        break;
      }
      path += c;
      i += 2;
    }
    if (!bad) out.push_back(path);
  }
  return out;
}

uint32_t ChooseEffect(uint32_t allowed, uint32_t modifiers) {
  const bool ctrl = modifiers & ModControl, shift = modifiers & ModShift;
  uint32_t wanted = DROPEFFECT_NONE;
  if (ctrl && shift) wanted = DROPEFFECT_LINK;
  else if (ctrl) wanted = DROPEFFECT_COPY;
  else if (shift) wanted = DROPEFFECT_MOVE;
  if (wanted & allowed) return wanted;
  for (uint32_t e : {DROPEFFECT_MOVE, DROPEFFECT_COPY, DROPEFFECT_LINK})
    if (allowed & e) return e;
  return DROPEFFECT_NONE;
}

TX11Dnd::TX11Dnd(TX11Backend& backend) : backend_(backend) {
  XSetWindowAttributes a{};
  helper_ = XCreateWindow(backend_.Dpy(), backend_.Root(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &a);
  XSelectInput(backend_.Dpy(), helper_, PropertyChangeMask);
  const Atom version = XdndVersion;
  XChangeProperty(backend_.Dpy(), helper_, backend_.Atoms().XdndAware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
}

TX11Dnd::~TX11Dnd() { XDestroyWindow(backend_.Dpy(), helper_); }

void TX11Dnd::Forget(Window w) {
  if (over_ == w) {
    over_ = 0;
    source_ = 0;
    entered_ = false;
  }
}

Atom TX11Dnd::ActionOf(uint32_t effect) const {
  const TX11Atoms& at = backend_.Atoms();
  if (effect & DROPEFFECT_MOVE) return at.XdndActionMove;
  if (effect & DROPEFFECT_COPY) return at.XdndActionCopy;
  if (effect & DROPEFFECT_LINK) return at.XdndActionLink;
  return None;
}

uint32_t TX11Dnd::EffectOf(Atom action) const {
  const TX11Atoms& at = backend_.Atoms();
  if (action == at.XdndActionMove) return DROPEFFECT_MOVE;
  if (action == at.XdndActionLink) return DROPEFFECT_LINK;
  if (action == at.XdndActionCopy) return DROPEFFECT_COPY;
  return action == None ? DROPEFFECT_NONE : DROPEFFECT_COPY;
}

void TX11Dnd::SendMessage(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = backend_.Dpy();
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  // The peer's window may be gone already.
  TErrorTrap trap(backend_.Dpy());
  XSendEvent(backend_.Dpy(), to, False, NoEventMask, &ev);
  trap.Failed();
}

void TX11Dnd::SendStatus(Window source, Window target, uint32_t effect) {
  // An empty rectangle: every position is sent.
  SendMessage(source, backend_.Atoms().XdndStatus, static_cast<long>(target), effect ? 1 : 0, 0, 0,
              static_cast<long>(ActionOf(effect)));
}

void TX11Dnd::SendFinished(Window source, Window target, uint32_t effect) {
  SendMessage(source, backend_.Atoms().XdndFinished, static_cast<long>(target), effect ? 1 : 0,
              static_cast<long>(ActionOf(effect)), 0, 0);
}

bool TX11Dnd::Handle(XEvent& ev) {
  const TX11Atoms& at = backend_.Atoms();
  if (ev.type == SelectionRequest && ev.xselectionrequest.selection == at.XdndSelection) {
    AnswerRequest(ev.xselectionrequest);
    return true;
  }
  if (ev.type != ClientMessage) return false;
  const XClientMessageEvent& m = ev.xclient;
  const Atom type = m.message_type;
  if (outgoing_) {
    if (type == at.XdndStatus && static_cast<Window>(m.data.l[0]) == outgoing_->Target) {
      outgoing_->Accepted = m.data.l[1] & 1;
      outgoing_->Effect = outgoing_->Accepted ? EffectOf(static_cast<Atom>(m.data.l[4])) : DROPEFFECT_NONE;
      if (outgoing_->Hooks->Feedback) outgoing_->Hooks->Feedback(outgoing_->Effect);
      return true;
    }
    if (type == at.XdndFinished) {
      outgoing_->Finished = true;
      outgoing_->FinishedOk = m.data.l[1] & 1;
      outgoing_->FinishedEffect = outgoing_->FinishedOk ? EffectOf(static_cast<Atom>(m.data.l[2])) : 0;
      return true;
    }
  }
  if (type != at.XdndEnter && type != at.XdndPosition && type != at.XdndLeave && type != at.XdndDrop) return false;
  TX11Window* w = backend_.Find(m.window);
  if (!w || !w->AcceptsDrops()) return true;
  if (type == at.XdndEnter) OnEnter(m);
  else if (static_cast<Window>(m.data.l[0]) != source_) return true;  // not the drag we know
  else if (type == at.XdndPosition) OnPosition(*w, m);
  else if (type == at.XdndLeave) OnLeave(*w);
  else OnDrop(*w, m);
  return true;
}

void TX11Dnd::OnEnter(const XClientMessageEvent& m) {
  const TX11Atoms& at = backend_.Atoms();
  source_ = static_cast<Window>(m.data.l[0]);
  over_ = m.window;
  entered_ = false;
  pathsKnown_ = false;
  paths_.clear();
  effect_ = DROPEFFECT_NONE;
  offersUris_ = false;
  if (m.data.l[1] & 1) {
    // More than three types: the list is on the source window.
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    TErrorTrap trap(backend_.Dpy());
    if (XGetWindowProperty(backend_.Dpy(), source_, at.XdndTypeList, 0, 1024, False, XA_ATOM, &type, &format,
                           &items, &after, &data) == Success && data) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < items; ++i) offersUris_ |= atoms[i] == at.UriList;
      XFree(data);
    }
    trap.Failed();
  } else {
    for (int i = 2; i < 5; ++i) offersUris_ |= static_cast<Atom>(m.data.l[i]) == at.UriList;
  }
}

std::optional<std::string> TX11Dnd::FetchUris(Window requestor, Time time) {
  Display* dpy = backend_.Dpy();
  const TX11Atoms& at = backend_.Atoms();
  XDeleteProperty(dpy, requestor, at.DropProperty);
  XConvertSelection(dpy, at.XdndSelection, at.UriList, at.DropProperty, requestor, time);
  XFlush(dpy);
  // Only the answer is taken from the queue; every other event waits.
  const int64_t deadline = MonotonicMs() + DropTimeoutMs;
  for (;;) {
    XEvent ev;
    if (XCheckTypedWindowEvent(dpy, requestor, SelectionNotify, &ev)) {
      if (ev.xselection.property == None) return std::nullopt;
      return ReadProperty(dpy, requestor, at.DropProperty);
    }
    // A drag of our own answers from this loop as well.
    if (outgoing_ && XCheckTypedEvent(dpy, SelectionRequest, &ev)) {
      Handle(ev);
      continue;
    }
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return std::nullopt;
    WaitConnection(dpy, static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

void TX11Dnd::OnPosition(TX11Window& w, const XClientMessageEvent& m) {
  IWindowSink* sink = w.Sink();
  if (!offersUris_ || !sink) {
    SendStatus(source_, m.window, DROPEFFECT_NONE);
    return;
  }
  if (!pathsKnown_) {
    pathsKnown_ = true;
    if (auto uris = FetchUris(m.window, static_cast<Time>(m.data.l[3]))) paths_ = DecodeUriList(*uris);
  }
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(backend_.Dpy(), backend_.Root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
  TDropEvent e;
  e.Paths = paths_;
  e.Screen = {static_cast<int32_t>((m.data.l[2] >> 16) & 0xFFFF), static_cast<int32_t>(m.data.l[2] & 0xFFFF)};
  e.Keys = ModifiersOf(mask);
  // The source proposes one action; a copy is always acceptable to it.
  e.Effects = EffectOf(static_cast<Atom>(m.data.l[4])) | DROPEFFECT_COPY;
  if (paths_.empty()) {
    effect_ = DROPEFFECT_NONE;
  } else {
    effect_ = (entered_ ? sink->DropOver(e) : sink->DropEnter(e)) & e.Effects;
    entered_ = true;
  }
  SendStatus(source_, m.window, effect_);
}

void TX11Dnd::OnLeave(TX11Window& w) {
  if (entered_ && w.Sink()) w.Sink()->DropLeave();
  source_ = 0;
  over_ = 0;
  entered_ = false;
}

void TX11Dnd::OnDrop(TX11Window& w, const XClientMessageEvent& m) {
  const Window source = source_;
  IWindowSink* sink = w.Sink();
  uint32_t result = DROPEFFECT_NONE;
  if (entered_ && effect_ != DROPEFFECT_NONE && sink) {
    // The data as of the drop; none within the time limit refuses it.
    if (auto uris = FetchUris(m.window, static_cast<Time>(m.data.l[2]))) {
      TDropEvent e;
      e.Paths = DecodeUriList(*uris);
      e.Screen = backend_.PointerPos();
      Window root = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned int mask = 0;
      XQueryPointer(backend_.Dpy(), backend_.Root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
      e.Keys = ModifiersOf(mask);
      e.Effects = effect_ | DROPEFFECT_COPY;
      if (!e.Paths.empty()) result = sink->Drop(e) & e.Effects;
      else sink->DropLeave();
    } else {
      sink->DropLeave();
    }
  } else if (entered_ && sink) {
    sink->DropLeave();
  }
  SendFinished(source, m.window, result);
  source_ = 0;
  over_ = 0;
  entered_ = false;
}

Window TX11Dnd::TargetAt(int x, int y, int& version) const {
  Display* dpy = backend_.Dpy();
  const Atom aware = backend_.Atoms().XdndAware;
  TErrorTrap trap(dpy);
  Window w = backend_.Root();
  for (int depth = 0; depth < 64; ++depth) {
    Window child = None;
    int cx = 0, cy = 0;
    if (!XTranslateCoordinates(dpy, backend_.Root(), w, x, y, &cx, &cy, &child)) break;
    if (w != backend_.Root()) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, w, aware, 0, 1, False, XA_ATOM, &type, &format, &items, &after, &data) ==
              Success && data) {
        const long v = items ? static_cast<long>(*reinterpret_cast<const Atom*>(data)) : 0;
        XFree(data);
        if (v >= 3 && w != helper_) {
          version = static_cast<int>(std::min<long>(v, XdndVersion));
          return w;
        }
      }
    }
    if (child == None) break;
    w = child;
  }
  trap.Failed();
  return None;
}

void TX11Dnd::AnswerRequest(const XSelectionRequestEvent& r) {
  Display* dpy = backend_.Dpy();
  const TX11Atoms& at = backend_.Atoms();
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpy;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  reply.xselection.property = None;
  const Atom property = r.property == None ? r.target : r.property;
  TErrorTrap trap(dpy);
  if (outgoing_) {
    if (!outgoing_->DataAsked) {
      // The data hook runs once, before the first answer (a save before drag).
      outgoing_->DataAsked = true;
      if (outgoing_->Hooks->Data) outgoing_->Hooks->Data();
    }
    const std::string* data = r.target == at.UriList ? &outgoing_->Uris
                              : r.target == at.TextPlain ? &outgoing_->Text
                                                         : nullptr;
    if (data) {
      XChangeProperty(dpy, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
      reply.xselection.property = property;
    }
  }
  XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
  trap.Failed();
}

TDragResult TX11Dnd::DoDragDrop(const std::vector<std::string>& paths, uint32_t allowed, const TDragHooks& hooks) {
  Display* dpy = backend_.Dpy();
  const TX11Atoms& at = backend_.Atoms();
  TDragResult result;
  if (paths.empty() || outgoing_) return result;
  TOutgoing out;
  out.Uris = EncodeUriList(paths);
  for (const std::string& p : paths) out.Text += p + "\n";
  out.Hooks = &hooks;
  outgoing_ = &out;
  const Time now = backend_.LastUserTime();
  XSetSelectionOwner(dpy, at.XdndSelection, helper_, now);
  const Cursor cursor = static_cast<Cursor>(backend_.StandardCursor(TCursorShape::Arrow));
  XGrabPointer(dpy, backend_.Root(), False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
               None, cursor, CurrentTime);
  XGrabKeyboard(dpy, backend_.Root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(dpy);

  int version = XdndVersion;
  uint32_t modifiers = 0;
  TX11Window* ours = nullptr;  // a window of ours under the pointer, served in-process
  bool ourEntered = false;
  TPoint at0 = backend_.PointerPos();
  auto leave = [&] {
    if (out.Target && !ours) SendMessage(out.Target, at.XdndLeave, static_cast<long>(helper_), 0, 0, 0, 0);
    if (ours && ourEntered && ours->Sink()) ours->Sink()->DropLeave();
    out.Target = 0;
    ours = nullptr;
    ourEntered = false;
    out.Accepted = false;
    out.Effect = DROPEFFECT_NONE;
  };
  auto move = [&](TPoint p, Time time) {
    int v = XdndVersion;
    const Window target = TargetAt(p.X, p.Y, v);
    if (target != out.Target) {
      leave();
      out.Target = target;
      version = v;
      ours = backend_.Find(target);
      if (ours && !ours->AcceptsDrops()) ours = nullptr;
      if (target && !ours)
        SendMessage(target, at.XdndEnter, static_cast<long>(helper_), static_cast<long>(version) << 24,
                    static_cast<long>(at.UriList), static_cast<long>(at.TextPlain), 0);
    }
    if (!target) {
      if (hooks.Feedback) hooks.Feedback(DROPEFFECT_NONE);
      return;
    }
    const uint32_t requested = ChooseEffect(allowed, modifiers);
    if (ours) {
      TDropEvent e{paths, p, modifiers, allowed};
      IWindowSink* sink = ours->Sink();
      const uint32_t effect = sink ? (ourEntered ? sink->DropOver(e) : sink->DropEnter(e)) & allowed : 0;
      ourEntered = true;
      out.Accepted = effect != DROPEFFECT_NONE;
      out.Effect = effect;
      if (hooks.Feedback) hooks.Feedback(effect);
      return;
    }
    SendMessage(target, at.XdndPosition, static_cast<long>(helper_), 0, (p.X << 16) | (p.Y & 0xFFFF),
                static_cast<long>(time), static_cast<long>(ActionOf(requested)));
  };

  bool done = false;
  bool released = false;
  move(at0, now);
  while (!done) {
    while (!done && XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      switch (ev.type) {
        case MotionNotify: {
          XEvent next;
          while (XCheckTypedEvent(dpy, MotionNotify, &next)) ev = next;
          modifiers = ModifiersOf(ev.xmotion.state);
          move({ev.xmotion.x_root, ev.xmotion.y_root}, ev.xmotion.time);
          break;
        }
        case ButtonRelease:
          released = true;
          done = true;
          modifiers = ModifiersOf(ev.xbutton.state);
          if (out.Target && out.Accepted) {
            if (ours) {
              TDropEvent e{paths, {ev.xbutton.x_root, ev.xbutton.y_root}, modifiers, allowed};
              if (hooks.Data) hooks.Data();
              result.Effect = ours->Sink() ? ours->Sink()->Drop(e) & allowed : 0;
              result.Dropped = result.Effect != DROPEFFECT_NONE;
              ours = nullptr;
              out.Target = 0;
            } else {
              SendMessage(out.Target, at.XdndDrop, static_cast<long>(helper_), 0,
                          static_cast<long>(ev.xbutton.time), 0, 0);
              XFlush(dpy);
              // Wait for XdndFinished; without one, the last status stands.
              const int64_t deadline = MonotonicMs() + DropTimeoutMs;
              while (!out.Finished && MonotonicMs() < deadline) {
                while (!out.Finished && XPending(dpy)) {
                  XEvent e2;
                  XNextEvent(dpy, &e2);
                  if (!Handle(e2)) backend_.Dispatch(e2);
                }
                if (!out.Finished) WaitConnection(dpy, 50);
              }
              if (out.Finished) {
                result.Dropped = out.FinishedOk;
                result.Effect = out.FinishedOk ? out.FinishedEffect : DROPEFFECT_NONE;
              } else {
                result.Dropped = true;
                result.Effect = out.Effect;
              }
            }
          } else {
            leave();
          }
          break;
        case KeyPress:
        case KeyRelease: {
          const KeySym sym = XLookupKeysym(&ev.xkey, 0);
          if (ev.type == KeyPress && sym == XK_Escape) {
            leave();
            done = true;
            break;
          }
          // The modifiers after this key.
          unsigned int state = ev.xkey.state;
          unsigned int bit = 0;
          if (sym == XK_Shift_L || sym == XK_Shift_R) bit = ShiftMask;
          if (sym == XK_Control_L || sym == XK_Control_R) bit = ControlMask;
          state = ev.type == KeyPress ? (state | bit) : (state & ~bit);
          modifiers = ModifiersOf(state);
          if (bit) move(backend_.PointerPos(), ev.xkey.time);
          break;
        }
        default:
          if (!Handle(ev)) backend_.Dispatch(ev);
          break;
      }
    }
    if (!done) {
      XFlush(dpy);
      WaitConnection(dpy, 50);
    }
  }
  (void)released;
  XUngrabKeyboard(dpy, CurrentTime);
  XUngrabPointer(dpy, CurrentTime);
  XFlush(dpy);
  outgoing_ = nullptr;
  return result;
}
