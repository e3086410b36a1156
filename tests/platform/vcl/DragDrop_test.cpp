#include "VclFixture.h"
#include "vcl/DragDrop.h"

namespace {

struct TDropLog {
  std::vector<std::string> Lines;
  int32_t Answer = DROPEFFECT_COPY;
  static std::string Where(TShiftState keys, TPoint p) {
    return std::to_string(p.X) + "," + std::to_string(p.Y) + ((keys & ssCtrl) ? " ctrl" : "");
  }
  void Enter(TObject*, TShiftState k, TPoint p, int32_t&) { Lines.push_back("enter " + Where(k, p)); }
  void Effect(TObject*, TShiftState k, TPoint p, int32_t& e) {
    Lines.push_back("effect " + Where(k, p));
    e = Answer;
  }
  void Drop(TObject* s, TShiftState, TPoint, int32_t&) {
    Lines.push_back("drop " + static_cast<TDropFileTarget*>(s)->Files.Strings(0));
  }
  void Leave(TObject*) { Lines.push_back("leave"); }
  void Feedback(TObject*, int32_t effect, bool&) { Lines.push_back("feedback " + std::to_string(effect)); }
  void Data(TObject*) { Lines.push_back("data"); }
};

class DragTest : public VclTest {
 protected:
  DragTest() {
    form = MakeForm({100, 100, 400, 300});
    panel = std::make_unique<TPanelProbe>(form.get());
    panel->SetBounds(50, 50, 100, 100);
    panel->SetParent(form.get());
    form->Show();
    Pump();
    target = std::make_unique<TDropFileTarget>(nullptr);
    target->OnEnter = TDropEffectEvent::Of<&TDropLog::Enter>(&log);
    target->OnGetDropEffect = TDropEffectEvent::Of<&TDropLog::Effect>(&log);
    target->OnDrop = TDropEffectEvent::Of<&TDropLog::Drop>(&log);
    target->OnLeave = TNotifyEvent::Of<&TDropLog::Leave>(&log);
    target->Register(panel.get());
  }
  ~DragTest() override {
    target.reset();
    panel.reset();
    form.reset();
  }
  TDropLog log;
  std::unique_ptr<TForm> form;
  std::unique_ptr<TPanelProbe> panel;
  std::unique_ptr<TDropFileTarget> target;
};

}  // namespace

TEST_F(DragTest, AnExternalDragOverATarget) {
  TExternalDrag drag(backend, {"/tmp/a.fxb"}, DROPEFFECT_COPY | DROPEFFECT_MOVE);
  EXPECT_EQ(drag.MoveTo({160, 160}), DROPEFFECT_COPY);
  EXPECT_EQ(drag.MoveTo({170, 165}, ModControl), DROPEFFECT_COPY);
  EXPECT_EQ(drag.Drop(), DROPEFFECT_COPY);
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"enter 10,10", "effect 10,10", "effect 20,15 ctrl",
                                                 "effect 20,15 ctrl", "drop /tmp/a.fxb"}));
  log.Lines.clear();
  TExternalDrag away(backend, {"/tmp/b.fxb"}, DROPEFFECT_COPY);
  away.MoveTo({160, 160});
  away.MoveTo({120, 120});  // the form, outside the target
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"enter 10,10", "effect 10,10", "leave"}));
  // A dummy target refuses.
  TDropDummy dummy(nullptr);
  dummy.Register(panel.get());
  TExternalDrag refused(backend, {"/tmp/c.fxb"}, DROPEFFECT_COPY);
  EXPECT_EQ(refused.MoveTo({160, 160}), DROPEFFECT_NONE);
  EXPECT_EQ(refused.Drop(), DROPEFFECT_NONE);
}

TEST_F(DragTest, DropFilesReadsLongNamesWhole) {
  target->Unregister();
  struct TFiles : TPanelProbe {
    using TPanelProbe::TPanelProbe;
    std::vector<std::string> Names;
    TPoint At;
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_DROPFILES) {
        auto drop = reinterpret_cast<HDROP>(m.WParam);
        const uint32_t n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        for (uint32_t i = 0; i < n; ++i) Names.push_back(DragQueryFileName(drop, i));
        char small[8];
        EXPECT_EQ(DragQueryFile(drop, 0, small, sizeof small), 7u);
        EXPECT_EQ(std::string(small), Names[0].substr(0, 7));
        DragQueryPoint(drop, At);
        DragFinish(drop);
        return;
      }
      TPanelProbe::WndProc(m);
    }
  } files(form.get());
  files.SetBounds(200, 50, 80, 80);
  files.SetParent(form.get());
  Pump();
  DragAcceptFiles(files.Handle(), true);
  const std::string longName = "/tmp/" + std::string(300, 'x') + ".fxp";
  TExternalDrag drag(backend, {longName, "/tmp/short.fxp"}, DROPEFFECT_COPY);
  EXPECT_EQ(drag.MoveTo({310, 160}), DROPEFFECT_COPY);
  EXPECT_EQ(drag.Drop(), DROPEFFECT_COPY);
  Pump();
  EXPECT_EQ(files.Names, (std::vector<std::string>{longName, "/tmp/short.fxp"}));
  EXPECT_EQ(files.At, (TPoint{10, 10}));
}

TEST_F(DragTest, ADragOutOfOurWindows) {
  TDropFileSource source(nullptr);
  source.Files.Add("/tmp/out.fxp");
  source.DragTypes = dtCopy | dtMove;
  source.OnFeedback = TFeedbackEvent::Of<&TDropLog::Feedback>(&log);
  source.OnGetData = TNotifyEvent::Of<&TDropLog::Data>(&log);
  backend.SetDragScript({TDragStep::MoveTo({1000, 500}, DROPEFFECT_NONE), TDragStep::MoveTo({1100, 500}, DROPEFFECT_COPY),
                         TDragStep::MoveTo({1110, 500}, DROPEFFECT_COPY), TDragStep::Of(TDragStep::Release)});
  EXPECT_EQ(source.Execute(), drDropCopy);
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"feedback 0", "data", "feedback 1"}));
  log.Lines.clear();
  backend.SetDragScript({TDragStep::MoveTo({1100, 500}, DROPEFFECT_COPY), TDragStep::Of(TDragStep::Escape)});
  EXPECT_EQ(source.Execute(), drCancel);
}
