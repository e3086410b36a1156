#include "headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PngWriter.h"
#include "gui/BackendLoader.h"
#include "gui/DC.h"
#include "gui/MessageLoop.h"
#include "gui/Screen.h"
#include "gui/Text.h"
#include "headless/TestInput.h"

namespace {

// Each pixel of window Tag encodes its own window position: 0xTTXXYY.
TSurface Coded(int32_t w, int32_t h, uint32_t tag) {
  TSurface s(w, h, 32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s.SetPixel(x, y, 0xFF000000 | (tag << 16) | (x << 8) | y);
  return s;
}

void Shot(const TSurface& s, const std::string& name) {
  std::filesystem::create_directories(TAVMIR_SHOT_DIR);
  EXPECT_TRUE(WritePng(s, std::string(TAVMIR_SHOT_DIR) + "/" + name + ".png"));
}

struct TLogSink : IWindowSink {
  std::vector<std::string> Log;
  uint32_t Answer = DROPEFFECT_COPY;
  static std::string Where(const TPointerEvent& e) {
    return std::to_string(e.Pos.X) + "," + std::to_string(e.Pos.Y) + " @" + std::to_string(e.Screen.X) + "," +
           std::to_string(e.Screen.Y) + " b" + std::to_string(e.Buttons) + " m" + std::to_string(e.Modifiers) +
           " t" + std::to_string(e.Time);
  }
  void PointerMove(const TPointerEvent& e) override { Log.push_back("move " + Where(e)); }
  void PointerPress(const TPointerEvent& e) override { Log.push_back("press " + std::to_string(e.Button) + " " + Where(e)); }
  void PointerRelease(const TPointerEvent& e) override { Log.push_back("release " + std::to_string(e.Button) + " " + Where(e)); }
  void PointerWheel(const TPointerEvent& e) override { Log.push_back("wheel " + std::to_string(e.WheelDelta)); }
  void Key(const TKeyEvent& e) override {
    Log.push_back(std::string(e.Down ? "down " : "up ") + std::to_string(e.VirtualKey) + " m" + std::to_string(e.Modifiers) +
                  " t" + std::to_string(e.Time));
  }
  void Text(const std::string& utf8, uint32_t) override { Log.push_back("text " + utf8); }
  void Focus(bool in) override { Log.push_back(in ? "focus in" : "focus out"); }
  void GrabLost() override { Log.push_back("grab lost"); }
  uint32_t DropEnter(const TDropEvent& e) override {
    Log.push_back("enter " + e.Paths[0] + " " + std::to_string(e.Effects));
    return Answer;
  }
  uint32_t DropOver(const TDropEvent& e) override {
    Log.push_back("over " + std::to_string(e.Screen.X) + " k" + std::to_string(e.Keys));
    return e.Keys & ModControl ? DROPEFFECT_MOVE | DROPEFFECT_LINK : Answer;
  }
  void DropLeave() override { Log.push_back("leave"); }
  uint32_t Drop(const TDropEvent& e) override {
    Log.push_back("drop " + std::to_string(e.Paths.size()));
    return Answer;
  }
};

TWindowParams Params(TRect r) {
  TWindowParams p;
  p.Bounds = r;
  return p;
}

}  // namespace

TEST(HeadlessBackend, WindowsComposeInZOrderWithOpacityLayersAndShapes) {
  THeadlessBackend backend;
  auto a = backend.CreateWindow(Params({10, 10, 110, 110}), nullptr);
  auto b = backend.CreateWindow(Params({60, 60, 160, 160}), nullptr);
  a->Present(Coded(100, 100, 0xA), TRegion(TRect{0, 0, 100, 100}));
  b->Present(Coded(100, 100, 0xB), TRegion(TRect{0, 0, 100, 100}));
  a->Show(true);
  b->Show(true);
  TSurface d = backend.Desktop();
  EXPECT_EQ(d.Width(), 1920);
  EXPECT_EQ(d.Pixel(20, 30), 0xFF0A0A14u);   // a's (10, 20)
  EXPECT_EQ(d.Pixel(70, 80), 0xFF0B0A14u);   // b on top: its (10, 20)
  EXPECT_EQ(d.Pixel(5, 5), 0u);
  a->Raise();
  EXPECT_EQ(backend.Desktop().Pixel(70, 80), 0xFF0A3C46u);  // a's (60, 70)
  Shot(backend.ScreenRect({0, 0, 200, 200}), "compose-zorder");

  // Opacity 128 on the top window blends by the formula.
  b->Raise();
  b->SetOpacity(128);
  d = backend.Desktop();
  const uint32_t under = 0xFF0A3C46, over = 0xFF0B0A14;
  uint32_t expect = 0;
  for (int ch = 0; ch < 4; ++ch) {
    const uint32_t s = ch == 3 ? 255 : (over >> (8 * ch)) & 0xFF, u = (under >> (8 * ch)) & 0xFF;
    expect |= std::min<uint32_t>(255, Div255(s * 128) + Div255(u * 127)) << (8 * ch);
  }
  EXPECT_EQ(d.Pixel(70, 80), expect);

  // A shape clips: outside it, the window below shows.
  b->SetOpacity(255);
  TRegion shape(TRect{0, 0, 20, 20});
  b->SetShape(&shape);
  d = backend.Desktop();
  EXPECT_EQ(d.Pixel(70, 70), 0xFF0B0A0Au);
  EXPECT_EQ(d.Pixel(90, 90), 0xFF0A5050u);  // a's (80, 80)

  // A layered window of premultiplied pixels, constant alpha 200.
  TWindowParams lp = Params({0, 0, 1, 1});
  lp.Kind = TWindowKind::Popup;
  lp.Layered = true;
  auto layer = backend.CreateWindow(lp, nullptr);
  TSurface glass(50, 50, 32);
  glass.Fill(0x80400000);  // half-covering red, premultiplied
  layer->PresentLayered(glass, {40, 40}, 200, false);
  layer->Show(false);
  d = backend.Desktop();
  const uint32_t below = 0xFF0A1E1E;  // a's (30, 30) at (40, 40)
  const uint32_t a2 = Div255(0x80 * 200);
  expect = 0;
  for (int ch = 0; ch < 4; ++ch) {
    const uint32_t s = (0x80400000u >> (8 * ch)) & 0xFF, u = (below >> (8 * ch)) & 0xFF;
    expect |= std::min<uint32_t>(255, Div255(s * 200) + Div255(u * (255 - a2))) << (8 * ch);
  }
  EXPECT_EQ(d.Pixel(40, 40), expect);
  EXPECT_EQ(backend.Window(layer->NativeId())->LayeredPos(), (TPoint{40, 40}));

  // An embedded window sits in a foreign parent that may move unannounced.
  const TNativeId host = backend.AddForeignWindow({300, 200, 700, 600});
  TWindowParams ep = Params({10, 20, 60, 70});
  ep.Kind = TWindowKind::Embedded;
  ep.Owner = host;
  auto panel = backend.CreateWindow(ep, nullptr);
  panel->Present(Coded(50, 50, 0xC), TRegion(TRect{0, 0, 50, 50}));
  panel->Show(false);
  EXPECT_EQ(panel->ScreenOrigin(), (TPoint{310, 220}));
  EXPECT_EQ(backend.Desktop().Pixel(311, 222), 0xFF0C0102u);
  backend.MoveForeignWindow(host, {100, 100, 500, 500});
  EXPECT_EQ(panel->ScreenOrigin(), (TPoint{110, 120}));
  Shot(backend.ScreenRect({0, 0, 200, 200}), "compose-layered");
}

TEST(HeadlessBackend, InputReachesTheWindowUnderThePointerOrTheGrab) {
  TGuiLoopScope scope;
  THeadlessBackend backend;
  TLogSink sa, sb;
  auto a = backend.CreateWindow(Params({0, 0, 100, 100}), &sa);
  auto b = backend.CreateWindow(Params({50, 50, 150, 150}), &sb);
  a->Show(true);
  b->Show(true);
  EXPECT_EQ(sa.Log, (std::vector<std::string>{"focus in", "focus out"}));
  sa.Log.clear(), sb.Log.clear();
  TTestInput input(backend);
  input.MoveTo({60, 70});
  input.KeyDown(VK_RSHIFT);
  scope.Clock().Advance(5);
  input.Press(ButtonLeft);
  input.Wheel(-120);
  input.Release(ButtonLeft);
  input.KeyUp(VK_RSHIFT);
  input.Text("é");
  EXPECT_EQ(sb.Log, (std::vector<std::string>{"move 10,20 @60,70 b0 m0 t1000", "down 161 m1 t1000",
                                              "press 1 10,20 @60,70 b1 m1 t1005", "wheel -120",
                                              "release 1 10,20 @60,70 b0 m1 t1005", "up 161 m0 t1005", "text é"}));
  // A grab takes the pointer wherever it is, in the grabbing window's coordinates.
  sb.Log.clear();
  ASSERT_TRUE(a->GrabPointer());
  input.MoveTo({120, 130});
  EXPECT_EQ(sa.Log, (std::vector<std::string>{"move 120,130 @120,130 b0 m0 t1005"}));
  EXPECT_TRUE(sb.Log.empty());
  b->GrabPointer();
  EXPECT_EQ(sa.Log.back(), "grab lost");
  b->UngrabPointer();
  // Input regions and mouse transparency let the pointer through.
  TRegion none;
  b->SetInputRegion(&none);
  EXPECT_EQ(backend.WindowAt({60, 60}), backend.Window(a->NativeId()));
  b->SetInputRegion(nullptr);
  EXPECT_EQ(backend.WindowAt({60, 60}), backend.Window(b->NativeId()));
}

TEST(HeadlessBackend, PointerWarpsHidingAndCursorsAreRecorded) {
  UseHeadlessBackend();
  auto* backend = static_cast<THeadlessBackend*>(GuiBackend());
  ASSERT_NE(backend, nullptr);
  SetCursorPos({300, 200});
  SetCursorPos({10, 20});
  EXPECT_EQ(backend->WarpLog(), (std::vector<TPoint>{{300, 200}, {10, 20}}));
  EXPECT_EQ(GetCursorPos(), (TPoint{10, 20}));
  const int32_t calls = backend->PointerVisibilityCalls();
  EXPECT_EQ(ShowCursor(false), -1);
  EXPECT_EQ(ShowCursor(false), -2);
  EXPECT_FALSE(backend->PointerVisible());
  EXPECT_EQ(ShowCursor(true), -1);
  EXPECT_EQ(ShowCursor(true), 0);
  EXPECT_TRUE(backend->PointerVisible());
  EXPECT_EQ(backend->PointerVisibilityCalls(), calls + 2);  // one per change of state

  auto w = backend->CreateWindow(Params({0, 0, 50, 50}), nullptr);
  w->Show(false);
  w->SetCursor(backend->StandardCursor(TCursorShape::Hand));
  EXPECT_EQ(backend->CursorName(backend->CurrentCursor()), "hand");
  TSurface arrow(16, 16, 32);
  w->SetCursor(backend->CreateCursor(arrow, {3, 4}));
  EXPECT_EQ(backend->CursorName(backend->CurrentCursor()), "image 16x16 at 3,4");
  EXPECT_EQ(GetClipCursor(), (TRect{0, 0, 1920, 1080}));

  // Monitors: the largest intersection, else the default asked for.
  backend->SetMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false}});
  EXPECT_EQ(MonitorFromRect({1800, 0, 2100, 100}, MONITOR_DEFAULTTONULL), 2u);
  EXPECT_EQ(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTONULL), 0u);
  EXPECT_EQ(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTONEAREST), 2u);
  EXPECT_EQ(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTOPRIMARY), 1u);
  TMonitorInfo info;
  ASSERT_TRUE(GetMonitorInfo(1, info));
  EXPECT_EQ(info.WorkArea, (TRect{0, 0, 1920, 1040}));
}

