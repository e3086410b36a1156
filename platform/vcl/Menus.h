#pragma once
// Menu items, menus and popup menus. No menu window is built here: the
// controls that show menus draw their own levels; this holds the tree, the
// checks, the shortcuts, the commands and the popup entry points.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Controls.h"

using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
constexpr TShortCut ShortCut(uint16_t key, TShiftState shift) {
  return static_cast<TShortCut>(key | ((shift & ssShift) ? scShift : 0) | ((shift & ssCtrl) ? scCtrl : 0) |
                                ((shift & ssAlt) ? scAlt : 0));
}
// "Ctrl+Z", "Shift+Ctrl+V", "Alt+Del", "Ins", "F2", "M"; empty for none.
std::string ShortCutToText(TShortCut shortCut);

// The hotkey letter of a caption ('&' marks it, "&&" is a plain '&'), upper
// case; 0 when none.
char32_t GetHotkey(const std::string& caption);
std::string StripHotkeys(const std::string& caption);
// CM_DIALOGCHAR's test: Key is the caption's hotkey, ignoring case.
bool IsAccel(char32_t key, const std::string& caption);

enum class TMenuAutoFlag { maAutomatic, maManual, maParent };

class TMenu;
class TMenuItem;
using TMenuMeasureItemEvent = TMethod<TObject*, TCanvas&, int32_t&, int32_t&>;
using TMenuDrawItemEvent = TMethod<TObject*, TCanvas&, TRect, bool>;
using TAdvancedMenuDrawItemEvent = TMethod<TObject*, TCanvas&, TRect, uint32_t>;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  std::string Caption;
  bool Enabled = true;
  bool Visible = true;
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  bool RadioItem = false;
  uint8_t GroupIndex = 0;
  bool AutoCheck = false;
  bool Default = false;
  bool Break = false;
  TShortCut ShortCut = scNone;
  std::string Hint;
  intptr_t HelpContext = 0;
  TNotifyEvent OnClick;
  TMenuMeasureItemEvent OnMeasureItem;
  TMenuDrawItemEvent OnDrawItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TMenuItem* Items(int32_t i) const { return items_.at(i); }
  void Add(TMenuItem* item) { Insert(Count(), item); }
  void Insert(int32_t index, TMenuItem* item);
  void Delete(int32_t index);  // frees the item
  void Remove(TMenuItem* item);  // takes it out without freeing
  void Clear();
  int32_t IndexOf(const TMenuItem* item) const;
  TMenuItem* Parent() const { return parent_; }
  int32_t MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }
  void SetMenuIndex(int32_t index);
  uint32_t Command() const { return command_; }
  // A caption that begins with "-" is a line.
  bool IsLine() const { return !Caption.empty() && Caption[0] == '-'; }
  // Visible and not hidden by line reduction.
  bool CountedVisible() const { return Visible && !lineHidden_; }
  bool LineHidden() const { return lineHidden_; }
  // Hides lines at the start, at the end and after another visible line.
  void RethinkLines();
  TMenuItem* Find(const std::string& caption) const;
  TMenuItem* FindByShortCut(TShortCut s) const;
  TMenu* Menu() const;

  virtual void Click();

 private:
  friend class TMenu;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;
  bool checked_ = false;
  bool lineHidden_ = false;
  uint32_t command_ = 0;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  TMenuItem& Items() { return *items_; }
  TMenuAutoFlag AutoLineReduction = TMenuAutoFlag::maAutomatic;
  // Stored only: no automatic hotkeys.
  TMenuAutoFlag AutoHotkeys = TMenuAutoFlag::maManual;
  // Runs the item whose shortcut the key message (WM_KEYDOWN or
  // CN_KEYDOWN, with the modifiers as of that message) carries.
  bool IsShortCut(const TMessage& m);
  // Consulted for an item that is not counted visible (a quick-menu flag).
  std::function<bool(TMenuItem*)> ClickIfInvisible;

 private:
  std::unique_ptr<TMenuItem> items_;
};

enum class TPopupAlignment { paLeft, paRight, paCenter };
enum class TTrackButton { tbRightButton, tbLeftButton };

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* owner);
  virtual void Popup(int32_t x, int32_t y);
  TComponent* PopupComponent = nullptr;
  TPoint PopupPoint;
  TNotifyEvent OnPopup;
  bool AutoPopup = true;
  TTrackButton TrackButton = TTrackButton::tbRightButton;
  TPopupAlignment Alignment = TPopupAlignment::paLeft;
};

// The target that menu commands are posted to: WM_COMMAND with an item's
// Command runs that item's Click.
HWND PopupListWindow();
TMenuItem* FindItemByCommand(uint32_t command);
