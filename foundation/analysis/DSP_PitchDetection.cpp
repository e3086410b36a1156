#include "DSP_PitchDetection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ChannelBlocks.h"
#include "ElastiqueSoloist.h"
#include "Rounding.h"
#include "core/AllTools.h"
#include "core/SysTools.h"

namespace {
constexpr int32_t FeedBlock = 8192;
constexpr int32_t ProgressEvery = 65536;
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

  {
    TChannelBlocks blocks(*Sample, FeedBlock);
    for (int32_t pos = 0; pos < Sample->Length;) {
      const int32_t n = std::min(Sample->Length - pos, FeedBlock);
      PitchFeed(Analyser, blocks.Read(pos, n), n);
      if ((pos / ProgressEvery) != ((pos + n) / ProgressEvery)) CallProgress(this, pos + n, Sample->Length);
      pos += n;
    }
  }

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
