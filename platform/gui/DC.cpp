#include "DC.h"

#include <algorithm>
#include <cstring>
#include <utility>

TBrush TBrush::FromPattern(const uint8_t (&rows)[8]) {
  TBrush b;
  b.Style = TBrushStyle::Pattern;
  std::memcpy(b.Pattern, rows, 8);
  return b;
}

TDC::TDC(TSurface& target) : TDC(target, TRegion(TRect{0, 0, target.Width(), target.Height()})) {}

TDC::TDC(TSurface& target, const TRegion& deviceClip) : target_(&target), deviceClip_(deviceClip) {
  UpdateClip();
}

void TDC::UpdateClip() {
  clip_ = deviceClip_;
  clip_.And(TRect{0, 0, target_->Width(), target_->Height()});
  if (state_.AppClip) clip_.And(*state_.AppClip);
}

TRect TDC::ToDevice(const TRect& r) const {
  return {r.Left + state_.Org.X, r.Top + state_.Org.Y, r.Right + state_.Org.X, r.Bottom + state_.Org.Y};
}

std::vector<TRect> TDC::ClipRects(const TRect& deviceRect) const {
  std::vector<TRect> out;
  if (RectEmpty(deviceRect)) return out;
  for (const TRect& c : clip_.Rects()) {
    const TRect r = IntersectRects(c, deviceRect);
    if (!RectEmpty(r)) out.push_back(r);
  }
  return out;
}

TRegion TDC::ClipRegion() const { return clip_; }

TPoint TDC::SetViewportOrg(int32_t x, int32_t y) {
  const TPoint old = state_.Org;
  state_.Org = {x, y};
  return old;
}

TPoint TDC::OffsetViewportOrg(int32_t dx, int32_t dy) {
  return SetViewportOrg(state_.Org.X + dx, state_.Org.Y + dy);
}

void TDC::SetDeviceClip(const TRegion& deviceClip) {
  deviceClip_ = deviceClip;
  UpdateClip();
}

int32_t TDC::IntersectClipRect(const TRect& r) {
  TRegion app = state_.AppClip ? *state_.AppClip : deviceClip_;
  app.And(ToDevice(r));
  state_.AppClip = app;
  UpdateClip();
  return clip_.Complexity();
}

int32_t TDC::ExcludeClipRect(const TRect& r) {
  TRegion app = state_.AppClip ? *state_.AppClip : deviceClip_;
  app.Diff(ToDevice(r));
  state_.AppClip = app;
  UpdateClip();
  return clip_.Complexity();
}

int32_t TDC::SelectClipRgn(const TRegion* region) {
  if (region) {
    TRegion app = *region;
    app.Offset(state_.Org.X, state_.Org.Y);
    state_.AppClip = app;
  } else {
    state_.AppClip.reset();
  }
  UpdateClip();
  return clip_.Complexity();
}

int32_t TDC::GetClipBox(TRect& box) const {
  box = clip_.Box();
  if (!clip_.IsEmpty()) {
    box.Left -= state_.Org.X, box.Right -= state_.Org.X;
    box.Top -= state_.Org.Y, box.Bottom -= state_.Org.Y;
  }
  return clip_.Complexity();
}

bool TDC::RectVisible(const TRect& r) const { return clip_.Intersects(ToDevice(r)); }

int32_t TDC::SaveDC() {
  saved_.push_back(state_);
  return static_cast<int32_t>(saved_.size());
}

bool TDC::RestoreDC(int32_t level) {
  if (level < 0) level = static_cast<int32_t>(saved_.size()) + 1 + level;
  if (level < 1 || level > static_cast<int32_t>(saved_.size())) return false;
  state_ = saved_[level - 1];
  saved_.resize(level - 1);
  UpdateClip();
  return true;
}

TColorRef TDC::SetBkColor(TColorRef c) { return std::exchange(state_.BkColor, c); }
TColorRef TDC::SetTextColor(TColorRef c) { return std::exchange(state_.TextColor, c); }
TBkMode TDC::SetBkMode(TBkMode mode) { return std::exchange(state_.BkMode, mode); }

