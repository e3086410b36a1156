// Google Test comes before Xlib, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include "x11/X11Events.h"

#include <X11/keysym.h>

#include "gui/Messages.h"

namespace {

TTranslateInput Button(int type, unsigned int button, unsigned int state = 0) {
  TTranslateInput in;
  in.Event.type = type;
  in.Event.xbutton.button = button;
  in.Event.xbutton.state = state;
  in.Event.xbutton.x = 5;
  in.Event.xbutton.y = 6;
  in.Event.xbutton.x_root = 105;
  in.Event.xbutton.y_root = 206;
  return in;
}

TTranslateInput Key(int type, unsigned long keysym, unsigned int state = 0, std::string text = "") {
  TTranslateInput in;
  in.Event.type = type;
  in.Event.xkey.state = state;
  in.Keysym = keysym;
  in.Text = std::move(text);
  return in;
}

TTranslateInput Crossing(int type, int mode) {
  TTranslateInput in;
  in.Event.type = type;
  in.Event.xcrossing.mode = mode;
  return in;
}

}  // namespace

TEST(X11Events, ButtonsOneToNine) {
  struct Case {
    unsigned int Button;
    TSinkEvent::TKind PressKind;
    uint32_t Set;
    int32_t Wheel;
  };
  const Case cases[] = {
      {1, TSinkEvent::PointerPress, ButtonLeft, 0},   {2, TSinkEvent::PointerPress, ButtonMiddle, 0},
      {3, TSinkEvent::PointerPress, ButtonRight, 0},  {4, TSinkEvent::PointerWheel, 0, 120},
      {5, TSinkEvent::PointerWheel, 0, -120},         {8, TSinkEvent::PointerPress, ButtonX1, 0},
      {9, TSinkEvent::PointerPress, ButtonX2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Button);
    TInputState state;
    auto press = TranslateEvent(Button(ButtonPress, c.Button), state);
    ASSERT_EQ(press.size(), 1u);
    EXPECT_EQ(press[0].Kind, c.PressKind);
    EXPECT_EQ(press[0].Pointer.Button, c.Set);
    EXPECT_EQ(press[0].Pointer.Buttons, c.Set);
    EXPECT_EQ(press[0].Pointer.WheelDelta, c.Wheel);
    EXPECT_EQ(press[0].Pointer.Pos, (TPoint{5, 6}));
    EXPECT_EQ(press[0].Pointer.Screen, (TPoint{105, 206}));
    auto release = TranslateEvent(Button(ButtonRelease, c.Button), state);
    if (c.Wheel) {
      EXPECT_TRUE(release.empty());
    } else {
      ASSERT_EQ(release.size(), 1u);
      EXPECT_EQ(release[0].Kind, TSinkEvent::PointerRelease);
      EXPECT_EQ(release[0].Pointer.Buttons, 0u);
    }
    EXPECT_EQ(state.Buttons, 0u);
  }
  // Horizontal wheel buttons are ignored.
  TInputState state;
  EXPECT_TRUE(TranslateEvent(Button(ButtonPress, 6), state).empty());
  EXPECT_TRUE(TranslateEvent(Button(ButtonPress, 7), state).empty());
}

