// The control bases on a headless form: immediate and buffered painting
// over a coded wallpaper (pixel (x, y) shows (x, y, 0x80)), composition of
// windowless children, client areas, enter and leave, cursors, erasing,
// dropped files and the forwarded wheel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DIBTestSupport.h"
#include "FrameStyles.h"
#include "QuickControls.h"
#include "RecordingDC.h"
#include "gui/BackendLoader.h"
#include "gui/FontEngine.h"
#include "gui/MessageLoop.h"
#include "headless/HeadlessBackend.h"
#include "headless/TestInput.h"
#include "vcl/Forms.h"

namespace {

THeadlessBackend& Headless() {
  UseHeadlessBackend();
  return *static_cast<THeadlessBackend*>(GuiBackend());
}

// The wallpaper pixel of parent position (x, y), as a TColor.
TColor Wallpaper(int32_t x, int32_t y) { return RGB(x & 0xFF, y & 0xFF, 0x80); }

// A panel whose background encodes its own coordinates.
class TWallpaperPanel : public TQuickCustomControl {
 public:
  using TQuickCustomControl::TQuickCustomControl;
  int32_t Paints = 0;
  std::vector<std::string>* Log = nullptr;
  TRect Opaque{};  // reported as visible or not while painting
  bool OpaqueVisible = false;

 protected:
  void Paint() override {
    ++Paints;
    if (Log) Log->push_back("panel");
    TDC& dc = *Canvas().Handle();
    OpaqueVisible = Opaque.Right > 0 && dc.RectVisible(Opaque);
    TRect box;
    dc.GetClipBox(box);
    for (int32_t y = std::max(box.Top, 0); y < std::min(box.Bottom, Height()); ++y)
      for (int32_t x = std::max(box.Left, 0); x < std::min(box.Right, Width()); ++x)
        FillRectColor(dc, {x, y, x + 1, y + 1}, Wallpaper(x, y));
  }
};

// A windowless control drawing a solid square in its middle only; the rest
// is transparent.
class TSpot : public TQuickGraphicControl {
 public:
  TSpot(TComponent* owner, std::string name = "spot") : TQuickGraphicControl(owner) { Name = std::move(name); }
  TColor Spot = clRed;
  bool Full = false;
  int32_t Paints = 0;
  std::vector<std::string>* Log = nullptr;
  int32_t Grow = 0;
  using TQuickGraphicControl::PaintBuffered;

 protected:
  void Paint() override {
    ++Paints;
    if (Log) Log->push_back(Name);
    TDC& dc = *Canvas().Handle();
    FillRectColor(dc, Full ? TRect{0, 0, Width(), Height()} : TRect{10, 5, 20, 15}, Spot);
  }
  void UpdateClientRect() override {
    TQuickGraphicControl::UpdateClientRect();
    InflateRectBy(ClientArea, Grow, Grow);
  }
};

class QuickControls : public testing::Test {
 protected:
  QuickControls() : backend(Headless()), input(backend) {
    StartImageCode();
    UseTestFont(true);
    backend.SetMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
    backend.SetPointer({-100, -100});
    app = std::make_unique<TApplicationScope>();
    form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(TFormBorderStyle::bsNone);
    form->SetBoundsRect({0, 0, 300, 200});
    form->SetColor(clBlack);
    panel = std::make_unique<TWallpaperPanel>(form.get());
    panel->SetBounds(0, 0, 200, 150);
    panel->SetColor(clYellow);
    panel->SetParent(form.get());
  }
  ~QuickControls() override {
    panel.reset();
    form.reset();
    app.reset();
  }
  void Pump() {
    for (int i = 0; i < 4; ++i) Application->ProcessMessages();
  }
  void Show() {
    form->Show();
    Pump();
  }
  // The spot at (20, 30), 40 x 20 on the panel, shown.
  void PlaceAndShow(TQuickGraphicControl& spot, uint8_t flags) {
    spot.PaintFlags = flags;
    spot.SetBounds(20, 30, 40, 20);
    spot.SetParent(panel.get());
    Show();
  }
  // The screen pixel as a TColor.
  TColor At(int32_t x, int32_t y) {
    const TSurface s = backend.ScreenRect({x, y, x + 1, y + 1});
    return SwapRB(s.Pixel(0, 0) & 0xFFFFFF);
  }

