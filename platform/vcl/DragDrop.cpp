#include "DragDrop.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "ImgList.h"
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

// The suite's target of the window under the point or of its nearest
// ancestor inside the top-level; Window answers the registered window.
TDropTargetBase* TargetAt(TPoint screen, HWND& window) {
  for (HWND h = WindowFromPoint(screen); h; h = GetParent(h)) {
    auto it = Targets().find(h);
    if (it != Targets().end()) {
      window = h;
      return it->second;
    }
    if (!FindWindowRecord(h) || !FindWindowRecord(h)->Parent) break;
  }
  return nullptr;
}

TDropTargetBase* over = nullptr;
HWND overWindow = 0;

void LeaveOver() {
  TDropTargetBase* t = over;
  over = nullptr;
  overWindow = 0;
  if (t) t->DragLeave();
}

uint32_t Route(TWindow* top, int kind, const TDropEvent* e) {
  HWND window = 0;
  TDropTargetBase* t = e ? TargetAt(e->Screen, window) : over;
  if (kind != 2 && (t != over || window != overWindow) && over) LeaveOver();
  if (!t) {
    // Windows that accept files without a target of the suite.
    if (kind == 3 && e) return PostDropFiles(top, *e);
    if (kind < 2 && e) return FileTargetAt(top, e->Screen) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return DROPEFFECT_NONE;
  }
  if (e) t->SelectWindow(window);
  const TShiftState keys = e ? KeysOf(e->Keys) : 0;
  switch (kind) {
    case 0:
    case 1:
      if (t != over) {
        over = t;
        overWindow = window;
        return static_cast<uint32_t>(t->DragEnter(e->Paths, keys, e->Screen, e->Effects));
      }
      return static_cast<uint32_t>(t->DragOver(keys, e->Screen, e->Effects));
    case 2:
      LeaveOver();
      return DROPEFFECT_NONE;
    default: {
      over = nullptr;
      overWindow = 0;
      return static_cast<uint32_t>(t->DragDrop(e->Paths, keys, e->Screen, e->Effects));
    }
  }
}

}  // namespace

TDropTargetBase::~TDropTargetBase() { Unregister(); }

void TDropTargetBase::Register(TWinControl* target) {
  if (!MultiTarget) Unregister();
  if (!target || std::find(windows_.begin(), windows_.end(), target) != windows_.end()) return;
  windows_.push_back(target);
  target_ = target;
  Targets()[target->Handle()] = this;
  DropRouter() = Route;
  if (INativeWindow* n = NativeWindowOf(target->Handle())) n->AcceptDrops(true);
}

void TDropTargetBase::Unregister(TWinControl* target) {
  auto it = std::find(windows_.begin(), windows_.end(), target);
  if (it == windows_.end()) return;
  windows_.erase(it);
  if (over == this && overWindow == target->Handle()) {
    over = nullptr;
    overWindow = 0;
  }
  std::erase_if(Targets(), [this, target](const auto& e) { return e.first == target->Handle() && e.second == this; });
  if (target_ == target) target_ = windows_.empty() ? nullptr : windows_.back();
}

void TDropTargetBase::Unregister() {
  while (!windows_.empty()) Unregister(windows_.back());
}

void TDropTargetBase::SelectWindow(HWND window) {
  for (TWinControl* w : windows_)
    if (w->Handle() == window) target_ = w;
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

namespace {

constexpr uintptr_t DragImageTimer = 1;
constexpr uint32_t DragImageStepMs = 15;

// The drag image: a click-through, top-most layered window of ours that
// shows one image of the list with the hot spot under the pointer. It
// follows the pointer at each step the drag reports and on a timer, and goes
// with the drag.
class TDragImage {
 public:
  TDragImage(TCustomImageList& images, int32_t index, TPoint hotSpot, IGuiBackend& backend)
      : backend_(backend), hotSpot_(hotSpot) {
    TCreateStruct cs;
    cs.ExStyle = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    cs.Style = WS_POPUP;
    const TPoint at = Origin();
    cs.Bounds = {at.X, at.Y, at.X + images.Width, at.Y + images.Height};
    cs.Proc = [this](HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
      if (msg == WM_TIMER && wp == DragImageTimer) {
        Follow();
        return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    };
    window_ = CreateWindowRecord(cs);
    if (!window_) return;
    HDC dc = CreateCompatibleDC(images.Width, images.Height);
    TCanvas canvas;
    canvas.SetHandle(dc);
    images.Draw(canvas, 0, 0, index);
    canvas.SetHandle(nullptr);
    const TPoint size{images.Width, images.Height};
    UpdateLayeredWindow(window_, &at, &size, dc, nullptr, TBlendFunction{}, ULW_ALPHA);
    DeleteDC(dc);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    SetTimer(window_, DragImageTimer, DragImageStepMs);
  }
  ~TDragImage() {
    if (!window_) return;
    KillTimer(window_, DragImageTimer);
    DestroyWindow(window_);
  }
  TDragImage(const TDragImage&) = delete;
  TDragImage& operator=(const TDragImage&) = delete;

  HWND Window() const { return window_; }
  void Follow() {
    TRect r;
    if (!window_ || !GetWindowRect(window_, r)) return;
    const TPoint at = Origin();
    if (at.X != r.Left || at.Y != r.Top)
      SetWindowPos(window_, 0, at.X, at.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  TPoint Origin() const {
    const TPoint p = backend_.PointerPos();
    return {p.X - hotSpot_.X, p.Y - hotSpot_.Y};
  }
  IGuiBackend& backend_;
  TPoint hotSpot_;
  HWND window_ = 0;
};

}  // namespace

TDragDropResult TDropFileSource::Execute() {
  IGuiBackend* backend = WindowBackend();
  if (!backend || Files.Count() == 0) return drUnknown;
  std::vector<std::string> paths;
  for (int32_t i = 0; i < Files.Count(); ++i) paths.push_back(Files.Strings(i));
  std::unique_ptr<TDragImage> image;
  if (ShowImage && Images && ImageIndex >= 0 && ImageIndex < Images->Count())
    image = std::make_unique<TDragImage>(*Images, ImageIndex, TPoint{ImageHotSpotX, ImageHotSpotY}, *backend);
  dragImage_ = image ? image->Window() : 0;
  int32_t last = -1;
  TDragHooks hooks;
  hooks.Feedback = [this, &last, &image](uint32_t effect) {
    if (image) image->Follow();
    if (static_cast<int32_t>(effect) == last) return;
    last = static_cast<int32_t>(effect);
    bool useDefault = true;
    OnFeedback(this, last, useDefault);
  };
  hooks.Data = [this] { OnGetData(this); };
  const ::TDragResult r = backend->DoDragDrop(paths, DragTypes, hooks);
  image.reset();
  dragImage_ = 0;
  TDragDropResult result = drCancel;
  if (r.Dropped) {
    result = r.Effect & DROPEFFECT_MOVE ? drDropMove : r.Effect & DROPEFFECT_LINK ? drDropLink : drDropCopy;
    bool go = true;
    OnDrop(this, r.Effect, go);
  }
  OnAfterDrop(this, result, false);
  return result;
}
