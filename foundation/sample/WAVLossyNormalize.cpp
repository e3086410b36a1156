// Lossy normalisation: the peak of a range lowered by rotating the phase of
// every frequency by one angle, the best of 249 trial angles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "DSP_FFTFilter.h"
#include "Rounding.h"
#include "WAV.h"

namespace {

constexpr int32_t Passes = 249;
constexpr double Abandoned = 2147483648.0;

std::string PassCaption(int32_t Pass, double Ratio) {
  char text[96];
  std::snprintf(text, sizeof(text), "Pass %d/%d: %.1fdB  %.2f      ", Pass, Passes, 20 * std::log10(Ratio), Ratio);
  return text;
}

}  // namespace

float TWAVSample::LossyNormalize(int32_t Start, int32_t End, bool Normalize) {
  if (IsEmpty() || !CutToData(Start, End)) return 0.0f;
  LoadIntoMemory();
  ConvertFormat(Channels, 1, false, false);
  if (IsEmpty()) return 0.0f;
  const int32_t n = End - Start + 1;
  TWAVSample work(Channels, 1, n, true);
  work.SampleRate = work.NominalRate = SampleRate;
  TFFTFilter filter;
  filter.SetSample(&work);
  const int32_t k = std::clamp(FFTOrderOf(Round(SampleRate / 64)), 4, 20);
  TWAVSample curve(2, 1, (1 << k) + 1, true);
  curve.SampleRate = SampleRate;
  auto* c = reinterpret_cast<float*>(curve.Data);
  for (int32_t b = 0; b < curve.Length; ++b) c[2 * b] = 1.0f;

  const double p0 = GetPeak(Start, End);
  double best = p0, angle = 0;
  auto trial = [&](bool final, double a) -> double {
    work.FreeData(true);
    work.SetFormatInfo(Channels, 1);
    work.AllocateData(n, false);
    std::memcpy(work.Data, FramePtr(Start), size_t(int64_t(n) << FrameShift));
    for (int32_t b = 0; b < curve.Length; ++b) c[2 * b + 1] = static_cast<float>(a);
    filter.SetEQCurve(curve, false);
    filter.TailEnabled = final && End == Length - 1;
    filter.Wet = 1.0f;
    filter.Dry = 0.0f;
    filter.PeakLimit = final ? -1.0f : static_cast<float>(best);
    int32_t s = 0, e = n - 1;
    filter.Filter(s, e);
    if (filter.PeakLimit < 0) return Abandoned;
    if (final) {
      filter.MixResult(0, n - 1);
      if (filter.TailEnabled) filter.AddTail(0, e);
    }
    return filter.PeakLimit;
  };
  for (int32_t i = 1; i <= Passes; ++i) {
    filter.Caption = PassCaption(i, best > 0 ? p0 / best : 1.0);
    const double a = i * 2 * M_PI / 250;
    const double p = trial(false, a);
    if (p < best) {
      best = p;
      angle = a;
    }
  }
  if (angle != 0) {
    trial(true, angle);
    int32_t s = Start, e = Start + work.Length - 1;
    PasteSample(work, 0, s, e, 1, false);
    if (Start == 0) Fade(0, Round(MsToFrames(0.1)) - 1, 0.0f, 1.0f, 4, 0.0);
  }
  float result = static_cast<float>(best);
  if (Normalize) {
    const float m = this->Normalize(Start, End, 1.0f, false, false);
    result = static_cast<float>(p0 / std::max(double(m), 1.0 / (1 << 24)));
  }
  Changed(false);
  return result;
}
