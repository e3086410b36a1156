// Set up once when the library loads.
#include <aubio/aubio.h>
#include <aubio/utils/log.h>
#include <fftw3.h>

#include "Layer.h"

void MakePlannerThreadSafe() {
  fftwf_make_planner_thread_safe();
  fftw_make_planner_thread_safe();
}

namespace {

// The library writes nothing to the host's output.
void Discard(sint_t, const char_t*, void*) {}

__attribute__((constructor)) void AtLoad() {
  MakePlannerThreadSafe();
  aubio_log_set_function(Discard, nullptr);
}

}  // namespace
