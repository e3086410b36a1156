#include "X11Events.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "gui/Messages.h"

namespace {

constexpr uint32_t VK_NUMPAD0 = 0x60;
constexpr uint32_t VK_APPS = 0x5D;
constexpr uint32_t VK_OEM_1 = 0xBA;
constexpr uint32_t VK_OEM_PLUS = 0xBB;
constexpr uint32_t VK_OEM_COMMA = 0xBC;
constexpr uint32_t VK_OEM_MINUS = 0xBD;
constexpr uint32_t VK_OEM_PERIOD = 0xBE;
constexpr uint32_t VK_OEM_2 = 0xBF;
constexpr uint32_t VK_OEM_3 = 0xC0;
constexpr uint32_t VK_OEM_4 = 0xDB;
constexpr uint32_t VK_OEM_5 = 0xDC;
constexpr uint32_t VK_OEM_6 = 0xDD;
constexpr uint32_t VK_OEM_7 = 0xDE;

struct TKeyPair {
  unsigned long Keysym;
  uint32_t VirtualKey;
};

constexpr TKeyPair KeyTable[] = {
    {XK_Prior, VK_PRIOR},     {XK_Next, VK_NEXT},         {XK_End, VK_END},
    {XK_Home, VK_HOME},       {XK_Left, VK_LEFT},         {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},     {XK_Down, VK_DOWN},         {XK_Insert, VK_INSERT},
    {XK_Delete, VK_DELETE},   {XK_Return, VK_RETURN},     {XK_KP_Enter, VK_RETURN},
    {XK_Escape, VK_ESCAPE},   {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
    {XK_BackSpace, VK_BACK},  {XK_space, VK_SPACE},       {XK_Menu, VK_APPS},
    {XK_KP_Prior, VK_PRIOR},  {XK_KP_Next, VK_NEXT},      {XK_KP_End, VK_END},
    {XK_KP_Home, VK_HOME},    {XK_KP_Left, VK_LEFT},      {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},  {XK_KP_Down, VK_DOWN},      {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE}, {XK_KP_Begin, 0x0C /* VK_CLEAR */},
    {XK_Shift_L, VK_LSHIFT},  {XK_Shift_R, VK_RSHIFT},    {XK_Control_L, VK_LCONTROL},
    {XK_Control_R, VK_RCONTROL}, {XK_Alt_L, VK_MENU},     {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},     {XK_Meta_R, VK_MENU},
    {XK_semicolon, VK_OEM_1}, {XK_colon, VK_OEM_1},       {XK_equal, VK_OEM_PLUS},
    {XK_plus, VK_OEM_PLUS},   {XK_comma, VK_OEM_COMMA},   {XK_less, VK_OEM_COMMA},
    {XK_minus, VK_OEM_MINUS}, {XK_underscore, VK_OEM_MINUS}, {XK_period, VK_OEM_PERIOD},
    {XK_greater, VK_OEM_PERIOD}, {XK_slash, VK_OEM_2},    {XK_question, VK_OEM_2},
    {XK_grave, VK_OEM_3},     {XK_asciitilde, VK_OEM_3},  {XK_bracketleft, VK_OEM_4},
    {XK_braceleft, VK_OEM_4}, {XK_backslash, VK_OEM_5},   {XK_bar, VK_OEM_5},
    {XK_bracketright, VK_OEM_6}, {XK_braceright, VK_OEM_6}, {XK_apostrophe, VK_OEM_7},
    {XK_quotedbl, VK_OEM_7},
};

TPointerEvent PointerOf(int x, int y, int xRoot, int yRoot, unsigned int state, uint32_t time) {
  TPointerEvent e;
  e.Pos = {x, y};
  e.Screen = {xRoot, yRoot};
  e.Modifiers = ModifiersOf(state);
  e.Time = time;
  return e;
}

}  // namespace

uint32_t VirtualKeyOf(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return 'A' + static_cast<uint32_t>(keysym - XK_a);
  if (keysym >= XK_A && keysym <= XK_Z) return 'A' + static_cast<uint32_t>(keysym - XK_A);
  if (keysym >= XK_0 && keysym <= XK_9) return '0' + static_cast<uint32_t>(keysym - XK_0);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return VK_NUMPAD0 + static_cast<uint32_t>(keysym - XK_KP_0);
  if (keysym >= XK_F1 && keysym <= XK_F12) return VK_F1 + static_cast<uint32_t>(keysym - XK_F1);
  for (const TKeyPair& p : KeyTable)
    if (p.Keysym == keysym) return p.VirtualKey;
  return 0;
}

uint32_t ModifiersOf(unsigned int state) {
  uint32_t m = 0;
  if (state & ShiftMask) m |= ModShift;
  if (state & ControlMask) m |= ModControl;
  if (state & Mod1Mask) m |= ModAlt;
  return m;
}

uint32_t ButtonOf(unsigned int button) {
  switch (button) {
    case 1: return ButtonLeft;
    case 2: return ButtonMiddle;
    case 3: return ButtonRight;
    case 8: return ButtonX1;
    case 9: return ButtonX2;
    default: return 0;
  }
}

std::string Latin1ToUtf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<TSinkEvent> TranslateEvent(const TTranslateInput& in, TInputState& state) {
  std::vector<TSinkEvent> out;
  const XEvent& ev = in.Event;
  switch (ev.type) {
    case ButtonPress:
    case ButtonRelease: {
      const XButtonEvent& b = ev.xbutton;
      TSinkEvent s;
      s.Pointer = PointerOf(b.x, b.y, b.x_root, b.y_root, b.state, in.Time);
      if (b.button == 4 || b.button == 5) {
        if (ev.type == ButtonRelease) break;
        s.Kind = TSinkEvent::PointerWheel;
        s.Pointer.WheelDelta = b.button == 4 ? 120 : -120;
        s.Pointer.Buttons = state.Buttons;
        out.push_back(s);
        break;
      }
      const uint32_t button = ButtonOf(b.button);
      if (!button) break;
      if (ev.type == ButtonPress) {
        state.Buttons |= button;
        s.Kind = TSinkEvent::PointerPress;
      } else {
        state.Buttons &= ~button;
        s.Kind = TSinkEvent::PointerRelease;
      }
      s.Pointer.Button = button;
      s.Pointer.Buttons = state.Buttons;
      out.push_back(s);
      break;
    }
    case MotionNotify: {
      const XMotionEvent& m = ev.xmotion;
      TSinkEvent s;
      s.Kind = TSinkEvent::PointerMove;
      s.Pointer = PointerOf(m.x, m.y, m.x_root, m.y_root, m.state, in.Time);
      s.Pointer.Buttons = state.Buttons;
      out.push_back(s);
      break;
    }
    case EnterNotify:
    case LeaveNotify: {
      const XCrossingEvent& c = ev.xcrossing;
      TSinkEvent s;
      s.Pointer = PointerOf(c.x, c.y, c.x_root, c.y_root, c.state, in.Time);
      s.Pointer.Buttons = state.Buttons;
      if (c.mode == NotifyNormal) {
        s.Kind = ev.type == EnterNotify ? TSinkEvent::PointerEnter : TSinkEvent::PointerLeave;
        out.push_back(s);
      } else if (c.mode == NotifyUngrab && ev.type == LeaveNotify && state.Grabbing) {
        s.Kind = TSinkEvent::GrabLost;
        out.push_back(s);
      }
      break;
    }
    case FocusIn:
    case FocusOut: {
      const XFocusChangeEvent& f = ev.xfocus;
      if (f.detail == NotifyPointer || f.detail == NotifyInferior) break;
      TSinkEvent s;
      if (ev.type == FocusOut && f.mode == NotifyUngrab && state.Grabbing) {
        s.Kind = TSinkEvent::GrabLost;
        out.push_back(s);
      }
      if (f.mode == NotifyGrab || f.mode == NotifyUngrab) break;
      // Keys released while another window has the focus are never seen.
      if (ev.type == FocusOut) state.KeysDown.clear();
      s.Kind = ev.type == FocusIn ? TSinkEvent::FocusGained : TSinkEvent::FocusLost;
      out.push_back(s);
      break;
    }
    case KeyPress:
    case KeyRelease: {
      const XKeyEvent& k = ev.xkey;
      const uint32_t vk = VirtualKeyOf(in.Keysym);
      const bool down = ev.type == KeyPress;
      if (vk) {
        TSinkEvent s;
        s.Kind = TSinkEvent::KeyStroke;
        s.Key.VirtualKey = vk;
        s.Key.Down = down;
        s.Key.Repeat = down && state.KeysDown.count(vk) > 0;
        if (down) state.KeysDown.insert(vk);
        else state.KeysDown.erase(vk);
        // The state is the one before the event: a modifier key counts itself.
        uint32_t mods = ModifiersOf(k.state);
        uint32_t own = 0;
        if (vk == VK_LSHIFT || vk == VK_RSHIFT) own = ModShift;
        if (vk == VK_LCONTROL || vk == VK_RCONTROL) own = ModControl;
        if (vk == VK_MENU) own = ModAlt;
        s.Key.Modifiers = down ? (mods | own) : (mods & ~own);
        s.Key.Time = in.Time;
        out.push_back(s);
      }
      // Control characters come as keys only.
      if (down && !in.Text.empty() && static_cast<unsigned char>(in.Text[0]) >= 0x20 && in.Text[0] != 0x7F &&
          !(k.state & ControlMask)) {
        TSinkEvent t;
        t.Kind = TSinkEvent::Text;
        t.Utf8 = in.Text;
        t.Key.Time = in.Time;
        out.push_back(t);
      }
      break;
    }
    default:
      break;
  }
  return out;
}
