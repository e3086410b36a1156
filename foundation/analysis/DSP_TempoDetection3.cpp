#include "DSP_TempoDetection3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Rounding.h"
#include "core/AllTools.h"
#include "core/NumberText.h"
#include "dsp/DSP_FFT.h"
#include "dsp/DSP_FiltersEx.h"
#include "dsp/DSP_IPP.h"
#include "dsp/DSP_Smoothing.h"
#include "dsp/SoundKernels.h"

namespace {

constexpr double AnalysisRate = 44100.0;
constexpr int32_t FFTOrder = 7;
constexpr int32_t FFTNoScaling = 8;
constexpr int32_t KaiserWindow = 6;
constexpr int32_t FirstBinFloat = 3;  // R2 in the packed spectrum: bins 2 to 44
constexpr int32_t BinCount = 43;
constexpr double MinimumMs = 1000.0;
constexpr double LengthenBelowMs = 10000.0;
constexpr uint8_t FloatFormat = 1;
constexpr uint16_t AssignEverything = 0x3FF;
constexpr int32_t CoarseSteps = 5000;  // 50.00 to 100.00 BPM
constexpr int32_t PhaseSteps = 192;
constexpr int32_t FineSteps = 9;

std::string Favourite(double Best, double Testing) {
  return "Favorite: " + FloatToStrGeneral(Best) + "BPM / testing " + FloatToStrGeneral(Testing) + "BPM";
}

}  // namespace

TTempoDetectorEx::TTempoDetectorEx() {
  WorkSample = std::make_unique<TWAVSample>(uint8_t(1), FloatFormat, 0, true);
  WorkSample->SetSampleRate(0, AnalysisRate / Decimation);
}

TTempoDetectorEx::~TTempoDetectorEx() = default;

void TTempoDetectorEx::Detect(TWAVSample* Sample_) {
  Sample = Sample_;
  Tempo = 0.0;
  Downbeat = 0.0;
  if (Sample && Sample->FramesToMs(Sample->Length) >= MinimumMs) {
    BuildEnvelope();
    AdaptEnvelope();
    Search();
  }
  SetProgressText(this, "Done.", 0, 0);
}

void TTempoDetectorEx::BuildEnvelope() {
  SetProgressText(this, "Resampling...", 0, 0);
  TFFT fft;
  fft.Init(FFTOrder, 1, 0, FFTNoScaling);
  FFTSize = 1 << FFTOrder;

  TWAVSample work;
  work.AssignFrom(*Sample, AssignEverything);
  work.ConvertFormat(1, FloatFormat, false, false);
  if (work.SampleRate != AnalysisRate) work.SetSampleRate(1, AnalysisRate);

  // The copy as plain values: the centring frames first, then the audio
  // (repeated up to 10 s), then zeros for the last windows to read.
  const int32_t length = work.Length;
  const double ms = work.FramesToMs(length);
  const int32_t copies = ms < LengthenBelowMs ? Round(LengthenBelowMs / ms) : 0;
  const int32_t half = FFTSize / 2;
  const int64_t total = half + static_cast<int64_t>(length) * (1 + copies);
  std::vector<float> x(static_cast<size_t>(total + FFTSize), 0.0f);
  if (length > 0) {
    void* buffer = x.data() + half;
    work.CopyFramesAs(buffer, 0, length - 1, 1, FloatFormat);
    for (int32_t c = 1; c <= copies; ++c)
      std::memcpy(x.data() + half + static_cast<int64_t>(length) * c, x.data() + half,
                  static_cast<size_t>(length) * sizeof(float));
  }

  std::vector<float> window(static_cast<size_t>(FFTSize)), block(static_cast<size_t>(FFTSize)),
      spectrum(static_cast<size_t>(FFTSize) + 2), power(BinCount);
  MakeWindow(window.data(), FFTSize, KaiserWindow, 16.0);
  const int32_t frames = static_cast<int32_t>(total / Decimation);
  WorkSample->AllocateData(frames, true);
  float* env = reinterpret_cast<float*>(WorkSample->FramePtr(0));
  for (int32_t i = 0; i < frames; ++i) {
    ippsMul_32f(x.data() + static_cast<int64_t>(i) * Decimation, window.data(), block.data(), FFTSize);
    fft.Forward(block.data(), spectrum.data());
    ippsPowerSpectr_32fc(reinterpret_cast<const Ipp32fc*>(spectrum.data() + FirstBinFloat), power.data(), BinCount);
    double sum = 0.0;
    for (float p : power) sum += p;
    env[i] = static_cast<float>(std::sqrt(sum));
    if (i == 0) SetProgressText(this, "Building spectrum...", i, frames);
    else CallProgress(this, i, frames);
  }
}

