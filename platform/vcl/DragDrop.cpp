#include "DragDrop.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "WinApi.h"
#include "WindowLayer.h"
#include "gui/MessageLoop.h"

uint32_t PostDropFiles(TWindow* top, const TDropEvent& e) {
  TWindow* w = FileTargetAt(top, e.Screen);
  if (!w) return DROPEFFECT_NONE;
  auto* drop = new TDropFiles{e.Paths, e.Screen};
  ScreenToClient(w->Handle, drop->Point);
  GuiLoop().Queue().PostMessage(w->Handle, WM_DROPFILES, reinterpret_cast<uintptr_t>(drop), 0);
  return DROPEFFECT_COPY;
}

uint32_t DragQueryFile(HDROP drop, uint32_t index, char* buffer, uint32_t size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFF) return static_cast<uint32_t>(drop->Paths.size());
  if (index >= drop->Paths.size()) return 0;
  const std::string& p = drop->Paths[index];
  if (!buffer) return static_cast<uint32_t>(p.size());
  if (size == 0) return 0;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(p.size()), size - 1);
  std::memcpy(buffer, p.data(), n);
  buffer[n] = 0;
  return n;
}

std::string DragQueryFileName(HDROP drop, uint32_t index) {
  const uint32_t n = DragQueryFile(drop, index, nullptr, 0);
  std::string out(n, '\0');
  if (n) DragQueryFile(drop, index, out.data(), n + 1);
  return out;
}

bool DragQueryPoint(HDROP drop, TPoint& point) {
  if (!drop) return false;
  point = drop->Point;
  return true;
}

void DragFinish(HDROP drop) { delete drop; }

namespace {

std::map<HWND, TDropTargetBase*>& Targets() {
  static std::map<HWND, TDropTargetBase*> targets;
  return targets;
}

TShiftState KeysOf(uint32_t mods) {
  TShiftState s = ssLeft;
  if (mods & ModShift) s |= ssShift;
  if (mods & ModControl) s |= ssCtrl;
  if (mods & ModAlt) s |= ssAlt;
  return s;
}

TDropTargetBase* TargetAt(TWindow* top, TPoint screen) {
  for (HWND h = WindowFromPoint(screen); h; h = GetParent(h)) {
    auto it = Targets().find(h);
    if (it != Targets().end()) return it->second;
    if (!FindWindowRecord(h) || !FindWindowRecord(h)->Parent) break;
  }
  (void)top;
  return nullptr;
}

TDropTargetBase* over = nullptr;

uint32_t Route(TWindow* top, int kind, const TDropEvent* e) {
  TDropTargetBase* t = e ? TargetAt(top, e->Screen) : over;
  if (kind != 2 && t != over && over) {
    over->DragLeave();
    over = nullptr;
  }
  if (!t) {
    // Windows that accept files without a target of the suite.
    if (kind == 3 && e) return PostDropFiles(top, *e);
    if (kind < 2 && e) return FileTargetAt(top, e->Screen) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return DROPEFFECT_NONE;
  }
  const TShiftState keys = e ? KeysOf(e->Keys) : 0;
  switch (kind) {
    case 0:
    case 1:
      if (t != over) {
        over = t;
        return static_cast<uint32_t>(t->DragEnter(e->Paths, keys, e->Screen, e->Effects));
      }
      return static_cast<uint32_t>(t->DragOver(keys, e->Screen, e->Effects));
    case 2:
      if (over) over->DragLeave();
      over = nullptr;
      return DROPEFFECT_NONE;
    default: {
      over = nullptr;
      return static_cast<uint32_t>(t->DragDrop(e->Paths, keys, e->Screen, e->Effects));
    }
  }
}

}  // namespace

TDropTargetBase::~TDropTargetBase() { Unregister(); }

void TDropTargetBase::Register(TWinControl* target) {
  Unregister();
  if (!target) return;
  target_ = target;
  Targets()[target->Handle()] = this;
  DropRouter() = Route;
  if (INativeWindow* n = NativeWindowOf(target->Handle())) n->AcceptDrops(true);
}

