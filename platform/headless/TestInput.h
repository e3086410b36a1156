#pragma once
// Input for the headless backend, through the same sink calls a window
// system makes: pointer moves, presses, releases and wheel steps to the
// window under the pointer (or the pointer grab), keys and text to the
// keyboard grab or the focused window. Modifiers are tracked from the keys
// and times come from the loop clock. Nothing is synthesised: entering,
// leaving, double clicks and capture are the toolkit's business.
#include <string>
#include <vector>

#include "headless/HeadlessBackend.h"

class TTestInput {
 public:
  explicit TTestInput(THeadlessBackend& backend) : backend_(backend) {}

  void MoveTo(TPoint screen);
  void Press(uint32_t button);    // ButtonLeft ...
  void Release(uint32_t button);
  void Wheel(int32_t delta);      // +120: one step away from the user
  void KeyDown(uint32_t virtualKey, bool repeat = false);
  void KeyUp(uint32_t virtualKey);
  void Text(const std::string& utf8);

  uint32_t Buttons() const { return buttons_; }
  uint32_t Modifiers() const { return modifiers_; }

 private:
  THeadlessWindow* PointerTarget() const;
  THeadlessWindow* KeyTarget() const;
  TPointerEvent Event(const THeadlessWindow& w, uint32_t button) const;

  THeadlessBackend& backend_;
  uint32_t buttons_ = 0;
  uint32_t modifiers_ = 0;
};

// A drag that comes from outside (another program's files) over our windows.
class TExternalDrag {
 public:
  TExternalDrag(THeadlessBackend& backend, std::vector<std::string> paths, uint32_t effects)
      : backend_(backend), paths_(std::move(paths)), effects_(effects) {}
  // Answers the effect the window under the point proposes (none outside ours).
  uint32_t MoveTo(TPoint screen, uint32_t keys = 0);
  // Answers the effect of the drop (none when nothing took it).
  uint32_t Drop();
  void Leave();

 private:
  THeadlessBackend& backend_;
  std::vector<std::string> paths_;
  uint32_t effects_;
  THeadlessWindow* over_ = nullptr;
  TPoint at_;
  uint32_t keys_ = 0;
  uint32_t effect_ = DROPEFFECT_NONE;
};
