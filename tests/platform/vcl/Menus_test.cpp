#include "VclFixture.h"
#include "vcl/Menus.h"

namespace {

struct TMenuLog {
  std::vector<std::string> Lines;
  void On(TObject* s) {
    auto* item = static_cast<TMenuItem*>(s);
    Lines.push_back(item->Caption + (item->Checked() ? "+" : "-"));
  }
};

TMenuItem* Item(TMenuItem& parent, const std::string& caption, TMenuLog* log = nullptr) {
  auto* item = new TMenuItem(nullptr);
  item->Caption = caption;
  if (log) item->OnClick = TNotifyEvent::Of<&TMenuLog::On>(log);
  parent.Add(item);
  return item;
}

}  // namespace

TEST(Menus, ShortCutTextAndHotkeys) {
  struct TCase {
    TShortCut ShortCut;
    const char* Text;
  } cases[] = {
      {ShortCut('Z', ssCtrl), "Ctrl+Z"}, {ShortCut('V', ssShift | ssCtrl), "Shift+Ctrl+V"},
      {ShortCut(VK_DELETE, ssAlt), "Alt+Del"}, {ShortCut(VK_INSERT, 0), "Ins"},
      {ShortCut(VK_PRIOR, 0), "PgUp"}, {ShortCut(VK_LEFT, 0), "Left"},
      {ShortCut(VK_F1 + 1, 0), "F2"}, {ShortCut('M', 0), "M"}, {scNone, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(ShortCutToText(c.ShortCut), c.Text);
  EXPECT_EQ(GetHotkey("&Open"), U'O');
  EXPECT_EQ(GetHotkey("Save &as"), U'A');
  EXPECT_EQ(GetHotkey("Fish && &chips"), U'C');
  EXPECT_EQ(GetHotkey("No hotkey &&"), 0u);
  EXPECT_EQ(StripHotkeys("Fish && &chips"), "Fish & chips");
}

TEST(Menus, AutoCheckRadioGroupsAndLineReduction) {
  TMenuLog log;
  TPopupMenu menu(nullptr);
  TMenuItem* check = Item(menu.Items(), "Check", &log);
  check->AutoCheck = true;
  check->Click();
  check->Click();
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"Check+", "Check-"}));
  TMenuItem* r1 = Item(menu.Items(), "R1");
  TMenuItem* r2 = Item(menu.Items(), "R2");
  TMenuItem* other = Item(menu.Items(), "Other");
  for (TMenuItem* r : {r1, r2, other}) r->RadioItem = true;
  other->GroupIndex = 1;
  r1->SetChecked(true);
  other->SetChecked(true);
  r2->SetChecked(true);
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());
  EXPECT_TRUE(other->Checked());
  // Lines at the start, at the end and after another visible line go.
  struct TCase {
    const char* Captions;  // '-' a line, 'x' an item, 'h' a hidden item
    const char* Shown;
  } cases[] = {
      {"-x-x-", ".x-x."}, {"x--x", "x-.x"}, {"x-h-x", "x-.x"}, {"x-Px", "x-.x"}, {"xx", "xx"}, {"--", ".."},
  };
  for (const TCase& c : cases) {
    TMenuItem root(nullptr);
    std::vector<TMenuItem*> items;
    for (const char* p = c.Captions; *p; ++p) {
      TMenuItem* i = Item(root, *p == '-' ? "-" : *p == 'P' ? "-Presets" : "item");
      i->Visible = *p != 'h';
      items.push_back(i);
    }
    root.RethinkLines();
    std::string shown;
    for (TMenuItem* i : items)
      if (i->Visible) shown += !i->CountedVisible() ? '.' : i->IsLine() ? '-' : 'x';
    EXPECT_EQ(shown, c.Shown) << c.Captions;
  }
}

TEST_F(VclTest, APostedCommandRunsItsItemAfterTheLoop) {
  TMenuLog log;
  TPopupMenu menu(nullptr);
  TMenuItem* a = Item(menu.Items(), "A", &log);
  TMenuItem* b = Item(menu.Items(), "B", &log);
  EXPECT_NE(a->Command(), b->Command());
  PostMessage(PopupListWindow(), WM_COMMAND, b->Command(), 0);
  EXPECT_TRUE(log.Lines.empty());
  Pump();
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"B-"}));
  // A right release pops the control's menu up (AutoPopup).
  struct TPopups {
    int32_t Count = 0;
    void On(TObject*) { ++Count; }
  } popups;
  menu.OnPopup = TNotifyEvent::Of<&TPopups::On>(&popups);
  auto form = MakeForm({0, 0, 100, 100});
  TPanelProbe panel(form.get());
  panel.SetBounds(0, 0, 100, 100);
  panel.SetParent(form.get());
  panel.SetPopupMenu(&menu);
  form->Show();
  Pump();
  Click({40, 30}, ButtonRight);
  EXPECT_EQ(popups.Count, 1);
  EXPECT_EQ(menu.PopupComponent, &panel);
  EXPECT_EQ(menu.PopupPoint, (TPoint{40, 30}));
}
