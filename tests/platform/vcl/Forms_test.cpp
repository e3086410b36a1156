#include "VclFixture.h"

namespace {

// What the modal tests do at each idle step.
struct TIdleScript {
  std::vector<std::function<void()>> Steps;
  size_t Next = 0;
  int32_t Idles = 0;
  void On(TObject*) {
    ++Idles;
    if (Next < Steps.size()) Steps[Next++]();
  }
};

struct TCloseLog {
  TCloseAction Action = TCloseAction::caHide;
  bool CanClose = true;
  int32_t Closes = 0;
  void OnClose(TObject*, TCloseAction& a) {
    ++Closes;
    a = Action;
  }
  void OnQuery(TObject*, bool& can) { can = CanClose; }
};

}  // namespace

TEST_F(VclTest, ShowModalAnswersTheModalResultBlocksOtherFormsAndNests) {
  TLog log;
  auto main = MakeForm({0, 0, 200, 200});
  TPanelProbe probe(main.get(), &log, "main");
  probe.SetBounds(0, 0, 200, 200);
  probe.SetParent(main.get());
  main->Show();
  Pump();
  auto dialog = MakeForm({300, 0, 500, 200});
  auto inner = MakeForm({600, 0, 700, 100});
  TIdleScript script;
  TModalResult innerResult = mrNone;
  script.Steps = {
      [&] { Click({50, 50}); },  // the main form is disabled meanwhile
      [&] { innerResult = inner->ShowModal(); },
      [&] { inner->Close(); },  // runs inside the inner loop
      [&] { dialog->ModalResult = mrOk; },
  };
  Application->OnIdle = TNotifyEvent::Of<&TIdleScript::On>(&script);
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(innerResult, mrCancel);
  EXPECT_EQ(log.Joined(), "");
  EXPECT_FALSE(dialog->Visible());
  EXPECT_TRUE(IsWindowEnabled(main->Handle()));
  EXPECT_EQ(GetActiveWindow(), main->Handle());
  Click({50, 50});
  EXPECT_EQ(log.Joined(), "main.enter main.down main.click main.up");
  // A dialog's native owner is the application's handle.
  THeadlessWindow* w = Native(*dialog);
  EXPECT_EQ(w->Params().Owner, static_cast<TNativeId>(Application->Handle));
}

TEST_F(VclTest, CloseActionsAndCloseQuery) {
  TCloseLog closeLog;
  auto form = MakeForm({0, 0, 100, 100});
  form->OnClose = TCloseEvent::Of<&TCloseLog::OnClose>(&closeLog);
  form->OnCloseQuery = TCloseQueryEvent::Of<&TCloseLog::OnQuery>(&closeLog);
  form->Show();
  Pump();
  closeLog.CanClose = false;
  form->Close();
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(closeLog.Closes, 0);
  closeLog.CanClose = true;
  PostMessage(form->Handle(), WM_CLOSE, 0, 0);  // the window system's close
  Pump();
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  // caFree frees after the message; free notification clears a reference.
  struct TWatcher : TComponent {
    using TComponent::TComponent;
    TComponent* Watched = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      TComponent::Notification(c, op);
      if (op == TOperation::opRemove && c == Watched) Watched = nullptr;
    }
  } watcher(nullptr);
  TForm* doomed = form.release();
  watcher.Watched = doomed;
  doomed->FreeNotification(&watcher);
  doomed->Show();
  closeLog.Action = TCloseAction::caFree;
  doomed->Close();
  EXPECT_EQ(watcher.Watched, doomed);  // still there until the message
  Pump();
  EXPECT_EQ(watcher.Watched, nullptr);
  EXPECT_EQ(Screen->FormCount(), 0);
}

TEST_F(VclTest, PositionsOnTwoMonitors) {
  backend.SetMonitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true}, {{1000, 0, 2000, 600}, {1000, 0, 2000, 600}, false}});
  struct TCase {
    TPosition Position;
    TRect OwnerRect;
    TPoint Expected;
  } cases[] = {
      {TPosition::poScreenCenter, {1100, 100, 1300, 300}, {1000 + 400, 200}},  // the active form's monitor
      {TPosition::poOwnerFormCenter, {1100, 100, 1300, 300}, {1100 + 0, 100 + 0}},
      {TPosition::poScreenCenter, {100, 100, 300, 300}, {400, 300}},
      {TPosition::poDesktopCenter, {100, 100, 300, 300}, {900, 300}},
  };
  for (const TCase& c : cases) {
    auto owner = MakeForm(c.OwnerRect);
    owner->Show();
    Pump();
    TForm form(owner.get());
    form.SetBounds(0, 0, 200, 200);
    form.Position = c.Position;
    form.Show();
    EXPECT_EQ((TPoint{form.Left(), form.Top()}), c.Expected) << static_cast<int>(c.Position);
  }
}