TPoint TDC::SetBrushOrg(int32_t x, int32_t y) { return std::exchange(state_.BrushOrg, TPoint{x, y}); }

static int32_t PositiveMod8(int32_t v) { return ((v % 8) + 8) % 8; }

uint32_t TDC::BrushPixel(const TBrush& brush, int32_t x, int32_t y) const {
  if (brush.Style == TBrushStyle::Solid) return PixelOfColor(brush.Color);
  const int32_t row = PositiveMod8(y - state_.BrushOrg.Y);
  const int32_t col = PositiveMod8(x - state_.BrushOrg.X);
  const bool set = (brush.Pattern[row] >> (7 - col)) & 1;
  return PixelOfColor(set ? state_.BkColor : state_.TextColor);
}

void TDC::FillRect(const TRect& r, const TBrush& brush) {
  if (brush.Style == TBrushStyle::Clear) return;
  for (const TRect& c : ClipRects(ToDevice(r)))
    for (int32_t y = c.Top; y < c.Bottom; ++y)
      for (int32_t x = c.Left; x < c.Right; ++x) target_->SetPixel(x, y, BrushPixel(brush, x, y));
}

void TDC::FrameRect(const TRect& r, const TBrush& brush) {
  if (RectEmpty(r)) return;
  FillRect({r.Left, r.Top, r.Right, r.Top + 1}, brush);
  FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom}, brush);
  FillRect({r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1}, brush);
  FillRect({r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1}, brush);
}

bool TDC::ExtTextOut(int32_t, int32_t, uint32_t options, const TRect* r, const char*) {
  if ((options & ETO_OPAQUE) && r) FillRect(*r, TBrush::Solid(state_.BkColor));
  return true;
}

void TDC::PutDevicePixel(int32_t x, int32_t y, uint32_t pixel) {
  if (clip_.Contains(x, y)) target_->SetPixel(x, y, pixel);
}

void TDC::BlendDevicePixel(int32_t x, int32_t y, uint32_t pixel, uint8_t c) {
  if (c == 0 || !clip_.Contains(x, y)) return;
  const uint32_t p = target_->Pixel(x, y);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= static_cast<uint32_t>(BlendCoverage(static_cast<uint8_t>(p >> shift),
                                               static_cast<uint8_t>(pixel >> shift), c))
           << shift;
  target_->SetPixel(x, y, out);
}

TColorRef TDC::SetPixel(int32_t x, int32_t y, TColorRef c) {
  PutDevicePixel(x + state_.Org.X, y + state_.Org.Y, PixelOfColor(c));
  return c & 0xFFFFFF;
}

TColorRef TDC::GetPixel(int32_t x, int32_t y) const {
  x += state_.Org.X, y += state_.Org.Y;
  if (!clip_.Contains(x, y)) return CLR_INVALID;
  return ColorOfPixel(target_->Pixel(x, y));
}

// Walks the clipped destination rectangle and hands every device pixel its
// nearest source column and row (relative to the source rectangle's corner).
// The source corner comes in 64 bits: a corner near the 32-bit limits plus a
// column would overflow, and such pixels lie outside every surface anyway.
template <class Sample>
bool TDC::StretchFrom(int32_t x, int32_t y, int32_t w, int32_t h, int64_t sx, int64_t sy,
                      int32_t sw, int32_t sh, Sample sample) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  const TRect dest = ToDevice({x, y, x + w, y + h});
  for (const TRect& c : ClipRects(dest)) {
    for (int32_t dy = c.Top; dy < c.Bottom; ++dy) {
      const int64_t j = dy - dest.Top;
      const int64_t row = sy + ((2 * j + 1) * sh) / (2 * static_cast<int64_t>(h));
      if (!fits(row)) continue;
      for (int32_t dx = c.Left; dx < c.Right; ++dx) {
        const int64_t i = dx - dest.Left;
        const int64_t col = sx + ((2 * i + 1) * sw) / (2 * static_cast<int64_t>(w));
        if (fits(col)) sample(dx, dy, static_cast<int32_t>(col), static_cast<int32_t>(row));
      }
    }
  }
  return true;
}

