#pragma once
// A surface as text, one line per row: '#' where a pixel holds Ink (RGB),
// '.' elsewhere. Golden pixel tables compare against this.
#include <string>

#include "gui/Surface.h"

inline std::string SurfaceRows(const TSurface& s, uint32_t ink, const TRect* area = nullptr) {
  const TRect r = area ? *area : TRect{0, 0, s.Width(), s.Height()};
  std::string out;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    for (int32_t x = r.Left; x < r.Right; ++x) out += (s.Pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF) ? '#' : '.';
    out += '\n';
  }
  return out;
}