  THeadlessBackend& backend;
  TGuiLoopScope loop;
  TTestInput input;
  std::unique_ptr<TApplicationScope> app;
  std::unique_ptr<TForm> form;
  std::unique_ptr<TWallpaperPanel> panel;
};

TEST_F(QuickControls, RepaintNowOverTheParentsBackgroundShowsAtOnce) {
  TSpot spot(form.get());
  PlaceAndShow(spot, pfOffscreen | pfParentBackground);
  EXPECT_EQ(At(21, 31), Wallpaper(21, 31)) << "the wallpaper under the transparent part";
  EXPECT_EQ(At(59, 49), Wallpaper(59, 49));
  EXPECT_EQ(At(35, 40), clRed);
  const int32_t panelPaints = panel->Paints;
  spot.Spot = clLime;
  spot.RepaintNow();  // no pump: presented at once
  EXPECT_EQ(At(35, 40), clLime);
  EXPECT_EQ(At(22, 33), Wallpaper(22, 33));
  EXPECT_EQ(panel->Paints, panelPaints + 1) << "the parent painted only into the off-screen picture";
  EXPECT_EQ(At(19, 31), Wallpaper(19, 31));
  // Without flag 1 the control paints straight through the parent's DC.
  spot.PaintFlags = 0;
  spot.Spot = clBlue;
  spot.RepaintNow();
  EXPECT_EQ(At(35, 40), clBlue);
}

TEST_F(QuickControls, InvalidateOnlyWaitsForThePaintPass) {
  TSpot spot(form.get());
  PlaceAndShow(spot, pfOffscreen | pfParentBackground | pfInvalidateOnly);
  spot.Spot = clLime;
  spot.RepaintNow();
  EXPECT_EQ(At(35, 40), clRed);
  Pump();
  EXPECT_EQ(At(35, 40), clLime);
}

TEST_F(QuickControls, ACoveredOrHiddenControlDrawsNothing) {
  TSpot spot(form.get());
  PlaceAndShow(spot, pfOffscreen | pfParentBackground);
  TQuickCustomControl cover(form.get());
  cover.SetBounds(0, 0, 300, 200);
  cover.SetParent(form.get());
  Pump();
  const int32_t paints = spot.Paints;
  spot.RepaintNow();
  EXPECT_EQ(spot.Paints, paints);
  cover.SetParent(nullptr);
  spot.Hide();
  Pump();
  spot.RepaintNow();
  EXPECT_EQ(spot.Paints, paints);
}

TEST_F(QuickControls, WindowedControlComposesItsChildrenInOrder) {
  std::vector<std::string> log;
  panel->Log = &log;
  panel->PaintFlags = pfOffscreen;
  TSpot a(form.get(), "a"), b(form.get(), "b"), far(form.get(), "far");
  for (TSpot* s : {&a, &b, &far}) {
    s->Log = &log;
    s->Full = true;
    s->PaintFlags = 0;
    s->SetParent(panel.get());
  }
  a.Spot = RGB(1, 0x40, 0x80);
  b.Spot = RGB(2, 0x40, 0x80);
  a.SetBounds(10, 10, 40, 30);
  b.SetBounds(30, 20, 40, 30);
  far.SetBounds(150, 110, 20, 20);
  panel->Opaque = {30, 20, 70, 50};
  Show();
  EXPECT_EQ(At(15, 15), a.Spot);
  EXPECT_EQ(At(35, 25), b.Spot) << "b comes later in child order";
  EXPECT_EQ(At(80, 80), Wallpaper(80, 80));
  EXPECT_FALSE(panel->OpaqueVisible) << "opaque children are cut out of the parent's paint";
  log.clear();
  const TRect near{0, 0, 100, 100};
  InvalidateRect(panel->Handle(), &near, false);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"panel", "a", "b"})) << "far lies outside the clip box";
  // A panel fully covered by opaque children skips its own paint.
  TSpot all(form.get(), "all");
  all.Log = &log;
  all.Full = true;
  all.SetBounds(0, 0, 200, 150);
  all.SetParent(panel.get());
  Pump();
  log.clear();
  panel->Invalidate();
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "far", "all"}));
}

