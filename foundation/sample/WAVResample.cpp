// Rate changes of the buffer and format matching between two buffers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "DSP_FFTFilter.h"
#include "DSP_Resample.h"
#include "Rounding.h"
#include "Streams.h"
#include "WAV.h"
#include "core/AllTools.h"

namespace {

constexpr int32_t ResampleStep = 1024;

struct TFramesDeleter {
  void operator()(void* p) const { FreeFrames(p); }
};
using TFrames = std::unique_ptr<void, TFramesDeleter>;

// Mode 7's low-pass below the new Nyquist frequency: a response curve of
// ones up to it with a raised-cosine edge of 1/32 of its width, run through
// the FFT filter over the whole buffer.
void LowPassForRatio(TWAVSample& S, double Ratio) {
  const std::string saved = ProgressText;
  const int32_t k = std::clamp(FFTOrderOf(Round(2 * S.SampleRate)), 4, 20);
  const int32_t bins = (1 << k) + 1;
  TWAVSample curve(1, 1, bins, true);
  auto* c = reinterpret_cast<float*>(curve.Data);
  const int32_t L = std::clamp(Round(bins * Ratio), 1, bins);
  std::fill(c, c + L, 1.0f);
  const int32_t from = L - 1 - L / 32, to = L - 1;
  const double W = to - from + 2;
  for (int32_t i = from; i <= to; ++i) {
    const double x = (i - from + 1) / W;
    c[i] = static_cast<float>(1.0 - (std::cos((1 - x) * M_PI) + 1) * 0.5);
  }
  TFFTFilter filter;
  filter.SetSample(&S);
  filter.SetEQCurve(curve, false);
  filter.Wet = 1.0f;
  filter.Dry = 0.0f;
  int32_t start = 0, end = S.Length - 1;
  filter.Filter(start, end);
  if (filter.WetSample->IsEmpty()) throw std::runtime_error("Low-pass filter unavailable");
  filter.MixResult(0, S.Length - 1);
  ProgressText = saved;
}

}  // namespace

void TWAVSample::SetSampleRate(uint8_t Mode, double Rate) {
  if (Rate != SampleRate && Mode != 0) Resample(Mode, Rate / SampleRate);
  if (Rate != SampleRate) SampleRate = Rate;
  NominalRate = Rate;
}

void TWAVSample::Resample(uint8_t Mode, double Ratio) {
  if (Ratio == 1.0) return;
  if (!(std::isfinite(Ratio) && Ratio > 0.0)) throw std::range_error("Resampling ratio out of range");
  if (Length > 0) {
    const double newLength = std::nearbyint(double(Length) * Ratio);
    if (!(newLength <= MaxInt)) throw std::range_error("Resampled length out of range");
    const int32_t total = Round(newLength);
    // Everything that can fail comes before the buffer changes: a 64-bit
    // float buffer is read from a 32-bit copy, the output block starts as
    // silence for frames the resampler does not deliver.
    const bool lowPass = Mode == 7 && Ratio < 1.0;
    std::unique_ptr<TWAVSample> converted;
    TWAVSample* source = this;
    if (SampleFormat > 1 || lowPass) {
      converted = std::make_unique<TWAVSample>(*this, true);
      converted->LoadIntoMemory();
      converted->ConvertFormat(Channels, 1, false, false);
      source = converted.get();
      if (lowPass) LowPassForRatio(*converted, Ratio);
    }
    TResampler reader;
    reader.SetInterpolation(Mode == 7 ? 6 : Mode);
    const bool loop = LoopEnabled && Loop.Start >= 0 && Loop.End == Length - 1;
    reader.SetSource(source, loop, 0, -1, -1, -1);
    if (lowPass) reader.AntiAlias = false;
    reader.SetSpeed(1.0 / Ratio);
    const size_t bytes = static_cast<size_t>(total) * Channels * sizeof(float);
    TFrames out(AllocFrames(static_cast<int64_t>(bytes)));
    if (bytes) std::memset(out.get(), 0, bytes);
    reader.PrepareBuffers(ResampleStep);
    auto* dst = static_cast<float*>(out.get());
    const bool mapped = !source->IsInMemory();
    for (int32_t done = 0; done < total;) {
      const int32_t n = std::min(ResampleStep, total - done);
      float* at = dst + static_cast<size_t>(done) * Channels;
      const int32_t got = mapped ? reader.ReadMapped(at, n, false) : reader.Read(at, n, false);
      // A mapped read answers 0 also when its window cannot be had.
      if (got == 0 && mapped && reader.StartFrame < reader.EndFrame && std::floor(reader.Position) < reader.LoopEnd)
        throw EStreamError("Cannot map the sample's frames");
      done += n;
      CallProgress(this, done, total);
      if (got < n) break;  // the source ran out: the rest stays silent
    }
    FreeData(false);
    SetFormatInfo(Channels, 1);
    Data = static_cast<uint8_t*>(out.release());
    Length = total;
    Changed(false);
  }
  ScalePositions(Ratio);
}

void TWAVSample::ScalePositions(double Ratio) {
  auto scale = [Ratio](TWAVRegion& r) {
    if (r.Start < 0) return;
    r.Start = Round(r.Start * Ratio);
    if (r.End != MaxInt) r.End = Round((double(r.End) + 1.0) * Ratio) - 1;
  };
  scale(Loop);
  for (TWAVRegion& r : Regions) scale(r);
  CheckRegions(false, false, 127);
  ScaleFactor = static_cast<float>(ScaleFactor * Ratio);
}

void MatchSampleFormats(TWAVSample& A, TWAVSample& B, uint8_t What) {
  if ((What & 4) && A.SampleRate != B.SampleRate) {
    const double rate = std::max(A.SampleRate, B.SampleRate);
    ProgressText = "Resampling to " + std::to_string(Round(rate)) + "Hz";
    A.SetSampleRate(6, rate);
    B.SetSampleRate(6, rate);
  }
  if (What & 1) {
    const uint8_t channels = std::max(A.Channels, B.Channels);
    A.ConvertFormat(channels, A.SampleFormat, false, false);
    B.ConvertFormat(channels, B.SampleFormat, false, false);
  }
  if (What & 2) {
    const uint8_t format = std::max(A.SampleFormat, B.SampleFormat);
    A.ConvertFormat(A.Channels, format, false, false);
    B.ConvertFormat(B.Channels, format, false, false);
  }
}
