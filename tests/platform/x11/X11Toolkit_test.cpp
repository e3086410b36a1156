// The toolkit's forms and controls on a real X server, through the module
// the shipped programs load: what they paint reaches the screen, and clicks,
// keys and drops from other programs (xdotool, the GTK peer) reach them.
// The toolkit comes before the fixture, which brings in Xlib.
#include <gtest/gtest.h>

#include "vcl/DragDrop.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"


namespace {

uint32_t Px(TColor c) { return PixelOfColor(ColorToRGB(c)); }

// A windowed control that paints its colour and logs what reaches it.
class TProbe : public TCustomControl {
 public:
  TProbe(TWinControl* parent, TRect bounds, TColor color) : TCustomControl(parent) {
    SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    SetColor(color);
    SetTabStop(true);
    SetParent(parent);
  }
  std::vector<std::string> Log;
  std::vector<std::string> Chars;
  std::vector<uint32_t> KeysDown;
  int32_t Paints = 0;
  std::string Joined() const {
    std::string out;
    for (const std::string& s : Log) out += (out.empty() ? "" : " ") + s;
    return out;
  }

 protected:
  static std::string At(int32_t x, int32_t y) { return " " + std::to_string(x) + "," + std::to_string(y); }
  void Paint() override {
    ++Paints;
    Canvas().Brush.SetColor(Color());
    Canvas().FillRect(ClientRect());
  }
  void MouseDown(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    if (b == TMouseButton::mbLeft) Log.push_back(std::string((s & ssDouble) ? "down+dbl" : "down") + At(x, y));
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    if (b == TMouseButton::mbLeft) Log.push_back("up" + At(x, y));
    TCustomControl::MouseUp(b, s, x, y);
  }
  void Click() override { Log.push_back("click"); }
  void DblClick() override { Log.push_back("dblclick"); }
  bool DoMouseWheel(TShiftState, int32_t delta, TPoint) override {
    Log.push_back("wheel " + std::to_string(delta));
    return true;
  }
  void KeyDown(uint16_t& key, TShiftState shift) override {
    KeysDown.push_back(key);
    TCustomControl::KeyDown(key, shift);
  }
  void KeyPress(char32_t& key) override {
    Chars.push_back(std::string(1, static_cast<char>(key)));
    TCustomControl::KeyPress(key);
  }
};

}  // namespace

#include "X11ToolkitFixture.h"

TEST_F(X11Toolkit, FormsAndTheirControlsAppearAsPainted) {
  auto form = ShownForm({100, 100, 400, 300}, clMaroon);
  TProbe panel(form.get(), {20, 20, 120, 80}, clBlue);
  TProbe inner(&panel, {10, 10, 40, 40}, clYellow);
  ASSERT_TRUE(Show(*form));
  ASSERT_TRUE(PumpUntil([&] { return inner.Paints > 0; }));
  Pump(100);
  const Window w = NativeOf(*form);
  EXPECT_EQ(PixelOf(w, 5, 5), Px(clMaroon));
  EXPECT_EQ(PixelOf(w, 25, 25), Px(clBlue));
  EXPECT_EQ(PixelOf(w, 35, 35), Px(clYellow));  // the inner control, at 20 + 10 + 5
  EXPECT_EQ(PixelOf(w, 200, 150), Px(clMaroon));
  // ImageMagick reads the same from the screen.
  EXPECT_NE(Shell("import -window " + Hex(w) + " -crop 1x1+35+35 -depth 8 txt:- 2>/dev/null").find("#FFFF00"),
            std::string::npos);

  // A form with a dialog frame appears over it, at its own place, with its
  // size fixed.
  auto dialog = ShownForm({250, 200, 450, 350}, clGreen, TFormBorderStyle::bsDialog);
  ASSERT_TRUE(Show(*dialog));
  EXPECT_EQ(PixelOf(NativeOf(*dialog), 10, 10), Px(clGreen));
  EXPECT_NE(Shell("xprop -id " + Hex(NativeOf(*dialog))).find("program specified maximum size: 200 by 150"),
            std::string::npos);
  Screenshot("toolkit-forms");
}

