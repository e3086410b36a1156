#pragma once
// A device context that also logs what it draws: fills with their colours,
// blits, and the clip box in force at each, in device coordinates. Tests use
// it to show that nothing flashes the background colour and that nothing is
// painted outside the clip.
#include <string>
#include <vector>

#include "gui/DC.h"

class TRecordingDC : public TDC {
 public:
  struct TEntry {
    std::string Kind;  // "fill", "bitblt", "stretchblt", "alphablend"
    TRect Rect;        // device coordinates, before clipping
    TColorRef Color = CLR_INVALID;  // fills with a solid brush
    TRect ClipBox;     // device coordinates
  };
  using TDC::TDC;

  void FillRect(const TRect& r, const TBrush& brush) override {
    Log("fill", r, brush.Style == TBrushStyle::Solid ? brush.Color & 0xFFFFFF : CLR_INVALID);
    TDC::FillRect(r, brush);
  }
  bool BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx, int32_t sy) override {
    Log("bitblt", {x, y, x + w, y + h}, CLR_INVALID);
    return TDC::BitBlt(x, y, w, h, src, sx, sy);
  }
  bool StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx, int32_t sy,
                  int32_t sw, int32_t sh) override {
    Log("stretchblt", {x, y, x + w, y + h}, CLR_INVALID);
    return TDC::StretchBlt(x, y, w, h, src, sx, sy, sw, sh);
  }
  bool AlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const TDC& src, int32_t sx, int32_t sy,
                  int32_t sw, int32_t sh, uint8_t k, bool perPixel) override {
    Log("alphablend", {x, y, x + w, y + h}, CLR_INVALID);
    return TDC::AlphaBlend(x, y, w, h, src, sx, sy, sw, sh, k, perPixel);
  }

  std::vector<TEntry> Log_;

  // Whether any fill drew Color.
  bool Filled(TColorRef color) const {
    for (const TEntry& e : Log_)
      if (e.Kind == "fill" && e.Color == (color & 0xFFFFFF)) return true;
    return false;
  }

 private:
  void Log(const char* kind, const TRect& r, TColorRef color) {
    const TPoint o = ViewportOrg();
    Log_.push_back({kind, {r.Left + o.X, r.Top + o.Y, r.Right + o.X, r.Bottom + o.Y}, color, ClipRegion().Box()});
  }
};