TEST(HeadlessBackend, AnExternalDragEntersMovesAndDrops) {
  TGuiLoopScope scope;
  THeadlessBackend backend;
  TLogSink sink;
  auto w = backend.CreateWindow(Params({100, 100, 200, 200}), &sink);
  w->Show(false);
  w->AcceptDrops(true);
  TExternalDrag drag(backend, {"/tmp/a.wav", "/tmp/b.wav"}, DROPEFFECT_COPY | DROPEFFECT_MOVE);
  EXPECT_EQ(drag.MoveTo({50, 50}), DROPEFFECT_NONE);
  EXPECT_EQ(drag.MoveTo({150, 150}), DROPEFFECT_COPY);
  EXPECT_EQ(drag.MoveTo({160, 150}, ModControl), DROPEFFECT_MOVE);  // link is not offered
  EXPECT_EQ(drag.Drop(), DROPEFFECT_COPY);
  EXPECT_EQ(sink.Log, (std::vector<std::string>{"enter /tmp/a.wav 3", "over 160 k2", "drop 2"}));
}

TEST(HeadlessBackend, DoDragDropScriptsDropCancelAndRefusal) {
  TGuiLoopScope scope;
  THeadlessBackend backend;
  TLogSink sink;
  auto w = backend.CreateWindow(Params({100, 100, 200, 200}), &sink);
  w->Show(false);
  w->AcceptDrops(true);
  int ticks = 0;
  scope.Loop().Timers().Start(scope.Loop().NowMs(), 24, nullptr, [&](TTimerId, uint64_t) { ++ticks; });
  struct Case {
    const char* name;
    std::vector<TDragStep> script;
    bool dropped;
    uint32_t effect;
    std::vector<uint32_t> feedback;
  };
  const Case cases[] = {
      {"drop on our window",
       {TDragStep::MoveTo({150, 150}), TDragStep::WaitFor(100), TDragStep::MoveTo({160, 160}),
        TDragStep::Of(TDragStep::Release)},
       true, DROPEFFECT_COPY, {1, 1}},
      {"drop outside, taken by a foreign target",
       {TDragStep::MoveTo({500, 500}, DROPEFFECT_MOVE), TDragStep::Of(TDragStep::Release)}, true, DROPEFFECT_MOVE, {2}},
      {"escape cancels", {TDragStep::MoveTo({150, 150}), TDragStep::Of(TDragStep::Escape)}, false, DROPEFFECT_NONE, {1}},
      {"refused where nothing takes it", {TDragStep::MoveTo({500, 500}), TDragStep::Of(TDragStep::Release)}, false,
       DROPEFFECT_NONE, {0}},
      {"a key change moves the effect",
       {TDragStep::MoveTo({150, 150}), TDragStep::KeysTo(ModControl), TDragStep::Of(TDragStep::Release)}, true,
       DROPEFFECT_COPY, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.SetDragScript(c.script);
    std::vector<uint32_t> feedback;
    int dataCalls = 0;
    const TDragResult r = backend.DoDragDrop({"/tmp/x.wav"}, DROPEFFECT_COPY | DROPEFFECT_MOVE,
                                             {[&](uint32_t e) { feedback.push_back(e); }, [&] { ++dataCalls; }});
    EXPECT_EQ(r.Dropped, c.dropped);
    EXPECT_EQ(r.Effect, c.effect);
    EXPECT_EQ(feedback, c.feedback);
    EXPECT_LE(dataCalls, 1);
    EXPECT_EQ(dataCalls, c.dropped ? 1 : dataCalls);
  }
  EXPECT_GE(ticks, 4);  // the loop's timers ran during the drag's wait
}

// Not a check of numbers but of looks: a small scene with both fonts,
// written where a person can open it.
TEST(HeadlessBackend, Screenshot) {
  THeadlessBackend backend;
  auto w = backend.CreateWindow(Params({0, 0, 320, 120}), nullptr);
  TSurface back(320, 120, 32);
  TDC dc(back);
  dc.FillRect({0, 0, 320, 120}, TBrush::Solid(RGB(40, 44, 52)));
  const uint8_t rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  dc.SetTextColor(RGB(60, 66, 78));
  dc.SetBkColor(RGB(90, 98, 116));
  dc.FillRect({0, 90, 320, 120}, TBrush::FromPattern(rows));
  dc.FrameRect({4, 4, 316, 86}, TBrush::Solid(RGB(200, 160, 60)));
  dc.SetBkMode(TBkMode::Transparent);
  dc.SetTextColor(RGB(235, 235, 235));
  UseTestFont(true);
  TRect r{10, 10, 310, 30};
  DrawText(dc, "&Test font: Ag 0123 ({[|]}) ~!@#$%", r, DT_SINGLELINE);
  r = TRect{10, 26, 120, 46};
  DrawText(dc, "/a/bb/ccc/file.wav", r, DT_SINGLELINE | DT_PATH_ELLIPSIS);
  UseTestFont(false);
  dc.SelectFont(TFont{"Tahoma", -11});
  r = TRect{10, 46, 310, 66};
  DrawText(dc, "Tahoma -11: The quick brown fox \u2026", r, DT_SINGLELINE);
  dc.SelectFont(TFont{"Arial", -13, true});
  r = TRect{10, 64, 310, 84};
  DrawText(dc, "Arial -13 bold, centred", r, DT_SINGLELINE | DT_CENTER);
  w->Present(back, TRegion(TRect{0, 0, 320, 120}));
  w->Show(false);
  Shot(backend.ScreenRect({0, 0, 320, 120}), "screenshot-text");
  EXPECT_EQ(backend.WindowPixels(*backend.Window(w->NativeId())).Pixel(0, 0), 0xFF282C34u);
}
