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
