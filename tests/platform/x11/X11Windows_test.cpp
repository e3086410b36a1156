// Windows, presentation, embedding and monitors on a real X server, read back
// through a second connection and the usual command-line tools.
#include "X11Fixture.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <fstream>

namespace {

// Each pixel encodes its own position: R = x, G = y, B = the high bits.
TSurface Coded(int32_t w, int32_t h) {
  TSurface s(w, h, 32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      s.SetPixel(x, y, ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x >> 8) << 4) | (y >> 8));
  return s;
}

// Compares the colour channels; a 24-bit window has no alpha to read back.
int32_t Differences(const TSurface& a, const TSurface& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) n += (a.Pixel(x, y) & 0xFFFFFF) != (b.Pixel(x, y) & 0xFFFFFF);
  return n;
}

TWindowParams TopLevel(TRect bounds, const std::string& title = "Tavmir") {
  TWindowParams p;
  p.Bounds = bounds;
  p.Title = title;
  return p;
}

uint32_t Div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

}  // namespace

class X11Present : public X11Test, public ::testing::WithParamInterface<bool> {};

TEST_P(X11Present, PixelsArriveBitForBit) {
  const bool shm = GetParam();
  if (shm) unsetenv("TAVMIR_X11_NO_SHM");
  else setenv("TAVMIR_X11_NO_SHM", "1", 1);
  MakeBackend();
  unsetenv("TAVMIR_X11_NO_SHM");
  TRecordingSink sink;
  auto w = Shown(TopLevel({40, 30, 340, 290}), sink);
  ASSERT_TRUE(w);
  auto* x11 = static_cast<TX11Window*>(w.get());
  const TSurface coded = Coded(300, 260);
  w->Present(coded, TRegion(TRect{0, 0, 300, 260}));
  EXPECT_EQ(x11->Presenter().UsesShm(), shm && backend_->HasShm());
  EXPECT_EQ(Differences(ReadBack(w->NativeId(), 300, 260), coded), 0);
  Screenshot(shm ? "present-shm" : "present-putimage");

  // A partial region changes only its rectangles.
  TSurface next = coded;
  next.Fill(0x00336699);
  TRegion dirty(TRect{10, 10, 50, 40});
  dirty.Or(TRect{200, 100, 260, 250});
  w->Present(next, dirty);
  const TSurface shown = ReadBack(w->NativeId(), 300, 260);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 260; ++y)
    for (int32_t x = 0; x < 300; ++x)
      wrong += (shown.Pixel(x, y) & 0xFFFFFF) != ((dirty.Contains(x, y) ? next : coded).Pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(wrong, 0);

  // ImageMagick's own reading of the window agrees.
  const std::string file = std::string(TAVMIR_SHOT_DIR) + "/present.rgb";
  Shell("mkdir -p " TAVMIR_SHOT_DIR " && import -window " + Hex(w->NativeId()) + " -depth 8 rgb:" + file);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 300u * 260 * 3);
  int32_t importWrong = 0;
  for (int32_t y = 0; y < 260; ++y)
    for (int32_t x = 0; x < 300; ++x) {
      const uint32_t p = shown.Pixel(x, y);
      const unsigned char* q = reinterpret_cast<const unsigned char*>(bytes.data()) + (y * 300 + x) * 3;
      importWrong += q[0] != ((p >> 16) & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != (p & 0xFF);
    }
  EXPECT_EQ(importWrong, 0);

  // What another client uncovers comes back as one expose of that area.
  const int before = sink.Exposes;
  XClearArea(peer_, w->NativeId(), 20, 30, 40, 50, True);
  XSync(peer_, False);
  ASSERT_TRUE(PumpUntil([&] { return sink.Exposes > before; }));
  EXPECT_TRUE(sink.Exposed == TRegion(TRect{20, 30, 60, 80}));
}

INSTANTIATE_TEST_SUITE_P(ShmAndPutImage, X11Present, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "PutImage"; });