TEST_F(VclTest, NativeFlagsActivationAndOpacity) {
  auto a = MakeForm({0, 0, 100, 100});
  a->Show();
  Pump();
  EXPECT_EQ(GetActiveWindow(), a->Handle());
  auto top = MakeForm({200, 0, 300, 100});
  top->SetFormStyle(TFormStyle::fsStayOnTop);
  top->NoActivate = true;
  top->SetAlphaBlend(true);
  top->SetAlphaBlendValue(180);
  top->Show();
  Pump();
  THeadlessWindow* w = Native(*top);
  EXPECT_TRUE(w->Params().StayOnTop);
  EXPECT_TRUE(w->Params().NoActivate);
  EXPECT_EQ(w->Opacity(), 180);
  EXPECT_EQ(GetActiveWindow(), a->Handle());
  auto quiet = MakeForm({400, 0, 500, 100});
  quiet->HandleNeeded();
  ShowWindow(quiet->Handle(), SW_SHOWNOACTIVATE);
  Pump();
  EXPECT_EQ(GetActiveWindow(), a->Handle());
  // A foreign window takes the activation: every form hears of it.
  struct TAppLog : TForm {
    using TForm::TForm;
    std::vector<uintptr_t> Seen;
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_ACTIVATEAPP) Seen.push_back(m.WParam);
      TForm::WndProc(m);
    }
  } listener(nullptr);
  listener.SetBorderStyle(TFormBorderStyle::bsNone);
  listener.SetBounds(0, 300, 100, 400);
  listener.Show();
  Pump();
  backend.Focus(nullptr);
  Pump();
  EXPECT_EQ(listener.Seen, (std::vector<uintptr_t>{0}));
  EXPECT_EQ(GetActiveWindow(), 0u);
  Click({50, 350});
  EXPECT_EQ(listener.Seen, (std::vector<uintptr_t>{0, 1}));
  // The frame can be switched at run time.
  EXPECT_FALSE(Native(listener)->Params().Decorated);
  listener.SetCaptionVisible(true);
  EXPECT_TRUE(Native(listener)->Params().Decorated);
}

TEST_F(VclTest, OnlyASizingBorderLetsTheUserResize) {
  // Undecorated forms size themselves through their own hit tests.
  struct TCase {
    TFormBorderStyle Style;
    bool Fixed;
  };
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  form.Show();
  for (const TCase& c : {TCase{TFormBorderStyle::bsSizeable, false}, TCase{TFormBorderStyle::bsSingle, true},
                         TCase{TFormBorderStyle::bsSizeToolWin, false}, TCase{TFormBorderStyle::bsDialog, true},
                         TCase{TFormBorderStyle::bsToolWindow, true}, TCase{TFormBorderStyle::bsNone, false},
                         TCase{TFormBorderStyle::bsSizeable, false}}) {
    form.SetBorderStyle(c.Style);
    Pump();
    ASSERT_NE(Native(form), nullptr);
    EXPECT_EQ(Native(form)->Params().FixedSize, c.Fixed) << static_cast<int>(c.Style);
    EXPECT_TRUE(Native(form)->Visible());
  }
}

TEST_F(VclTest, PlacementMessages) {
  struct TClamp : TForm {
    using TForm::TForm;
    int32_t Sizing = 0;
    std::vector<TRect> Proposed;
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_WINDOWPOSCHANGING) {
        auto* pos = reinterpret_cast<TWindowPos*>(m.LParam);
        if (!(pos->Flags & SWP_NOMOVE)) pos->X = std::max(pos->X, 50);
      }
      if (m.Msg == WM_SIZING) {
        Sizing = static_cast<int32_t>(m.WParam);
        Proposed.push_back(*reinterpret_cast<TRect*>(m.LParam));
      }
      if (m.Msg == WM_GETMINMAXINFO) reinterpret_cast<TMinMaxInfo*>(m.LParam)->MaxTrackSize.X = 120;
      if (m.Msg == WM_NCHITTEST) {
        const int32_t x = LParamX(m.LParam) - Left();
        m.Result = x >= Width() - 4 ? HTRIGHT : HTCLIENT;
        return;
      }
      TForm::WndProc(m);
    }
  } form(nullptr);
  form.SetBorderStyle(TFormBorderStyle::bsNone);
  form.SetBounds(100, 100, 100, 100);
  form.Show();
  Pump();
  form.SetBounds(10, 100, 100, 100);
  EXPECT_EQ(form.Left(), 50);
  // The size loop on the right edge stops at the tracking limit.
  input.MoveTo({50 + 98, 150});
  input.Press(ButtonLeft);
  Pump();
  input.MoveTo({50 + 98 + 30, 150});
  Pump();
  input.Release(ButtonLeft);
  Pump();
  EXPECT_EQ(form.Sizing, 2);
  ASSERT_FALSE(form.Proposed.empty());
  EXPECT_EQ(form.Proposed.back().Right, 50 + 130);
  EXPECT_EQ(form.Width(), 120);
  EXPECT_EQ(GetCapture(), 0u);
  // Maximized: the work area of the nearer monitor, through WINDOWPOSCHANGING.
  backend.SetMonitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true}, {{1000, 0, 2000, 600}, {1000, 20, 2000, 600}, false}});
  form.SetBounds(1500, 100, 100, 100);
  ShowWindow(form.Handle(), SW_SHOWMAXIMIZED);
  EXPECT_EQ(form.BoundsRect(), (TRect{1000, 20, 2000, 600}));
  ShowWindow(form.Handle(), SW_RESTORE);
  EXPECT_EQ(form.BoundsRect(), (TRect{1500, 100, 1600, 200}));
}

