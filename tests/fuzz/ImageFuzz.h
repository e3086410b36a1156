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

// Every pixel of an image of up to a million pixels, else the rows and
// columns through the corners and the centre; aborts on a pixel that is not
// a colour.
inline std::vector<uint32_t> SamplePixels(TDIB& d) {
  std::vector<uint32_t> out;
  auto take = [&](int32_t x, int32_t y) {
    const uint32_t c = d.Pixels(x, y);
    if (c > 0xFFFFFF) std::abort();
    out.push_back(c);
  };
  if (int64_t{d.Width()} * d.Height() <= 1'000'000) {
    for (int32_t y = 0; y < d.Height(); ++y)
      for (int32_t x = 0; x < d.Width(); ++x) take(x, y);
    return out;
  }
  for (int32_t y : {0, d.Height() / 2, d.Height() - 1})
    for (int32_t x = 0; x < d.Width(); ++x) take(x, y);
  for (int32_t x : {0, d.Width() / 2, d.Width() - 1})
    for (int32_t y = 0; y < d.Height(); ++y) take(x, y);
  return out;
}
