#pragma once
// The pure half of event handling: one X event, the keysym the caller looked
// up with the event's state and the text its input method gave, translated
// into what the window's sink hears. No server is involved, so the table of
// buttons, keys and modes is tested on its own.
// The GUI core's headers come before Xlib's, whose macros (Expose, FocusIn)
// would otherwise rename their members.
#include "gui/Backend.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The sink's expose call, made from a file that sees no X macro.
void SinkExpose(IWindowSink* sink, const TRegion& area);

// Buttons and keys held, as the events have shown them.
struct TInputState {
  uint32_t Buttons = 0;
  std::set<uint32_t> KeysDown;  // virtual keys, sided for Shift and Control
  bool Grabbing = false;        // the backend holds an active pointer grab
};

struct TSinkEvent {
  enum TKind { PointerMove, PointerPress, PointerRelease, PointerWheel, PointerEnter, PointerLeave,
               KeyStroke, Text, FocusGained, FocusLost, GrabLost } Kind = PointerMove;
  TPointerEvent Pointer;
  TKeyEvent Key;
  std::string Utf8;
};

struct TTranslateInput {
  XEvent Event{};
  unsigned long Keysym = 0;  // KeySym of a key event
  std::string Text;          // UTF-8 the lookup gave for a key press
  uint32_t Time = 0;         // the loop-clock time of the event
};

// The virtual key of a keysym (0: none). Shift and Control give their sided
// keys (VK_LSHIFT ...), which the toolkit folds into VK_SHIFT and VK_CONTROL.
uint32_t VirtualKeyOf(unsigned long keysym);
// ShiftMask, ControlMask and Mod1Mask as ModShift, ModControl and ModAlt.
uint32_t ModifiersOf(unsigned int state);
// The button set of an X button number (1 left, 2 middle, 3 right, 8, 9).
uint32_t ButtonOf(unsigned int button);
std::string Latin1ToUtf8(const std::string& latin1);

std::vector<TSinkEvent> TranslateEvent(const TTranslateInput& in, TInputState& state);
