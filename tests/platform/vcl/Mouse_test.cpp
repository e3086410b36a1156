#include "VclFixture.h"

namespace {

// A form holding a panel that holds two windowless blocks side by side:
// a at (10, 10, 60, 60) and b at (70, 10, 120, 60), all at the screen origin.
class MouseTest : public VclTest {
 protected:
  MouseTest() {
    form = MakeForm({0, 0, 300, 200});
    panel = std::make_unique<TPanelProbe>(form.get(), &log, "p");
    panel->SetBounds(0, 0, 300, 200);
    panel->SetParent(form.get());
    a = std::make_unique<TBlock>(form.get(), &log, "a");
    a->SetBounds(10, 10, 50, 50);
    a->SetParent(panel.get());
    b = std::make_unique<TBlock>(form.get(), &log, "b");
    b->SetBounds(70, 10, 50, 50);
    b->SetParent(panel.get());
    form->Show();
    Pump();
  }
  ~MouseTest() override {
    b.reset();
    a.reset();
    panel.reset();
    form.reset();
  }
  // Runs a script: "m x y" moves, "p"/"r" press and release the left
  // button, "P"/"R" the right one, "w ms" lets time pass.
  std::string Run(const std::vector<std::string>& steps) {
    log.Clear();
    for (const std::string& s : steps) {
      int x = 0, y = 0;
      if (s[0] == 'm' && sscanf(s.c_str(), "m %d %d", &x, &y) == 2) input.MoveTo({x, y});
      if (s == "p") input.Press(ButtonLeft);
      if (s == "r") input.Release(ButtonLeft);
      if (s == "P") input.Press(ButtonRight);
      if (s == "R") input.Release(ButtonRight);
      if (s[0] == 'w') loop.Clock().Advance(std::stoi(s.substr(2)));
      Pump();
    }
    return log.Joined();
  }
  TLog log;
  std::unique_ptr<TForm> form;
  std::unique_ptr<TPanelProbe> panel;
  std::unique_ptr<TBlock> a, b;
};

}  // namespace

TEST_F(MouseTest, PressReleaseSequences) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Steps;
    const char* Log;
  } cases[] = {
      {"inside", {"m 20 20", "p", "r"}, "p.leave a.enter a.down a.click a.up"},
      {"release outside goes to the holder", {"m 20 20", "p", "m 200 150", "r"}, "p.leave a.enter a.down a.leave a.up"},
      {"right button", {"m 20 20", "P", "R"}, "p.leave a.enter a.rdown a.rup"},
      {"double click", {"m 20 20", "p", "r", "w 400", "m 22 22", "p", "r"},
       "p.leave a.enter a.down a.click a.up a.dblclick a.down+dbl a.up"},
      {"too slow", {"m 20 20", "p", "r", "w 600", "p", "r"}, "p.leave a.enter a.down a.click a.up a.down a.click a.up"},
      {"too far", {"m 20 20", "p", "r", "m 23 20", "p", "r"}, "p.leave a.enter a.down a.click a.up a.down a.click a.up"},
      {"third press starts anew", {"m 20 20", "p", "r", "p", "r", "p", "r"},
       "p.leave a.enter a.down a.click a.up a.dblclick a.down+dbl a.up a.down a.click a.up"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    input.MoveTo({250, 180});
    loop.Clock().Advance(1000);
    Pump();
    log.Clear();
    std::vector<std::string> steps = c.Steps;
    EXPECT_EQ(Run(steps), c.Log);
    EXPECT_EQ(GetCapture(), 0u);
  }
  // The right button takes no capture by itself.
  Run({"m 20 20", "P"});
  EXPECT_EQ(GetCapture(), 0u);
  Run({"R"});
  // Without csDoubleClicks a double click is a second plain press.
  a->ControlStyle &= ~csDoubleClicks;
  loop.Clock().Advance(1000);
  EXPECT_EQ(Run({"p", "r", "p", "r"}), "a.down a.click a.up a.down a.click a.up");
  // Removing csClicked in MouseDown cancels the click.
  a->CancelClickInDown = true;
  loop.Clock().Advance(1000);
  EXPECT_EQ(Run({"p", "r"}), "a.down a.up");
}

