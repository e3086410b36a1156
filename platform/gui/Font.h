#pragma once
// A logical font: what the caller asks for. The family name stays as given
// (layout code tests it); the font engine maps it to an installed face.
#include <cstdint>
#include <string>

// Output qualities; kept on the font, they do not change rendering.
constexpr uint8_t DEFAULT_QUALITY = 0;
constexpr uint8_t ANTIALIASED_QUALITY = 4;
constexpr uint8_t CLEARTYPE_QUALITY = 5;

struct TFont {
  std::string Name = "Tahoma";
  // Negative: character height (em pixels); positive: cell height; 0: default.
  int32_t Height = -11;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  uint8_t Quality = DEFAULT_QUALITY;
  // Average character width in pixels; 0 = the face's natural width.
  int32_t Width = 0;
  bool operator==(const TFont&) const = default;
};

// Gives the font the output quality Quality and, when WidthScale > 0, the
// average width Round(|Height * WidthScale|).
void SetFontQualityAndWidth(TFont& font, uint8_t quality, float widthScale);
