#include "VclFixture.h"

TEST_F(VclTest, AlignmentFillsTheClientInItsOrder) {
  auto form = MakeForm({0, 0, 200, 200});
  form->DisableAlign();
  std::vector<std::unique_ptr<TBlock>> tops;
  for (int32_t h : {30, 10, 20}) {  // listed out of order: alTop goes by Top
    tops.push_back(std::make_unique<TBlock>(form.get()));
    tops.back()->SetBounds(0, h == 10 ? 0 : h == 20 ? 5 : 50, 10, h);
    tops.back()->SetAlign(TAlign::alTop);
    tops.back()->SetParent(form.get());
  }
  TBlock bottom(form.get()), left(form.get()), right(form.get()), client(form.get());
  bottom.SetHeight(15);
  bottom.SetAlign(TAlign::alBottom);
  left.SetWidth(25);
  left.SetAlign(TAlign::alLeft);
  right.SetWidth(35);
  right.SetAlign(TAlign::alRight);
  client.SetAlign(TAlign::alClient);
  for (TBlock* b : {&bottom, &left, &right, &client}) b->SetParent(form.get());
  form->EnableAlign();
  EXPECT_EQ(tops[1]->BoundsRect(), (TRect{0, 0, 200, 10}));
  EXPECT_EQ(tops[2]->BoundsRect(), (TRect{0, 10, 200, 30}));
  EXPECT_EQ(tops[0]->BoundsRect(), (TRect{0, 30, 200, 60}));
  EXPECT_EQ(bottom.BoundsRect(), (TRect{0, 185, 200, 200}));
  EXPECT_EQ(left.BoundsRect(), (TRect{0, 60, 25, 185}));
  EXPECT_EQ(right.BoundsRect(), (TRect{165, 60, 200, 185}));
  EXPECT_EQ(client.BoundsRect(), (TRect{25, 60, 165, 185}));
  form->SetBounds(0, 0, 300, 200);
  EXPECT_EQ(client.BoundsRect(), (TRect{25, 60, 265, 185}));
}

TEST_F(VclTest, AnchorsConstraintsAndWindowlessPlacement) {
  auto form = MakeForm({0, 0, 100, 100});
  form->Show();
  Pump();
  struct TPosLog : TBlock {
    using TBlock::TBlock;
    int32_t PosChanged = 0, Resized = 0;
    void Dispatch(TMessage& m) override {
      if (m.Msg == WM_WINDOWPOSCHANGED) {
        EXPECT_EQ(m.LParam, 0);
        ++PosChanged;
      }
      TBlock::Dispatch(m);
    }
    void Resize() override { ++Resized; }
  };
  TPosLog right(form.get()), both(form.get()), plain(form.get());
  right.SetBounds(70, 10, 20, 10);
  right.SetAnchors(akTop | akRight);
  both.SetBounds(10, 30, 80, 10);
  both.SetAnchors(akLeft | akTop | akRight);
  plain.SetBounds(10, 50, 20, 10);
  for (TPosLog* c : {&right, &both, &plain}) c->SetParent(form.get());
  form->SetBounds(0, 0, 160, 100);
  EXPECT_EQ(right.BoundsRect(), (TRect{130, 10, 150, 20}));
  EXPECT_EQ(both.BoundsRect(), (TRect{10, 30, 150, 40}));
  EXPECT_EQ(plain.BoundsRect(), (TRect{10, 50, 30, 60}));
  // Constraints clamp SetBounds; a windowless move announces itself once.
  plain.Constraints.MaxWidth = 40;
  plain.Constraints.MinHeight = 8;
  plain.PosChanged = plain.Resized = 0;
  plain.SetBounds(5, 5, 90, 2);
  EXPECT_EQ(plain.BoundsRect(), (TRect{5, 5, 45, 13}));
  EXPECT_EQ(plain.PosChanged, 1);
  EXPECT_EQ(plain.Resized, 1);
}

TEST_F(VclTest, AnchorsOnNeitherSideKeepTheCentreAtItsFraction) {
  auto form = MakeForm({0, 0, 100, 100});
  form->Show();
  Pump();
  struct TCase {
    TAnchors anchors;
    TRect after;  // on a 100 x 100 -> 160 x 200 resize, from (30, 40, 50, 60)
  } cases[] = {
      {akTop, {54, 40, 74, 60}},
      {akLeft, {30, 90, 50, 110}},
      {0, {54, 90, 74, 110}},
      {akBottom, {54, 140, 74, 160}},
  };
  for (const TCase& t : cases) {
    form->SetBounds(0, 0, 100, 100);
    TBlock block(form.get());
    block.SetBounds(30, 40, 20, 20);
    block.SetAnchors(t.anchors);
    block.SetParent(form.get());
    form->SetBounds(0, 0, 160, 200);
    EXPECT_EQ(block.BoundsRect(), t.after) << t.anchors;
    // Back to the first size, the control is where it started.
    form->SetBounds(0, 0, 100, 100);
    EXPECT_EQ(block.BoundsRect(), (TRect{30, 40, 50, 60})) << t.anchors;
  }
}