TEST_F(MouseTest, EnterAndLeaveFollowTheCaptureRules) {
  EXPECT_EQ(Run({"m 20 20", "m 80 20", "m 200 150"}), "a.enter a.leave b.enter b.leave p.enter");
  // While a holds the capture, b hears nothing; a gets its own leave.
  EXPECT_EQ(Run({"m 20 20", "p", "m 80 20", "m 200 150", "r"}), "p.leave a.enter a.down a.leave a.up");
  EXPECT_EQ(Application->HintControl(), panel.get());
}

TEST_F(MouseTest, HitTestingOfWindowlessChildren) {
  // CM_HITTEST 0 hands the press to what lies below.
  b->SetBounds(40, 10, 50, 50);  // over a from x = 40
  b->HitAnswer = 0;
  EXPECT_EQ(Run({"m 50 20", "p", "r"}), "a.enter a.down a.click a.up");
  b->HitAnswer = 1;
  b->SetBounds(70, 10, 50, 50);
  // A client rectangle 5 pixels wider than the bounds takes hits there.
  b->Wider = {-5, 0, 55, 50};
  EXPECT_EQ(Run({"m 67 20", "p", "r"}), "a.leave b.enter b.down b.click b.up");
  // A disabled control gets nothing, though FindDragTarget finds it.
  Run({"m 200 150"});
  a->SetEnabled(false);
  // Enter and leave count disabled controls.
  EXPECT_EQ(Run({"m 20 20", "p", "r"}), "p.leave a.enter p.down p.click p.up");
  EXPECT_EQ(FindDragTarget({20, 20}, true), a.get());
  EXPECT_EQ(FindDragTarget({20, 20}, false), panel.get());
}

TEST_F(MouseTest, CaptureChangesAreAnnounced) {
  struct TCaptureLog : TPanelProbe {
    using TPanelProbe::TPanelProbe;
    std::vector<intptr_t> Changes;
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_CAPTURECHANGED) Changes.push_back(m.LParam);
      TPanelProbe::WndProc(m);
    }
  } holder(form.get());
  holder.SetBounds(150, 100, 50, 50);
  holder.SetParent(panel.get());
  Pump();
  SetCapture(holder.Handle());
  EXPECT_EQ(backend.PointerGrab(), Native(*form));
  ReleaseCapture();
  SetCapture(holder.Handle());
  SetCapture(panel->Handle());  // a new holder
  SetCapture(holder.Handle());
  backend.SetPointerGrab(nullptr);  // the window system took the grab
  EXPECT_EQ(holder.Changes, (std::vector<intptr_t>{0, static_cast<intptr_t>(panel->Handle()), 0}));
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(MouseTest, TheWheelGoesToTheFocusedControlThenItsParentsNeverToWindowless) {
  TPanelProbe child(form.get(), &log, "child");
  child.SetBounds(150, 100, 50, 50);
  child.SetParent(panel.get());
  Pump();
  std::vector<std::string> heard;
  struct TWheel {
    std::vector<std::string>* Heard;
    bool Handle;
    void On(TObject* sender, TShiftState, int32_t delta, TPoint, bool& handled) {
      Heard->push_back(static_cast<TControl*>(sender)->Name + std::to_string(delta));
      handled = Handle;
    }
  } unhandled{&heard, false}, handled{&heard, true};
  child.OnMouseWheel = TMouseWheelEvent::Of<&TWheel::On>(&unhandled);
  panel->OnMouseWheel = TMouseWheelEvent::Of<&TWheel::On>(&handled);
  a->OnMouseWheel = TMouseWheelEvent::Of<&TWheel::On>(&handled);
  child.SetFocus();
  EXPECT_EQ(form->ActiveControl(), &child);
  input.MoveTo({20, 20});  // over the windowless a
  input.Wheel(120);
  Pump();
  EXPECT_EQ(heard, (std::vector<std::string>{"child120", "p120"}));
}

