#include "HeadlessBackend.h"

#include <algorithm>

#include "gui/Color.h"
#include "gui/MessageLoop.h"

namespace {

const char* const ShapeNames[] = {"arrow", "ibeam", "wait", "cross", "uparrow", "sizeall", "sizenwse",
                                  "sizenesw", "sizewe", "sizens", "no", "hand", "help"};

uint32_t Blend(uint32_t s, uint32_t d, uint32_t k, bool perPixel) {
  const uint32_t a = perPixel ? Div255((s >> 24) * k) : k;
  uint32_t out = 0;
  for (int ch = 0; ch < 4; ++ch) {
    const uint32_t sc = ch == 3 && !perPixel ? 255 : (s >> (8 * ch)) & 0xFF;
    const uint32_t dc = (d >> (8 * ch)) & 0xFF;
    out |= std::min<uint32_t>(255, Div255(sc * k) + Div255(dc * (255 - a))) << (8 * ch);
  }
  return out;
}

}  // namespace

THeadlessWindow::THeadlessWindow(THeadlessBackend& backend, const TWindowParams& params, IWindowSink* sink,
                                 TNativeId id)
    : backend_(backend), params_(params), sink_(sink), id_(id), bounds_(params.Bounds) {
  pixels_ = TSurface(std::max(0, bounds_.Right - bounds_.Left), std::max(0, bounds_.Bottom - bounds_.Top), 32);
}

THeadlessWindow::~THeadlessWindow() { backend_.Forget(this); }

void THeadlessWindow::SetBounds(const TRect& bounds) {
  const bool resized = bounds.Right - bounds.Left != pixels_.Width() || bounds.Bottom - bounds.Top != pixels_.Height();
  bounds_ = bounds;
  if (resized) pixels_ = TSurface(std::max(0, bounds.Right - bounds.Left), std::max(0, bounds.Bottom - bounds.Top), 32);
}

void THeadlessWindow::Show(bool activate) {
  visible_ = true;
  iconic_ = false;
  backend_.RaiseWindow(this);
  if (activate && !params_.NoActivate) Activate();
}

void THeadlessWindow::Raise() { backend_.RaiseWindow(this); }
void THeadlessWindow::Lower() { backend_.LowerWindow(this); }
void THeadlessWindow::Activate() { backend_.Focus(this); }

void THeadlessWindow::Present(const TSurface& surface, const TRegion& dirty) {
  ++presents_;
  layered_ = false;
  TRegion area = dirty;
  area.And(TRect{0, 0, std::min(pixels_.Width(), surface.Width()), std::min(pixels_.Height(), surface.Height())});
  for (const TRect& r : area.Rects())
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) {
        uint32_t p = surface.Pixel(x, y);
        if (surface.BitCount() == 24) p |= 0xFF000000;
        pixels_.SetPixel(x, y, p);
      }
}

void THeadlessWindow::PresentLayered(const TSurface& surface, TPoint screen, uint8_t constantAlpha, bool opaque) {
  ++presents_;
  layered_ = true;
  layeredPos_ = screen;
  layeredAlpha_ = constantAlpha;
  layeredOpaque_ = opaque;
  bounds_ = TRect{screen.X, screen.Y, screen.X + surface.Width(), screen.Y + surface.Height()};
  pixels_ = TSurface(surface.Width(), surface.Height(), 32);
  for (int32_t y = 0; y < surface.Height(); ++y)
    for (int32_t x = 0; x < surface.Width(); ++x) pixels_.SetPixel(x, y, surface.Pixel(x, y));
}

void THeadlessWindow::SetShape(const TRegion* shape) {
  if (shape) shape_ = *shape;
  else shape_.reset();
}

void THeadlessWindow::SetInputRegion(const TRegion* input) {
  if (input) input_ = *input;
  else input_.reset();
}

bool THeadlessWindow::GrabPointer() {
  backend_.SetPointerGrab(this);
  return true;
}
void THeadlessWindow::UngrabPointer() {
  if (backend_.PointerGrab() == this) backend_.SetPointerGrab(nullptr);
}
bool THeadlessWindow::GrabKeyboard() {
  backend_.SetKeyboardGrab(this);
  return true;
}
void THeadlessWindow::UngrabKeyboard() {
  if (backend_.KeyboardGrab() == this) backend_.SetKeyboardGrab(nullptr);
}

TPoint THeadlessWindow::ScreenOrigin() const {
  if (params_.Kind == TWindowKind::Embedded || params_.Kind == TWindowKind::ForeignHost) {
    const TPoint parent = backend_.ParentOrigin(params_.Owner);
    return {parent.X + bounds_.Left, parent.Y + bounds_.Top};
  }
  return {bounds_.Left, bounds_.Top};
}

