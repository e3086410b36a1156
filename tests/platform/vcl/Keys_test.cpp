#include "VclFixture.h"
#include "vcl/Menus.h"

namespace {

class TField : public TPanelProbe {
 public:
  TField(TComponent* owner, TLog* log, const std::string& name) : TPanelProbe(owner, log, name) { SetTabStop(true); }
  intptr_t DlgCode = 0;
  char32_t Accel = 0;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override {
    Add("key" + std::to_string(key));
    TPanelProbe::KeyDown(key, shift);
  }
  void KeyPress(char32_t& key) override {
    Add(std::string("char") + static_cast<char>(key));
    TPanelProbe::KeyPress(key);
  }
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_GETDLGCODE) {
      m.Result = DlgCode;
      return;
    }
    if (m.Msg == CM_DIALOGCHAR && IsAccel(static_cast<char32_t>(m.WParam), Caption())) {
      Add("accel");
      m.Result = 1;
      return;
    }
    if (m.Msg == WM_KEYF1) Add("f1");
    TPanelProbe::WndProc(m);
  }
};

class KeysTest : public VclTest {
 protected:
  KeysTest() {
    form = MakeForm({0, 0, 300, 200});
    for (int i = 0; i < 3; ++i) {
      fields.push_back(std::make_unique<TField>(form.get(), &log, "f" + std::to_string(i)));
      fields.back()->SetBounds(10 + 60 * i, 10, 50, 30);
      fields.back()->SetParent(form.get());
    }
    form->Show();
    Pump();
  }
  ~KeysTest() override {
    fields.clear();
    form.reset();
  }
  void Key(uint32_t vk) {
    input.KeyDown(vk);
    input.KeyUp(vk);
    Pump();
  }
  std::string FocusName() { return Name(FindControl(GetFocus())); }
  TLog log;
  std::unique_ptr<TForm> form;
  std::vector<std::unique_ptr<TField>> fields;
};

}  // namespace

TEST_F(KeysTest, TabAndShiftTabCycleInTabOrder) {
  fields[2]->SetTabOrder(0);  // order: f2, f0, f1
  fields[2]->SetFocus();
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    Key(VK_TAB);
    seen.push_back(FocusName());
  }
  input.KeyDown(VK_SHIFT);
  Key(VK_TAB);
  seen.push_back(FocusName());
  input.KeyUp(VK_SHIFT);
  Pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"f0", "f1", "f2", "f0", "f2"}));
  EXPECT_EQ(form->ActiveControl(), fields[2].get());
}

TEST_F(KeysTest, KeyPreviewDialogCodesAndAccelerators) {
  struct TPreview {
    TLog* Log;
    bool Stop = false;
    void Down(TObject*, uint16_t& key, TShiftState) {
      Log->Add("form.key" + std::to_string(key));
      if (Stop) key = 0;
    }
  } preview{&log};
  form->OnKeyDown = TKeyDownEvent::Of<&TPreview::Down>(&preview);
  fields[0]->SetFocus();
  log.Clear();
  Key('A');
  EXPECT_EQ(log.Joined(), "f0.key65");
  form->KeyPreview = true;
  log.Clear();
  Key('A');
  EXPECT_EQ(log.Joined(), "form.key65 f0.key65");
  preview.Stop = true;
  log.Clear();
  Key('A');
  EXPECT_EQ(log.Joined(), "form.key65");
  form->KeyPreview = false;
  // The arrows move the focus unless the control wants them.
  Key(VK_RIGHT);
  EXPECT_EQ(FocusName(), "f1");
  fields[1]->DlgCode = DLGC_WANTARROWS;
  log.Clear();
  Key(VK_RIGHT);
  EXPECT_EQ(FocusName(), "f1");
  EXPECT_EQ(log.Joined(), "f1.key39");
  // A character nobody wants goes round as CM_DIALOGCHAR.
  fields[2]->SetCaption("&Open");
  log.Clear();
  input.KeyDown('O');
  input.Text("o");
  input.KeyUp('O');
  Pump();
  EXPECT_EQ(log.Joined(), "f1.key79 f2.accel");
  fields[1]->DlgCode = DLGC_WANTCHARS;
  log.Clear();
  input.Text("o");
  Pump();
  EXPECT_EQ(log.Joined(), "f1.charo");
}

