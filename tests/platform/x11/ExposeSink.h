#pragma once
// The part of the tests' sink whose name Xlib's macros take (Expose): it is
// declared here, before any X header is seen.
#include "gui/Backend.h"

struct TExposeSink : IWindowSink {
  int Exposes = 0;
  TRegion Exposed;
  void Expose(const TRegion& area) override {
    ++Exposes;
    Exposed = area;
  }
};
