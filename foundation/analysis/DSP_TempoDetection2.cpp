#include "DSP_TempoDetection2.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ChannelBlocks.h"
#include "Rounding.h"
#include "aufTAKT.h"
#include "core/AllTools.h"
#include "core/NumberText.h"
#include "core/SysTools.h"

namespace {
constexpr int32_t FeedBlock = 16384;
constexpr int32_t ProgressEvery = 131072;
constexpr double RefeedBelowMs = 60000.0;  // a sample is fed again until this much audio has gone in
constexpr float LowestTempo = 40.0f;
constexpr int32_t BeatsPerBar = 4;
constexpr TRegionKinds MarkerKinds = 0x7E;  // kinds 1 to 6
}  // namespace

TTempoDetector::TTempoDetector(TWAVSample* Sample_) : Sample(Sample_) {
  Engine = CreateTempoEngine(Round(Sample->SampleRate), Sample->Channels);
}

TTempoDetector::~TTempoDetector() {
  if (Engine) ReleaseTempoEngine(Engine);
}

void TTempoDetector::Feed() {
  TChannelBlocks blocks(*Sample, FeedBlock);
  bool estimated = false;
  double fedMs = 0.0;
  for (int32_t pos = 0;;) {
    const int32_t n = std::min(Sample->Length - pos, FeedBlock);
    TempoFeed(Engine, blocks.Read(pos, n), n);
    fedMs += Sample->FramesToMs(n);
    if (!estimated && TempoEstimateReady(Engine)) {
      const double estimate = TempoEstimate(Engine);
      if (estimate != 0.0) {
        estimated = true;
        if (ProgressHandler.Assigned())
          SetProgressText(this, "First estimation: " + FloatToStrFixed(estimate, 3) + " BPM", pos + n,
                          Sample->Length);
      }
    }
    if ((pos / ProgressEvery) != ((pos + n) / ProgressEvery)) CallProgress(this, pos + n, Sample->Length);
    pos += n;
    if (pos >= Sample->Length) {
      if (estimated || fedMs >= RefeedBelowMs) break;
      pos = 0;  // a short sample goes in again until the engine has an estimate
    }
  }
  TempoFinish(Engine);
}

void TTempoDetector::MarkOnsets() {
  const ElOnset* list = nullptr;
  int32_t count = 0;
  TempoOnsets(Engine, list, count);
  if (count <= 0 || !list) return;
  Sample->DeleteRegionKinds(MarkerKinds);
  for (int32_t i = 0; i < count; ++i)
    if (list[i].Frame >= 0 && list[i].Frame < Sample->Length) Sample->AddRegion(std::string(), list[i].Frame, MaxInt);
}

void TTempoDetector::ApplyGrid(int32_t Mode) {
  TempoBuildGrid(Engine, LowestTempo);
  const int32_t count = TempoBeatCount(Engine);
  if (count <= 0) return;
  const int32_t downbeat = TempoDownbeatIndex(Engine, BeatsPerBar);
  if (Mode == 2) Sample->DeleteRegionKinds(MarkerKinds);
  double tempoSum = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    ElBeat beat = {};
    TempoBeat(Engine, beat, i);
    tempoSum += beat.Tempo;
    if (beat.Frame < 0 || beat.Frame >= Sample->Length) continue;
    if (Mode == 2 && i >= downbeat) {
      const int32_t j = i - downbeat;
      const std::string name = IntToStrPad(j / BeatsPerBar + 1, 3, '0') + ":" + IntToStrPad(j % BeatsPerBar + 1, 2, '0');
      const int32_t index = Sample->AddRegion(name, beat.Frame, MaxInt);
      if (j % BeatsPerBar == 0) Sample->GetRegion(index)->Kind = RegionKindDownbeat;
    } else if (Mode == 3 && i == downbeat) {
      Sample->SetDownbeat(beat.Frame);
    }
  }
  Sample->Tempo = tempoSum / count;
  Sample->TempoSync = true;
  Sample->UseDefaultTempo = false;
}

void TTempoDetector::Detect(int32_t Mode) {
  if (!Engine || Sample->IsEmpty()) return;
  ResetX87();
  ApplyDefaultMXCSR();
  Feed();
  if (Mode == 1) MarkOnsets();
  ApplyGrid(Mode);
  ResetX87();
  ApplyDefaultMXCSR();
}