bool TDC::BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx, int32_t sy) {
  return StretchBlt(x, y, w, h, src, sx, sy, w, h);
}

bool TDC::StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx,
                     int32_t sy, int32_t sw, int32_t sh) {
  const TSurface& s = *src.target_;
  const bool carryAlpha = s.BitCount() == 32;
  // Copying within one surface reads from a snapshot, so overlapping moves
  // see the source as it was.
  const TSurface snapshot = (&s == target_) ? TSurface(s) : TSurface();
  const TSurface& from = (&s == target_) ? snapshot : s;
  return StretchFrom(x, y, w, h, int64_t{sx} + src.state_.Org.X, int64_t{sy} + src.state_.Org.Y, sw, sh,
                     [&](int32_t dx, int32_t dy, int32_t cx, int32_t cy) {
                       if (!from.Contains(cx, cy)) return;
                       uint32_t p = from.Pixel(cx, cy);
                       if (!carryAlpha) p &= 0xFFFFFF;
                       target_->SetPixel(dx, dy, p);
                     });
}

bool TDC::AlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx,
                     int32_t sy, int32_t sw, int32_t sh, uint8_t k, bool perPixel) {
  const TSurface& s = *src.target_;
  if (perPixel && s.BitCount() != 32) return false;
  const bool alphaChannel = target_->BitCount() == 32;
  return StretchFrom(x, y, w, h, int64_t{sx} + src.state_.Org.X, int64_t{sy} + src.state_.Org.Y, sw, sh,
                     [&](int32_t dx, int32_t dy, int32_t cx, int32_t cy) {
                       if (!s.Contains(cx, cy)) return;
                       const uint32_t sp = s.Pixel(cx, cy);
                       const uint32_t dp = target_->Pixel(dx, dy);
                       const uint32_t a = perPixel ? Div255((sp >> 24) * k) : k;
                       uint32_t out = 0;
                       const int channels = alphaChannel ? 4 : 3;
                       for (int ch = 0; ch < channels; ++ch) {
                         const uint32_t sc = (sp >> (8 * ch)) & 0xFF;
                         const uint32_t dc = (dp >> (8 * ch)) & 0xFF;
                         const uint32_t v = std::min<uint32_t>(255, Div255(sc * k) + Div255(dc * (255 - a)));
                         out |= v << (8 * ch);
                       }
                       target_->SetPixel(dx, dy, out);
                     });
}

bool TDC::SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                            int32_t startScan, int32_t lines, const void* bits,
                            const TDIBDesc& desc) {
  const int32_t height = desc.Height < 0 ? -desc.Height : desc.Height;
  if (lines <= 0 || startScan < 0 || startScan >= height) return false;
  TDIBDesc passed = desc;
  lines = std::min(lines, height - startScan);
  passed.Height = desc.Height < 0 ? -lines : lines;
  const TDIBReader reader(passed, bits);
  if (!reader.Ok()) return false;
  // Destination row j shows the source row sy + (h - 1 - j), counted from the
  // bottom edge.
  return StretchFrom(x, y, w, h, sx, 0, w, h, [&](int32_t dx, int32_t dy, int32_t cx, int32_t row) {
    const int32_t fromBottom = sy + (h - 1 - row) - startScan;
    if (cx < 0 || cx >= reader.Width() || fromBottom < 0 || fromBottom >= reader.Height()) return;
    uint32_t p = reader.Pixel(cx, fromBottom);
    target_->SetPixel(dx, dy, p);
  });
}

bool TDC::StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                        int32_t sw, int32_t sh, const void* bits, const TDIBDesc& desc) {
  const TDIBReader reader(desc, bits);
  if (!reader.Ok()) return false;
  return StretchFrom(x, y, w, h, sx, 0, sw, sh, [&](int32_t dx, int32_t dy, int32_t cx, int32_t row) {
    const int32_t fromBottom = sy + (sh - 1 - row);
    if (cx < 0 || cx >= reader.Width() || fromBottom < 0 || fromBottom >= reader.Height()) return;
    target_->SetPixel(dx, dy, reader.Pixel(cx, fromBottom));
  });
}