TEST_F(X11Toolkit, DoubleClicksWheelAndTheCapturedRelease) {
  auto form = ShownForm({100, 100, 400, 300}, clGray);
  TProbe target(form.get(), {50, 50, 150, 150}, clNavy);
  ASSERT_TRUE(Show(*form));
  // Two clicks 100 ms apart make a double click; 800 ms apart, two clicks.
  ShellPumping("xdotool mousemove 170 170 click --repeat 2 --delay 100 1");
  EXPECT_EQ(target.Joined(), "down 20,20 click up 20,20 dblclick down+dbl 20,20 up 20,20");
  target.Log.clear();
  ShellPumping("xdotool click --repeat 2 --delay 800 1");
  EXPECT_EQ(target.Joined(), "down 20,20 click up 20,20 down 20,20 click up 20,20");
  target.Log.clear();
  // The wheel turns the focused control.
  target.SetFocus();
  ShellPumping("xdotool click 4 click 5");
  EXPECT_EQ(target.Joined(), "wheel 120 wheel -120");
  target.Log.clear();
  // Pressed inside and released far outside the form: the control that
  // holds the capture hears the release, in its own coordinates.
  ShellPumping("xdotool mousemove 170 170 mousedown 1 mousemove 600 700 sleep 0.1 mouseup 1");
  EXPECT_EQ(target.Joined(), "down 20,20 up 450,550");
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(X11Toolkit, KeysTextAndTheRightShiftReachTheFocusedControl) {
  auto form = ShownForm({100, 100, 400, 300}, clGray);
  TProbe field(form.get(), {10, 10, 110, 40}, clWhite);
  ASSERT_TRUE(Show(*form));
  field.SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return Focus() == NativeOf(*form); })) << "the form never took the X focus";
  ShellPumping("xdotool type Ab");
  ShellPumping("xdotool key Escape");
  EXPECT_EQ(field.Chars, (std::vector<std::string>{"A", "b"}));
  EXPECT_NE(std::find(field.KeysDown.begin(), field.KeysDown.end(), VK_ESCAPE), field.KeysDown.end());
  ShellPumping("xdotool keydown Shift_R");
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  ShellPumping("xdotool keyup Shift_R");
  EXPECT_GE(GetKeyState(VK_RSHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(X11Toolkit, FixedSizeMinimisingAndFocusToAForeignWindow) {
  auto form = ShownForm({100, 100, 300, 200}, clTeal, TFormBorderStyle::bsSingle);
  ASSERT_TRUE(Show(*form));
  const Window w = NativeOf(*form);
  const std::string hints = Shell("xprop -id " + Hex(w) + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified minimum size: 200 by 100"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 200 by 100"), std::string::npos);
  form->SetBorderStyle(TFormBorderStyle::bsSizeable);
  Pump(100);
  EXPECT_EQ(Shell("xprop -id " + Hex(NativeOf(*form)) + " WM_NORMAL_HINTS").find("maximum size"), std::string::npos);

  // No window manager runs here: a minimised form leaves the screen and
  // comes back painted.
  form->SetWindowState(TWindowState::wsMinimized);
  EXPECT_TRUE(PumpUntil([&] { return MapState(NativeOf(*form)) == IsUnmapped; }));
  EXPECT_EQ(form->WindowState(), TWindowState::wsMinimized);
  form->SetWindowState(TWindowState::wsNormal);
  EXPECT_TRUE(PumpUntil([&] { return MapState(NativeOf(*form)) == IsViewable; }));
  Pump(100);
  EXPECT_EQ(PixelOf(NativeOf(*form), 50, 50), Px(clTeal));

  // The keyboard focus handed to a window of another program.
  const Window foreign = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 500, 500, 50, 50, 0, 0, 0);
  XMapWindow(peer_, foreign);
  XSync(peer_, False);
  ASSERT_TRUE(PumpUntil([&] { return MapState(foreign) == IsViewable; }));
  SetFocus(static_cast<HWND>(foreign));
  Pump(50);
  EXPECT_EQ(Focus(), foreign);
  XDestroyWindow(peer_, foreign);
  XSync(peer_, False);
}

TEST_F(X11Toolkit, TheWindowManagersIconifyAndRestoreReachTheForm) {
  auto form = ShownForm({100, 100, 300, 200}, clTeal, TFormBorderStyle::bsSingle);
  TProbe probe(form.get(), {10, 10, 60, 60}, clRed);
  ASSERT_TRUE(Show(*form));
  const Window w = NativeOf(*form);
  // The peer plays the window manager: it names itself on the root and
  // keeps WM_STATE on our window.
  const Window root = DefaultRootWindow(peer_);
  const Atom check = XInternAtom(peer_, "_NET_SUPPORTING_WM_CHECK", False);
  const Window manager = XCreateSimpleWindow(peer_, root, 0, 0, 1, 1, 0, 0, 0);
  XChangeProperty(peer_, root, check, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&manager), 1);
  const Atom wmState = XInternAtom(peer_, "WM_STATE", False);
  auto managerSets = [&](long state) {
    const long value[2] = {state, 0};
    XChangeProperty(peer_, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value),
                    2);
    XSync(peer_, False);
  };
  // The user minimises the form from its frame and restores it.
  managerSets(IconicState);
  EXPECT_TRUE(PumpUntil([&] { return form->WindowState() == TWindowState::wsMinimized; }));
  managerSets(NormalState);
  EXPECT_TRUE(PumpUntil([&] { return form->WindowState() == TWindowState::wsNormal; }));
  // The program minimises it, the user brings it back: it takes clicks again.
  form->SetWindowState(TWindowState::wsMinimized);
  managerSets(IconicState);
  Pump(100);
  EXPECT_EQ(form->WindowState(), TWindowState::wsMinimized);
  managerSets(NormalState);
  EXPECT_TRUE(PumpUntil([&] { return form->WindowState() == TWindowState::wsNormal; }));
  ShellPumping("xdotool mousemove 130 130 click 1");
  EXPECT_EQ(probe.Joined(), "down 20,20 click up 20,20");
  XDeleteProperty(peer_, root, check);
  XDestroyWindow(peer_, manager);
  XSync(peer_, False);
}

