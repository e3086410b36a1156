#include "DSP_BeatDetection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "Rounding.h"
#include "core/AllTools.h"
#include "dsp/DSP_FFT.h"
#include "dsp/DSP_IPP.h"
#include "dsp/SoundKernels.h"

namespace {

constexpr double AnalysisRate = 44100.0;
constexpr int32_t FFTOrder = 7;
constexpr int32_t FFTSize = 1 << FFTOrder;
constexpr int32_t Hop = 16;
constexpr int32_t FFTNoScaling = 8;
constexpr int32_t HammingWindow = 3;
constexpr int32_t LowBins = 5;    // bins 1..5
constexpr int32_t BinCount = 63;  // bins 1..63
constexpr int32_t ProgressEvery = 8192;
constexpr int32_t LookBack = 28;  // analysis frames searched back for the start of a rise
constexpr double FramesPerMs = AnalysisRate / Hop / 1000.0;
constexpr uint8_t FloatFormat = 1;
constexpr uint16_t AssignEverything = 0x3FF;
constexpr TRegionKinds BeatKind = 1 << RegionKindBeat;

float Window[FFTSize];
float WindowInverseSum = 0.0f;
std::once_flag WindowMade;

void MakeSharedWindow() {
  TFFT binding;  // the window needs the signal-processing library bound
  const double sum = MakeWindow(Window, FFTSize, HammingWindow, 0.25);
  WindowInverseSum = sum != 0.0 ? static_cast<float>(1.0 / sum) : 0.0f;
}

}  // namespace

TBeatDetector::TBeatDetector()
    : Work(std::make_unique<TWAVSample>(uint8_t(1), FloatFormat, 0, true)),
      HighFloorDiv(std::bit_cast<float>(uint32_t{0x41A2C235})),
      Floor(static_cast<float>(std::exp(-200.0 * std::log(10.0) / 20.0))) {
  std::call_once(WindowMade, MakeSharedWindow);
}

TBeatDetector::~TBeatDetector() { Reset(); }

void TBeatDetector::Reset() {
  Source = nullptr;
  Work->FreeData(true);
  Slices.clear();
  Onset.clear();
  Onset.shrink_to_fit();
  Bands.clear();
  Bands.shrink_to_fit();
  FrameCount = 0;
}

void TBeatDetector::Analyze(TWAVSample* Sample) {
  Reset();
  if (!Sample || Sample->IsEmpty() || !(Sample->SampleRate > 0.0) || !std::isfinite(Sample->SampleRate)) return;
  Source = Sample;
  CallProgress(this, 0, 0);

  RateRatio = static_cast<float>(Sample->SampleRate / AnalysisRate);
  Work->AssignFrom(*Sample, AssignEverything);
  SourcePeak = Work->Normalize(0, Work->Length - 1, 1.0f, false, false);
  Work->ConvertFormat(1, FloatFormat, false, false);
  Work->SetSampleRate(2, AnalysisRate);

  float* x = reinterpret_cast<float*>(Work->FramePtr(0));
  TTwoPoleHPState hp;
  hp.C = 9.134e-5f;
  hp.D = 0.96f;
  for (int pass = 0; pass < 4; ++pass) {
    ClearFilterState(hp);
    TwoPoleHPBlock(hp, x, x, Work->Length);
  }

  FrameCount = static_cast<int32_t>((static_cast<int64_t>(Work->Length) + FFTSize + Hop - 1) / Hop);
  Bands.assign(static_cast<size_t>(FrameCount), {});
  std::vector<float> padded(static_cast<size_t>(FrameCount - 1) * Hop + FFTSize, 0.0f);
  std::copy(x, x + Work->Length, padded.begin());
  Work->FreeData(true);

  TFFT fft;
  fft.Init(FFTOrder, 1, 0, FFTNoScaling);
  float block[FFTSize], spectrum[FFTSize], magnitude[BinCount];
  for (int32_t k = 0; k < FrameCount; ++k) {
    if (k % ProgressEvery == 0) CallProgress(this, k, FrameCount - 1);
    ippsMul_32f(padded.data() + static_cast<size_t>(k) * Hop, Window, block, FFTSize);
    fft.Forward(block, spectrum);
    ippsMagnitude_32fc(reinterpret_cast<const Ipp32fc*>(spectrum + 1), magnitude, BinCount);
    float low = 0.0f, high = 0.0f;
    for (int32_t b = 0; b < BinCount; ++b) {
      const float m = magnitude[b] * WindowInverseSum;
      (b < LowBins ? low : high) += m * m;
    }
    Bands[k].Low = std::sqrt(low / LowBins);
    Bands[k].High = std::sqrt(high / (BinCount - LowBins));
  }
}

