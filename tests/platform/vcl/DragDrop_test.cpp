#include "VclFixture.h"
#include "vcl/DragDrop.h"
#include "vcl/ImgList.h"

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

TEST_F(DragTest, AMultiTargetServesEachOfItsWindows) {
  TPanelProbe second(form.get());
  second.SetBounds(200, 50, 50, 50);
  second.SetParent(form.get());
  Pump();
  // Without MultiTarget a second window replaces the first.
  target->Register(&second);
  TExternalDrag replaced(backend, {"/tmp/a.fxb"}, DROPEFFECT_COPY);
  EXPECT_EQ(replaced.MoveTo({160, 160}), DROPEFFECT_NONE);
  replaced.Drop();
  EXPECT_TRUE(log.Lines.empty());
  target->MultiTarget = true;
  target->Register(panel.get());
  std::vector<TWinControl*> seen;
  TExternalDrag drag(backend, {"/tmp/b.fxb"}, DROPEFFECT_COPY);
  drag.MoveTo({160, 160});
  seen.push_back(target->Target());
  drag.MoveTo({310, 165});
  seen.push_back(target->Target());
  EXPECT_EQ(drag.Drop(), DROPEFFECT_COPY);
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"enter 10,10", "effect 10,10", "leave", "enter 10,15",
                                                 "effect 10,15", "effect 10,15", "drop /tmp/b.fxb"}));
  EXPECT_EQ(seen, (std::vector<TWinControl*>{panel.get(), &second}));
  // One window let go, the other still takes drops.
  target->Unregister(&second);
  log.Lines.clear();
  TExternalDrag after(backend, {"/tmp/c.fxb"}, DROPEFFECT_COPY);
  EXPECT_EQ(after.MoveTo({310, 165}), DROPEFFECT_NONE);
  EXPECT_EQ(after.MoveTo({160, 160}), DROPEFFECT_COPY);
  after.Drop();
}

TEST_F(DragTest, TheDragImageFollowsThePointerAndGoesWithTheDrag) {
  TCustomImageList images(nullptr);
  images.Width = 8;
  images.Height = 4;
  TBitmap strip;
  strip.SetSize(16, 4);
  strip.Canvas().Brush.SetColor(clRed);
  strip.Canvas().FillRect({0, 0, 16, 4});
  images.AddMasked(&strip, clFuchsia);
  TDropFileSource source(nullptr);
  source.Files.Add("/tmp/out.fxp");
  source.Images = &images;
  source.ImageIndex = 1;
  source.ImageHotSpotX = 4;
  source.ImageHotSpotY = 2;
  struct TWatch {
    TDropFileSource* Source;
    std::vector<TRect> Places;
    int32_t ExStyle = 0;
    void Feedback(TObject*, int32_t, bool&) {
      TRect r;
      if (GetWindowRect(Source->DragImageWindow(), r)) Places.push_back(r);
      ExStyle = GetWindowLong(Source->DragImageWindow(), GWL_EXSTYLE);
    }
  } watch{&source, {}};
  source.OnFeedback = TFeedbackEvent::Of<&TWatch::Feedback>(&watch);
  const std::vector<TDragStep> script{TDragStep::MoveTo({1000, 500}, DROPEFFECT_NONE),
                                      TDragStep::MoveTo({1100, 500}, DROPEFFECT_COPY), TDragStep::Of(TDragStep::Release)};
  // Stored but not shown, there is no image.
  backend.SetDragScript(script);
  EXPECT_EQ(source.Execute(), drDropCopy);
  EXPECT_TRUE(watch.Places.empty());
  source.ShowImage = true;
  backend.SetDragScript(script);
  EXPECT_EQ(source.Execute(), drDropCopy);
  EXPECT_EQ(watch.Places, (std::vector<TRect>{{996, 498, 1004, 502}, {1096, 498, 1104, 502}}));
  EXPECT_EQ(watch.ExStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST),
            static_cast<int32_t>(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST));
  EXPECT_EQ(source.DragImageWindow(), 0u);
  // An index outside the list shows nothing.
  watch.Places.clear();
  source.ImageIndex = 2;
  backend.SetDragScript(script);
  source.Execute();
  EXPECT_TRUE(watch.Places.empty());
}
