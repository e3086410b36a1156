#include "VclFixture.h"
#include "gui/Text.h"

namespace {

class TNcProbe : public TPanelProbe {
 public:
  using TPanelProbe::TPanelProbe;

 protected:
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_NCCALCSIZE) {
      auto* p = reinterpret_cast<TNCCalcSizeParams*>(m.LParam);
      p->Rgrc[0] = {p->Rgrc[0].Left + 2, p->Rgrc[0].Top + 2, p->Rgrc[0].Right - 2, p->Rgrc[0].Bottom - 2};
      return;
    }
    if (m.Msg == WM_NCPAINT) {
      ++NcPaints;
      HDC dc = GetWindowDC(Handle());
      dc->FillRect({0, 0, Width(), Height()}, TBrush::Solid(ColorRefOf(clRed)));
      ReleaseDC(Handle(), dc);
      return;
    }
    TPanelProbe::WndProc(m);
  }

 public:
  int32_t NcPaints = 0;
};

class TClipProbe : public TPanelProbe {
 public:
  using TPanelProbe::TPanelProbe;
  TRegion Clip;

 protected:
  void Paint() override {
    Clip = Canvas().Handle()->ClipRegion();
    TPanelProbe::Paint();
  }
};

}  // namespace

TEST_F(VclTest, WindowedChildIsClippedOutOfItsParentOnlyWithAcceptsControls) {
  for (bool accepts : {true, false}) {
    SCOPED_TRACE(accepts);
    auto form = MakeForm({100, 100, 300, 250}, clNavy);
    if (!accepts) form->ControlStyle &= ~csAcceptsControls;
    TBlock block(form.get());
    block.SetColor(clYellow);
    block.SetBounds(10, 10, 120, 60);
    block.SetParent(form.get());
    TPanelProbe panel(form.get());
    panel.SetColor(clGreen);
    panel.SetBounds(50, 30, 100, 80);
    panel.SetParent(form.get());
    form->Show();
    Pump();
    EXPECT_EQ(PixelAt({100 + 60, 100 + 40}), Px(clGreen));  // the child, painted last
    // The parent alone paints again.
    InvalidateRect(form->Handle(), nullptr, true);
    ValidateRect(panel.Handle(), nullptr);
    UpdateWindow(form->Handle());
    EXPECT_EQ(PixelAt({100 + 60, 100 + 40}), accepts ? Px(clGreen) : Px(clYellow));
    EXPECT_EQ(PixelAt({100 + 60, 100 + 100}), accepts ? Px(clGreen) : Px(clNavy));
    if (accepts) Shot(*form, "vcl_windowed_child_over_windowless");
  }
}

TEST_F(VclTest, OpaqueWindowlessChildIsCutFromThePaintAndChildrenOutsideTheClipGetNoPaint) {
  auto form = MakeForm({0, 0, 300, 200});
  TClipProbe parent(form.get());
  parent.SetColor(clBlue);
  parent.SetBounds(0, 0, 300, 200);
  parent.SetParent(form.get());
  TBlock opaque(form.get()), far(form.get());
  opaque.ControlStyle |= csOpaque;
  opaque.SetColor(clRed);
  opaque.SetBounds(10, 10, 50, 50);
  opaque.SetParent(&parent);
  far.SetColor(clLime);
  far.SetBounds(200, 120, 50, 50);
  far.SetParent(&parent);
  form->Show();
  Pump();
  EXPECT_FALSE(parent.Clip.Intersects({10, 10, 60, 60}));
  EXPECT_TRUE(parent.Clip.Contains(100, 100));
  EXPECT_EQ(PixelAt({20, 20}), Px(clRed));
  const int32_t farPaints = far.Paints, opaquePaints = opaque.Paints;
  const TRect near{0, 0, 100, 100};
  InvalidateRect(parent.Handle(), &near, true);
  Pump();
  EXPECT_EQ(far.Paints, farPaints);
  EXPECT_EQ(opaque.Paints, opaquePaints + 1);
}

