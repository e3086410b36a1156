#include "DSP_PitchDetection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ElastiqueSoloist.h"
#include "Rounding.h"
#include "core/AllTools.h"
#include "core/SysTools.h"
#include "dsp/SoundKernels.h"

namespace {
constexpr int32_t FeedBlock = 8192;
constexpr int32_t ProgressEvery = 65536;
constexpr uint8_t FloatFormat = 1;
constexpr TRegionKinds MarkerKinds = 0x7E;  // kinds 1 to 6
}  // namespace

TPitchDetector::TPitchDetector(TWAVSample* Sample_) : Sample(Sample_) {
  PitchMarks = CreatePitchMarks();
  if (!PitchMarks) return;
  PitchMarksSetBufferSize(PitchMarks, FeedBlock);
  Analyser = CreatePitchAnalyser(PitchMarks, Sample->Channels, static_cast<float>(Sample->SampleRate));
}

TPitchDetector::~TPitchDetector() {
  if (Analyser) ReleasePitchAnalyser(Analyser);
  if (PitchMarks) ReleasePitchMarks(PitchMarks);
}

float TPitchDetector::ComputePitchSegments(int32_t MakeRegions) {
  float result = -1.0f;
  Segments = nullptr;
  SegmentCount = 0;
  if (!Analyser) return result;
  ResetX87();
  ApplyDefaultMXCSR();

  const int32_t channels = Sample->Channels;
  std::vector<float> frames(static_cast<size_t>(FeedBlock) * channels);
  TSplitBuffer split;
  if (channels == 2) AllocSplitBuffer(split, FeedBlock);
  for (int32_t pos = 0; pos < Sample->Length;) {
    const int32_t n = std::min(Sample->Length - pos, FeedBlock);
    void* buffer = frames.data();
    Sample->CopyFramesAs(buffer, pos, pos + n - 1, static_cast<uint8_t>(channels), FloatFormat);
    const float* ptrs[2] = {frames.data(), nullptr};
    if (channels == 2) {
      DeinterleaveToSplit(frames.data(), split, n);
      ptrs[0] = split.Left;
      ptrs[1] = split.Right;
    }
    PitchFeed(Analyser, ptrs, n);
    if ((pos / ProgressEvery) != ((pos + n) / ProgressEvery)) CallProgress(this, pos + n, Sample->Length);
    pos += n;
  }
  FreeSplitBuffer(split);

  SetProgressText(this, "Computing segments...", 0, 0);
  bool found = false;
  if (PitchAnalyse(Analyser) == 0) {
    ReferencePitch = PitchReference(Analyser);
    if (MakeRegions == 1) Sample->DeleteRegionKinds(MarkerKinds);
    SegmentCount = PitchSegments(Analyser, Segments);
    int32_t bestWeight = -1;
    for (int32_t i = 0; i < SegmentCount && Segments; ++i) {
      const ElSegment& s = Segments[i];
      const int32_t note = Round(s.Pitch);
      if (note < 0 || note > 127) continue;
      if (MakeRegions == 1) {
        const int32_t m = Round(s.Pitch - ReferencePitch) + 1200;
        Sample->AddRegion(std::string(NoteNames[m % 12]) + std::to_string(m / 12 - 100), s.FirstFrame, s.LastFrame);
      }
      if (s.Weight > bestWeight) {
        bestWeight = s.Weight;
        result = s.Pitch;
        found = true;
      }
    }
  }
  // Only a segment's pitch is moved to the host's note numbers.
  if (found) result -= 12.0f;
  ResetX87();
  ApplyDefaultMXCSR();
  return result;
}
