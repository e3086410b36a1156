// Set up once when the library loads.
#include <fftw3.h>

#include "Layer.h"

void MakePlannerThreadSafe() {
  fftwf_make_planner_thread_safe();
  fftw_make_planner_thread_safe();
}

namespace {
__attribute__((constructor)) void AtLoad() { MakePlannerThreadSafe(); }
}  // namespace