TEST_F(VclTest, InvalidateErasesUnlessTheControlOrItsParentIsOpaque) {
  struct TCase {
    bool Windowless, ControlOpaque, ParentOpaque, Erase;
  } cases[] = {
      {true, false, false, true}, {true, true, false, false}, {true, false, true, false},
      {true, true, true, false},  {false, false, false, true}, {false, true, false, false},
      {false, false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Windowless) + std::to_string(c.ControlOpaque) + std::to_string(c.ParentOpaque));
    auto form = MakeForm({0, 0, 200, 200});
    TPanelProbe parent(form.get());
    parent.SetBounds(0, 0, 200, 200);
    parent.SetParent(form.get());
    if (c.ParentOpaque) parent.ControlStyle |= csOpaque;
    TBlock block(form.get());
    TPanelProbe child(form.get());
    TControl& target = c.Windowless ? static_cast<TControl&>(block) : child;
    target.SetBounds(20, 20, 40, 40);
    target.SetParent(&parent);
    if (c.ControlOpaque) target.ControlStyle |= csOpaque;
    form->Show();
    Pump();
    parent.LogMessages = child.LogMessages = true;
    parent.Messages.clear();
    child.Messages.clear();
    target.Invalidate();
    Pump();
    const auto& seen = c.Windowless ? parent.Messages : child.Messages;
    const bool erased = std::find(seen.begin(), seen.end(), std::to_string(WM_ERASEBKGND)) != seen.end();
    EXPECT_EQ(erased, c.Erase);
  }
}

TEST_F(VclTest, DCsOfHiddenAndLockedWindowsAndScrolling) {
  auto form = MakeForm({0, 0, 200, 100}, clWhite);
  TPanelProbe panel(form.get());
  panel.SetBounds(0, 0, 200, 100);
  panel.SetParent(form.get());
  panel.SetColor(clWhite);
  form->Show();
  Pump();
  // A hidden window's DC clips everything away.
  panel.Hide();
  HDC dc = GetDC(panel.Handle());
  TRect box;
  EXPECT_EQ(dc->GetClipBox(box), NULLREGION);
  ReleaseDC(panel.Handle(), dc);
  panel.Show();
  Pump();
  // Under the lock nothing is presented until the unlock.
  THeadlessWindow* w = Native(*form);
  const int32_t presents = w->PresentCount();
  ASSERT_TRUE(LockWindowUpdate(form->Handle()));
  panel.SetColor(clRed);
  Pump();
  EXPECT_EQ(w->PresentCount(), presents);
  EXPECT_EQ(PixelAt({10, 10}), Px(clWhite));
  LockWindowUpdate(0);
  Pump();
  EXPECT_GT(w->PresentCount(), presents);
  EXPECT_EQ(PixelAt({10, 10}), Px(clRed));
  // Rows 0..9 black, the rest red; scrolled up by 10 the black goes and 10
  // rows at the bottom are invalid.
  dc = GetDC(panel.Handle());
  dc->FillRect({0, 0, 200, 10}, TBrush::Solid(0));
  dc->FillRect({0, 50, 200, 51}, TBrush::Solid(ColorRefOf(clBlue)));
  ReleaseDC(panel.Handle(), dc);
  TRegion update;
  ScrollWindowEx(panel.Handle(), 0, -10, nullptr, nullptr, &update, nullptr, SW_INVALIDATE);
  EXPECT_EQ(update, TRegion(TRect{0, 90, 200, 100}));
  EXPECT_EQ(PixelAt({5, 40}), Px(clBlue));
  EXPECT_EQ(PixelAt({5, 0}), Px(clRed));
  TRect invalid;
  EXPECT_TRUE(GetUpdateRect(panel.Handle(), &invalid, false));
  EXPECT_EQ(invalid, (TRect{0, 90, 200, 100}));
}

