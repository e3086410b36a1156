#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "MessageBox.h"
#include "RerunSelf.h"
#include "Rounding.h"
#include "SampleTests.h"
#include "ToneMeasure.h"
#include "core/AllTools.h"
#include "headless/RecordingMessageSink.h"
#include "sample/DSP_FFTFilter.h"

namespace {

using FFTFilter = SampleTest;

constexpr double Pi = 3.141592653589793;

std::unique_ptr<TWAVSample> Noise(uint8_t channels, int32_t length, uint32_t seed, double decay = 0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  auto s = std::make_unique<TWAVSample>(channels, 1, length, true);
  for (int32_t f = 0; f < length; ++f)
    for (int32_t c = 0; c < channels; ++c) s->SetValue(f, c, float(d(gen) * std::exp(-decay * f) * 0.5));
  return s;
}

// The filter's result at wet frame k by direct convolution in double.
double DirectWet(TWAVSample& x, TWAVSample& h, int32_t latency, int32_t start, int32_t end, bool isoStart,
                 bool isoEnd, int32_t k, int32_t c) {
  const int32_t L = h.Length;
  double y = 0;
  for (int32_t j = 0; j < L; ++j) {
    const int64_t f = int64_t(start) + k + (L - 1 - latency) - j;
    if (f < 0 || f >= x.Length || (isoStart && f < start) || (isoEnd && f > end)) continue;
    y += double(h.GetValue(j, std::min<int32_t>(c, h.Channels - 1))) * x.GetValue(int32_t(f), c);
  }
  return y;
}

TEST_F(FFTFilter, ConvolvesLikeTheDirectSum) {
  struct Case {
    int32_t ImpulseLength;
    uint8_t ImpulseChannels;
    bool IsolateStart, IsolateEnd;
    int32_t NormMode;
    float Dry;
    bool Tail;
  };
  const Case cases[] = {
      {1, 1, true, true, 1, 0.0f, false},    {3, 2, false, false, 0, 0.5f, true},
      {1000, 1, true, false, 2, 0.0f, true}, {1000, 2, false, true, 1, 0.25f, false},
      {40000, 1, false, false, 0, 0.0f, true}, {40000, 2, true, true, 2, 0.3f, true},
  };
  constexpr int32_t Start = 20000, End = 119999;
  std::mt19937 gen(11);
  for (const Case& k : cases) {
    auto x = Noise(2, 180000, 3);
    auto h = Noise(k.ImpulseChannels, k.ImpulseLength, 5, 4.0 / k.ImpulseLength);
    h->SetValue(0, 0, 0.5f);
    const std::unique_ptr<TWAVSample> dry = std::make_unique<TWAVSample>(*x, true);
    TFFTFilter f;
    f.SetSample(x.get());
    f.SetImpulse(*h, k.NormMode);
    ASSERT_EQ(f.Latency, k.ImpulseLength - 1);
    f.IsolateStart = k.IsolateStart;
    f.IsolateEnd = k.IsolateEnd;
    f.TailEnabled = k.Tail;
    f.Dry = k.Dry;
    int32_t start = Start, end = End;
    f.Filter(start, end);
    ASSERT_FALSE(f.WetSample->IsEmpty());
    const float peak = f.WetSample->GetPeak(0, End - Start + f.Latency);
    std::vector<int32_t> frames = {0, 1, End - Start, End - Start + f.Latency};
    std::uniform_int_distribution<int32_t> any(0, End - Start + f.Latency);
    for (int n = 0; n < 60; ++n) frames.push_back(any(gen));
    std::vector<double> wet;
    for (int32_t w : frames)
      for (int32_t c = 0; c < 2; ++c) {
        const double ref = DirectWet(*dry, *f.Impulse, f.Latency, Start, End, k.IsolateStart, k.IsolateEnd, w, c);
        wet.push_back(ref);
        EXPECT_NEAR(f.WetSample->GetValue(w, c), ref, 1e-5 * peak) << "impulse " << k.ImpulseLength << " frame " << w;
      }
    const double rmsDry = dry->GetRMS(Start, End), rmsWet = f.WetSample->GetRMS(0, End - Start);
    const double gain = k.NormMode == 2 ? rmsDry / rmsWet : f.NormGain;
    f.MixResult(Start, End);
    int32_t tailEnd = End;
    f.AddTail(Start, tailEnd);
    EXPECT_EQ(tailEnd, k.Tail ? End + f.Latency : End);
    size_t n = 0;
    for (int32_t w : frames)
      for (int32_t c = 0; c < 2; ++c, ++n) {
        const int32_t at = Start + w;
        double expect = dry->GetValue(at, c);
        if (w <= End - Start)
          expect = gain * wet[n] + k.Dry * dry->GetValue(at, c);
        else if (k.Tail)
          expect += gain * wet[n];
        EXPECT_NEAR(x->GetValue(at, c), expect, 1e-5 * peak * std::max(gain, 1.0)) << "mixed frame " << at;
      }
  }
}

TEST_F(FFTFilter, EdgeCases) {
  auto x = Noise(2, 50000, 7);
  {  // a unit impulse leaves the range as it was
    TWAVSample unit(1, 1, 1, true);
    unit.SetValue(0, 0, 1.0f);
    auto copy = std::make_unique<TWAVSample>(*x, true);
    TFFTFilter f;
    f.SetSample(copy.get());
    f.SetImpulse(unit, 1);
    EXPECT_EQ(f.Latency, 0);
    EXPECT_FLOAT_EQ(f.NormGain, 1.0f);
    int32_t s = 1000, e = 40000;
    f.Filter(s, e);
    f.MixResult(s, e);
    for (int32_t i : {1000, 1001, 25000, 40000}) EXPECT_NEAR(copy->GetValue(i, 1), x->GetValue(i, 1), 1e-6);
  }
  {  // leading silence counts as delay
    TWAVSample delayed(1, 1, 101, true);
    delayed.SetValue(100, 0, 1.0f);
    auto copy = std::make_unique<TWAVSample>(*x, true);
    TFFTFilter f;
    f.SetSample(copy.get());
    f.SetImpulse(delayed, 1);
    EXPECT_EQ(f.ImpulseOffset, 100);
    EXPECT_EQ(f.Impulse->Length, 1);
    EXPECT_EQ(f.Latency, 100);
    int32_t s = 0, e = 49999;
    f.IsolateStart = false;
    f.Filter(s, e);
    EXPECT_NEAR(f.WetSample->GetValue(5000 + 100, 0), x->GetValue(5000, 0), 1e-6);
  }
  {  // impulse rates
    auto fast = Noise(1, 300, 9);
    fast->SampleRate = 96000;
    auto copy = std::make_unique<TWAVSample>(*x, true);
    TFFTFilter f;
    f.SetSample(copy.get());
    f.SetImpulse(*fast, 0);
    EXPECT_EQ(f.Impulse->SampleRate, 96000);
    double energy = 0;
    for (int32_t i = 0; i < f.Impulse->Length; ++i) energy += double(f.Impulse->GetValue(i, 0)) * f.Impulse->GetValue(i, 0);
    EXPECT_NEAR(f.NormGain, 1 / std::sqrt(energy), 1e-5);
    int32_t s = 1000, e = 2000;
    f.Filter(s, e);
    EXPECT_EQ(copy->SampleRate, 96000);
    EXPECT_EQ(s, Round(1000 * 96000 / 44100.0));
    EXPECT_EQ(e, Round(2000 * 96000 / 44100.0));

    auto slow = Noise(1, 300, 9);
    slow->SampleRate = 22050;
    TFFTFilter g;
    g.SetSample(x.get());
    g.SetImpulse(*slow, 0);
    EXPECT_EQ(g.Impulse->SampleRate, 44100);
    EXPECT_NEAR(g.Impulse->Length, 600, 2);
    energy = 0;
    for (int32_t i = 0; i < g.Impulse->Length; ++i) energy += double(g.Impulse->GetValue(i, 0)) * g.Impulse->GetValue(i, 0);
    EXPECT_NEAR(g.NormGain, std::sqrt(0.5) / std::sqrt(energy), 1e-5);
    EXPECT_EQ(x->SampleRate, 44100);
  }
  {  // a flat curve keeps the range, aligned
    TWAVSample flat(1, 1, 1025, false);
    for (int32_t i = 0; i < 1025; ++i) flat.SetValue(i, 0, 1.0f);
    auto copy = std::make_unique<TWAVSample>(*x, true);
    TFFTFilter f;
    f.SetSample(copy.get());
    f.SetEQCurve(flat, false);
    EXPECT_EQ(f.Latency, 1023);
    int32_t s = 0, e = 49999;
    f.Filter(s, e);
    f.MixResult(s, e);
    for (int32_t i : {3000, 20000, 45000}) EXPECT_NEAR(copy->GetValue(i, 0), x->GetValue(i, 0), 1e-5);
  }
  {  // peak limits
    auto h = Noise(1, 100, 3);
    for (float limit : {0.5f, -1.0f}) {
      auto copy = std::make_unique<TWAVSample>(*x, true);
      TFFTFilter f;
      f.SetSample(copy.get());
      f.SetImpulse(*h, 1);
      f.PeakLimit = limit;
      int32_t s = 0, e = 49999;
      f.Filter(s, e);
      EXPECT_EQ(f.PeakLimit, limit > 0 ? -1.0f : 0.0f);
    }
  }
  {  // the tail of a range at the last frame lengthens the sample
    auto h = Noise(1, 500, 3);
    auto copy = std::make_unique<TWAVSample>(*x, true);
    TFFTFilter f;
    f.SetSample(copy.get());
    f.SetImpulse(*h, 0);
    int32_t s = 40000, e = 49999;
    f.Filter(s, e);
    f.MixResult(s, e);
    f.AddTail(s, e);
    EXPECT_EQ(copy->Length, 50000 + 499);
    EXPECT_EQ(e, 50000 + 498);
  }
}

TEST_F(FFTFilter, EqualisingCurves) {
  // A band at -6.02 dB on white noise.
  constexpr int32_t Bins = 1025;
  TWAVSample curve(1, 1, Bins, false);
  for (int32_t b = 0; b < Bins; ++b) curve.SetValue(b, 0, b >= 200 && b < 400 ? 0.5f : 1.0f);
  auto noise = Noise(1, 1 << 18, 21);
  auto before = std::make_unique<TWAVSample>(*noise, true);
  TFFTFilter f;
  f.SetSample(noise.get());
  f.SetEQCurve(curve, false);
  int32_t s = 0, e = noise->Length - 1;
  f.Filter(s, e);
  f.MixResult(s, e);
  TWAVSample p0(1, 1, Bins, true), p1(1, 1, Bins, true);
  TFFTFilter measure;
  measure.SetSample(before.get());
  measure.GetSpectrumProfile(5000, noise->Length - 5000, p0);
  measure.SetSample(noise.get());
  measure.GetSpectrumProfile(5000, noise->Length - 5000, p1);
  for (auto [from, to, db] : {std::tuple{20, 180, 0.0}, std::tuple{220, 380, -6.02}, std::tuple{420, 1000, 0.0}}) {
    double a = 0, b = 0;
    for (int32_t i = from; i < to; ++i) {
      a += double(p0.GetValue(i, 0)) * p0.GetValue(i, 0);
      b += double(p1.GetValue(i, 0)) * p1.GetValue(i, 0);
    }
    EXPECT_NEAR(10 * std::log10(b / a), db, 0.1) << from;
  }
  // A click stays on its own frame.
  TWAVSample click(1, 1, 20000, true);
  click.SetValue(7000, 0, 1.0f);
  TFFTFilter g;
  g.SetSample(&click);
  g.SetEQCurve(curve, false);
  s = 0;
  e = 19999;
  g.Filter(s, e);
  g.MixResult(s, e);
  int32_t at = 0;
  for (int32_t i = 0; i < click.Length; ++i)
    if (std::fabs(click.GetValue(i, 0)) > std::fabs(click.GetValue(at, 0))) at = i;
  EXPECT_EQ(at, 7000);
  // A curve of the wrong length says so once, and still filters.
  TRecordingMessageSink sink;
  IMessageSink* old = SetMessageSink(&sink);
  TWAVSample wrong(1, 1, 1000, false);
  for (int32_t i = 0; i < 1000; ++i) wrong.SetValue(i, 0, 1.0f);
  TFFTFilter w;
  w.SetSample(&click);
  w.SetEQCurve(wrong, false);
  SetMessageSink(old);
  ASSERT_EQ(sink.Calls.size(), 1u);
  EXPECT_EQ(sink.Calls[0].Caption, "Debug");
  EXPECT_EQ(sink.Calls[0].Text, "Wrong EQ length.");
  EXPECT_EQ(w.Impulse->Length, 2048);
}

TEST_F(FFTFilter, GaussianSmoothing) {
  TFFTFilter f;
  TWAVSample spike(1, 1, 4001, true);
  spike.SetValue(2000, 0, 1.0f);
  f.GaussSmooth(spike, 1.0 / 128);
  ASSERT_EQ(spike.Length, 4001);
  double area = 0, second = 0;
  for (int32_t i = 0; i < spike.Length; ++i) {
    area += spike.GetValue(i, 0);
    second += spike.GetValue(i, 0) * double(i - 2000) * (i - 2000);
  }
  EXPECT_NEAR(area, 1.0, 1e-3);
  EXPECT_NEAR(std::sqrt(second / area), 4 / (Pi / 128), 0.03 * 163);
  TWAVSample flat(2, 1, 3000, false);
  for (int32_t i = 0; i < 3000; ++i) flat.SetValue(i, 0, 0.7f), flat.SetValue(i, 1, -0.2f);
  f.GaussSmooth(flat, 1.0 / 64);
  // The Hann window over the kernel lowers its DC gain by pi^2 sigma^2 / N^2,
  // 1.5e-5 at every width.
  for (int32_t i : {0, 1, 1500, 2999}) {
    EXPECT_NEAR(flat.GetValue(i, 0), 0.7, 0.7 * 2e-5);
    EXPECT_NEAR(flat.GetValue(i, 1), -0.2, 0.2 * 2e-5);
  }
  TWAVSample a(1, 1, 2001, true), b(1, 1, 2001, true);
  a.SetValue(1000, 0, 1.0f);
  b.SetValue(1000, 0, 1.0f);
  f.GaussSmooth(a, 0.0);
  f.GaussSmooth(b, 1.0 / 256);
  for (int32_t i : {900, 1000, 1300}) EXPECT_EQ(a.GetValue(i, 0), b.GetValue(i, 0));
}

TEST_F(FFTFilter, SpectrumProfile) {
  constexpr int32_t Bins = 513;  // N = 1024
  TWAVSample sine(1, 1, 100000, false);
  for (int32_t i = 0; i < sine.Length; ++i) sine.SetValue(i, 0, float(0.3 * std::sin(2 * Pi * 100 * i / 1024.0)));
  TFFTFilter f;
  f.SetSample(&sine);
  TWAVSample profile(1, 1, Bins, false);
  f.GetSpectrumProfile(10000, 90000, profile);
  EXPECT_NEAR(profile.GetValue(100, 0), 200 * 0.3, 0.02 * 200 * 0.3);
  f.GetSpectrumProfile(500, 400, profile);
  EXPECT_EQ(profile.GetPeak(0, Bins - 1), 0.0f);
}

struct TTextLog {
  std::vector<std::string> Texts;
  static void On(void* obj, void*, int32_t, int32_t) {
    auto* log = static_cast<TTextLog*>(obj);
    if (log->Texts.empty() || log->Texts.back() != ProgressText) log->Texts.push_back(ProgressText);
  }
};

TEST_F(FFTFilter, ProgressTextsCarryTheCaption) {
  auto x = Noise(1, 20000, 1);
  auto h = Noise(1, 50, 2);
  h->SampleRate = 96000;
  TTextLog log;
  ProgressHandler = {&log, &TTextLog::On};
  TFFTFilter f;
  f.Caption = "Reverb: ";
  f.SetSample(x.get());
  f.SetImpulse(*h, 0);
  int32_t s = 0, e = 19999;
  f.Filter(s, e);
  f.MixResult(s, e);
  ProgressHandler = {};
  const std::vector<std::string> expected = {"Reverb: Computing impulse...", "Reverb: Resampling to 96000Hz",
                                             "Reverb: Filtering...", "Reverb: Mixing..."};
  EXPECT_EQ(log.Texts, expected);
}

// Bound to a library that lacks an entry point, the filter sets nothing up
// and leaves the sample alone.
TEST(FFTFilterWithoutLibrary, LeavesTheSampleAlone) {
  if (!std::getenv("TAVMIR_FFTFILTER_CHILD")) {
    EXPECT_TRUE(RerunSelfWithLibraryPath("", "TAVMIR_FFTFILTER_CHILD", "FFTFilterWithoutLibrary.*"));
    return;
  }
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/stubs/missing_one/DSP_IPP.so";
  ASSERT_FALSE(LoadIPPLibrary());
  auto x = Noise(2, 5000, 1);
  const std::string before = Snapshot(*x);
  TWAVSample unit(1, 1, 3, true);
  unit.SetValue(1, 0, 1.0f);
  TFFTFilter f;
  f.SetSample(x.get());
  f.SetImpulse(unit, 1);
  int32_t s = 0, e = 4999;
  f.Filter(s, e);
  EXPECT_TRUE(f.WetSample->IsEmpty());
  EXPECT_EQ(f.PeakLimit, -1.0f);
  f.MixResult(s, e);
  f.AddTail(s, e);
  EXPECT_EQ(Snapshot(*x), before);
}

}  // namespace
