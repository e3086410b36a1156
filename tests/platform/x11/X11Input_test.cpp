// Input and the pointer on a real X server, driven by xdotool as a user's
// mouse and keyboard would be.
#include "X11Fixture.h"

#include <X11/extensions/Xfixes.h>

#include "gui/BackendLoader.h"
#include "gui/Messages.h"
#include "headless/HeadlessClipboard.h"

namespace {

class X11Input : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    TWindowParams p;
    p.Bounds = {100, 100, 400, 300};
    p.Title = "input";
    window_ = Shown(p, sink_, true);
    ASSERT_TRUE(window_);
    ASSERT_TRUE(PumpUntil([&] { return sink_.Focused; }));
  }
  void TearDown() override {
    window_.reset();
    X11Test::TearDown();
  }
  TRecordingSink sink_;
  std::unique_ptr<INativeWindow> window_;
};

}  // namespace

TEST_F(X11Input, ClickSpacingWheelAndButtons) {
  ShellPumping("xdotool mousemove 150 160 click --repeat 2 --delay 100 1");
  ASSERT_TRUE(PumpUntil([&] { return sink_.Releases.size() == 2; }));
  const uint32_t quick = sink_.Presses[1].Time - sink_.Presses[0].Time;
  EXPECT_GE(quick, 90u);
  EXPECT_LT(quick, 400u);  // within a double-click time
  EXPECT_EQ(sink_.Presses[0].Pos, (TPoint{50, 60}));
  EXPECT_EQ(sink_.Presses[0].Button, ButtonLeft);
  sink_.Presses.clear();
  ShellPumping("xdotool click --repeat 2 --delay 800 1");
  ASSERT_TRUE(PumpUntil([&] { return sink_.Presses.size() == 2; }));
  EXPECT_GE(sink_.Presses[1].Time - sink_.Presses[0].Time, 700u);

  ShellPumping("xdotool click 4 click 5 click 3 click 9");
  ASSERT_TRUE(PumpUntil([&] { return sink_.Wheels.size() == 2 && sink_.Presses.size() == 4; }));
  EXPECT_EQ(sink_.Wheels[0].WheelDelta, 120);
  EXPECT_EQ(sink_.Wheels[1].WheelDelta, -120);
  EXPECT_EQ(sink_.Presses[2].Button, ButtonRight);
  EXPECT_EQ(sink_.Presses[3].Button, ButtonX2);
}

TEST_F(X11Input, TypingKeysAndTheRightShift) {
  ShellPumping("xdotool type Ab");
  ShellPumping("xdotool key Escape");
  ASSERT_TRUE(PumpUntil([&] { return sink_.Texts.size() >= 2; }));
  EXPECT_EQ(sink_.Texts, (std::vector<std::string>{"A", "b"}));
  bool escape = false;
  for (const TKeyEvent& k : sink_.Keys) escape |= k.VirtualKey == VK_ESCAPE && k.Down;
  EXPECT_TRUE(escape);
  sink_.Keys.clear();
  ShellPumping("xdotool keydown Shift_R");
  // xdotool may press Shift_L along with it; the right one must be there.
  const auto isRight = [](const TKeyEvent& k) { return k.VirtualKey == VK_RSHIFT && k.Down; };
  ASSERT_TRUE(PumpUntil([&] { return std::any_of(sink_.Keys.begin(), sink_.Keys.end(), isRight); }));
  EXPECT_EQ(std::find_if(sink_.Keys.begin(), sink_.Keys.end(), isRight)->Modifiers, ModShift);
  EXPECT_TRUE(backend_->Input().KeysDown.count(VK_RSHIFT));
  ShellPumping("xdotool keyup Shift_R");
  EXPECT_FALSE(backend_->Input().KeysDown.count(VK_RSHIFT));
}

TEST_F(X11Input, ReleaseOutsideStillReachesThePressedWindow) {
  ShellPumping("xdotool mousemove 200 200 mousedown 1 mousemove 600 700 mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Releases.empty(); }));
  EXPECT_EQ(sink_.Releases[0].Pos, (TPoint{500, 600}));
  EXPECT_EQ(sink_.Releases[0].Buttons, 0u);
}

TEST_F(X11Input, WarpAndAnArgbCursor) {
  backend_->WarpPointer({300, 250});
  EXPECT_NE(Shell("xdotool getmouselocation").find("x:300 y:250"), std::string::npos);
  EXPECT_EQ(backend_->PointerPos(), (TPoint{300, 250}));

  TSurface image(8, 6, 32);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) image.SetPixel(x, y, x < 4 ? 0xFF10A0F0 : 0x80400000);
  const TCursorHandle cursor = backend_->CreateCursor(image, {3, 2});
  ASSERT_NE(cursor, 0u);
  window_->SetCursor(cursor);
  backend_->WarpPointer({200, 200});
  Pump(50);
  XFixesCursorImage* shown = XFixesGetCursorImage(peer_);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 8);
  EXPECT_EQ(shown->height, 6);
  EXPECT_EQ(shown->xhot, 3);
  EXPECT_EQ(shown->yhot, 2);
  int wrong = 0;
  for (int i = 0; i < 48; ++i) wrong += static_cast<uint32_t>(shown->pixels[i]) != image.Pixel(i % 8, i / 8);
  EXPECT_EQ(wrong, 0);
  XFree(shown);
  window_->SetCursor(backend_->StandardCursor(TCursorShape::Hand));
  backend_->DestroyCursor(cursor);
  backend_->SetPointerVisible(false);
  backend_->SetPointerVisible(true);
}

TEST_F(X11Test, TheModuleExportsOneEntryAndLoadsByPath) {
  const std::string symbols = Shell("nm -D --defined-only " TAVMIR_DIST_DIR "/TavmirX11.so");
  EXPECT_NE(symbols.find(" T TavmirCreateGuiBackend\n"), std::string::npos);
  EXPECT_EQ(std::count(symbols.begin(), symbols.end(), '\n'), 1) << symbols;

  TBackendChoice choice = ChooseBackend(nullptr, TAVMIR_DIST_DIR);
  ASSERT_TRUE(choice.Backend) << choice.Error;
  EXPECT_EQ(choice.Backend->Name(), "x11");
  // The module's clipboard, once installed, leaves with the module.
  IClipboard* clipboard = choice.Backend->Clipboard(ClipboardFormatName);
  ASSERT_NE(clipboard, nullptr);
  SetClipboard(clipboard);
  EXPECT_EQ(&Clipboard(), clipboard);
  choice.Backend.reset();
  EXPECT_EQ(&Clipboard(), &HeadlessClipboard());

  const std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  TBackendChoice none = ChooseBackend(nullptr, TAVMIR_DIST_DIR);
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_FALSE(none.Backend);
  EXPECT_NE(none.Error.find("not available"), std::string::npos);
  EXPECT_NE(none.Error.find("DISPLAY"), std::string::npos) << none.Error;
}