TEST_F(VclTest, TransparentShadowOfALayeredFormPassesThePressBelow) {
  TLog log;
  auto below = MakeForm({0, 0, 300, 300});
  TPanelProbe probe(below.get(), &log, "below");
  probe.SetBounds(0, 0, 300, 300);
  probe.SetParent(below.get());
  below->Show();
  struct TShadowed : TForm {
    using TForm::TForm;
    TLog* Log = nullptr;
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_NCHITTEST) {
        const int32_t x = LParamX(m.LParam) - Left();
        m.Result = x < 10 ? HTTRANSPARENT : HTCLIENT;  // a 10-pixel shadow
        return;
      }
      if (m.Msg == WM_LBUTTONDOWN) Log->Add("layered.down");
      TForm::WndProc(m);
    }
  } layered(nullptr);
  layered.Log = &log;
  layered.SetBorderStyle(TFormBorderStyle::bsNone);
  layered.SetAlphaBlend(true);
  layered.SetFormStyle(TFormStyle::fsStayOnTop);
  layered.SetBounds(100, 100, 100, 100);
  layered.Show();
  Pump();
  HDC content = CreateCompatibleDC(100, 100);
  // A premultiplied shadow strip, then the opaque body.
  content->Surface().Fill(0x40000000);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 10; x < 100; ++x) content->Surface().SetPixel(x, y, 0xFFFF0000);
  const TPoint size{100, 100}, origin{0, 0};
  EXPECT_TRUE(UpdateLayeredWindow(layered.Handle(), nullptr, &size, content, &origin, TBlendFunction{}, ULW_ALPHA));
  DeleteDC(content);
  EXPECT_TRUE(Native(layered)->LayeredShown());
  log.Clear();
  Click({105, 150});
  Click({150, 150});
  EXPECT_EQ(log.Joined(), "below.enter below.down below.click below.up below.leave layered.down");
}

TEST_F(VclTest, APanelEmbeddedInAForeignWindowAndTakenBack) {
  TLog log;
  const TNativeId host = backend.AddForeignWindow({500, 400, 900, 700});
  TPanelProbe panel(nullptr, &log, "embedded");
  panel.SetColor(clGreen);
  panel.SetBounds(10, 10, 100, 80);
  panel.SetParentWindow(static_cast<HWND>(host));
  Pump();
  THeadlessWindow* w = Native(panel);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Params().Kind, TWindowKind::Embedded);
  EXPECT_EQ(PixelAt({520, 420}), Px(clGreen));
  Click({520, 420});
  EXPECT_EQ(log.Joined(), "embedded.enter embedded.down embedded.click embedded.up");
  EXPECT_EQ(panel.ClientToScreen({0, 0}), (TPoint{510, 410}));
  std::filesystem::create_directories(TAVMIR_SHOT_DIR);
  EXPECT_TRUE(WritePng(backend.ScreenRect({500, 400, 700, 550}), std::string(TAVMIR_SHOT_DIR) + "/vcl_embedded_panel.png"));
  // Taken back into a form: no native window of its own any more.
  auto form = MakeForm({0, 0, 200, 200}, clWhite);
  form->Show();
  panel.SetParentWindow(0);
  panel.SetParent(form.get());
  Pump();
  EXPECT_EQ(GetNativeId(panel.Handle()), 0u);
  EXPECT_EQ(PixelAt({20, 20}), Px(clGreen));
  panel.SetParent(nullptr);
}