TEST_F(KeysTest, PopupMenuShortCutsOfTheFocusedControlAndItsParents) {
  TPanelProbe holder(form.get(), &log, "holder");
  holder.SetBounds(0, 100, 300, 100);
  holder.SetParent(form.get());
  TField inner(form.get(), &log, "inner");
  inner.SetBounds(10, 10, 50, 30);
  inner.SetParent(&holder);
  TPopupMenu menu(form.get());
  auto* edit = new TMenuItem(&menu);
  edit->Caption = "Edit";
  auto* undo = new TMenuItem(&menu);
  undo->Caption = "Undo";
  undo->ShortCut = ShortCut('Z', ssCtrl);
  auto* paste = new TMenuItem(&menu);
  paste->Caption = "Paste";
  paste->ShortCut = ShortCut('V', ssCtrl | ssShift);
  paste->Enabled = false;
  menu.Items().Add(edit);
  edit->Add(undo);
  edit->Add(paste);
  struct TClicks {
    TLog* Log;
    void On(TObject* s) { Log->Add("menu." + static_cast<TMenuItem*>(s)->Caption); }
  } clicks{&log};
  edit->OnClick = undo->OnClick = paste->OnClick = TNotifyEvent::Of<&TClicks::On>(&clicks);
  holder.SetPopupMenu(&menu);
  Pump();
  inner.SetFocus();
  input.KeyDown(VK_CONTROL);
  Pump();
  log.Clear();
  Key('Z');
  EXPECT_EQ(log.Joined(), "menu.Edit menu.Undo");
  input.KeyDown(VK_SHIFT);
  Pump();
  log.Clear();
  Key('V');
  input.KeyUp(VK_SHIFT);
  input.KeyUp(VK_CONTROL);
  Pump();
  EXPECT_EQ(log.Joined(), "menu.Edit inner.key86");  // the disabled item runs nothing
}

TEST_F(KeysTest, F1KeyStateAndForeignFocus) {
  fields[0]->SetFocus();
  log.Clear();
  Key(VK_F1);
  EXPECT_EQ(log.Joined(), "f0.key112 f0.f1");
  input.KeyDown(VK_RSHIFT);
  Pump();
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
  EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  input.KeyUp(VK_RSHIFT);
  EXPECT_GE(GetAsyncKeyState(VK_RSHIFT), 0);
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);  // not yet retrieved
  Pump();
  EXPECT_GE(GetKeyState(VK_RSHIFT), 0);
  // Alt makes system keys and characters.
  struct TSysLog : TField {
    using TField::TField;
    std::vector<uint32_t> Seen;
    void WndProc(TMessage& m) override {
      if (m.Msg >= WM_KEYFIRST && m.Msg <= WM_KEYLAST) Seen.push_back(m.Msg);
      TField::WndProc(m);
    }
  } sys(form.get(), &log, "sys");
  sys.SetBounds(10, 100, 50, 30);
  sys.SetParent(form.get());
  Pump();
  sys.SetFocus();
  input.KeyDown(VK_MENU);
  input.KeyDown('X');
  input.Text("x");
  input.KeyUp('X');
  input.KeyUp(VK_MENU);
  Pump();
  EXPECT_EQ(sys.Seen, (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP, WM_SYSKEYUP}));
  // Hidden controls take no focus; a foreign id is handed on.
  fields[1]->Hide();
  fields[1]->SetFocus();
  EXPECT_EQ(FocusName(), "sys");
  const TNativeId foreign = backend.AddForeignWindow({500, 500, 600, 600});
  SetFocus(static_cast<HWND>(foreign));
  EXPECT_EQ(backend.ForeignFocus(), foreign);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(backend.Focused(), nullptr);
}