void TDropTargetBase::Unregister() {
  if (!target_) return;
  if (over == this) over = nullptr;
  for (auto it = Targets().begin(); it != Targets().end();)
    it = it->second == this ? Targets().erase(it) : std::next(it);
  target_ = nullptr;
}

int32_t TDropTargetBase::DefaultEffect(TShiftState keys, uint32_t effects) const {
  uint32_t allowed = effects & DragTypes;
  if ((keys & ssCtrl) && (keys & ssShift) && (allowed & DROPEFFECT_LINK)) return DROPEFFECT_LINK;
  if ((keys & ssShift) && (allowed & DROPEFFECT_MOVE)) return DROPEFFECT_MOVE;
  if ((keys & ssCtrl) && (allowed & DROPEFFECT_COPY)) return DROPEFFECT_COPY;
  if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
  if (allowed & DROPEFFECT_MOVE) return DROPEFFECT_MOVE;
  if (allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
  return DROPEFFECT_NONE;
}

int32_t TDropTargetBase::DragEnter(const std::vector<std::string>& paths, TShiftState keys, TPoint screen,
                                   uint32_t effects) {
  if (GetDataOnEnter) {
    Files.BeginUpdate();
    Files.Clear();
    for (const std::string& p : paths) Files.Add(p);
    Files.EndUpdate();
  }
  int32_t effect = DefaultEffect(keys, effects);
  const TPoint p = target_ ? target_->ScreenToClient(screen) : screen;
  OnEnter(this, keys, p, effect);
  OnGetDropEffect(this, keys, p, effect);
  return effect & static_cast<int32_t>(effects);
}

int32_t TDropTargetBase::DragOver(TShiftState keys, TPoint screen, uint32_t effects) {
  int32_t effect = DefaultEffect(keys, effects);
  OnGetDropEffect(this, keys, target_ ? target_->ScreenToClient(screen) : screen, effect);
  return effect & static_cast<int32_t>(effects);
}

void TDropTargetBase::DragLeave() { OnLeave(this); }

int32_t TDropTargetBase::DragDrop(const std::vector<std::string>& paths, TShiftState keys, TPoint screen,
                                  uint32_t effects) {
  Files.BeginUpdate();
  Files.Clear();
  for (const std::string& p : paths) Files.Add(p);
  Files.EndUpdate();
  int32_t effect = DefaultEffect(keys, effects);
  const TPoint p = target_ ? target_->ScreenToClient(screen) : screen;
  OnGetDropEffect(this, keys, p, effect);
  if (effect != DROPEFFECT_NONE) OnDrop(this, keys, p, effect);
  return effect & static_cast<int32_t>(effects);
}

TDragDropResult TDropFileSource::Execute() {
  IGuiBackend* backend = WindowBackend();
  if (!backend || Files.Count() == 0) return drUnknown;
  std::vector<std::string> paths;
  for (int32_t i = 0; i < Files.Count(); ++i) paths.push_back(Files.Strings(i));
  int32_t last = -1;
  TDragHooks hooks;
  hooks.Feedback = [this, &last](uint32_t effect) {
    if (static_cast<int32_t>(effect) == last) return;
    last = static_cast<int32_t>(effect);
    bool useDefault = true;
    OnFeedback(this, last, useDefault);
  };
  hooks.Data = [this] { OnGetData(this); };
  const ::TDragResult r = backend->DoDragDrop(paths, DragTypes, hooks);
  TDragDropResult result = drCancel;
  if (r.Dropped) {
    result = r.Effect & DROPEFFECT_MOVE ? drDropMove : r.Effect & DROPEFFECT_LINK ? drDropLink : drDropCopy;
    bool go = true;
    OnDrop(this, r.Effect, go);
  }
  OnAfterDrop(this, result, false);
  return result;
}