void TBeatDetector::DetectSlices() {
  CallProgress(this, 0, 0);
  ComputeOnsets();
  PickSlices();
}

void TBeatDetector::ComputeOnsets() {
  if (!Source) return;
  const float lowDecay = static_cast<float>(std::exp(-1.0 / (FramesPerMs * TimeScale * LowRelease)));
  const float highDecay = static_cast<float>(std::exp(-1.0 / (FramesPerMs * TimeScale * HighRelease)));
  BandOnset(false, Round(FramesPerMs * LowHold), 0.9f * LowGain, lowDecay, LowFloorDiv, Onset);
  std::vector<float> high;
  BandOnset(true, Round(FramesPerMs * HighHold), HighGain, highDecay, HighFloorDiv, high);
  for (int32_t k = 0; k < FrameCount; ++k) Onset[k] = std::max(Onset[k], high[k]);
}

void TBeatDetector::BandOnset(bool High, int32_t Hold, float Gain, float Decay, float Div,
                              std::vector<float>& Out) const {
  Out.assign(static_cast<size_t>(FrameCount), 0.0f);
  float E = 0.0f;
  for (int32_t k = 0; k < FrameCount; ++k) {
    const float x = High ? Bands[k].High : Bands[k].Low;
    const int32_t last = k + std::min(Hold, FrameCount - 1 - k);
    for (int32_t i = k + 1; i <= last; ++i) Out[i] = std::max(Out[i], x);
    const float v = std::max(x, Out[k]);
    E = v >= E ? v : E * Decay + v * (1.0f - Decay);
    Out[k] = E;
  }
  const float floor = Floor / Div;
  float R = floor;
  for (int32_t k = 0; k < FrameCount; ++k) {
    const float e = Out[k];
    Out[k] = e >= R ? (e / R - 1.0f) * Gain * Sensitivity : 0.0f;
    R = std::max(floor, e);
  }
}

void TBeatDetector::PickSlices() {
  Slices.clear();
  if (!Source) return;
  TWAVSample& s = *Source;
  const int32_t gap = Round(s.MsToFrames(MinGap));
  const int32_t search = Round(s.MsToFrames(20.0));
  const int32_t last = s.Length - 1;
  TWAVView view;
  auto quiet = [&](int32_t p) {
    double sum = 0.0;
    for (int32_t c = 0; c < s.Channels; ++c) {
      const double v = s.GetValueMapped(view, p, c);
      sum += v * v;
    }
    return std::sqrt(sum / s.Channels) < 0.05 * SourcePeak;
  };
  int32_t k = 0;
  while (k < FrameCount) {
    if (Onset[k] < 1.0f) {
      ++k;
      continue;
    }
    int32_t j = k;
    for (int32_t i = std::max(k - LookBack, 0); i <= k; ++i)
      if (Onset[i] > 0.75f) {
        j = i;
        break;
      }
    const int32_t workPos = Hop * j + 64;
    int32_t p = std::clamp(Round(static_cast<double>(Hop) * j * RateRatio), 0, last);
    if (p > 0) {
      while (p < last && quiet(p)) ++p;
      p = s.FindZeroCrossing(p, std::max(p - search, 0), p);
    }
    if (p <= s.Length - gap) Slices.push_back({workPos, p, Onset[k]});
    const int32_t next = Round((Round((static_cast<double>(p) + gap) / RateRatio) + 64.0) / Hop);
    k = std::max(next, k + 1);
  }
  ReleaseWAVView(view);
}

void TBeatDetector::AddSliceMarkers(TWAVSample& Sample, int32_t Start, int32_t End) {
  Sample.DeleteRegionsIn(Start, End, BeatKind);
  for (const TBDSlice& slice : Slices)
    if (slice.FramePos >= Start && slice.FramePos <= End) Sample.AddRegion("", slice.FramePos, MaxInt);
}