TEST_F(X11Test, WindowKindsAsXpropReadsThem) {
  TRecordingSink sink;
  TWindowParams popup = TopLevel({10, 10, 110, 60});
  popup.Kind = TWindowKind::Popup;
  auto menu = Shown(popup, sink);
  ASSERT_TRUE(menu);
  EXPECT_NE(Shell("xwininfo -id " + Hex(menu->NativeId())).find("Override Redirect State: yes"), std::string::npos);
  EXPECT_NE(Shell("xprop -id " + Hex(menu->NativeId())).find("_NET_WM_WINDOW_TYPE_POPUP_MENU"), std::string::npos);

  TWindowParams main = TopLevel({200, 100, 500, 300}, "Tavmir \xE2\x80\x93 \xC3\xA4");
  main.StayOnTop = true;
  auto owner = Shown(main, sink);
  ASSERT_TRUE(owner);
  owner->SetOpacity(229);
  Pump(50);
  const std::string props = Shell("xprop -id " + Hex(owner->NativeId()));
  EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Tavmir \xE2\x80\x93 \xC3\xA4\""), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE"), std::string::npos);
  EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0"), std::string::npos);
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"tavmir\", \"Tavmir\""), std::string::npos);
  EXPECT_NE(props.find("_NET_WM_WINDOW_OPACITY(CARDINAL) = " + std::to_string(229u * 0x01010101u)),
            std::string::npos);
  EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid())), std::string::npos);
  owner->SetOpacity(255);
  Pump(50);
  EXPECT_EQ(Shell("xprop -id " + Hex(owner->NativeId())).find("_NET_WM_WINDOW_OPACITY"), std::string::npos);

  TWindowParams dialog = TopLevel({250, 150, 400, 250}, "Dialog");
  dialog.Kind = TWindowKind::Dialog;
  dialog.Owner = owner->NativeId();
  dialog.Modal = true;
  dialog.NoActivate = true;
  dialog.Decorated = true;
  dialog.FixedSize = true;
  auto box = Shown(dialog, sink);
  ASSERT_TRUE(box);
  const std::string boxProps = Shell("xprop -id " + Hex(box->NativeId()));
  EXPECT_NE(boxProps.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
  EXPECT_NE(boxProps.find("WM_TRANSIENT_FOR(WINDOW): window id # " + Hex(owner->NativeId())), std::string::npos);
  EXPECT_NE(boxProps.find("_NET_WM_STATE_MODAL"), std::string::npos);
  EXPECT_NE(boxProps.find("Client accepts input or input focus: False"), std::string::npos) << boxProps;
  EXPECT_NE(boxProps.find("_NET_WM_USER_TIME(CARDINAL) = 0"), std::string::npos);
  EXPECT_EQ(boxProps.find("_MOTIF_WM_HINTS"), std::string::npos);  // decorated
  EXPECT_NE(boxProps.find("program specified minimum size: 150 by 100"), std::string::npos) << boxProps;
  EXPECT_NE(boxProps.find("program specified maximum size: 150 by 100"), std::string::npos);
  EXPECT_EQ(props.find("program specified minimum size"), std::string::npos);  // resizable
  Screenshot("window-kinds");
}

TEST_F(X11Test, EmbeddedPanelTakesClicksAndFocusAndOutlivesItsParent) {
  // The host: a window of another client.
  const Window host = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 100, 100, 400, 300, 0, 0, 0x808080);
  XMapWindow(peer_, host);
  XSync(peer_, False);
  TRecordingSink sink;
  TWindowParams p;
  p.Kind = TWindowKind::Embedded;
  p.Owner = host;
  p.Bounds = {20, 30, 220, 130};
  auto panel = Shown(p, sink);
  ASSERT_TRUE(panel);
  TSurface green(200, 100, 32);
  green.Fill(0x0020C040);
  panel->Present(green, TRegion(TRect{0, 0, 200, 100}));
  EXPECT_NE(Shell("xwininfo -children -id " + Hex(host)).find(Hex(panel->NativeId())), std::string::npos);
  EXPECT_EQ(panel->ScreenOrigin(), (TPoint{120, 130}));

  ShellPumping("xdotool mousemove 170 170 click 1");
  ASSERT_TRUE(PumpUntil([&] { return !sink.Releases.empty(); }));
  EXPECT_EQ(sink.Presses[0].Pos, (TPoint{50, 40}));
  EXPECT_EQ(sink.Presses[0].Screen, (TPoint{170, 170}));
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(peer_, &focus, &revert);
  EXPECT_EQ(focus, panel->NativeId());
  Screenshot("embedded");

  // The host goes first: we hear of it and touch X no more for that window.
  XDestroyWindow(peer_, host);
  XSync(peer_, False);
  ASSERT_TRUE(PumpUntil([&] { return sink.Destroyed; }));
  panel.reset();
  Pump(50);
  EXPECT_TRUE(backend_->Available());

  // A bad parent id is refused for that window only.
  p.Owner = 0x7FFFFF;
  EXPECT_EQ(backend_->CreateWindow(p, &sink), nullptr);
}