TEST(X11Events, KeysymsToVirtualKeys) {
  struct Case {
    unsigned long Keysym;
    uint32_t VirtualKey;
  };
  const Case cases[] = {
      {XK_a, 'A'},          {XK_Z, 'Z'},          {XK_0, '0'},           {XK_9, '9'},
      {XK_KP_5, 0x65},      {XK_KP_Begin, 0x0C},  {XK_KP_0, 0x60},       {XK_KP_Insert, VK_INSERT},
      {XK_KP_Home, VK_HOME}, {XK_KP_Up, VK_UP},   {XK_ISO_Left_Tab, VK_TAB}, {XK_Tab, VK_TAB},
      {XK_KP_Enter, VK_RETURN}, {XK_F1, VK_F1},   {XK_F12, VK_F1 + 11},  {XK_Shift_R, VK_RSHIFT},
      {XK_Shift_L, VK_LSHIFT}, {XK_Control_R, VK_RCONTROL}, {XK_Alt_L, VK_MENU}, {XK_Meta_L, VK_MENU},
      {XK_Menu, 0x5D},      {XK_comma, 0xBC},     {XK_Escape, VK_ESCAPE}, {XK_BackSpace, VK_BACK},
      {XK_Next, VK_NEXT},   {XK_dead_acute, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOf(c.Keysym), c.VirtualKey) << std::hex << c.Keysym;
}

TEST(X11Events, MasksRepeatsAndModifierKeys) {
  EXPECT_EQ(ModifiersOf(ShiftMask), ModShift);
  EXPECT_EQ(ModifiersOf(ControlMask | Mod1Mask), ModControl | ModAlt);
  EXPECT_EQ(ModifiersOf(Mod2Mask | LockMask), 0u);  // NumLock and CapsLock are no modifiers

  TInputState state;
  auto first = TranslateEvent(Key(KeyPress, XK_Shift_R), state);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Key.VirtualKey, VK_RSHIFT);
  EXPECT_FALSE(first[0].Key.Repeat);
  EXPECT_EQ(first[0].Key.Modifiers, ModShift);  // the key counts itself
  EXPECT_TRUE(state.KeysDown.count(VK_RSHIFT));
  auto again = TranslateEvent(Key(KeyPress, XK_Shift_R, ShiftMask), state);
  EXPECT_TRUE(again[0].Key.Repeat);
  auto up = TranslateEvent(Key(KeyRelease, XK_Shift_R, ShiftMask), state);
  EXPECT_FALSE(up[0].Key.Down);
  EXPECT_EQ(up[0].Key.Modifiers, 0u);
  EXPECT_TRUE(state.KeysDown.empty());
}

TEST(X11Events, TextFromTheLookup) {
  TInputState state;
  auto a = TranslateEvent(Key(KeyPress, XK_adiaeresis, 0, "\xC3\xA4"), state);
  ASSERT_EQ(a.size(), 1u);  // no virtual key of its own
  EXPECT_EQ(a[0].Kind, TSinkEvent::Text);
  EXPECT_EQ(a[0].Utf8, "\xC3\xA4");
  auto b = TranslateEvent(Key(KeyPress, XK_b, 0, "b"), state);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].Key.VirtualKey, 'B');
  EXPECT_EQ(b[1].Utf8, "b");
  // Control characters and Ctrl chords are keys only; releases have no text.
  EXPECT_EQ(TranslateEvent(Key(KeyPress, XK_Escape, 0, "\x1b"), state).size(), 1u);
  EXPECT_EQ(TranslateEvent(Key(KeyPress, XK_c, ControlMask, "\x03"), state).size(), 1u);
  EXPECT_EQ(TranslateEvent(Key(KeyRelease, XK_b, 0, "b"), state).size(), 1u);
  EXPECT_EQ(Latin1ToUtf8("a\xE4\xFF"), "a\xC3\xA4\xC3\xBF");
}

TEST(X11Events, CrossingModes) {
  TInputState state;
  auto enter = TranslateEvent(Crossing(EnterNotify, NotifyNormal), state);
  ASSERT_EQ(enter.size(), 1u);
  EXPECT_EQ(enter[0].Kind, TSinkEvent::PointerEnter);
  auto leave = TranslateEvent(Crossing(LeaveNotify, NotifyNormal), state);
  EXPECT_EQ(leave[0].Kind, TSinkEvent::PointerLeave);
  EXPECT_TRUE(TranslateEvent(Crossing(EnterNotify, NotifyGrab), state).empty());
  EXPECT_TRUE(TranslateEvent(Crossing(LeaveNotify, NotifyUngrab), state).empty());  // no grab of ours
  state.Grabbing = true;
  auto lost = TranslateEvent(Crossing(LeaveNotify, NotifyUngrab), state);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].Kind, TSinkEvent::GrabLost);

  TTranslateInput focus;
  focus.Event.type = FocusIn;
  focus.Event.xfocus.mode = NotifyNormal;
  focus.Event.xfocus.detail = NotifyAncestor;
  EXPECT_EQ(TranslateEvent(focus, state)[0].Kind, TSinkEvent::FocusGained);
  focus.Event.xfocus.detail = NotifyPointer;
  EXPECT_TRUE(TranslateEvent(focus, state).empty());
  focus.Event.type = FocusOut;
  focus.Event.xfocus.detail = NotifyInferior;
  EXPECT_TRUE(TranslateEvent(focus, state).empty());
  // Losing the focus forgets the keys held: their releases go elsewhere.
  state.KeysDown.insert('A');
  focus.Event.xfocus.detail = NotifyNonlinear;
  EXPECT_EQ(TranslateEvent(focus, state)[0].Kind, TSinkEvent::FocusLost);
  EXPECT_TRUE(state.KeysDown.empty());
}
