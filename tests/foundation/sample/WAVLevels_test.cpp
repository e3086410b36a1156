#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SampleTests.h"
#include "core/AllTools.h"
#include "core/WinTools.h"
#include "dsp/SoundKernels.h"
#include "sample/DSP_FFTFilter.h"

namespace {

using WAVLevels = SampleTest;

constexpr double Pi = 3.141592653589793;

struct TStats {
  double Mean = 0, Variance = 0, Kurtosis = 0, Min = 1e9, Max = -1e9;
};
TStats StatsOf(TWAVSample& s, int32_t c) {
  TStats t;
  const int32_t n = s.Length;
  for (int32_t f = 0; f < n; ++f) t.Mean += s.GetValue(f, c) / n;
  double m4 = 0;
  for (int32_t f = 0; f < n; ++f) {
    const double d = s.GetValue(f, c) - t.Mean;
    t.Variance += d * d / n;
    m4 += d * d * d * d / n;
    t.Min = std::min(t.Min, double(s.GetValue(f, c)));
    t.Max = std::max(t.Max, double(s.GetValue(f, c)));
  }
  t.Kurtosis = m4 / (t.Variance * t.Variance);
  return t;
}

TEST_F(WAVLevels, NoiseStatistics) {
  TWAVSample u(2, 0, 400000, true);
  u.FillNoise(0, u.Length - 1, false, 0.5f, 77);
  const TStats a = StatsOf(u, 0);
  EXPECT_GE(a.Min, -0.5);
  EXPECT_LE(a.Max, 0.5);
  EXPECT_NEAR(a.Variance, 0.25 / 3, 0.02 * 0.25 / 3);
  TWAVSample g(2, 1, 400000, true);
  g.FillNoise(0, g.Length - 1, true, 0.2f, 77);
  const TStats b = StatsOf(g, 1);
  EXPECT_NEAR(std::sqrt(b.Variance), 0.2, 0.002);
  EXPECT_NEAR(b.Kurtosis, 3.0, 0.1);
  // One seed: the same values in both channels and on every call.
  TWAVSample again(2, 1, 400000, true);
  again.FillNoise(0, again.Length - 1, true, 0.2f, 77);
  for (int32_t f : {0, 1000, 399999}) {
    EXPECT_EQ(g.GetValue(f, 0), g.GetValue(f, 1));
    EXPECT_EQ(g.GetValue(f, 0), again.GetValue(f, 0));
  }
  TWAVSample r1(2, 1, 100, true), r2(2, 1, 100, true);
  r1.FillNoise(0, 99, false, 1.0f, MaxInt);
  r2.FillNoise(0, 99, false, 1.0f, MaxInt);
  EXPECT_NE(r1.GetValue(5, 0), r1.GetValue(5, 1));
  EXPECT_NE(r1.GetValue(5, 0), r2.GetValue(5, 0));
}

TEST_F(WAVLevels, PeaksNormalisationAndGains) {
  TWAVSample s(2, 0, 100, true);
  auto* v = reinterpret_cast<int16_t*>(s.Data);
  v[10] = -16384;
  v[21] = 8192;
  EXPECT_FLOAT_EQ(s.GetPeak(0, 99), 0.5f);
  EXPECT_NEAR(s.GetRMS(0, 99), std::sqrt((0.25 + 0.0625) / 200), 1e-9);
  EXPECT_FLOAT_EQ(s.GetPeak(-100, 1000), 0.5f);
  struct Row {
    bool OnlyLower, UseRMS;
    float Level;
    float PeakAfter;
  };
  for (const Row& r : {Row{false, false, 1.0f, 1.0f}, Row{true, false, 0.8f, 0.5f}, Row{true, false, 0.25f, 0.25f},
                       Row{false, true, 0.1f, 0.5f * 0.1f / 0.0395284708f}}) {
    TWAVSample t(2, 0, 100, true);
    std::memcpy(t.Data, s.Data, size_t(s.DataBytes()));
    const float m = t.Normalize(0, 99, r.Level, r.OnlyLower, r.UseRMS);
    EXPECT_NEAR(m, r.UseRMS ? 0.0395284708f : 0.5f, 1e-6);
    EXPECT_NEAR(t.GetPeak(0, 99), r.PeakAfter, 1e-5);
  }
  TWAVSample empty;
  EXPECT_EQ(empty.Normalize(0, 10, 1.0f, false, false), 0.0f);

  TWAVSample dc(2, 1, 50, true);
  for (int32_t f = 0; f < 50; ++f) dc.SetValue(f, 0, 0.3f + (f % 2 ? 0.1f : -0.1f)), dc.SetValue(f, 1, -0.2f);
  dc.RemoveDCOffset(0, 49);
  EXPECT_NEAR(dc.GetValue(0, 0), -0.1, 1e-6);
  EXPECT_NEAR(dc.GetValue(7, 1), 0.0, 1e-6);
  std::vector<float> gains(50);
  for (int32_t i = 0; i < 50; ++i) gains[i] = float(i);
  dc.ApplyGainCurve(0, 49, gains.data());
  EXPECT_NEAR(dc.GetValue(3, 0), 0.3, 1e-6);

  TWAVSample mono(1, 0, 10, true);
  reinterpret_cast<int16_t*>(mono.Data)[4] = 16384;
  TStereoMatrix neutral;
  neutral.LL = neutral.RR = 1.0f;
  mono.ApplyStereoMix(0, 9, &neutral);
  EXPECT_EQ(mono.Channels, 1);
  TStereoMatrix wide = neutral;
  wide.LL = 0.5f;
  wide.LR = 0.25f;
  mono.ApplyStereoMix(0, 9, &wide);
  EXPECT_EQ(mono.Channels, 2);
  EXPECT_NEAR(mono.GetValue(4, 0), 0.25, 1e-6);
}

TEST_F(WAVLevels, FadeShapes) {
  auto ones = [](int32_t n, uint8_t ch = 1) {
    auto s = std::make_unique<TWAVSample>(ch, 1, n, false);
    for (int32_t f = 0; f < n; ++f)
      for (int32_t c = 0; c < ch; ++c) s->SetValue(f, c, 1.0f);
    return s;
  };
  auto s = ones(3);
  s->Fade(0, 2, 1.0f, 0.0f, 4, 0);
  for (int i = 0; i < 3; ++i) {
    const double x = (i + 1) / 4.0;
    EXPECT_NEAR(s->GetValue(i, 0), 1 - (std::cos((1 - x) * Pi) + 1) * 0.5, 1e-6);
  }
  for (double param : {-10.0, 10.0, 0.0}) {
    auto up = ones(1000), down = ones(1000);
    up->Fade(0, 999, 0.0f, 1.0f, 3, param);
    down->Fade(0, 999, 1.0f, 0.0f, 3, param);
    for (int32_t f = 1; f < 1000; ++f) {
      ASSERT_TRUE(std::isfinite(up->GetValue(f, 0)));
      EXPECT_GE(up->GetValue(f, 0), up->GetValue(f - 1, 0));
      // Mirrored: the fall is the rise played backwards.
      EXPECT_NEAR(down->GetValue(f, 0), up->GetValue(999 - f, 0), 1e-5);
    }
  }
  // Bit $100 turns 50 ms or less into the raised cosine.
  auto shortFade = ones(2205), cosine = ones(2205);
  shortFade->Fade(0, 2204, 0.0f, 1.0f, 0x100 + 3, 5.0);
  cosine->Fade(0, 2204, 0.0f, 1.0f, 4, 0);
  EXPECT_EQ(shortFade->GetValue(1000, 0), cosine->GetValue(1000, 0));
  // The editor's fade-in.
  auto in = ones(44100);
  in->Fade(0, 44099, 0.0f, 1.0f, 257, 0.999999);
  EXPECT_NEAR(in->GetValue(0, 0), 0.0, 0.01);
  EXPECT_NEAR(in->GetValue(44099, 0), 1.0, 0.01);
  for (int32_t f = 1; f < 44100; ++f) ASSERT_GE(in->GetValue(f, 0), in->GetValue(f - 1, 0)) << f;
  // Cross-fades read a short, mono or 16-bit Source correctly.
  auto dst = std::make_unique<TWAVSample>(2, 1, 100, true);
  TWAVSample src(1, 0, 10, true);
  for (int32_t f = 0; f < 10; ++f) reinterpret_cast<int16_t*>(src.Data)[f] = 16384;
  dst->CrossFade(&src, 5, 0, 99, 1.0f, 0.0f, 5, 0);
  EXPECT_NEAR(dst->GetValue(0, 1), (1 - (1 - 1 / 101.0)) * 0.5, 1e-6);
  EXPECT_EQ(dst->GetValue(5, 0), 0.0f);  // Source frame 10 lies outside it
}

// Each declick works inward from its own edge and leaves the rest alone.
TEST_F(WAVLevels, DeclickTouchesOnlyItsEdge) {
  for (bool atEnd : {false, true}) {
    const int32_t n = 44100;
    auto s = std::make_unique<TWAVSample>(uint8_t(2), uint8_t(1), n, false);
    for (int32_t f = 0; f < n; ++f)
      for (int32_t c = 0; c < 2; ++c) s->SetValue(f, c, 0.5f);
    s->Declick(0, n - 1, atEnd, 1.0f);
    const int32_t edge = atEnd ? n - 1 : 0;
    const int32_t far = atEnd ? 0 : n - 1;
    for (int32_t c = 0; c < 2; ++c) {
      EXPECT_LT(std::fabs(s->GetValue(edge, c)), 0.25f) << atEnd;
      EXPECT_EQ(s->GetValue(far, c), 0.5f) << atEnd;
    }
    int32_t changed = 0;
    for (int32_t f = 0; f < n; ++f) changed += s->GetValue(f, 0) != 0.5f;
    EXPECT_GT(changed, 0);
    EXPECT_LE(changed, 1764) << atEnd;
  }
}

TEST_F(WAVLevels, GateAndSlices) {
  // Bursts at 0.5 between noise at 0.001; gaps of 0.2 s, one short gap of 10 ms.
  const int32_t rate = 44100;
  auto make = [&] {
    auto s = std::make_unique<TWAVSample>(1, 1, rate * 2, true);
    s->FillNoise(0, s->Length - 1, false, 0.001f, 3);
    auto burst = [&](int32_t from, int32_t n) {
      for (int32_t f = from; f < from + n; ++f) s->SetValue(f, 0, float(0.5 * std::sin(f * 0.05)));
    };
    burst(8820, 13230);            // 0.2 .. 0.5 s
    burst(22050 + 441, 8820);      // after a 10 ms gap
    burst(48510, 13230);           // 1.1 .. 1.4 s
    return s;
  };
  auto plain = make();
  const int32_t end = plain->GateNoise(0, plain->Length - 1, 0.01f, -1, false, false);
  EXPECT_EQ(end, plain->Length - 1);
  EXPECT_EQ(plain->GetValue(4000, 0), 0.0f);          // leading stretch muted
  EXPECT_NE(plain->GetValue(22050 + 200, 0), 0.0f);   // the short gap stays
  EXPECT_EQ(plain->GetValue(40000, 0), 0.0f);         // a long gap is muted
  EXPECT_NE(plain->GetValue(48510 - 100, 0), 0.0f);   // inside the ramp before a burst
  EXPECT_EQ(plain->GetValue(80000, 0), 0.0f);

  auto sides = make();
  sides->GateNoise(0, sides->Length - 1, 0.01f, -1, false, true);
  EXPECT_LT(sides->Length, rate * 2 - 8000);
  int32_t start = 0, last = sides->Length - 1;
  EXPECT_GT(sides->Length, 48510 - 8820 + 13230);  // the middle gap stayed

  for (bool lock : {true, false}) {
    auto sliced = make();
    sliced->LockRegions = lock;
    sliced->AddRegion("old", 100, 200);
    sliced->AddRegion("later", 70000, MaxInt);
    const int32_t newEnd = sliced->GateNoise(0, sliced->Length - 1, 0.01f, -1, true, false);
    EXPECT_EQ(newEnd, sliced->Length - 1);
    std::vector<int32_t> markers;
    for (const TWAVRegion& r : sliced->Regions)
      if (r.Start >= 0 && r.End == MaxInt) markers.push_back(r.Start);
    ASSERT_EQ(markers.size(), 2u) << lock;
    // Each marker sits where a burst starts in the result.
    for (int32_t m : markers) {
      if (m > 0) EXPECT_LT(std::fabs(sliced->GetValue(m - 1, 0)), 0.01f);
      float around = 0;
      for (int32_t f = m; f < m + 300; ++f) around = std::max(around, std::fabs(sliced->GetValue(f, 0)));
      EXPECT_GT(around, 0.1f) << m;
    }
  }
  (void)start;
  (void)last;
}

TEST_F(WAVLevels, LossyNormalizeLowersThePeak) {
  const int32_t rate = 44100;
  auto make = [&] {
    auto s = std::make_unique<TWAVSample>(1, 1, rate, true);
    for (int32_t f = 0; f < rate; ++f) {
      double v = 0;
      for (int h = 1; h <= 20; ++h) v += std::cos(2 * Pi * 441 * h * f / rate);
      s->SetValue(f, 0, float(v / 20 * 0.9));
    }
    s->Fade(0, 440, 0.0f, 1.0f, 5, 0);
    s->Fade(rate - 441, rate - 1, 1.0f, 0.0f, 5, 0);
    return s;
  };
  auto s = make();
  const float p0 = s->GetPeak(0, rate - 1);
  const double rms0 = s->GetRMS(0, rate - 1);
  struct TLog {
    std::string First;
    static void On(void* o, void*, int32_t, int32_t) {
      auto* l = static_cast<TLog*>(o);
      if (l->First.empty()) l->First = ProgressText;
    }
  } log;
  ProgressHandler = {&log, &TLog::On};
  const float best = s->LossyNormalize(0, rate - 1, false);
  ProgressHandler = {};
  EXPECT_EQ(log.First.rfind("Pass 1/249: 0.0dB  1.00      ", 0), 0u) << log.First;
  EXPECT_EQ(s->Length, rate + 1023);  // the range ended at the last frame: the tail comes along
  EXPECT_LT(20 * std::log10(s->GetPeak(0, rate - 1) / p0), -2.0);
  EXPECT_NEAR(best, s->GetPeak(0, s->Length - 1), 0.02);
  EXPECT_NEAR(20 * std::log10(s->GetRMS(0, rate - 1) / rms0), 0.0, 0.1);
  EXPECT_LT(std::fabs(s->GetValue(0, 0)), 1e-4);  // the 0.1 ms fade-in at frame 0

  auto n = make();
  const float ratio = n->LossyNormalize(1000, rate - 1001, true);
  EXPECT_NEAR(n->GetPeak(1000, rate - 1001), 1.0f, 1e-5);
  EXPECT_GT(ratio, 1.0f);
}

TEST_F(WAVLevels, OverviewAndMinMax) {
  TWAVSample s16(2, 0, 1000, true);
  auto* v = reinterpret_cast<int16_t*>(s16.Data);
  for (int32_t i = 0; i < 2000; ++i) v[i] = static_cast<int16_t>((i * 7919) % 60001 - 30000);
  int32_t mm[2] = {MaxInt, -MaxInt};
  s16.ScanMinMax(10, 1, mm, 1);
  EXPECT_EQ(mm[0], 2 * v[21]);
  mm[0] = MaxInt, mm[1] = -MaxInt;
  s16.ScanMinMax(10, 1, mm, -1);
  EXPECT_EQ(mm[0], v[20] + v[21]);

  TWAVSample f(1, 1, 4, true);
  f.SetValue(0, 0, 0.25f);
  f.SetValue(1, 0, NAN);
  f.SetValue(2, 0, 1e30f);
  f.SetValue(3, 0, -1e30f);
  mm[0] = MaxInt, mm[1] = -MaxInt;
  f.ScanMinMax(0, 1, mm, 0);
  EXPECT_EQ(mm[0], 16384);
  mm[0] = MaxInt, mm[1] = -MaxInt;
  f.ScanMinMax(1, 3, mm, 0);
  EXPECT_EQ(mm[1], 65534);
  EXPECT_EQ(mm[0], -65534);

  TWAVMipMap* level = s16.GetOverviewLevel(64, 0);
  ASSERT_EQ(level->Count, 16);
  for (auto [start, count] : {std::pair{0, 1000}, std::pair{13, 200}, std::pair{64, 64}, std::pair{900, 500}}) {
    int32_t raw[2] = {MaxInt, -MaxInt}, exact[2] = {MaxInt, -MaxInt}, coarse[2] = {MaxInt, -MaxInt};
    s16.ScanMinMax(start, std::min(count, 1000 - start), raw, 0);
    s16.GetMinMax(start, count, 0, exact, level, false);
    s16.GetMinMax(start, count, 0, coarse, level, true);
    EXPECT_EQ(exact[0], raw[0]) << start;
    EXPECT_EQ(exact[1], raw[1]) << start;
    EXPECT_LE(coarse[0], raw[0]);
    EXPECT_GE(coarse[1], raw[1]);
  }
  // A level extended after an append equals one built afresh.
  s16.InsertFrames(1000, 300, true);
  for (int32_t i = 2000; i < 2600; ++i) v = reinterpret_cast<int16_t*>(s16.Data), v[i] = int16_t(i - 2300);
  TWAVMipMap* grown = s16.GetOverviewLevel(64, 0);
  EXPECT_EQ(grown, level);
  TWAVSample copy(s16, true);
  TWAVMipMap* fresh = copy.GetOverviewLevel(64, 0);
  EXPECT_EQ(grown->MinValues, fresh->MinValues);
  EXPECT_EQ(grown->MaxValues, fresh->MaxValues);
  // A pointer survives the creation of another level.
  s16.GetOverviewLevel(16, -1);
  EXPECT_EQ(s16.GetOverviewLevel(64, 0), grown);
  EXPECT_EQ(BusyCursorCount(), 0);
}

}  // namespace