TEST_F(X11Test, ForeignHostKeepsItsPixels) {
  TRecordingSink sink;
  auto w = Shown(TopLevel({50, 50, 350, 250}), sink);
  ASSERT_TRUE(w);
  TWindowParams p;
  p.Kind = TWindowKind::ForeignHost;
  p.Owner = w->NativeId();
  p.Bounds = {100, 50, 200, 150};
  auto child = backend_->CreateWindow(p, nullptr);
  ASSERT_TRUE(child);
  child->Show(false);
  Pump(50);
  // Another client draws into it, as a hosted plugin would.
  GC gc = XCreateGC(peer_, child->NativeId(), 0, nullptr);
  XSetForeground(peer_, gc, 0xFF0000);
  XFillRectangle(peer_, child->NativeId(), gc, 0, 0, 100, 100);
  XFreeGC(peer_, gc);
  XSync(peer_, False);
  TSurface blue(300, 200, 32);
  blue.Fill(0x000000FF);
  w->Present(blue, TRegion(TRect{0, 0, 300, 200}));
  const TSurface shown = ReadBack(w->NativeId(), 300, 200);
  EXPECT_EQ(shown.Pixel(150, 100) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shown.Pixel(20, 20) & 0xFFFFFF, 0x0000FFu);
  Screenshot("foreign-host");
}

TEST_F(X11Test, FocusToAForeignWindowAndIconify) {
  const Window foreign = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(peer_, foreign);
  XSync(peer_, False);
  Pump(50);
  EXPECT_TRUE(backend_->FocusForeign(foreign));
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(peer_, &focus, &revert);
  EXPECT_EQ(focus, foreign);
  XDestroyWindow(peer_, foreign);
  XSync(peer_, False);
  EXPECT_FALSE(backend_->FocusForeign(foreign));

  // Without a window manager, iconifying unmaps: nobody would show an icon.
  TRecordingSink sink;
  auto w = Shown(TopLevel({50, 50, 150, 150}), sink);
  ASSERT_TRUE(w);
  auto mapState = [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(peer_, static_cast<Window>(w->NativeId()), &a);
    return a.map_state;
  };
  w->Iconify();
  EXPECT_TRUE(PumpUntil([&] { return mapState() == IsUnmapped; }));
  w->Show(false);
  EXPECT_TRUE(PumpUntil([&] { return mapState() == IsViewable; }));

  // With one, iconify asks it on the root. The peer plays the manager: it
  // names itself in _NET_SUPPORTING_WM_CHECK and watches the root.
  const Window root = DefaultRootWindow(peer_);
  const Atom check = XInternAtom(peer_, "_NET_SUPPORTING_WM_CHECK", False);
  const Window manager = XCreateSimpleWindow(peer_, root, 0, 0, 1, 1, 0, 0, 0);
  XChangeProperty(peer_, root, check, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&manager), 1);
  XSelectInput(peer_, root, SubstructureNotifyMask);
  XSync(peer_, False);
  w->Iconify();
  backend_->Flush();
  const Atom changeState = XInternAtom(peer_, "WM_CHANGE_STATE", False);
  bool asked = false;
  PumpUntil([&] {
    XEvent ev;
    while (XCheckTypedEvent(peer_, ClientMessage, &ev))
      asked |= ev.xclient.message_type == changeState && ev.xclient.window == w->NativeId() &&
               ev.xclient.data.l[0] == IconicState;
    return asked;
  });
  EXPECT_TRUE(asked);
  XSelectInput(peer_, root, NoEventMask);
  XDeleteProperty(peer_, root, check);
  XDestroyWindow(peer_, manager);
  XSync(peer_, False);
}