TEST_F(VclTest, ScrollingChildrenMovesTheChildWindowsTheAreaMeets) {
  auto form = MakeForm({0, 0, 200, 200});
  TPanelProbe panel(form.get());
  panel.SetColor(clRed);
  panel.SetBounds(0, 0, 200, 100);
  panel.SetParent(form.get());
  TPanelProbe inside(form.get()), outside(form.get());
  inside.SetColor(clBlue);
  inside.SetBounds(10, 50, 50, 30);
  inside.SetParent(&panel);
  outside.SetColor(clGreen);
  outside.SetBounds(120, 10, 50, 20);
  outside.SetParent(&panel);
  form->Show();
  Pump();
  const TRect area{0, 40, 100, 100};
  ScrollWindowEx(panel.Handle(), 0, -10, &area, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_SCROLLCHILDREN);
  Pump();
  EXPECT_EQ(inside.BoundsRect(), (TRect{10, 40, 60, 70}));
  EXPECT_EQ(outside.BoundsRect(), (TRect{120, 10, 170, 30}));
  EXPECT_EQ(PixelAt({15, 42}), Px(clBlue));
  EXPECT_EQ(PixelAt({15, 75}), Px(clRed));
  // Without the flag the children stay.
  ScrollWindowEx(panel.Handle(), 0, -10, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  Pump();
  EXPECT_EQ(inside.BoundsRect(), (TRect{10, 40, 60, 70}));
}

TEST_F(VclTest, AnEmptyWindowRegionShowsNothingAndPassesClicksOn) {
  TLog log;
  auto form = MakeForm({0, 0, 200, 200});
  TPanelProbe below(form.get(), &log, "below");
  below.SetColor(clBlue);
  below.SetBounds(0, 0, 200, 200);
  below.SetParent(form.get());
  TPanelProbe above(form.get(), &log, "above");
  above.SetColor(clRed);
  above.SetBounds(50, 50, 100, 100);
  above.SetParent(&below);
  form->Show();
  Pump();
  EXPECT_EQ(PixelAt({60, 60}), Px(clRed));
  TRegion empty;
  SetWindowRgn(above.Handle(), &empty, true);
  Pump();
  EXPECT_EQ(PixelAt({60, 60}), Px(clBlue));
  Click({60, 60});
  EXPECT_EQ(log.Joined(), "below.enter below.down below.click below.up");
}

TEST_F(VclTest, FrameFromNcCalcSizeAndPaintIntoAGivenDC) {
  auto form = MakeForm({0, 0, 200, 200}, clWhite);
  TNcProbe probe(form.get());
  probe.SetColor(clGreen);
  probe.SetBounds(10, 10, 100, 60);
  probe.SetParent(form.get());
  form->Show();
  Pump();
  EXPECT_EQ(probe.ClientWidth(), 96);
  EXPECT_EQ(probe.ClientHeight(), 56);
  EXPECT_GE(probe.NcPaints, 1);
  EXPECT_EQ(PixelAt({11, 11}), Px(clRed));
  EXPECT_EQ(PixelAt({13, 13}), Px(clGreen));
  // A paint into a memory DC validates nothing.
  InvalidateRect(probe.Handle(), nullptr, false);
  HDC mem = CreateCompatibleDC(96, 56);
  probe.Perform(WM_PAINT, reinterpret_cast<uintptr_t>(mem), 0);
  EXPECT_EQ(mem->Surface().Pixel(5, 5) & 0xFFFFFF, Px(clGreen));
  EXPECT_TRUE(GetUpdateRect(probe.Handle(), nullptr, false));
  DeleteDC(mem);
}

TEST_F(VclTest, ScreenshotOfAFormWithControlsAndText) {
  class TLabelProbe : public TGraphicControl {
   public:
    using TGraphicControl::TGraphicControl;

   protected:
    void Paint() override {
      Canvas().Brush.SetStyle(TBrushKind::bsClear);
      Canvas().Font.SetColor(clBlack);
      Canvas().TextOut(2, 2, Caption());
    }
  };
  auto form = MakeForm({40, 40, 360, 240});
  TPanelProbe top(form.get()), client(form.get());
  top.SetColor(clNavy);
  top.SetHeight(30);
  top.SetAlign(TAlign::alTop);
  top.SetParent(form.get());
  client.SetColor(clWhite);
  client.SetAlign(TAlign::alClient);
  client.SetParent(form.get());
  TBlock a(form.get()), b(form.get());
  a.SetColor(clRed);
  a.SetBounds(10, 10, 60, 40);
  a.SetParent(&client);
  b.SetColor(clLime);
  b.SetBounds(40, 30, 60, 40);
  b.SetParent(&client);
  TLabelProbe label(form.get());
  label.SetCaption("Master level");
  label.SetBounds(120, 20, 150, 20);
  label.SetParent(&client);
  form->Show();
  Pump();
  EXPECT_EQ(PixelAt({40 + 45, 40 + 30 + 35}), Px(clLime));  // b above a
  EXPECT_EQ(PixelAt({40 + 15, 40 + 30 + 15}), Px(clRed));
  EXPECT_EQ(PixelAt({40 + 5, 40 + 5}), Px(clNavy));
  Shot(*form, "vcl_form_controls_text");
}
