#pragma once
// What every object of the layer shares: no exception leaves the library,
// unused table positions answer -1, and the hop scale of the analysers.
#include <cstdint>
#include <exception>

#define EL_EXPORT __attribute__((visibility("default")))

inline int32_t Unused(void*) { return -1; }

// Runs Body; an exception answers -1.
template <typename Body>
int32_t Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return -1;
  }
}

// Runs Body; an exception answers null.
template <typename Body>
auto GuardedPtr(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return nullptr;
  }
}

// The analysers' window and hop grow with the rate: doubled at 88.2/96 kHz,
// doubled again at 176.4/192 kHz.
inline int32_t RateScale(double rate) { return rate > 132300.0 ? 4 : rate > 66150.0 ? 2 : 1; }

// Called once at load: aubio plans its FFTs with FFTW from any thread.
void MakePlannerThreadSafe();