TRect THeadlessWindow::ScreenRect() const {
  const TPoint o = ScreenOrigin();
  return {o.X, o.Y, o.X + pixels_.Width(), o.Y + pixels_.Height()};
}

bool THeadlessWindow::TakesPointerAt(TPoint screen) const {
  if (!visible_ || params_.MouseTransparent) return false;
  const TPoint o = ScreenOrigin();
  const int32_t x = screen.X - o.X, y = screen.Y - o.Y;
  if (!pixels_.Contains(x, y)) return false;
  if (shape_ && !shape_->Contains(x, y)) return false;
  if (input_ && !input_->Contains(x, y)) return false;
  return true;
}

THeadlessBackend::THeadlessBackend() {
  monitors_.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true});
}

THeadlessBackend::~THeadlessBackend() = default;

std::unique_ptr<INativeWindow> THeadlessBackend::CreateWindow(const TWindowParams& params, IWindowSink* sink) {
  auto w = std::make_unique<THeadlessWindow>(*this, params, sink, nextId_++);
  zOrder_.push_back(w.get());
  return w;
}

void THeadlessBackend::Forget(THeadlessWindow* w) {
  std::erase(zOrder_, w);
  if (pointerGrab_ == w) pointerGrab_ = nullptr;
  if (keyboardGrab_ == w) keyboardGrab_ = nullptr;
  if (focused_ == w) focused_ = nullptr;
}

void THeadlessBackend::RaiseWindow(THeadlessWindow* w) {
  std::erase(zOrder_, w);
  zOrder_.push_back(w);
  // Stay-on-top windows stay above the rest, in their own order.
  std::stable_partition(zOrder_.begin(), zOrder_.end(), [](THeadlessWindow* x) { return !x->Params().StayOnTop; });
}

void THeadlessBackend::LowerWindow(THeadlessWindow* w) {
  std::erase(zOrder_, w);
  zOrder_.insert(zOrder_.begin(), w);
  std::stable_partition(zOrder_.begin(), zOrder_.end(), [](THeadlessWindow* x) { return !x->Params().StayOnTop; });
}

void THeadlessBackend::Focus(THeadlessWindow* w) {
  if (focused_ == w) return;
  THeadlessWindow* old = focused_;
  focused_ = w;
  if (w) foreignFocus_ = 0;
  if (old && old->Sink()) old->Sink()->Focus(false);
  if (w && w->Sink()) w->Sink()->Focus(true);
}

void THeadlessBackend::SetPointerGrab(THeadlessWindow* w) {
  THeadlessWindow* old = pointerGrab_;
  pointerGrab_ = w;
  if (old && old != w && old->Sink()) old->Sink()->GrabLost();
}

void THeadlessBackend::WarpPointer(TPoint screen) {
  pointer_ = screen;
  warps_.push_back(screen);
}

void THeadlessBackend::SetPointerVisible(bool visible) {
  ++visibilityCalls_;
  pointerVisible_ = visible;
}

TCursorHandle THeadlessBackend::CreateCursor(const TSurface& premultiplied, TPoint hotSpot) {
  const TCursorHandle h = nextCursor_++;
  cursors_[h] = "image " + std::to_string(premultiplied.Width()) + "x" + std::to_string(premultiplied.Height()) +
                " at " + std::to_string(hotSpot.X) + "," + std::to_string(hotSpot.Y);
  return h;
}

TCursorHandle THeadlessBackend::StandardCursor(TCursorShape shape) {
  const std::string name = ShapeNames[static_cast<int>(shape)];
  for (const auto& [h, n] : cursors_)
    if (n == name) return h;
  const TCursorHandle h = nextCursor_++;
  cursors_[h] = name;
  return h;
}

std::string THeadlessBackend::CursorName(TCursorHandle cursor) const {
  auto it = cursors_.find(cursor);
  return it == cursors_.end() ? std::string() : it->second;
}

TCursorHandle THeadlessBackend::CurrentCursor() const {
  const THeadlessWindow* w = pointerGrab_ ? pointerGrab_ : WindowAt(pointer_);
  return w ? w->Cursor() : 0;
}

TNativeId THeadlessBackend::AddForeignWindow(const TRect& screen) {
  const TNativeId id = nextId_++;
  foreign_[id] = screen;
  return id;
}

bool THeadlessBackend::FocusForeign(TNativeId window) {
  if (!foreign_.count(window)) return false;
  Focus(nullptr);
  foreignFocus_ = window;
  return true;
}

TPoint THeadlessBackend::ParentOrigin(TNativeId parent) const {
  auto f = foreign_.find(parent);
  if (f != foreign_.end()) return {f->second.Left, f->second.Top};
  if (const THeadlessWindow* w = Window(parent)) return w->ScreenOrigin();
  return {};
}

