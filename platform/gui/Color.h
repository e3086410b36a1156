#pragma once
// Colour references and the integer blend arithmetic every drawing routine
// shares.
#include <cstdint>

// A colour reference: 0x00BBGGRR. A top byte of 0x02 (palette-relative) draws
// as its low 24 bits, as does every other top byte.
using TColorRef = uint32_t;

constexpr TColorRef RGB(uint8_t r, uint8_t g, uint8_t b) {
  return r | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}
constexpr TColorRef CLR_INVALID = 0xFFFFFFFF;

// The pixel value (0x00RRGGBB, alpha 0) of a colour reference.
constexpr uint32_t PixelOfColor(TColorRef c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr TColorRef ColorOfPixel(uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

// x / 255 rounded to nearest; exact for 0..65025.
constexpr uint32_t Div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// p moved toward t by coverage c (0..255): p + div255((t - p) * c), the
// difference signed and the division the same expression under an
// arithmetic shift, so c = 255 lands on t and c = 0 leaves p.
constexpr int32_t Div255Signed(int32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }
constexpr uint8_t BlendCoverage(uint8_t p, uint8_t t, uint8_t c) {
  return static_cast<uint8_t>(p + Div255Signed((static_cast<int32_t>(t) - p) * c));
}
