#include "TestInput.h"

#include "gui/MessageLoop.h"
#include "gui/Messages.h"

namespace {

uint32_t Now() { return static_cast<uint32_t>(GuiLoop().NowMs()); }

uint32_t ModifierOf(uint32_t vk) {
  switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return ModShift;
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return ModControl;
    case VK_MENU: case VK_LMENU: case VK_RMENU: return ModAlt;
    default: return 0;
  }
}

}  // namespace

THeadlessWindow* TTestInput::PointerTarget() const {
  if (THeadlessWindow* grab = backend_.PointerGrab()) return grab;
  return backend_.WindowAt(backend_.PointerPos());
}

THeadlessWindow* TTestInput::KeyTarget() const {
  if (THeadlessWindow* grab = backend_.KeyboardGrab()) return grab;
  return backend_.Focused();
}

TPointerEvent TTestInput::Event(const THeadlessWindow& w, uint32_t button) const {
  TPointerEvent e;
  e.Screen = backend_.PointerPos();
  const TPoint o = w.ScreenOrigin();
  e.Pos = {e.Screen.X - o.X, e.Screen.Y - o.Y};
  e.Button = button;
  e.Buttons = buttons_;
  e.Modifiers = modifiers_;
  e.Time = Now();
  return e;
}

void TTestInput::MoveTo(TPoint screen) {
  backend_.SetPointer(screen);
  GuiLoop().Queue().SetPointerPos(screen);
  if (THeadlessWindow* w = PointerTarget(); w && w->Sink()) w->Sink()->PointerMove(Event(*w, 0));
}

void TTestInput::Press(uint32_t button) {
  buttons_ |= button;
  if (THeadlessWindow* w = PointerTarget(); w && w->Sink()) w->Sink()->PointerPress(Event(*w, button));
}

void TTestInput::Release(uint32_t button) {
  buttons_ &= ~button;
  if (THeadlessWindow* w = PointerTarget(); w && w->Sink()) w->Sink()->PointerRelease(Event(*w, button));
}

void TTestInput::Wheel(int32_t delta) {
  if (THeadlessWindow* w = PointerTarget(); w && w->Sink()) {
    TPointerEvent e = Event(*w, 0);
    e.WheelDelta = delta;
    w->Sink()->PointerWheel(e);
  }
}

void TTestInput::KeyDown(uint32_t virtualKey, bool repeat) {
  modifiers_ |= ModifierOf(virtualKey);
  if (THeadlessWindow* w = KeyTarget(); w && w->Sink())
    w->Sink()->Key(TKeyEvent{virtualKey, true, repeat, modifiers_, Now()});
}

void TTestInput::KeyUp(uint32_t virtualKey) {
  modifiers_ &= ~ModifierOf(virtualKey);
  if (THeadlessWindow* w = KeyTarget(); w && w->Sink())
    w->Sink()->Key(TKeyEvent{virtualKey, false, false, modifiers_, Now()});
}

void TTestInput::Text(const std::string& utf8) {
  if (THeadlessWindow* w = KeyTarget(); w && w->Sink()) w->Sink()->Text(utf8, Now());
}

uint32_t TExternalDrag::MoveTo(TPoint screen, uint32_t keys) {
  at_ = screen;
  keys_ = keys;
  THeadlessWindow* target = backend_.DropTargetAt(screen);
  if (target != over_ && over_ && over_->Sink()) over_->Sink()->DropLeave();
  const TDropEvent e{paths_, screen, keys, effects_};
  effect_ = DROPEFFECT_NONE;
  if (target && target->Sink())
    effect_ = (target != over_ ? target->Sink()->DropEnter(e) : target->Sink()->DropOver(e)) & effects_;
  over_ = target;
  return effect_;
}

uint32_t TExternalDrag::Drop() {
  THeadlessWindow* target = over_;
  over_ = nullptr;
  if (!target || !target->Sink()) return DROPEFFECT_NONE;
  if (effect_ == DROPEFFECT_NONE) {
    target->Sink()->DropLeave();
    return DROPEFFECT_NONE;
  }
  return target->Sink()->Drop(TDropEvent{paths_, at_, keys_, effects_}) & effects_;
}

void TExternalDrag::Leave() {
  if (over_ && over_->Sink()) over_->Sink()->DropLeave();
  over_ = nullptr;
}
