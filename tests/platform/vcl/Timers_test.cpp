#include "VclFixture.h"
#include "vcl/ExtCtrls.h"

TEST_F(VclTest, TimerTicksAtIdleWithOnePendingAtMost) {
  struct TTicks {
    int32_t Count = 0;
    void On(TObject*) { ++Count; }
  } ticks;
  TTimer timer(nullptr);
  timer.SetInterval(100);
  timer.SetOnTimer(TNotifyEvent::Of<&TTicks::On>(&ticks));
  loop.Loop().RunFor(350);
  EXPECT_EQ(ticks.Count, 3);
  // Late: however many periods passed, one tick waits.
  loop.Clock().Advance(1000);
  Pump();
  EXPECT_EQ(ticks.Count, 4);
  timer.SetEnabled(false);
  loop.Loop().RunFor(500);
  EXPECT_EQ(ticks.Count, 4);
}

TEST_F(VclTest, PrintClientAndMouseActivation) {
  auto form = MakeForm({0, 0, 100, 100});
  TPanelProbe panel(form.get());
  panel.SetColor(clBlue);
  panel.SetBounds(0, 0, 100, 100);
  panel.SetParent(form.get());
  TBlock block(form.get());
  block.SetColor(clRed);
  block.SetBounds(10, 10, 20, 20);
  block.SetParent(&panel);
  form->Show();
  Pump();
  for (bool children : {false, true}) {
    HDC mem = CreateCompatibleDC(100, 100);
    panel.Perform(WM_PRINTCLIENT, reinterpret_cast<uintptr_t>(mem), PRF_CLIENT | (children ? PRF_CHILDREN : 0));
    EXPECT_EQ(mem->Surface().Pixel(50, 50) & 0xFFFFFF, Px(clBlue));
    EXPECT_EQ(mem->Surface().Pixel(15, 15) & 0xFFFFFF, children ? Px(clRed) : Px(clBlue));
    DeleteDC(mem);
  }
  // A press on a form that answers MA_NOACTIVATE keeps the activation.
  struct TQuiet : TForm {
    using TForm::TForm;
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_MOUSEACTIVATE) {
        m.Result = MA_NOACTIVATE;
        return;
      }
      TForm::WndProc(m);
    }
  } quiet(nullptr);
  quiet.SetBorderStyle(TFormBorderStyle::bsNone);
  quiet.SetBounds(200, 0, 300, 100);
  quiet.NoActivate = true;
  quiet.Show();
  Pump();
  ASSERT_EQ(GetActiveWindow(), form->Handle());
  Click({250, 50});
  EXPECT_EQ(GetActiveWindow(), form->Handle());
  // Placement round trip and minimizing.
  TWindowPlacement wp;
  ASSERT_TRUE(GetWindowPlacement(form->Handle(), wp));
  EXPECT_EQ(wp.NormalPosition, (TRect{0, 0, 100, 100}));
  Application->Minimize();
  EXPECT_TRUE(IsIconic(form->Handle()));
  EXPECT_TRUE(Native(*form)->Iconic());
  EXPECT_FALSE(Native(*form)->Visible());
  ShowWindow(form->Handle(), SW_RESTORE);
  EXPECT_TRUE(Native(*form)->Visible());
  EXPECT_FALSE(Native(*form)->Iconic());
  EXPECT_EQ(form->BoundsRect(), (TRect{0, 0, 100, 100}));
}
