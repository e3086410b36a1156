// The FFT filter's impulse builders, its spectrum profile and the smoothing
// of response curves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP_FFTFilter.h"
#include "Rounding.h"
#include "core/AllTools.h"
#include "core/WinTools.h"
#include "dsp/DSP_IPP.h"
#include "dsp/SoundKernels.h"

namespace {
constexpr int32_t HannWindow = 2;
}

void TFFTFilter::PrepareImpulse() {
  Impulse->ConvertFormat(Impulse->Channels, 1, false, false);
  const double sampleRate = Sample ? Sample->SampleRate : Impulse->SampleRate;
  const double rate = std::max(Impulse->SampleRate, sampleRate);
  NormGain = static_cast<float>(Impulse->SampleRate / rate);
  ProgressText = ResamplingText(rate);
  Impulse->SetSampleRate(6, rate);
  SetProgressText(this, Caption + "Computing impulse...", 0, 0);
  int32_t start = 0, end = Impulse->Length - 1;
  Impulse->TrimSilence(start, end, 0.0f);
  ImpulseOffset = Impulse->IsEmpty() ? 0 : start;
  double p = 0;
  const auto* v = reinterpret_cast<const float*>(Impulse->Data);
  for (int32_t c = 0; c < Impulse->Channels; ++c) {
    double s = 0;
    for (int32_t i = 0; i < Impulse->Length; ++i) {
      const double x = v[int64_t(i) * Impulse->Channels + c];
      s += NormMode == 1 ? x : x * x;
    }
    p = std::max(p, s);
  }
  if (NormMode != 1) p = std::sqrt(p);
  NormGain = p == 0 ? 1.0f : static_cast<float>(std::sqrt(double(NormGain)) / p);
}

void TFFTFilter::SetImpulse(TWAVSample& Source, int32_t Mode) {
  Reset();
  NormMode = Mode;
  Impulse->AssignFrom(Source, 0x03FF);
  PrepareImpulse();
  Latency = ImpulseOffset + Impulse->Length - 1;
}

void TFFTFilter::SetEQCurve(TWAVSample& Curve, bool Smooth) {
  Reset();
  if (Smooth) GaussSmooth(Curve, 1.0 / 128);
  const int32_t k = FFTOrderOf(std::max(Curve.Length - 1, 1));
  const int32_t bins = (1 << k) + 1;
  if (bins != Curve.Length) ShowDebugMessage("Wrong EQ length.");
  TFFT fft;
  Impulse->FreeData(true);
  if (!fft.Init(k + 1, 1, 2, 2)) return;
  const int32_t N = fft.Size();
  std::vector<float> B(N, 0.0f), T(N + 2, 0.0f);
  // Bins past a short curve count as magnitude 0, phase 0.
  auto magnitude = [&](int32_t b) { return b < Curve.Length ? Curve.GetValue(b, 0) : 0.0f; };
  auto phase = [&](int32_t b) { return b < Curve.Length && Curve.Channels > 1 ? Curve.GetValue(b, 1) : 0.0f; };
  for (int32_t b = 0; b <= N / 2; ++b) {
    const float m = magnitude(b);
    if (b == 0) {
      B[0] = m;
    } else if (b == N / 2) {
      B[N - 1] = m;
    } else {
      const double p = phase(b);
      B[2 * b - 1] = static_cast<float>(m * std::cos(p));
      B[2 * b] = static_cast<float>(m * std::sin(p));
    }
  }
  fft.Inverse(B.data(), T.data());
  for (int32_t i = 0; i < N; ++i) B[i] = T[(N / 2 + i) % N];
  MakeWindow(T.data(), N + 2, HannWindow, 0.25);
  for (int32_t i = 0; i < N; ++i) B[i] *= T[i + 1];
  Impulse->SetFormatInfo(1, 1);
  Impulse->SampleRate = Impulse->NominalRate = Sample ? Sample->SampleRate : Curve.SampleRate;
  Impulse->AllocateData(N, false);
  std::copy(B.begin(), B.end(), reinterpret_cast<float*>(Impulse->Data));
  Latency = (N - 1) >> 1;
  TailEnabled = IsolateStart = IsolateEnd = false;
}

void TFFTFilter::MakeNoiseImpulse(int32_t Length, int32_t Seed) {
  Reset();
  SetProgressText(this, Caption + "Computing impulse...", 0, 0);
  Impulse->FreeData(true);
  Impulse->SetFormatInfo(Sample ? Sample->Channels : 1, 1);
  Impulse->SampleRate = Impulse->NominalRate = Sample ? Sample->SampleRate : 44100.0;
  Impulse->AllocateData(std::max(Length, 0), true);
  Impulse->FillNoise(0, Length - 1, true, 1.0f, Seed);
  PrepareImpulse();
  Latency = ((Impulse->Length - 1) >> 1) + ImpulseOffset;
  TailEnabled = false;
  NormMode = 2;
}

