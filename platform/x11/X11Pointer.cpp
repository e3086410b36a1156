#include "X11Backend.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>


namespace {

struct TShapeName {
  TCursorShape Shape;
  const char* Theme;
  unsigned int Font;
};

constexpr TShapeName ShapeNames[] = {
    {TCursorShape::Arrow, "left_ptr", XC_left_ptr},
    {TCursorShape::IBeam, "xterm", XC_xterm},
    {TCursorShape::Wait, "watch", XC_watch},
    {TCursorShape::Cross, "crosshair", XC_crosshair},
    {TCursorShape::UpArrow, "center_ptr", XC_center_ptr},
    {TCursorShape::SizeAll, "fleur", XC_fleur},
    {TCursorShape::SizeNWSE, "size_fdiag", XC_bottom_right_corner},
    {TCursorShape::SizeNESW, "size_bdiag", XC_bottom_left_corner},
    {TCursorShape::SizeWE, "sb_h_double_arrow", XC_sb_h_double_arrow},
    {TCursorShape::SizeNS, "sb_v_double_arrow", XC_sb_v_double_arrow},
    {TCursorShape::No, "not-allowed", XC_X_cursor},
    {TCursorShape::Hand, "hand2", XC_hand2},
    {TCursorShape::Help, "question_arrow", XC_question_arrow},
};

}  // namespace

TPoint TX11Backend::PointerPos() const {
  if (!display_) return {};
  Window rootReturn = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(display_, root_, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
  return {x, y};
}

void TX11Backend::WarpPointer(TPoint screen) {
  if (!display_) return;
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, screen.X, screen.Y);
  XFlush(display_);
}

Cursor TX11Backend::BlankCursor() {
  if (!blank_) {
    const char none[8] = {};
    Pixmap bitmap = XCreateBitmapFromData(display_, root_, none, 8, 8);
    XColor black{};
    blank_ = XCreatePixmapCursor(display_, bitmap, bitmap, &black, &black, 0, 0);
    XFreePixmap(display_, bitmap);
  }
  return blank_;
}

void TX11Backend::SetPointerVisible(bool visible) {
  if (!display_ || visible == pointerVisible_) return;
  pointerVisible_ = visible;
  if (xfixesAvailable_) {
    if (visible) XFixesShowCursor(display_, root_);
    else XFixesHideCursor(display_, root_);
  } else {
    // During a drag the pressed window owns the implicit grab, so its cursor
    // is the one shown.
    for (auto& [id, window] : windows_)
      if (window->Kind() != TWindowKind::ForeignHost) {
        if (visible) XUndefineCursor(display_, id);
        else XDefineCursor(display_, id, BlankCursor());
      }
  }
  XFlush(display_);
}

TCursorHandle TX11Backend::CreateCursor(const TSurface& premultiplied, TPoint hotSpot) {
  if (!display_ || premultiplied.Empty()) return 0;
  XcursorImage* image = XcursorImageCreate(premultiplied.Width(), premultiplied.Height());
  if (!image) return 0;
  image->xhot = static_cast<XcursorDim>(std::max(0, std::min(hotSpot.X, premultiplied.Width() - 1)));
  image->yhot = static_cast<XcursorDim>(std::max(0, std::min(hotSpot.Y, premultiplied.Height() - 1)));
  // Xcursor's own format is premultiplied ARGB, as our pixels are.
  for (int32_t y = 0; y < premultiplied.Height(); ++y)
    for (int32_t x = 0; x < premultiplied.Width(); ++x) {
      uint32_t p = premultiplied.Pixel(x, y);
      if (premultiplied.BitCount() == 24) p |= 0xFF000000u;
      image->pixels[y * premultiplied.Width() + x] = p;
    }
  const Cursor cursor = XcursorImageLoadCursor(display_, image);
  XcursorImageDestroy(image);
  return cursor;
}

TCursorHandle TX11Backend::StandardCursor(TCursorShape shape) {
  if (!display_) return 0;
  if (auto it = standard_.find(shape); it != standard_.end()) return it->second;
  Cursor cursor = None;
  for (const TShapeName& n : ShapeNames)
    if (n.Shape == shape) {
      cursor = XcursorLibraryLoadCursor(display_, n.Theme);
      if (!cursor) cursor = XCreateFontCursor(display_, n.Font);
    }
  standard_[shape] = cursor;
  return cursor;
}

void TX11Backend::DestroyCursor(TCursorHandle cursor) {
  if (!display_ || !cursor) return;
  for (auto& [shape, c] : standard_)
    if (c == cursor) return;  // shared for the backend's lifetime
  XFreeCursor(display_, static_cast<Cursor>(cursor));
}