TEST_F(QuickControls, PaintBufferedDrawsOnlyInsideTheClipBox) {
  TSpot spot(nullptr);
  spot.Full = true;
  spot.PaintFlags = pfOffscreen;
  spot.SetBounds(0, 0, 30, 20);
  TSurface surface(40, 30, 32);
  TRecordingDC dc(surface);
  dc.IntersectClipRect({5, 6, 12, 9});
  spot.Perform(WM_PAINT, reinterpret_cast<uintptr_t>(&dc), 0);
  // The target sees one copy (a blit logs its stretch too) and no fill:
  // nothing flashes.
  ASSERT_FALSE(dc.Log_.empty());
  EXPECT_EQ(dc.Log_[0].Kind, "bitblt");
  EXPECT_EQ(dc.Log_[0].Rect, (TRect{5, 6, 12, 9}));
  for (const auto& e : dc.Log_) EXPECT_TRUE(e.Kind == "bitblt" || e.Kind == "stretchblt") << e.Kind;
  EXPECT_LE(dc.Log_.size(), 2u);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 5 && x < 12 && y >= 6 && y < 9;
      EXPECT_EQ(surface.Pixel(x, y) & 0xFFFFFF, inside ? 0xFF0000u : 0u) << x << "," << y;
    }
}

TEST_F(QuickControls, BufferedPaintingIntoTheScratchImage) {
  TSpot spot(nullptr);
  spot.SetBounds(0, 0, 10, 8);
  for (uint8_t flags : {uint8_t(0), pfKeepCanvas}) {
    SCOPED_TRACE(int(flags));
    spot.PaintFlags = flags;
    TSurface surface(10, 8, 32);
    TDC dc(surface);
    FillRectColor(dc, {0, 0, 10, 8}, clBlue);
    spot.Canvas().SetHandle(&dc);
    const TRect r{2, 3, 4, 2};  // Left, Top, Width, Height
    TDIB* buffer = spot.BeginBufferedPaint(r);
    if (flags) EXPECT_EQ(buffer->GetPixel(3, 4), 0x0000FFu) << "the canvas area copied in";
    buffer->FillRectAlpha({0, 0, 10, 8}, 0x00FF00, 256);
    spot.EndBufferedPaint(r, buffer);
    spot.Canvas().SetHandle(nullptr);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const bool copied = !flags || (x >= 2 && x < 6 && y >= 3 && y < 5);
        EXPECT_EQ(surface.Pixel(x, y) & 0xFFFFFF, copied ? 0x00FF00u : 0x0000FFu) << x << "," << y;
      }
    TScratchDIB again(1, 1);
    EXPECT_EQ(&*again, buffer) << "the scratch image is free again";
  }
}

struct TEvents {
  std::vector<std::string> Lines;
  void Enter(TObject* s) { Lines.push_back("enter " + static_cast<TComponent*>(s)->Name); }
  void Leave(TObject* s) { Lines.push_back("leave " + static_cast<TComponent*>(s)->Name); }
  void Drop(TStringList* files, TPoint p) {
    std::string line = "drop";
    for (int32_t i = 0; i < files->Count(); ++i) line += " " + files->Strings(i);
    Lines.push_back(line + " @" + std::to_string(p.X) + "," + std::to_string(p.Y));
  }
};

