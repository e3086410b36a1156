// Sink calls whose names Xlib's macros take; this file includes no X header.
#include "gui/Backend.h"

void SinkExpose(IWindowSink* sink, const TRegion& area) {
  if (sink) sink->Expose(area);
}
