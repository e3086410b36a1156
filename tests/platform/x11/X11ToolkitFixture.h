#pragma once
// The toolkit on a real X server, through the module the shipped programs
// load: a test's forms are shown and painted, its messages, paints and timers
// pumped, and a second connection plays the other client (a reader of
// pixels, a window manager, a host). Every test skips when there is no
// display.
// The toolkit comes before Xlib, whose macros would rename its names; Xlib's
// own Screen type is renamed, for the toolkit has a Screen object. A test
// includes the toolkit headers it needs, and declares what uses them, before
// this header.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/BackendLoader.h"
#include "gui/FontEngine.h"
#include "gui/MessageLoop.h"
#include "vcl/Forms.h"

#include "DndPeer.h"
#include "ShellTools.h"

#define Screen XlibScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "TestDisplay.h"
#undef Screen

class X11Toolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is unset)";
    // The other client first: while it holds the display, ours opens.
    peer_ = OpenTestDisplay();
    if (!peer_) GTEST_SKIP() << "the X display cannot be opened";
    UseBackendModuleFolder(TAVMIR_DIST_DIR);
    ASSERT_NE(GuiBackend(), nullptr) << GuiBackendError();
    ASSERT_EQ(GuiBackend()->Name(), "x11");
    UseTestFont(true);
    loop_ = std::make_unique<TGuiLoopScope>(false);
    app_ = std::make_unique<TApplicationScope>();
  }
  void TearDown() override {
    app_.reset();
    loop_.reset();
    if (peer_) XCloseDisplay(peer_);
  }

  // Runs the application's messages, paints and timers until Done holds or
  // Ms pass; answers Done.
  bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      Application->ProcessMessages();
      GuiBackend()->Flush();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::vector<pollfd> fds;
      for (int fd : GuiLoop().LoopFds()) fds.push_back({fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 10);
    }
  }
  void Pump(int ms) { PumpUntil([] { return false; }, ms); }
  std::string ShellPumping(const std::string& command) {
    GuiBackend()->Flush();
    const std::string out = ShellWhile(command, [&] { Pump(5); });
    Pump(100);
    return out;
  }

  Window NativeOf(TWinControl& c) { return static_cast<Window>(GetNativeId(c.Handle())); }
  int MapState(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(peer_, w, &a)) return -1;
    return a.map_state;
  }
  // A form at Screen, shown and painted, its window viewable.
  std::unique_ptr<TForm> ShownForm(TRect screen, TColor color, TFormBorderStyle style = TFormBorderStyle::bsNone) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(style);
    form->SetBoundsRect(screen);
    form->SetColor(color);
    return form;
  }
  bool Show(TForm& form) {
    form.Show();
    return PumpUntil([&] { return MapState(NativeOf(form)) == IsViewable; }) && (Pump(100), true);
  }
  uint32_t PixelOf(Window w, int x, int y) {
    XSync(peer_, False);
    XImage* image = XGetImage(peer_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    const auto p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  Window Focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(peer_, &focus, &revert);
    return focus;
  }
  void Screenshot(const std::string& name) {
    Shell("mkdir -p " TAVMIR_SHOT_DIR " && import -window root " TAVMIR_SHOT_DIR "/" + name + ".png 2>/dev/null");
  }

  // Starts the GTK peer at (700, 100) and has it drag Files onto the screen
  // point (240, 220), over (300, 200) and (250, 210), until it ends the drag
  // or five seconds pass; false if the peer did not start.
  bool DragFromPeer(TDndPeer& peer, const std::vector<std::string>& files) {
    if (!peer.Start("source", 700, 100, files, [&](const std::function<bool()>& done, int ms) {
          return PumpUntil(done, ms);
        }))
      return false;
    ShellPumping("xdotool mousemove 750 150 mousedown 1 sleep 0.1 mousemove 760 160 sleep 0.1 mousemove 780 170 "
                 "sleep 0.2 mousemove 300 200 sleep 0.2 mousemove 250 210 sleep 0.2 mousemove 240 220 sleep 0.3 "
                 "mouseup 1");
    PumpUntil([&] { return peer.Said("end"); }, 5000);
    return true;
  }

  Display* peer_ = nullptr;
  std::unique_ptr<TGuiLoopScope> loop_;
  std::unique_ptr<TApplicationScope> app_;
};
