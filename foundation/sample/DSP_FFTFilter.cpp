// The FFT filter's convolution path: rate matching, overlap-save filtering,
// mixing and the tail.
#include "DSP_FFTFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Rounding.h"
#include "core/AllTools.h"
#include "dsp/DSP_IPP.h"
#include "dsp/SoundKernels.h"

namespace {
constexpr int32_t FilterHeadroom = 32768;  // new frames per block at least
}

TFFTFilter::TFFTFilter()
    : Impulse(std::make_unique<TWAVSample>()), WetSample(std::make_unique<TWAVSample>()),
      FFT(std::make_unique<TFFT>()) {
  Reset();
}

TFFTFilter::~TFFTFilter() = default;

void TFFTFilter::Reset() {
  Latency = 0;
  ImpulseOffset = 0;
  TailEnabled = IsolateStart = IsolateEnd = true;
  NormMode = 0;
  Wet = 1.0f;
  Dry = 0.0f;
  NormGain = 1.0f;
}

std::string TFFTFilter::ResamplingText(double Rate) const {
  return Caption + "Resampling to " + std::to_string(Round(Rate)) + "Hz";
}

void TFFTFilter::MatchRates(int32_t& Start, int32_t& End) {
  if (Impulse->IsEmpty() || !Sample) return;
  Sample->LoadIntoMemory();
  const double rate = std::max(Sample->SampleRate, Impulse->SampleRate);
  const double ratio = rate / Sample->SampleRate;
  ProgressText = ResamplingText(rate);
  Sample->ConvertFormat(std::max(Sample->Channels, Impulse->Channels), 1, false, false);
  Sample->SetSampleRate(6, rate);
  Start = Round(Start * ratio);
  End = Round(End * ratio);
  Sample->ClampRange(Start, End);
}

void TFFTFilter::Filter(int32_t& Start, int32_t& End) {
  if (Impulse->IsEmpty() || !Sample) return;
  const int32_t L = Impulse->Length;
  // The set-up comes first: without it nothing of the sample may change.
  WetSample->FreeData(true);
  if (L > MaxInt - FilterHeadroom || !FFT->Init(FFTOrderOf(L + FilterHeadroom), 1, 2, 2)) {
    PeakLimit = -1.0f;
    return;
  }
  FFT->AllocScratch();
  MatchRates(Start, End);
  ProgressText = Caption + "Filtering...";
  const int32_t N = FFT->Size();
  const int32_t step = N - L + 1;
  const int32_t channels = Sample->Channels;

  // The impulse spectra, one per impulse channel.
  Impulse->ConvertFormat(Impulse->Channels, 1, false, false);
  const int32_t impulseChannels = Impulse->Channels;
  std::vector<std::vector<float>> spectra(impulseChannels, std::vector<float>(N, 0.0f));
  const auto* imp = reinterpret_cast<const float*>(Impulse->Data);
  for (int32_t c = 0; c < impulseChannels; ++c) {
    for (int32_t i = 0; i < L; ++i) spectra[c][i] = imp[int64_t(i) * impulseChannels + c];
    FFT->Forward(spectra[c].data(), spectra[c].data());
  }

  const int64_t first = int64_t(Start) - Latency;
  const int64_t last = int64_t(End) + std::max(-Latency, 0);
  const int64_t blocks = (last - first + 1 + step - 1) / step;
  WetSample->SetFormatInfo(static_cast<uint8_t>(channels), Sample->SampleFormat);
  WetSample->SampleRate = WetSample->NominalRate = Sample->SampleRate;
  WetSample->AllocateData(static_cast<int32_t>(std::min<int64_t>(blocks * step, MaxInt)), true);
  MaxPeak = 0.0f;

  const auto* in = reinterpret_cast<const float*>(Sample->Data);
  auto* out = reinterpret_cast<float*>(WetSample->Data);
  const int64_t wetLength = WetSample->Length;
  std::vector<float> block(N), work(N);
  for (int64_t pos = first; pos <= last; pos += step) {
    const int64_t e = pos + N - 1;
    float peak = 0.0f;
    for (int32_t c = 0; c < channels; ++c) {
      for (int32_t i = 0; i < N; ++i) {
        const int64_t f = pos + i;
        const bool silent = f < 0 || f >= Sample->Length || (IsolateStart && f < Start) || (IsolateEnd && f > End);
        block[i] = silent ? 0.0f : in[f * channels + c];
      }
      FFT->Forward(block.data(), work.data());
      ippsMulPack_32f(work.data(), spectra[std::min(c, impulseChannels - 1)].data(), block.data(), N);
      FFT->Inverse(block.data(), block.data());
      const int64_t at = pos - first;
      for (int32_t i = 0; i < step && at + i < wetLength; ++i) {
        const float v = block[L - 1 + i];
        out[(at + i) * channels + c] = v;
        peak = std::max(peak, std::fabs(v));
      }
    }
    (void)e;
    CallProgress(this, static_cast<int32_t>(pos - first), WetSample->Length);
    if (PeakLimit > 0.0f) {
      MaxPeak = std::max(MaxPeak, peak);
      if (MaxPeak >= PeakLimit) {
        MaxPeak = -1.0f;
        break;
      }
    }
  }
  PeakLimit = MaxPeak;
}

void TFFTFilter::MixResult(int32_t Start, int32_t End) {
  if (WetSample->IsEmpty() || !Sample) return;
  SetProgressText(this, Caption + "Mixing...", 0, 0);
  Sample->ClampRange(Start, End);
  Sample->LoadIntoMemory();
  Sample->ConvertFormat(WetSample->Channels, 1, false, false);
  if (Sample->IsEmpty()) return;
  const int32_t span = std::min(End - Start + 1, WetSample->Length);
  float gain = Wet;
  if (NormMode == 2) {
    const double dry = Sample->GetRMS(Start, End), wet = WetSample->GetRMS(0, span - 1);
    if (wet > 0) gain = static_cast<float>(gain * dry / wet);
  } else {
    gain *= NormGain;
  }
  if (gain != 1.0f) WetSample->Amplify(0, End + (TailEnabled ? Latency : 0) - Start, gain);
  const int32_t channels = Sample->Channels;
  auto* wet = reinterpret_cast<float*>(WetSample->Data);
  auto* dst = reinterpret_cast<float*>(Sample->FramePtr(Start));
  if (Dry != 0.0f) MixMono(dst, wet, span * channels, Dry);
  std::copy(wet, wet + int64_t(span) * channels, dst);
  Sample->Changed(false);
}

void TFFTFilter::AddTail(int32_t Start, int32_t& End) {
  if (WetSample->IsEmpty() || !TailEnabled || !Sample) return;
  Sample->ClampRange(Start, End);
  const int32_t e0 = End;
  End = End + Latency;
  if (End >= Sample->Length) Sample->InsertSilence(Sample->Length, End);
  Sample->ConvertFormat(WetSample->Channels, 1, false, false);
  const int32_t last = std::min(End, Start + WetSample->Length - 1);
  if (e0 < last) {
    const int32_t channels = Sample->Channels;
    ippsAdd_32f_I(reinterpret_cast<const float*>(WetSample->FramePtr(e0 - Start + 1)),
                  reinterpret_cast<float*>(Sample->FramePtr(e0 + 1)), (last - e0) * channels);
    Sample->Changed(false);
  }
}
