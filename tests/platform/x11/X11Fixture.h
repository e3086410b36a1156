#pragma once
// What the tests under a real X server share: a backend of our own, a second
// connection that plays the other client (a host, a compositor, a reader of
// pixels), a pump, and the command-line peers (xdotool, xprop, xwininfo,
// ImageMagick). Every test skips when there is no display.
// Google Test and the GUI core come before Xlib, whose macros (None, Expose)
// would rename their names.
#include <gtest/gtest.h>

#include "ExposeSink.h"
#include "ShellTools.h"
#include "TestDisplay.h"
#include "x11/X11Backend.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct TRecordingSink : TExposeSink {
  std::vector<std::string> Log;
  std::vector<TPointerEvent> Presses, Releases, Wheels;
  std::vector<TKeyEvent> Keys;
  std::vector<std::string> Texts;
  std::vector<TRect> Configures;
  bool Destroyed = false;
  bool Focused = false;
  uint32_t DropAnswer = DROPEFFECT_COPY;
  std::vector<std::string> DropPaths;
  void Configure(const TRect& r) override { Configures.push_back(r); }
  void Focus(bool in) override { Focused = in; }
  void PointerPress(const TPointerEvent& e) override { Presses.push_back(e); }
  void PointerRelease(const TPointerEvent& e) override { Releases.push_back(e); }
  void PointerWheel(const TPointerEvent& e) override { Wheels.push_back(e); }
  void Key(const TKeyEvent& e) override { Keys.push_back(e); }
  void Text(const std::string& utf8, uint32_t) override { Texts.push_back(utf8); }
  void DestroyedOutside() override { Destroyed = true; }
  uint32_t DropEnter(const TDropEvent& e) override {
    Log.push_back("enter");
    DropPaths = e.Paths;
    return DropAnswer;
  }
  uint32_t DropOver(const TDropEvent&) override {
    if (Log.empty() || Log.back() != "over") Log.push_back("over");
    return DropAnswer;
  }
  void DropLeave() override { Log.push_back("leave"); }
  uint32_t Drop(const TDropEvent& e) override {
    Log.push_back("drop");
    DropPaths = e.Paths;
    return DropAnswer;
  }
};

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is unset)";
    peer_ = OpenTestDisplay();
    if (!peer_) GTEST_SKIP() << "the X display cannot be opened";
    MakeBackend();
  }
  void TearDown() override {
    backend_.reset();
    if (peer_) XCloseDisplay(peer_);
  }
  void MakeBackend() {
    backend_.reset();
    backend_ = std::make_unique<TX11Backend>();
    ASSERT_TRUE(backend_->Available()) << backend_->Error();
  }

  // Pumps our connection until Done holds or Ms pass; answers Done.
  bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      backend_->Flush();
      backend_->ReadPending();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::vector<pollfd> fds;
      for (int fd : backend_->Fds()) fds.push_back({fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 10);
    }
  }
  void Pump(int ms) { PumpUntil([] { return false; }, ms); }

  // A window of ours, shown and viewable.
  std::unique_ptr<INativeWindow> Shown(TWindowParams p, TRecordingSink& sink, bool activate = false) {
    auto w = backend_->CreateWindow(p, &sink);
    if (!w) return w;
    w->Show(activate);
    XSync(backend_->Dpy(), False);
    PumpUntil([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(peer_, static_cast<Window>(w->NativeId()), &a) && a.map_state == IsViewable;
    });
    Pump(30);
    return w;
  }

  // The window's pixels as the server holds them, read by the other client.
  TSurface ReadBack(TNativeId id, int32_t w, int32_t h) {
    XSync(backend_->Dpy(), False);
    XSync(peer_, False);
    TSurface out(w, h, 32);
    XImage* image = XGetImage(peer_, static_cast<Window>(id), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return out;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) out.SetPixel(x, y, static_cast<uint32_t>(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return out;
  }

  // Runs a command while pumping, so that events it causes are answered.
  std::string ShellPumping(const std::string& command) {
    XSync(backend_->Dpy(), False);
    const std::string out = ShellWhile(command, [&] { Pump(5); });
    Pump(50);
    return out;
  }

  void Screenshot(const std::string& name) {
    Shell("mkdir -p " TAVMIR_SHOT_DIR " && import -window root " TAVMIR_SHOT_DIR "/" + name + ".png 2>/dev/null");
  }

  Display* peer_ = nullptr;
  std::unique_ptr<TX11Backend> backend_;
};
