#pragma once
// The built-in test font: a fixed 7 x 13 cell of our own drawing (ascent 10,
// descent 3) holding ASCII 32-126, the ellipsis as three periods and a box
// for everything else. Coverage is 0 or 255. Bold overstrikes one pixel to
// the right and advances 8. Every family gives this cell, scaled by
// max(1, |height| div 13). Pixel tests draw with it, so they never depend on
// the installed fonts.
#include <map>

#include "gui/FontEngine.h"

class TTestFont : public IRealizedFont {
 public:
  explicit TTestFont(const TFont& font);
  const TTextMetrics& Metrics() const override { return metrics_; }
  const TGlyph& Glyph(char32_t codePoint) override;
  std::string FaceFile() const override { return std::string(); }

  static constexpr int32_t CellWidth = 7;
  static constexpr int32_t CellAscent = 10;
  static constexpr int32_t CellDescent = 3;

 private:
  int32_t scale_ = 1;
  bool bold_ = false;
  TTextMetrics metrics_;
  std::map<char32_t, TGlyph> glyphs_;
};