void TTempoDetectorEx::AdaptEnvelope() {
  SetProgressText(this, "Adapting spectrum...", 0, 0);
  const int32_t n = WorkSample->Length;
  if (n <= 0) return;
  float* env = reinterpret_cast<float*>(WorkSample->FramePtr(0));
  const double r = WorkSample->SampleRate;

  TBiquadCoefs hp;
  hp.Kind = 4;
  const double w = 0.25;
  CalcBiquadCoefs(hp, 1.0, std::sin(w) / (2.0 * 0.1), std::sin(w), std::cos(w));
  double state[8] = {};
  BiquadMono(hp, state, env, n, env);
  ippsThreshold_LT_32f_I(env, n, 0.0f);

  TAttackRelease hold;
  SetAttackRelease(hold, 0.0, r / 100.0);
  for (int pass = 0; pass < 4; ++pass) {
    hold.StateL = 0.0;
    FollowBlockMono(hold, env, n);
  }
  for (int32_t i = 0; i < n; ++i) env[i] *= 1000.0f;

  std::vector<float> gain(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) gain[i] = 1.0f / std::max(env[i], 1.0f);
  TAttackRelease smooth;
  SetAttackRelease(smooth, r * 10.0, 0.0);
  for (int pass = 0; pass < 4; ++pass) {
    smooth.StateL = 1000.0;
    FollowBlockMono(smooth, gain.data(), n);
  }
  for (int32_t i = 0; i < n; ++i) env[i] *= gain[i];
}

double TTempoDetectorEx::Score(double T, double P) const {
  if (P < 0.0) return -1.0;
  const int32_t n = WorkSample->Length;
  if (n <= 0 || !(T > 0.0)) return 0.0;
  const float* env = reinterpret_cast<const float*>(WorkSample->FramePtr(0));
  const double frames = WorkSample->SampleRate * 60.0 / T;
  // Positions in 32.32 fixed point, so that no rounding accumulates.
  const int64_t step = static_cast<int64_t>(frames * 4294967296.0);
  int64_t pos = static_cast<int64_t>(Round64(P * frames)) << 32;
  double sum = 0.0;
  int32_t count = 0;
  for (; (pos >> 32) < n - 1; pos += step) {
    sum += env[pos >> 32];
    ++count;
  }
  return sum / std::max(count, 1);
}

void TTempoDetectorEx::Search() {
  const double r = WorkSample->SampleRate;
  double best = -1.0, bestT = 0.0, bestP = 0.0;
  for (int32_t i = 0; i <= CoarseSteps; ++i) {
    const double T = (5000 + i) / 100.0;
    for (int32_t k = 0; k < PhaseSteps; ++k) {
      const double P = static_cast<double>(k) / PhaseSteps;
      const double s = Score(T, P);
      if (s > best) best = s, bestT = T, bestP = P;
    }
    SetProgressText(this, Favourite(bestT, T), i, CoarseSteps);
  }
  const double coarseT = bestT, coarseP = bestP;
  const double beatFrames = r * 60.0 / coarseT;
  const int32_t N = Round(beatFrames / PhaseSteps);
  for (int32_t j = -FineSteps; j <= FineSteps; ++j) {
    const double T = coarseT + j / 1000.0;
    for (int32_t k = -N; k <= N; ++k) {
      const double P = coarseP + k / beatFrames;
      const double s = Score(T, P);
      if (s > best) best = s, bestT = T, bestP = P;
    }
    SetProgressText(this, Favourite(bestT, T), j + FineSteps, 2 * FineSteps);
  }
  SetProgressText(this, "Finalizing...", 0, 0);
  double T = bestT, P = bestP;
  if (Score(2.0 * T, 2.0 * P) > 2.0 / 3.0 * best) T *= 2.0, P *= 2.0;
  double barBest = -1.0;
  for (int32_t k = 0; k < 4; ++k) {
    const double s = Score(T * 0.25, (k + P) * 0.25);
    if (s > barBest) barBest = s, Downbeat = k + P;
  }
  Tempo = T;
  WorkSample->Tempo = T;
}

void TTempoDetectorEx::ApplyToSample(int32_t Mode) {
  if (!Sample || !(Tempo > 0.0)) return;
  Sample->Tempo = Tempo;
  Sample->TempoSync = true;
  Sample->UseDefaultTempo = false;
  if (Mode == 1) {
    const double b = 4.0 - (Downbeat - 4.0 * std::trunc(Downbeat / 4.0));
    const int32_t n = Round(Sample->BeatsToFrames(b, 120.0));
    if (n > 0) Sample->InsertSilence(0, n + 1);
  } else if (Mode == 2) {
    Sample->DeleteRegionKinds(1 << RegionKindDownbeat);
    if (Downbeat > 0.0 && Sample->FramesToMs(Sample->Length) >= LengthenBelowMs) {
      int32_t at = Round(Sample->BeatsToFrames(Downbeat, 120.0));
      at = std::clamp(at, 0, Sample->Length - 1);
      Sample->SetDownbeat(at);
    }
  }
}