TEST_F(X11Toolkit, APanelInAHostWindowTakesClicksAndOutlivesIt) {
  const Window host = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 100, 100, 400, 300, 0, 0, 0x808080);
  XMapWindow(peer_, host);
  XSync(peer_, False);
  auto panel = std::make_unique<TProbe>(nullptr, TRect{20, 30, 220, 130}, clOlive);
  panel->SetParentWindow(static_cast<HWND>(host));
  panel->Show();
  ASSERT_TRUE(PumpUntil([&] { return panel->Paints > 0 && MapState(NativeOf(*panel)) == IsViewable; }));
  EXPECT_NE(Shell("xwininfo -children -id " + Hex(host)).find(Hex(NativeOf(*panel))), std::string::npos);
  ShellPumping("xdotool mousemove 170 170 click 1");
  EXPECT_EQ(panel->Joined(), "down 50,40 click up 50,40");
  EXPECT_EQ(Focus(), NativeOf(*panel));

  // The host goes first: the panel's window goes with it and we run on.
  XDestroyWindow(peer_, host);
  XSync(peer_, False);
  Pump(300);
  EXPECT_FALSE(IsWindow(panel->Handle()));
  panel->Invalidate();
  Pump(100);
  panel.reset();

  // A form in the host's window (the editor's case) is hidden by the close
  // that follows; its window is gone already.
  const Window second = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 100, 100, 400, 300, 0, 0, 0x808080);
  XMapWindow(peer_, second);
  XSync(peer_, False);
  auto embedded = ShownForm({0, 0, 200, 100}, clNavy);
  embedded->SetParentWindow(static_cast<HWND>(second));
  ASSERT_TRUE(Show(*embedded));
  XDestroyWindow(peer_, second);
  XSync(peer_, False);
  Pump(300);
  EXPECT_FALSE(embedded->Visible());
  embedded.reset();

  auto form = ShownForm({100, 100, 200, 200}, clPurple);
  ASSERT_TRUE(Show(*form));
  EXPECT_EQ(PixelOf(NativeOf(*form), 10, 10), Px(clPurple));
}

TEST_F(X11Toolkit, FilesDraggedFromAnotherProgramDropIntoAForm) {
  if (!HasDndPeer()) GTEST_SKIP() << "python3-gi with GTK 3 is not installed";
  auto form = ShownForm({100, 100, 400, 300}, clGray);
  TProbe zone(form.get(), {50, 50, 250, 150}, clSilver);
  struct TDrops {
    std::vector<std::string> Lines;
    void Enter(TObject*, TShiftState, TPoint p, int32_t&) {
      Lines.push_back("enter " + std::to_string(p.X) + "," + std::to_string(p.Y));
    }
    void Drop(TObject* sender, TShiftState, TPoint, int32_t&) {
      Lines.push_back("drop " + static_cast<TDropFileTarget*>(sender)->Files.Strings(0));
    }
  } drops;
  TDropFileTarget target(nullptr);
  target.OnEnter = TDropEffectEvent::Of<&TDrops::Enter>(&drops);
  target.OnDrop = TDropEffectEvent::Of<&TDrops::Drop>(&drops);
  ASSERT_TRUE(Show(*form));
  target.Register(&zone);
  TDndPeer peer;
  const std::string path = peer.File("dropped \xC3\xA4 file.wav");
  ASSERT_TRUE(DragFromPeer(peer, {path})) << peer.Errors();
  ASSERT_FALSE(drops.Lines.empty());
  EXPECT_EQ(drops.Lines.front().rfind("enter ", 0), 0u);
  EXPECT_EQ(drops.Lines.back(), "drop " + path);
  EXPECT_FALSE(peer.Said("failed")) << peer.Output();
}