TEST_F(MouseTest, CursorShapes) {
  auto shown = [&] { return backend.CursorName(backend.CurrentCursor()); };
  panel->SetCursor(crHandPoint);
  a->SetCursor(crIBeam);
  input.MoveTo({200, 150});
  Pump();
  EXPECT_EQ(shown(), "hand");
  input.MoveTo({20, 20});
  EXPECT_EQ(shown(), "ibeam");
  Screen->SetCursor(crHourGlass);
  input.MoveTo({21, 20});
  EXPECT_EQ(shown(), "wait");
  Screen->SetCursor(crDefault);
  panel->SetCursor(crDefault);
  input.MoveTo({200, 150});
  EXPECT_EQ(shown(), "arrow");
}

TEST_F(MouseTest, UnretrievedMovesToTheSameWindowCoalesce) {
  struct TMoves : TPanelProbe {
    using TPanelProbe::TPanelProbe;
    std::vector<TPoint> Seen;
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_MOUSEMOVE) Seen.push_back({LParamX(m.LParam), LParamY(m.LParam)});
      TPanelProbe::WndProc(m);
    }
  } target(form.get());
  target.SetBounds(150, 100, 100, 80);
  target.SetParent(panel.get());
  Pump();
  input.MoveTo({160, 110});
  input.MoveTo({170, 115});
  input.MoveTo({180, 120});
  Pump();
  input.MoveTo({181, 120});
  input.Press(ButtonLeft);
  input.MoveTo({182, 121});
  input.Release(ButtonLeft);
  Pump();
  EXPECT_EQ(target.Seen, (std::vector<TPoint>{{30, 20}, {31, 20}, {32, 21}}));
}

namespace {

struct TCreates : TPanelProbe {
  using TPanelProbe::TPanelProbe;
  int32_t Creates = 0;
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_CREATE) ++Creates;
    TPanelProbe::WndProc(m);
  }
};

}  // namespace

TEST_F(MouseTest, HandlesComeOnDemandAndRecreationKeepsChildren) {
  TCreates hidden(form.get()), child(form.get());
  hidden.SetVisible(false);
  hidden.SetBounds(150, 100, 100, 80);
  hidden.SetParent(panel.get());
  child.SetBounds(10, 10, 20, 20);
  child.SetParent(&hidden);
  EXPECT_FALSE(hidden.HandleAllocated());  // not showing: no handle yet
  hidden.Show();
  EXPECT_TRUE(hidden.HandleAllocated());
  EXPECT_TRUE(child.HandleAllocated());
  const HWND old = hidden.Handle();
  hidden.RecreateWnd();
  EXPECT_NE(hidden.Handle(), old);
  EXPECT_FALSE(IsWindow(old));
  EXPECT_EQ(hidden.Creates, 2);
  EXPECT_EQ(child.Creates, 2);
  EXPECT_EQ(GetParent(child.Handle()), hidden.Handle());
  EXPECT_TRUE(IsWindowVisible(child.Handle()));
  // Styles come from the properties.
  child.SetTabStop(true);
  child.SetEnabled(false);
  child.RecreateWnd();
  const uint32_t style = static_cast<uint32_t>(GetWindowLong(child.Handle(), GWL_STYLE));
  EXPECT_EQ(style & (WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | WS_DISABLED),
            WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | WS_DISABLED);
  EXPECT_TRUE(style & WS_CLIPCHILDREN);  // a custom control accepts controls
}

TEST_F(MouseTest, AChildsHandleAskedBeforeItsParentHasOneMakesOneWindow) {
  TForm fresh(nullptr);
  fresh.SetBounds(0, 0, 200, 100);
  {
    TCreates child(&fresh);
    child.SetBounds(10, 10, 50, 30);
    child.SetParent(&fresh);
    const HWND h = child.Handle();
    EXPECT_EQ(child.Creates, 1);
    EXPECT_EQ(GetParent(h), fresh.Handle());
    fresh.Show();
    Pump();
    EXPECT_EQ(child.Handle(), h);
  }
  // The child went first: the form's window has no record of it left.
  fresh.Hide();
}
