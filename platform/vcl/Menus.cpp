#include "Menus.h"

#include <map>

#include "gui/MessageLoop.h"

namespace {

std::map<uint32_t, TMenuItem*>& Commands() {
  static std::map<uint32_t, TMenuItem*> commands;
  return commands;
}
uint32_t nextCommand = 1;

char32_t Upper(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

std::string KeyName(uint16_t key) {
  switch (key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
  }
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  if (key >= VK_F1 && key < VK_F1 + 24) return "F" + std::to_string(key - VK_F1 + 1);
  return std::string();
}

void InstallPopupHook() {
  ControlHooks().IsShortCut = [](TControl* c, TMessage& m) {
    TPopupMenu* menu = c->GetPopupMenu();
    if (!menu) return false;
    if (m.Msg == WM_CONTEXTMENU) {
      if (!menu->AutoPopup) return false;
      menu->PopupComponent = c;
      menu->Popup(LParamX(m.LParam), LParamY(m.LParam));
      return true;
    }
    return menu->IsShortCut(m);
  };
}

}  // namespace

std::string ShortCutToText(TShortCut s) {
  const std::string name = KeyName(s & 0xFF);
  if (name.empty()) return std::string();
  std::string out;
  if (s & scShift) out += "Shift+";
  if (s & scCtrl) out += "Ctrl+";
  if (s & scAlt) out += "Alt+";
  return out + name;
}

char32_t GetHotkey(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return Upper(static_cast<unsigned char>(caption[i + 1]));
  }
  return 0;
}

std::string StripHotkeys(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

bool IsAccel(char32_t key, const std::string& caption) {
  const char32_t hot = GetHotkey(caption);
  return hot != 0 && hot == Upper(key);
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(nextCommand++) {
  Commands()[command_] = this;
}

TMenuItem::~TMenuItem() {
  Destroying();
  Clear();
  if (parent_) parent_->Remove(this);
  Commands().erase(command_);
}

void TMenuItem::SetChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  if (on && RadioItem && parent_)
    for (TMenuItem* sibling : parent_->items_)
      if (sibling != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex) sibling->checked_ = false;
}

void TMenuItem::Insert(int32_t index, TMenuItem* item) {
  if (!item || item->parent_) return;
  index = std::clamp<int32_t>(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Delete(int32_t index) {
  TMenuItem* item = items_.at(index);
  Remove(item);
  if (!item->Owner()) delete item;
}

void TMenuItem::Remove(TMenuItem* item) {
  std::erase(items_, item);
  if (item) item->parent_ = nullptr;
}

void TMenuItem::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

int32_t TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TMenuItem::SetMenuIndex(int32_t index) {
  if (!parent_) return;
  TMenuItem* p = parent_;
  p->Remove(this);
  p->Insert(index, this);
}

void TMenuItem::RethinkLines() {
  bool previousWasLine = true;  // hides a line at the start
  TMenuItem* lastVisibleLine = nullptr;
  for (TMenuItem* item : items_) {
    item->lineHidden_ = false;
    if (!item->Visible) continue;
    if (item->IsLine()) {
      if (previousWasLine) {
        item->lineHidden_ = true;
        continue;
      }
      previousWasLine = true;
      lastVisibleLine = item;
    } else {
      previousWasLine = false;
      lastVisibleLine = nullptr;
    }
  }
  if (lastVisibleLine) lastVisibleLine->lineHidden_ = true;  // a line at the end
}

TMenuItem* TMenuItem::Find(const std::string& caption) const {
  for (TMenuItem* item : items_)
    if (SameText(StripHotkeys(item->Caption), StripHotkeys(caption))) return item;
  return nullptr;
}

TMenuItem* TMenuItem::FindByShortCut(TShortCut s) const {
  for (TMenuItem* item : items_) {
    if (item->ShortCut == s && s != scNone) return item;
    if (TMenuItem* found = item->FindByShortCut(s)) return found;
  }
  return nullptr;
}

TMenu* TMenuItem::Menu() const {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  return root->menu_;
}

void TMenuItem::Click() {
  if (!Enabled) return;
  if (AutoCheck) SetChecked(!checked_);
  OnClick(this);
}

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)) {
  items_->menu_ = this;
}

TMenu::~TMenu() {
  Destroying();
  DestroyComponents();
  items_.reset();
}

bool TMenu::IsShortCut(const TMessage& m) {
  const TShortCut s = ::ShortCut(static_cast<uint16_t>(m.WParam & 0xFF), KeyboardStateToShiftState());
  TMenuItem* item = items_->FindByShortCut(s);
  if (!item) return false;
  std::vector<TMenuItem*> chain;
  for (TMenuItem* p = item->Parent(); p && p != items_.get(); p = p->Parent()) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (AutoLineReduction == TMenuAutoFlag::maAutomatic) (*it)->RethinkLines();
    (*it)->Click();
  }
  if (!item->Enabled) return false;
  if (item->Parent() && AutoLineReduction == TMenuAutoFlag::maAutomatic) item->Parent()->RethinkLines();
  if (!item->CountedVisible() && !(ClickIfInvisible && ClickIfInvisible(item))) return false;
  item->Click();
  return true;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) { InstallPopupHook(); }

void TPopupMenu::Popup(int32_t x, int32_t y) {
  PopupPoint = {x, y};
  OnPopup(this);
}

HWND PopupListWindow() {
  static HWND window = 0;
  static uint64_t generation = 0;
  if (!window || generation != GuiLoopGeneration() || !GuiLoop().Queue().IsTarget(window)) {
    generation = GuiLoopGeneration();
    window = AllocateHWnd([](TMsg& m) -> intptr_t {
      if (m.Message != WM_COMMAND) return 0;
      if (TMenuItem* item = FindItemByCommand(static_cast<uint32_t>(LoWord(m.WParam)))) item->Click();
      return 0;
    });
  }
  return window;
}

TMenuItem* FindItemByCommand(uint32_t command) {
  auto it = Commands().find(command);
  return it == Commands().end() ? nullptr : it->second;
}
