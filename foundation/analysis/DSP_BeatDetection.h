#pragma once
// TBeatDetector finds the attacks of a sample for automatic slicing. It
// analyses a normalised mono 44100 Hz copy in two bands (bins 1..5 and
// 6..63 of 128-point FFTs every 16 samples), turns each band's level into an
// onset curve (a look-ahead hold, a release follower, the rise over the
// previous frame), picks slices where the louder curve reaches 1.0, moves each
// to where the sound really starts and to the nearest zero crossing, and
// writes the slices as beat markers into a range.
//
// Settings: the floor divisors set how quiet a band may be and still count;
// the release times (times TimeScale) how fast a band's envelope falls back,
// so a shorter release lets a repeated hit count again sooner; the holds how
// far ahead a band looks for its peak; LowGain and HighGain weigh the bands
// (the editor's dull, medium and sharp are 0.257, 1.0 and 2.18); Sensitivity
// scales both curves; MinGap is the shortest distance between slices.
// They may change between Analyze and DetectSlices.
//
// One thread at a time per object; progress goes to the calling thread's
// hook.
#include <cstdint>
#include <memory>
#include <vector>

#include "sample/WAV.h"

struct TBDSlice {
  int32_t WorkPos = 0;   // position in the 44100 Hz copy: analysis frame x 16 + 64
  int32_t FramePos = 0;  // slice frame in the source
  float Strength = 0.0f; // onset value that triggered it
};
using TBDSlices = std::vector<TBDSlice>;

struct TBDBandLevels {
  float Low = 0.0f;
  float High = 0.0f;
};

class TBeatDetector {
 public:
  std::vector<float> Onset;
  std::vector<TBDBandLevels> Bands;
  int32_t FrameCount = 0;
  TWAVSample* Source = nullptr;  // not owned
  float RateRatio = 0.0f;
  float SourcePeak = 0.0f;
  std::unique_ptr<TWAVSample> Work;
  float LowFloorDiv = 1.8f;
  float HighFloorDiv;  // 20.344828, set exactly from its bits
  float LowRelease = 15.0f;
  float HighRelease = 10.0f;
  float LowHold = 20.0f;
  float HighHold = 15.0f;
  float Floor;  // -200 dB
  float MinGap = 60.0f;
  float TimeScale = 1.0f;
  float LowGain = 1.0f;
  float HighGain = 1.0f;
  float Sensitivity = 5.0f;
  TBDSlices Slices;

  TBeatDetector();
  ~TBeatDetector();
  TBeatDetector(const TBeatDetector&) = delete;
  TBeatDetector& operator=(const TBeatDetector&) = delete;

  void Reset();
  // Copies, filters and analyses Sample (not owned; it must outlive the
  // detector's use of it). A sample without frames or without a positive
  // rate counts as empty.
  void Analyze(TWAVSample* Sample);
  void DetectSlices();
  // Replaces the beat markers of Start..End with one per slice there.
  void AddSliceMarkers(TWAVSample& Sample, int32_t Start, int32_t End);

  void ComputeOnsets();
  void PickSlices();

 private:
  void BandOnset(bool High, int32_t Hold, float Gain, float Decay, float Div, std::vector<float>& Out) const;
};
