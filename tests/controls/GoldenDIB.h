#pragma once
// Golden comparisons of TDIB images (24-bit images count as opaque).
#include <string>

#include "DIBmp.h"
#include "GoldenImage.h"

inline TGoldenPixels GoldenPixelsOf(TDIB& d) {
  TGoldenPixels img{d.Width(), d.Height(), {}};
  for (int32_t y = 0; y < d.Height(); ++y)
    for (int32_t x = 0; x < d.Width(); ++x)
      img.Pixels.push_back(d.GetPixel(x, y) | (d.BitCount == 24 ? 0xFF000000u : 0));
  return img;
}

inline void ExpectGolden(TDIB& d, const std::string& name) { ExpectGoldenPixels(GoldenPixelsOf(d), name); }