TEST_F(QuickControls, ClientAreaEnterLeaveAndHitTests) {
  TSpot spot(form.get());
  spot.SetParent(panel.get());
  spot.SetBounds(5, 5, 30, 20);
  EXPECT_EQ(spot.ClientRect(), (TRect{0, 0, 30, 20}));
  spot.Grow = 3;
  spot.SetBounds(5, 5, 40, 20);
  EXPECT_EQ(spot.ClientRect(), (TRect{-3, -3, 43, 23}));
  TEvents events;
  spot.OnMouseEnter = TNotifyEvent::Of<&TEvents::Enter>(&events);
  spot.OnMouseLeave = TNotifyEvent::Of<&TEvents::Leave>(&events);
  panel->Name = "panel";
  panel->OnMouseEnter = TNotifyEvent::Of<&TEvents::Enter>(&events);
  spot.Perform(CM_MOUSEENTER);
  spot.Perform(CM_MOUSELEAVE);
  panel->Perform(CM_MOUSEENTER);
  spot.SetEnabled(false);
  panel->SetEnabled(false);
  spot.Perform(CM_MOUSEENTER);
  panel->Perform(CM_MOUSEENTER);
  EXPECT_EQ(events.Lines, (std::vector<std::string>{"enter spot", "leave spot", "enter panel"}));
  EXPECT_EQ(spot.Perform(CM_DESIGNHITTEST), 0);
  spot.PaintFlags = pfDesignHitTest;
  EXPECT_EQ(spot.Perform(CM_DESIGNHITTEST), 1);
}

TEST_F(QuickControls, CursorChangesAtOnceUnderThePointer) {
  TSpot spot(form.get());
  spot.SetBounds(20, 30, 40, 20);
  spot.SetParent(panel.get());
  Show();
  input.MoveTo({30, 35});
  Pump();
  spot.SetCursor(crHandPoint);
  EXPECT_EQ(backend.CursorName(backend.CurrentCursor()), "hand");
  input.MoveTo({150, 100});
  Pump();
  spot.SetCursor(crIBeam);
  EXPECT_NE(backend.CursorName(backend.CurrentCursor()), "ibeam") << "not under the pointer";
}

TEST_F(QuickControls, EraseBackground) {
  Show();
  TSurface surface(10, 10, 32);
  TDC dc(surface);
  EXPECT_EQ(panel->Perform(WM_ERASEBKGND, reinterpret_cast<uintptr_t>(&dc), 0), 1);
  EXPECT_EQ(surface.Pixel(3, 3) & 0xFFFFFF, 0u) << "answered without drawing";
  panel->PaintFlags = pfSystemErase;
  EXPECT_EQ(panel->Perform(WM_ERASEBKGND, reinterpret_cast<uintptr_t>(&dc), 0), 1);
  EXPECT_EQ(surface.Pixel(3, 3) & 0xFFFFFF, 0xFFFF00u) << "the inherited erase fills with Color";
  // Flag 16 with the window's own DC paints the pending area at once.
  panel->PaintFlags = pfUpdateOnErase;
  const int32_t paints = panel->Paints;
  panel->Invalidate();
  HDC own = GetDC(panel->Handle());
  panel->Perform(WM_ERASEBKGND, reinterpret_cast<uintptr_t>(own), 0);
  ReleaseDC(panel->Handle(), own);
  EXPECT_EQ(panel->Paints, paints + 1);
  panel->PaintFlags = 0;
  panel->Invalidate();
  own = GetDC(panel->Handle());
  panel->Perform(WM_ERASEBKGND, reinterpret_cast<uintptr_t>(own), 0);
  ReleaseDC(panel->Handle(), own);
  EXPECT_EQ(panel->Paints, paints + 1);
}

class TDropPanel : public TExtraQuickCustomControl {
 public:
  using TExtraQuickCustomControl::TExtraQuickCustomControl;
};