TEST_F(X11Test, LayeredWindowsWithAndWithoutACompositor) {
  if (!backend_->ArgbVisual()) GTEST_SKIP() << "no 32-bit visual";
  // A premultiplied picture: opaque red left half, a faint shadow right.
  TSurface pic(64, 32, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) pic.SetPixel(x, y, x < 32 ? 0xFFC00000 : (y < 16 ? 0x60300000 : 0x90480000));
  TRecordingSink sink;
  TWindowParams p;
  p.Kind = TWindowKind::Popup;
  p.Layered = true;
  p.Bounds = {300, 300, 364, 332};

  // A second client owns the compositor selection.
  const Window cm = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(peer_, "_NET_WM_CM_S0", False);
  XSetSelectionOwner(peer_, selection, cm, CurrentTime);
  XSync(peer_, False);
  ASSERT_TRUE(PumpUntil([&] { return backend_->CompositorActive(); }));
  auto soft = backend_->CreateWindow(p, &sink);
  ASSERT_TRUE(soft);
  soft->Show(false);
  soft->PresentLayered(pic, {300, 300}, 128, false);
  Pump(100);
  EXPECT_NE(Shell("xwininfo -id " + Hex(soft->NativeId())).find("Depth: 32"), std::string::npos);
  const TSurface shown = ReadBack(soft->NativeId(), 64, 32);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const uint32_t s = pic.Pixel(x, y);
      uint32_t want = 0;
      for (int shift = 0; shift < 32; shift += 8) want |= Div255(((s >> shift) & 0xFF) * 128) << shift;
      wrong += shown.Pixel(x, y) != want;
    }
  EXPECT_EQ(wrong, 0);

  // No owner: a shaped window of the alpha >= 128 pixels.
  XSetSelectionOwner(peer_, selection, None, CurrentTime);
  XDestroyWindow(peer_, cm);
  XSync(peer_, False);
  ASSERT_TRUE(PumpUntil([&] { return !backend_->CompositorActive(); }));
  p.Bounds = {400, 300, 464, 332};
  auto shaped = backend_->CreateWindow(p, &sink);
  ASSERT_TRUE(shaped);
  shaped->Show(false);
  shaped->PresentLayered(pic, {400, 300}, 128, false);
  Pump(100);
  EXPECT_NE(Shell("xwininfo -id " + Hex(shaped->NativeId())).find("Depth: 24"), std::string::npos);
  EXPECT_EQ(Shell("xwininfo -shape -id " + Hex(shaped->NativeId())).find("No window shape defined"), std::string::npos);
  EXPECT_NE(Shell("xwininfo -shape -id " + Hex(shaped->NativeId())).find("Window shape extents:  64x32+0+0"), std::string::npos);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(peer_, shaped->NativeId(), ShapeBounding, &count, &ordering);
  TRegion got;
  for (int i = 0; i < count; ++i) got.Or(TRect{rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
  XFree(rects);
  TRegion want(TRect{0, 0, 32, 32});
  want.Or(TRect{32, 16, 64, 32});
  EXPECT_TRUE(got == want);
  EXPECT_EQ(ReadBack(shaped->NativeId(), 64, 32).Pixel(40, 20) & 0xFFFFFF, 0x480000u);
  Screenshot("layered");
}

TEST_F(X11Test, MonitorsAndTheWorkArea) {
  const std::string listed = Shell("xrandr --listmonitors");
  // "Monitors: 1" then " 0: +*screen 1280/338x1024/270+0+0  screen".
  const auto monitors = backend_->Monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_NE(listed.find("Monitors: " + std::to_string(monitors.size())), std::string::npos) << listed;
  const TRect b = monitors[0].Bounds;
  const std::string size = std::to_string(b.Right - b.Left) + "/";
  EXPECT_NE(listed.find(size), std::string::npos) << listed;
  EXPECT_NE(listed.find("+" + std::to_string(b.Left) + "+" + std::to_string(b.Top)), std::string::npos);
  EXPECT_TRUE(monitors[0].Primary);
  EXPECT_EQ(monitors[0].WorkArea, b);

  Shell("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA \"0, 0, " + std::to_string(b.Right) + ", " +
        std::to_string(b.Bottom - 40) + "\"");
  Pump(20);
  EXPECT_EQ(backend_->Monitors()[0].WorkArea, (TRect{0, 0, b.Right, b.Bottom - 40}));
  Shell("xprop -root -remove _NET_WORKAREA");
  Pump(20);
  EXPECT_EQ(backend_->Monitors()[0].WorkArea, b);
}

TEST_F(X11Test, OurErrorTrapRestoresTheHostsHandler) {
  // The host's handler stays in place around our trapped calls.
  static int hostErrors = 0;
  const XErrorHandler host = [](Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
  };
  const XErrorHandler before = XSetErrorHandler(host);
  TRecordingSink sink;
  TWindowParams p;
  p.Kind = TWindowKind::Embedded;
  p.Owner = 0x7FFFFE;  // no such window
  p.Bounds = {0, 0, 10, 10};
  EXPECT_EQ(backend_->CreateWindow(p, &sink), nullptr);
  EXPECT_EQ(hostErrors, 0);  // ours was trapped
  // An error of the host's own connection still reaches the host's handler.
  XMapWindow(peer_, 0x7FFFFE);
  XSync(peer_, False);
  EXPECT_EQ(hostErrors, 1);
  EXPECT_EQ(XSetErrorHandler(before), host);
}

TEST(X11OtherVisual, SixteenBitScreenGoesThroughTheConverter) {
  if (Shell("command -v Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  // A server of our own at 16 bits per pixel (5-6-5).
  const std::string fdFile = ::testing::TempDir() + "/xvfb16-display";
  const std::string pid = Shell("Xvfb -displayfd 3 -screen 0 320x240x16 -nolisten tcp 3>" + fdFile +
                                " >/dev/null 2>&1 & echo $!");
  std::string number;
  for (int i = 0; i < 200 && number.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(fdFile);
    std::getline(in, number);
  }
  if (number.empty()) {
    Shell("kill " + pid + " 2>/dev/null");
    GTEST_SKIP() << "a 16-bit Xvfb could not be started";
  }
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", (":" + number).c_str(), 1);
  {
    TX11Backend backend;
    ASSERT_TRUE(backend.Available()) << backend.Error();
    Display* reader = XOpenDisplay(nullptr);
    ASSERT_TRUE(reader);
    TWindowParams p;
    p.Bounds = {10, 10, 110, 60};
    auto w = backend.CreateWindow(p, nullptr);
    ASSERT_TRUE(w);
    w->Show(false);
    XSync(backend.Dpy(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TSurface pic(100, 50, 32);
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 100; ++x) pic.SetPixel(x, y, ((x * 2) << 16) | ((y * 5) << 8) | (255 - x));
    w->Present(pic, TRegion(TRect{0, 0, 100, 50}));
    XSync(backend.Dpy(), False);
    XImage* image = XGetImage(reader, w->NativeId(), 0, 0, 100, 50, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bits_per_pixel, 16);
    int wrong = 0;
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        const uint32_t s = pic.Pixel(x, y);
        const unsigned long want = (((s >> 16) & 0xFF) >> 3) << 11 | (((s >> 8) & 0xFF) >> 2) << 5 | (s & 0xFF) >> 3;
        wrong += XGetPixel(image, x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
    XDestroyImage(image);
    w.reset();
    XCloseDisplay(reader);
  }
  if (old) setenv("DISPLAY", saved.c_str(), 1);
  else unsetenv("DISPLAY");
  Shell("kill " + pid);
}
