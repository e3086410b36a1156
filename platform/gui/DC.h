#pragma once
// The software device context: draws on a 24- or 32-bit surface through a
// viewport origin and a clip region. The effective clip is the device clip
// (given by whoever made the DC) intersected with the application clip.
// Coordinates are logical: device = logical + viewport origin.
//
// Fills, text, SetPixel and blits from 24-bit sources write alpha 0 on a
// 32-bit target; only AlphaBlend and 32 -> 32 copies carry alpha.
#include <cstdint>
#include <optional>
#include <vector>

#include "Geometry.h"
#include "gui/Color.h"
#include "gui/DIBits.h"
#include "gui/Font.h"
#include "gui/Region.h"
#include "gui/Surface.h"

enum class TBrushStyle { Solid, Clear, Pattern };

// A solid, clear or 8 x 8 monochrome pattern brush. A pattern draws clear
// bits in the DC's text colour and set bits in its background colour; row
// bytes have their leftmost pixel in the top bit.
struct TBrush {
  TBrushStyle Style = TBrushStyle::Solid;
  TColorRef Color = 0xFFFFFF;
  uint8_t Pattern[8] = {};

  static TBrush Solid(TColorRef color) { return TBrush{TBrushStyle::Solid, color, {}}; }
  static TBrush Clear() { return TBrush{TBrushStyle::Clear, 0, {}}; }
  static TBrush FromPattern(const uint8_t (&rows)[8]);
};

enum class TBkMode { Opaque = 2, Transparent = 1 };

constexpr uint32_t ETO_OPAQUE = 2;

class TDC {
 public:
  explicit TDC(TSurface& target);
  TDC(TSurface& target, const TRegion& deviceClip);
  virtual ~TDC() = default;

  TSurface& Surface() { return *target_; }
  const TSurface& Surface() const { return *target_; }

  // Viewport origin (device units).
  TPoint SetViewportOrg(int32_t x, int32_t y);  // answers the previous one
  TPoint OffsetViewportOrg(int32_t dx, int32_t dy);
  TPoint ViewportOrg() const { return state_.Org; }

  // Clip. Rectangles and regions are logical, converted through the origin in
  // force at the call. Each answers the complexity of the new clip.
  void SetDeviceClip(const TRegion& deviceClip);
  int32_t IntersectClipRect(const TRect& r);
  int32_t ExcludeClipRect(const TRect& r);
  int32_t SelectClipRgn(const TRegion* region);  // null removes the application clip
  int32_t GetClipBox(TRect& box) const;          // logical box, complexity answered
  bool RectVisible(const TRect& r) const;
  // The effective clip in device coordinates.
  TRegion ClipRegion() const;

  // State.
  int32_t SaveDC();
  bool RestoreDC(int32_t level);  // a level from SaveDC, or -1 for the last one

  TColorRef SetBkColor(TColorRef c);
  TColorRef SetTextColor(TColorRef c);
  TBkMode SetBkMode(TBkMode mode);
  TColorRef BkColor() const { return state_.BkColor; }
  TColorRef TextColor() const { return state_.TextColor; }
  TBkMode BkMode() const { return state_.BkMode; }
  void SelectBrush(const TBrush& brush) { state_.Brush = brush; }
  const TBrush& Brush() const { return state_.Brush; }
  TPoint SetBrushOrg(int32_t x, int32_t y);  // device units
  TPoint BrushOrg() const { return state_.BrushOrg; }
  void UnrealizeObject() { state_.BrushOrg = {}; }
  void SelectFont(const TFont& font) { state_.Font = font; }
  const TFont& Font() const { return state_.Font; }

  // Fills.
  virtual void FillRect(const TRect& r, const TBrush& brush);
  void FillRect(const TRect& r) { FillRect(r, state_.Brush); }
  void FrameRect(const TRect& r, const TBrush& brush);
  // ETO_OPAQUE with no text: the rectangle in the background colour.
  bool ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* r, const char* text = "");
  TColorRef SetPixel(int32_t x, int32_t y, TColorRef c);
  TColorRef GetPixel(int32_t x, int32_t y) const;  // CLR_INVALID outside the clip

  // Blits (SRCCOPY).
  virtual bool BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx,
                      int32_t sy);
  // COLORONCOLOR: nearest sampling, source column = sx + ((2 dx + 1) sw) div (2 dw).
  virtual bool StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx,
                          int32_t sy, int32_t sw, int32_t sh);
  // Constant alpha K (0..255); PerPixel uses the 32-bit source's alpha
  // (premultiplied). Sampled as StretchBlt when the sizes differ.
  virtual bool AlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx,
                          int32_t sy, int32_t sw, int32_t sh, uint8_t k, bool perPixel);
  // Source rows count from the bottom edge; only uncompressed data is drawn.
  // Bits holds Lines scan lines starting at scan line StartScan.
  bool SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                         int32_t startScan, int32_t lines, const void* bits, const TDIBDesc& desc);
  bool StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                     int32_t sh, const void* bits, const TDIBDesc& desc);

  // Writes Pixel (0x00RRGGBB) at device (X, Y) when the clip holds it.
  void PutDevicePixel(int32_t x, int32_t y, uint32_t pixel);
  // Moves device (X, Y) toward Pixel by coverage C (0..255) when the clip holds it.
  void BlendDevicePixel(int32_t x, int32_t y, uint32_t pixel, uint8_t c);

 protected:
  // Device rectangles of the effective clip cut to R (device).
  std::vector<TRect> ClipRects(const TRect& deviceRect) const;
  TRect ToDevice(const TRect& r) const;

 private:
  struct TState {
    TPoint Org;
    std::optional<TRegion> AppClip;  // device coordinates
    TColorRef BkColor = 0xFFFFFF;
    TColorRef TextColor = 0;
    TBkMode BkMode = TBkMode::Opaque;
    TBrush Brush;
    TPoint BrushOrg;
    TFont Font;
  };
  void UpdateClip();
  uint32_t BrushPixel(const TBrush& brush, int32_t x, int32_t y) const;
  template <class Sample>
  bool StretchFrom(int32_t x, int32_t y, int32_t w, int32_t h, int64_t sx, int64_t sy, int32_t sw,
                   int32_t sh, Sample sample);

  TSurface* target_;
  TRegion deviceClip_;
  TRegion clip_;  // effective, device coordinates, cut to the surface
  TState state_;
  std::vector<TState> saved_;
};