THeadlessWindow* THeadlessBackend::Window(TNativeId id) const {
  for (THeadlessWindow* w : zOrder_)
    if (w->NativeId() == id) return w;
  return nullptr;
}

THeadlessWindow* THeadlessBackend::WindowAt(TPoint screen) const {
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it)
    if ((*it)->TakesPointerAt(screen)) return *it;
  return nullptr;
}

THeadlessWindow* THeadlessBackend::DropTargetAt(TPoint screen) const {
  THeadlessWindow* w = WindowAt(screen);
  return w && w->AcceptsDrops() ? w : nullptr;
}

TSurface THeadlessBackend::Desktop() const {
  TRect all;
  for (const TMonitorInfo& m : monitors_) {
    all.Left = std::min(all.Left, m.Bounds.Left), all.Top = std::min(all.Top, m.Bounds.Top);
    all.Right = std::max(all.Right, m.Bounds.Right), all.Bottom = std::max(all.Bottom, m.Bounds.Bottom);
  }
  return ScreenRect(all);
}

TSurface THeadlessBackend::ScreenRect(const TRect& area) const {
  TSurface out(area.Right - area.Left, area.Bottom - area.Top, 32);
  for (const THeadlessWindow* w : zOrder_) {
    if (!w->Visible()) continue;
    const TPoint o = w->ScreenOrigin();
    const TSurface& px = w->Pixels();
    for (int32_t y = 0; y < px.Height(); ++y)
      for (int32_t x = 0; x < px.Width(); ++x) {
        if (w->Shape() && !w->Shape()->Contains(x, y)) continue;
        const int32_t dx = o.X + x - area.Left, dy = o.Y + y - area.Top;
        if (!out.Contains(dx, dy)) continue;
        const uint32_t s = px.Pixel(x, y);
        uint32_t d = out.Pixel(dx, dy);
        if (w->LayeredShown())
          d = Blend(w->LayeredOpaque() ? (s | 0xFF000000) : s, d, w->LayeredAlpha(), !w->LayeredOpaque());
        else if (w->Opacity() == 255)
          d = s | 0xFF000000;
        else
          d = Blend(s, d, w->Opacity(), false);
        out.SetPixel(dx, dy, d);
      }
  }
  return out;
}

TSurface THeadlessBackend::WindowPixels(const THeadlessWindow& w) const { return ScreenRect(w.ScreenRect()); }

TDragResult THeadlessBackend::DoDragDrop(const std::vector<std::string>& paths, uint32_t allowedEffects,
                                         const TDragHooks& hooks) {
  TDragResult result;
  THeadlessWindow* over = nullptr;
  uint32_t effect = DROPEFFECT_NONE;
  uint32_t keys = 0;
  bool dataGiven = false;
  auto giveData = [&] {
    if (!dataGiven && hooks.Data) hooks.Data();
    dataGiven = true;
  };
  auto event = [&](TPoint p) { return TDropEvent{paths, p, keys, allowedEffects}; };
  const std::vector<TDragStep> script = dragScript_;
  for (const TDragStep& step : script) {
    GuiLoop().PumpOnce(false);  // timers and the thumbnail run on during the drag
    switch (step.Kind) {
      case TDragStep::KeysChange:
        keys = step.Keys;
        [[fallthrough]];
      case TDragStep::Move: {
        const TPoint p = step.Kind == TDragStep::Move ? step.Screen : pointer_;
        pointer_ = p;
        THeadlessWindow* target = DropTargetAt(p);
        if (target != over && over && over->Sink()) over->Sink()->DropLeave();
        if (target && target->Sink()) {
          giveData();
          effect = (target != over ? target->Sink()->DropEnter(event(p)) : target->Sink()->DropOver(event(p))) &
                   allowedEffects;
        } else if (!target) {
          effect = step.OutsideEffect & allowedEffects;
          if (effect) giveData();
        }
        over = target;
        if (hooks.Feedback) hooks.Feedback(effect);
        break;
      }
      case TDragStep::Wait:
        if (TVirtualClock* clock = GuiLoop().VirtualClock()) clock->Advance(step.WaitMs);
        break;
      case TDragStep::Escape:
        if (over && over->Sink()) over->Sink()->DropLeave();
        return result;
      case TDragStep::Release:
        if (effect == DROPEFFECT_NONE) {
          if (over && over->Sink()) over->Sink()->DropLeave();
          return result;  // refused
        }
        giveData();
        if (over && over->Sink()) effect = over->Sink()->Drop(event(pointer_)) & allowedEffects;
        result.Dropped = effect != DROPEFFECT_NONE;
        result.Effect = effect;
        return result;
    }
  }
  if (over && over->Sink()) over->Sink()->DropLeave();
  return result;  // a script that ends without a release cancels
}
