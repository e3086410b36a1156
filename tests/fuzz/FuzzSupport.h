#pragma once
// What the sample-file fuzz targets share: a check that aborts (a finding)
// and the start-up that binds this build's signal-processing library.
#include <cstdlib>

#include "core/Startup.h"
#include "dsp/DSP_IPP.h"

inline void Require(bool condition) {
  if (!condition) std::abort();
}

inline void StartFoundationForFuzzing() {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  Require(LoadIPPLibrary());
}