TEST_F(QuickControls, DroppedFilesArriveWhole) {
  TDropPanel drop(form.get());
  drop.SetBounds(200, 20, 80, 80);
  drop.SetParent(form.get());
  Show();
  TEvents events;
  drop.SetOnDropFiles(TOnDropFilesEvent::Of<&TEvents::Drop>(&events));
  {
    TExternalDrag drag(backend, {"/tmp/a", "/tmp/b c", "/tmp/ä"}, DROPEFFECT_COPY);
    EXPECT_EQ(drag.MoveTo({210, 35}), DROPEFFECT_COPY);
    EXPECT_EQ(drag.Drop(), DROPEFFECT_COPY);
    Pump();
  }
  const std::string longName = "/tmp/" + std::string(300, 'y');
  {
    TExternalDrag drag(backend, {longName}, DROPEFFECT_COPY);
    drag.MoveTo({220, 40});
    drag.Drop();
    Pump();
  }
  EXPECT_EQ(events.Lines, (std::vector<std::string>{"drop /tmp/a /tmp/b c /tmp/ä @10,15", "drop " + longName + " @20,20"}));
  // Re-created, it still accepts.
  drop.RecreateWnd();
  Pump();
  {
    TExternalDrag drag(backend, {"/tmp/again"}, DROPEFFECT_COPY);
    EXPECT_EQ(drag.MoveTo({210, 35}), DROPEFFECT_COPY);
    drag.Drop();
    Pump();
  }
  EXPECT_EQ(events.Lines.size(), 3u);
  // A drop over a windowless child reaches the accepting parent.
  TSpot child(form.get());
  child.SetBounds(5, 5, 30, 30);
  child.SetParent(&drop);
  Pump();
  {
    TExternalDrag drag(backend, {"/tmp/child"}, DROPEFFECT_COPY);
    EXPECT_EQ(drag.MoveTo({210, 30}), DROPEFFECT_COPY);
    drag.Drop();
    Pump();
  }
  EXPECT_EQ(events.Lines.back(), "drop /tmp/child @10,10");
  // Without a handler the window refuses drops.
  drop.SetOnDropFiles({});
  {
    TExternalDrag drag(backend, {"/tmp/refused"}, DROPEFFECT_COPY);
    EXPECT_EQ(drag.MoveTo({210, 35}), DROPEFFECT_NONE);
    drag.Drop();
    Pump();
  }
  EXPECT_EQ(events.Lines.size(), 4u);
}

TEST_F(QuickControls, ADropWithNoHandlerStillFinishes) {
  TDropPanel drop(form.get());
  drop.SetBounds(200, 20, 80, 80);
  drop.SetParent(form.get());
  Show();
  DragAcceptFiles(drop.Handle(), true);  // accepting, but no event
  TExternalDrag drag(backend, {"/tmp/a"}, DROPEFFECT_COPY);
  EXPECT_EQ(drag.MoveTo({210, 35}), DROPEFFECT_COPY);
  EXPECT_EQ(drag.Drop(), DROPEFFECT_COPY);
  Pump();
}

class TWheelProbe : public TQuickGraphicControl {
 public:
  using TQuickGraphicControl::TQuickGraphicControl;
  bool Handle = true;
  std::string Seen;

 protected:
  bool DoMouseWheel(TShiftState shift, int32_t delta, TPoint pos) override {
    Seen = std::to_string(delta) + " " + std::to_string(pos.X) + "," + std::to_string(pos.Y) +
           ((shift & ssCtrl) ? " ctrl" : "");
    return Handle;
  }
};

TEST_F(QuickControls, ForwardMouseWheel) {
  TWheelProbe probe(nullptr);
  TMessage m{WM_MOUSEWHEEL, (uintptr_t(uint16_t(-120)) << 16) | MK_CONTROL, MakeLParam(-5, 300), 0};
  ForwardMouseWheel(&probe, m);
  EXPECT_EQ(m.Result, 1);
  EXPECT_EQ(probe.Seen, "-120 -5,300 ctrl");
  probe.Handle = false;
  m.Result = 0;
  ForwardMouseWheel(&probe, m);
  EXPECT_EQ(m.Result, 0);
}

}  // namespace
