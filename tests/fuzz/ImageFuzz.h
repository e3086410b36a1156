#pragma once
// What the image readers' fuzz targets share: the start-up that binds the
// signal-processing library of the build's program folder, and a read of
// every pixel of a loaded image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ControlsUnit.h"
#include "DIBmp.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"

inline int StartImageFuzz() {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  if (!StartControls()) std::abort();
  return 0;
}

inline std::vector<uint32_t> AllPixels(TDIB& d) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < d.Height(); ++y)
    for (int32_t x = 0; x < d.Width(); ++x) out.push_back(d.Pixels(x, y));
  return out;
}

// Reads every pixel of an image of up to a million pixels, else the rows and
// columns through the corners and the centre; aborts on a pixel that is not
// a colour.
inline void ReadPixels(TDIB& d) {
  const int64_t count = int64_t{d.Width()} * d.Height();
  auto check = [&](int32_t x, int32_t y) {
    if (d.Pixels(x, y) > 0xFFFFFF) std::abort();
  };
  if (count <= 1'000'000) {
    for (int32_t y = 0; y < d.Height(); ++y)
      for (int32_t x = 0; x < d.Width(); ++x) check(x, y);
    return;
  }
  for (int32_t y : {0, d.Height() / 2, d.Height() - 1})
    for (int32_t x = 0; x < d.Width(); ++x) check(x, y);
  for (int32_t x : {0, d.Width() / 2, d.Width() - 1})
    for (int32_t y = 0; y < d.Height(); ++y) check(x, y);
}
