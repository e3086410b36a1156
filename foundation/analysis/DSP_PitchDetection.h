#pragma once
// TPitchDetector finds the pitch of a monophonic sample with the pitch
// analyser of Elastique.so: the whole sample is fed, the analyser's pitch
// segments give the main note and, when asked, named regions.
#include <cstdint>

#include "ElastiqueABI.h"
#include "sample/WAV.h"

class TPitchDetector {
 public:
  ElPitchAnalyser* Analyser = nullptr;
  ElPitchMarks* PitchMarks = nullptr;
  TWAVSample* Sample = nullptr;             // not owned
  const ElSegment* Segments = nullptr;      // the analyser's, valid until it is released
  int32_t SegmentCount = 0;
  float ReferencePitch = 0.0f;

  explicit TPitchDetector(TWAVSample* Sample);
  ~TPitchDetector();
  TPitchDetector(const TPitchDetector&) = delete;
  TPitchDetector& operator=(const TPitchDetector&) = delete;

  // The main note (the pitch of the segment of largest weight, the first of
  // equals, less 12); -1.0 when nothing was found or without the library.
  // MakeRegions 1 replaces the regions of kinds 1 to 6 with one named region
  // per segment.
  float ComputePitchSegments(int32_t MakeRegions);
};
