#pragma once
// TTempoDetector feeds a sample to the tempo engine of Elastique.so and
// writes what it found back into the sample: its tempo, and by mode the
// onsets as markers, a bar:beat marker grid or the downbeat.
#include <cstdint>

#include "ElastiqueABI.h"
#include "sample/WAV.h"

class TTempoDetector {
 public:
  ElTempoEngine* Engine = nullptr;  // nil without the library
  TWAVSample* Sample = nullptr;     // not owned

  explicit TTempoDetector(TWAVSample* Sample);
  ~TTempoDetector();
  TTempoDetector(const TTempoDetector&) = delete;
  TTempoDetector& operator=(const TTempoDetector&) = delete;

  // Mode 0 tempo only; 1 tempo and onset markers; 2 tempo and a bar:beat
  // marker grid; 3 tempo and the downbeat marker. Without the engine, or for
  // an empty sample, nothing changes.
  void Detect(int32_t Mode);

 private:
  void Feed();
  void MarkOnsets();
  void ApplyGrid(int32_t Mode);
};