TEST_F(VclTest, AChildOfAParentWithoutSizeAnchorsOnceTheParentHasOne) {
  auto form = MakeForm({0, 0, 200, 200});
  form->Show();
  Pump();
  TPanelProbe panel(form.get());
  panel.SetParent(form.get());
  TBlock right(form.get()), centred(form.get());
  right.SetBounds(70, 10, 20, 10);
  right.SetAnchors(akTop | akRight);
  centred.SetBounds(40, 40, 20, 20);
  centred.SetAnchors(0);
  right.SetParent(&panel);
  centred.SetParent(&panel);
  // The first size is the one the children were placed for.
  panel.SetBounds(0, 0, 100, 100);
  EXPECT_EQ(right.BoundsRect(), (TRect{70, 10, 90, 20}));
  EXPECT_EQ(centred.BoundsRect(), (TRect{40, 40, 60, 60}));
  panel.SetBounds(0, 0, 160, 50);
  EXPECT_EQ(right.BoundsRect(), (TRect{130, 10, 150, 20}));
  EXPECT_EQ(centred.BoundsRect(), (TRect{70, 15, 90, 35}));
}

TEST_F(VclTest, ParentColorTextAndTheLoadingBracket) {
  auto form = MakeForm({0, 0, 100, 100});
  struct TProbe : TBlock {
    TProbe(TComponent* owner, std::vector<std::string>* log, const std::string& name) : TBlock(owner), Log(log) {
      Name = name;
    }
    std::vector<std::string>* Log;
    void Dispatch(TMessage& m) override {
      if (m.Msg == CM_PARENTCOLORCHANGED) Log->push_back(Name + ".parentcolor");
      if (m.Msg == CM_TEXTCHANGED) Log->push_back(Name + ".text");
      TBlock::Dispatch(m);
    }
    void Loaded() override {
      Log->push_back(Name + ".loaded " + Caption());
      TBlock::Loaded();
    }
  };
  std::vector<std::string> log;
  TPanelProbe panel(form.get());
  panel.SetParent(form.get());
  TProbe follows(form.get(), &log, "follows"), own(form.get(), &log, "own");
  follows.SetParent(&panel);
  follows.SetParentColor(true);
  own.SetParent(&panel);
  own.SetColor(clLime);
  log.clear();
  panel.SetColor(clRed);
  EXPECT_EQ(log, (std::vector<std::string>{"follows.parentcolor", "own.parentcolor"}));
  EXPECT_EQ(follows.Color(), clRed);
  EXPECT_EQ(own.Color(), clLime);
  EXPECT_TRUE(follows.ParentColor());
  log.clear();
  own.SetCaption("Master");
  own.SetCaption("Master");
  EXPECT_EQ(log, (std::vector<std::string>{"own.text"}));
  // The bracket: properties first, then Loaded in creation order.
  TComponent root(nullptr);
  TProbe first(&root, &log, "first"), second(&root, &log, "second");
  log.clear();
  root.BeginLoading();
  second.SetCaption("b");
  first.SetCaption("a");
  EXPECT_TRUE(first.ComponentState() & csLoading);
  root.EndLoading();
  EXPECT_EQ(log, (std::vector<std::string>{"second.text", "first.text", "first.loaded a", "second.loaded b"}));
  EXPECT_EQ(root.FindComponent("SECOND"), &second);
}

TEST_F(VclTest, ControlsListWindowlessFirstAndZOrderWithinAKind) {
  auto form = MakeForm({0, 0, 100, 100});
  TPanelProbe w1(form.get(), nullptr, "w1"), w2(form.get(), nullptr, "w2");
  TBlock g1(form.get(), nullptr, "g1"), g2(form.get(), nullptr, "g2");
  w1.SetParent(form.get());
  g1.SetParent(form.get());
  w2.SetParent(form.get());
  g2.SetParent(form.get());
  auto names = [&] {
    std::string out;
    for (int32_t i = 0; i < form->ControlCount(); ++i) out += form->Controls(i)->Name + " ";
    return out;
  };
  EXPECT_EQ(names(), "g1 g2 w1 w2 ");
  g1.BringToFront();
  w2.SendToBack();
  EXPECT_EQ(names(), "g2 g1 w2 w1 ");
}

TEST(Strings, IndexOfAssignAndUpdateBrackets) {
  struct TCount {
    int32_t Changes = 0;
    void On(TObject*) { ++Changes; }
  } count;
  TStringList list;
  list.OnChange = TNotifyEvent::Of<&TCount::On>(&count);
  list.Add("Alpha");
  list.Add("beta");
  list.Insert(0, "Gamma");
  EXPECT_EQ(count.Changes, 3);
  EXPECT_EQ(list.IndexOf("BETA"), 2);
  EXPECT_EQ(list.IndexOf("delta"), -1);
  TStringList other;
  other.Add("x");
  other.Add("y");
  count.Changes = 0;
  list.Assign(&other);
  EXPECT_EQ(count.Changes, 1);
  EXPECT_EQ(list.Text(), "x\ny\n");
  list.BeginUpdate();
  list.Add("z");
  list.Delete(0);
  list.BeginUpdate();
  list.Clear();
  list.EndUpdate();
  EXPECT_EQ(count.Changes, 1);
  list.EndUpdate();
  EXPECT_EQ(count.Changes, 2);
  EXPECT_THROW(list.Delete(0), std::out_of_range);
}

TEST(Components, OwnedComponentsAreFreedLastToFirst) {
  std::vector<std::string> freed;
  struct TTracked : TComponent {
    TTracked(TComponent* owner, std::vector<std::string>* log, std::string name) : TComponent(owner), Log(log) {
      Name = std::move(name);
    }
    ~TTracked() override { Log->push_back(Name); }
    std::vector<std::string>* Log;
  };
  {
    TComponent owner(nullptr);
    new TTracked(&owner, &freed, "a");
    new TTracked(&owner, &freed, "b");
    new TTracked(&owner, &freed, "c");
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"c", "b", "a"}));
}