void TFFTFilter::GaussSmooth(TWAVSample& Curve, double Width) {
  if (Curve.IsEmpty()) return;
  const double w = Width > 1.0 / 256 ? Width : 1.0 / 256;
  const int32_t K = (1 << FFTOrderOf(Round(512 / w))) + 1;
  TFFTFilter filter;
  filter.Caption = Caption;
  filter.SetSample(&Curve);
  TWAVSample gauss(1, 1, K, false);
  gauss.SampleRate = gauss.NominalRate = Curve.SampleRate;
  auto* g = reinterpret_cast<float*>(gauss.Data);
  ippsVectorSlope_32f(g, K, 0.0f, static_cast<float>(4.0 / (K * w)));
  ippsSqr_32f_I(g, K);
  ippsMulC_32f_I(-0.5f, g, K);
  ippsExp_32f_I(g, K);
  filter.SetEQCurve(gauss, false);
  const int32_t L = Curve.Length;
  Curve.LoadIntoMemory();
  Curve.ConvertFormat(Curve.Channels, 1, false, false);
  const bool lock = Curve.LockRegions;
  Curve.LockRegions = true;
  Curve.InsertFrames(0, L, true);
  Curve.InsertFrames(2 * L, L, true);
  for (int32_t c = 0; c < Curve.Channels; ++c) {
    const float head = Curve.GetValue(L, c), tail = Curve.GetValue(2 * L - 1, c);
    for (int32_t i = 0; i < L; ++i) {
      Curve.SetValue(i, c, head);
      Curve.SetValue(2 * L + i, c, tail);
    }
  }
  int32_t start = 0, end = 3 * L - 1;
  filter.Filter(start, end);
  filter.MixResult(0, 3 * L - 1);
  Curve.DeleteRange(0, L - 1, false);
  Curve.DeleteRange(L, 2 * L - 1, false);
  Curve.LockRegions = lock;
}

void TFFTFilter::GetSpectrumProfile(int32_t Start, int32_t End, TWAVSample& Profile) {
  if (!Sample || Profile.IsEmpty()) return;
  Profile.LoadIntoMemory();
  Profile.ConvertFormat(1, 1, false, false);
  auto* profile = reinterpret_cast<float*>(Profile.Data);
  std::fill(profile, profile + Profile.Length, 0.0f);
  if (!FFT->Init(FFTOrderOf(std::max(Profile.Length - 1, 1)) + 1, 1, 2, 8)) return;
  FFT->AllocScratch();
  const int32_t N = FFT->Size();
  const int32_t bins = std::min(N / 2 + 1, Profile.Length);
  const int32_t hop = N / 2;
  Sample->LoadIntoMemory();
  Sample->ConvertFormat(Sample->Channels, 1, true, false);
  ProgressText = Caption + "Scanning...";
  std::vector<float> window(N), block(N), power(N / 2 + 1);
  MakeWindow(window.data(), N, HannWindow, 0.25);
  double sum = 0;
  for (float v : window) sum += v;
  const double g = (N / (sum * sum)) * (N / (sum * sum));
  std::vector<double> total(bins, 0.0);
  int64_t count = 0;
  for (int64_t pos = int64_t(Start) - N / 2; pos <= End; pos += hop) {
    for (int32_t c = 0; c < Sample->Channels; ++c) {
      for (int32_t i = 0; i < N; ++i) {
        const int64_t f = pos + i;
        const bool silent = f < 0 || f >= Sample->Length || f < Start || f > End;
        block[i] = silent ? 0.0f : Sample->GetValue(static_cast<int32_t>(f), c) * window[i];
      }
      FFT->Forward(block.data(), block.data());
      ippsPowerSpectr_32fc(reinterpret_cast<const Ipp32fc*>(block.data() + 1), power.data() + 1, N / 2 - 1);
      power[0] = block[0] * block[0];
      power[N / 2] = block[N - 1] * block[N - 1];
      for (int32_t b = 0; b < bins; ++b) total[b] += g * power[b];
      ++count;
    }
    CallProgress(this, static_cast<int32_t>(pos - Start), End - Start);
  }
  if (count == 0) return;  // an empty range: the profile stays silence
  for (int32_t b = 0; b < bins; ++b) profile[b] = static_cast<float>(200.0 * std::sqrt(total[b] / double(count)));
  Profile.Changed(false);
}
