#pragma once
// Realised fonts: metrics and grey-scale glyph coverage for a logical font.
// Faces come from fontconfig and are drawn by FreeType (light hinting, grey
// anti-aliasing, no kerning, one glyph per code point, bold synthesised when
// the face lacks it), or from the built-in test font when that is switched on.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/Font.h"

struct TTextMetrics {
  int32_t Height = 0;  // Ascent + Descent
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t InternalLeading = 0;
  int32_t ExternalLeading = 0;
  int32_t AveCharWidth = 0;
  int32_t MaxCharWidth = 0;
};

// Coverage rows of one glyph; its top-left pixel sits Left pixels right of
// the pen and Top pixels above the baseline.
struct TGlyph {
  int32_t Advance = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Coverage;  // Width * Height bytes, 0..255
};

class IRealizedFont {
 public:
  virtual ~IRealizedFont() = default;
  virtual const TTextMetrics& Metrics() const = 0;
  virtual const TGlyph& Glyph(char32_t codePoint) = 0;
  // The face file drawn from; empty for the test font.
  virtual std::string FaceFile() const = 0;
};

// The realised form of Font, cached per family, size and style. Never null:
// when no face can be loaded the test font stands in.
IRealizedFont& RealizeFont(const TFont& font);

// Switches every realisation to the built-in test font (test fixtures).
void UseTestFont(bool on);
bool TestFontInUse();

// True only when an installed face has exactly this family name (any case).
bool FontInstalled(const std::string& family);

// The file fontconfig picks for the family, weight and slant of Font.
std::string MatchFontFile(const TFont& font);
