#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "SampleTests.h"
#include "ToneMeasure.h"
#include "dsp/Hermite6.h"
#include "dsp/SignalShaping.h"
#include "sample/DSP_Resample.h"

namespace {

using Resampler = SampleTest;

constexpr double Pi = 3.141592653589793;

// A buffer whose frames hold Fn(frame, channel).
template <typename Fn>
std::unique_ptr<TWAVSample> MakeSample(uint8_t channels, uint8_t format, int32_t length, Fn fn) {
  auto s = std::make_unique<TWAVSample>(channels, format, length, true);
  for (int32_t f = 0; f < length; ++f)
    for (int32_t c = 0; c < channels; ++c) s->SetValue(f, c, static_cast<float>(fn(f, c)));
  return s;
}

// The source value as the kernels see it (16-bit scaled by 1/32768).
double ValueAt(TWAVSample& s, int64_t f, int32_t c) {
  f = std::clamp<int64_t>(f, 0, s.Length - 1);
  if (s.SampleFormat == 0) return reinterpret_cast<int16_t*>(s.Data)[f * s.Channels + c] / 32768.0;
  return reinterpret_cast<float*>(s.Data)[f * s.Channels + c];
}

// The kernels' formulas in double precision, at p inside the data.
double Reference(TWAVSample& s, uint8_t mode, int32_t taps, double cutoff, double p, int32_t c) {
  const int64_t i = static_cast<int64_t>(std::floor(p));
  const double f = p - double(i);
  if (mode == 1) return ValueAt(s, i, c) + (ValueAt(s, i + 1, c) - ValueAt(s, i, c)) * f;
  if (mode == 2) {
    double x[6];
    for (int n = 0; n < 6; ++n) x[n] = ValueAt(s, i - 2 + n, c);
    const double z = f - 0.5;
    const double E0 = x[2] + x[3], O0 = x[2] - x[3], E1 = x[1] + x[4], O1 = x[1] - x[4], E2 = x[0] + x[5],
                 O2 = x[0] - x[5];
    const double a5 = -O2 / 24 + 5 * O1 / 24 - 5 * O0 / 12, a4 = E2 / 48 - E1 / 16 + E0 / 24,
                 a3 = 5 * O2 / 48 - 11 * O1 / 16 + 37 * O0 / 24, a2 = -5 * E2 / 96 + 13 * E1 / 32 - 17 * E0 / 48,
                 a1 = -3 * O2 / 128 + 61 * O1 / 384 - 87 * O0 / 64, a0 = 3 * E2 / 256 - 25 * E1 / 256 + 75 * E0 / 128;
    return ((((a5 * z + a4) * z + a3) * z + a2) * z + a1) * z + a0;
  }
  double y = 0;
  const double fr = std::max(f, 1e-25);
  for (int64_t j = i - taps + 1; j <= i + taps; ++j) {
    const double t = double(i - j) + fr;
    const double w = 0.42 + 0.5 * std::cos(Pi * t / taps) + 0.08 * std::cos(2 * Pi * t / taps);
    const double h = std::sin(cutoff * t) / (Pi * t) * w;
    y += ValueAt(s, j, c) * h;
  }
  return y;
}

// Renders one frame at each position through ReadAt.
std::vector<float> ReadPositions(TResampler& r, const std::vector<double>& positions, int32_t channels) {
  r.PrepareBuffers(static_cast<int32_t>(positions.size()));
  std::copy(positions.begin(), positions.end(), r.Positions);
  std::vector<float> out(positions.size() * channels);
  EXPECT_EQ(r.ReadAt(out.data(), static_cast<int32_t>(positions.size()), false), int32_t(positions.size()));
  return out;
}

TEST_F(Resampler, KernelsMatchTheirFormulas) {
  struct Case {
    uint8_t Mode;
    double Speed;  // sets the sinc's taps and cutoff
  };
  const Case cases[] = {{1, 1.0}, {2, 1.0}, {3, 1.0}, {3, 3.0}, {4, 1.7}, {5, 1.0}, {6, 1.0}, {6, 400.0}, {3, 1000.0}};
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (uint8_t format : {0, 1})
    for (uint8_t channels : {1, 2})
      for (const Case& k : cases) {
        auto s = MakeSample(channels, format, 3000, [&](int32_t, int32_t) { return noise(gen) * 0.999; });
        TResampler r;
        r.SetInterpolation(k.Mode);
        r.SetSource(s.get(), false, 0, -1, -1, -1);
        r.SetSpeed(k.Speed);
        std::vector<double> positions;
        std::uniform_real_distribution<double> where(r.SafeStart, r.SafeEnd - 1);
        for (int n = 0; n < 40; ++n) positions.push_back(where(gen));
        const std::vector<float> out = ReadPositions(r, positions, channels);
        double worst = 0;
        for (size_t n = 0; n < positions.size(); ++n)
          for (int c = 0; c < channels; ++c)
            worst = std::max(worst, std::fabs(out[n * channels + c] -
                                              Reference(*s, r.Mode, r.Taps, r.Cutoff, positions[n], c)));
        EXPECT_LT(worst, 1e-5) << "mode " << int(k.Mode) << " taps " << r.Taps << " format " << int(format)
                               << " channels " << int(channels);
      }
}

TEST_F(Resampler, SixPointReproducesPolynomials) {
  for (int degree = 0; degree <= 4; ++degree) {
    auto poly = [degree](double x) { return std::pow((x - 50.0) / 60.0, degree) * 0.9; };
    auto s = MakeSample(1, 1, 100, [&](int32_t f, int32_t) { return poly(f); });
    TResampler r;
    r.SetInterpolation(2);
    r.SetSource(s.get(), false, 0, -1, -1, -1);
    const std::vector<double> positions = {10.0, 20.25, 33.5, 47.875, 60.999};
    const std::vector<float> out = ReadPositions(r, positions, 1);
    for (size_t n = 0; n < positions.size(); ++n)
      EXPECT_NEAR(out[n], poly(positions[n]), 2e-6) << "degree " << degree << " at " << positions[n];
  }
  const float x[6] = {0.3f, -0.7f, 0.25f, 0.9f, -0.1f, 0.4f};
  EXPECT_NEAR((SixPointAt<float, 1>(x, -0.5f)), 0.25f, 1e-6);
  EXPECT_NEAR((SixPointAt<float, 1>(x, 0.5f)), 0.9f, 1e-6);
}

// The edge cases of the resampler's description, one row each.
TEST_F(Resampler, EdgeCases) {
  auto ramp = std::make_unique<TWAVSample>(1, 0, 2, true);
  reinterpret_cast<int16_t*>(ramp->Data)[1] = 32767;
  {
    TResampler r;
    r.SetInterpolation(1);
    r.SetSource(ramp.get(), false, 0, -1, -1, -1);
    r.SetSpeed(0.5);
    float out[4] = {};
    EXPECT_EQ(r.Read(out, 4, false), 4);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f * 32767 / 32768);
    EXPECT_FLOAT_EQ(out[2], 32767.0f / 32768);
  }
  auto noise = MakeSample(1, 1, 4000, [](int32_t f, int32_t) { return std::sin(f * 0.37) * 0.5 + 0.1 * std::cos(f * 2.1); });
  {  // speed 1 from an integral position copies, from x.5 it interpolates
    TResampler r;
    r.SetInterpolation(6);
    r.SetSource(noise.get(), false, 0, -1, -1, -1);
    r.Position = 300;
    r.SetSpeed(1.0);
    EXPECT_TRUE(r.DirectCopy);
    std::vector<float> out(1000);
    ASSERT_EQ(r.Read(out.data(), 1000, false), 1000);
    EXPECT_EQ(std::memcmp(out.data(), noise->FramePtr(300), 4000), 0);
    r.Position = 300.5;
    r.SetSpeed(1.0);
    EXPECT_FALSE(r.DirectCopy);
    ASSERT_EQ(r.Read(out.data(), 10, false), 10);
    EXPECT_NEAR(out[0], Reference(*noise, 6, 256, Pi, 300.5, 0), 1e-5);
  }
  {  // taps and cutoff follow the speed
    struct Row {
      double Speed;
      bool AntiAlias;
      int32_t Taps;
      double Cutoff;
    };
    const Row rows[] = {{2.0, true, 32, Pi / 2}, {100.0, true, 100, Pi / 100}, {1000.0, true, 512, Pi / 1000},
                        {2.0, false, 32, Pi}};
    for (const Row& row : rows) {
      TResampler r;
      r.SetInterpolation(3);
      r.AntiAlias = row.AntiAlias;
      r.SetSource(noise.get(), false, 0, -1, -1, -1);
      r.SetSpeed(row.Speed);
      EXPECT_EQ(r.Taps, row.Taps) << row.Speed;
      EXPECT_DOUBLE_EQ(r.Cutoff, row.Cutoff) << row.Speed;
    }
  }
  {  // a loop over 500..999 of a range 0..999: frame 1000 is frame 500
    auto s = MakeSample(1, 1, 1000, [](int32_t f, int32_t) { return (f % 97) / 100.0; });
    TResampler r;
    r.SetInterpolation(3);
    r.SetSource(s.get(), true, 0, 999, 500, 999);
    std::vector<float> out(1600);
    ASSERT_EQ(r.Read(out.data(), 1600, false), 1600);
    EXPECT_FLOAT_EQ(out[1000], s->GetValue(500, 0));
    EXPECT_FLOAT_EQ(out[1503], s->GetValue(503, 0));
    EXPECT_GT(r.LoopPasses, 0);
    // Between the passes the taps join 996..999 to 500..503.
    auto joined = MakeSample(1, 1, 2000, [&](int32_t f, int32_t) { return s->GetValue(f < 1000 ? f : 500 + (f - 1000) % 500, 0); });
    TResampler seam;
    seam.SetInterpolation(3);
    seam.SetSource(s.get(), true, 0, 999, 500, 999);
    seam.SetSpeed(0.75);
    std::vector<float> slow(2000);
    ASSERT_EQ(seam.Read(slow.data(), 2000, false), 2000);
    for (int n : {1330, 1334, 1340, 1800}) {
      double p = n * 0.75;
      while (p >= 1000) p -= 500;
      const double expect = Reference(*joined, 3, 32, Pi, p < 1000 && n * 0.75 >= 1000 ? p + 500 : p, 0);
      EXPECT_NEAR(slow[n], expect, 1e-5) << n;
    }
  }
  {  // without a loop, reading past the end answers fewer frames; the ends repeat
    TResampler r;
    r.SetInterpolation(4);
    r.SetSource(noise.get(), false, 0, -1, -1, -1);
    r.Position = 3990;
    std::vector<float> out(100, -7.0f);
    EXPECT_EQ(r.Read(out.data(), 100, false), 10);
    EXPECT_EQ(out[10], -7.0f);
    auto padded = MakeSample(1, 1, 4200, [&](int32_t f, int32_t) { return noise->GetValue(std::min(f, 3999), 0); });
    EXPECT_NEAR(out[9], Reference(*padded, 4, 64, Pi, 3999, 0), 1e-5);
    r.Position = 0.5;
    r.SetSpeed(1.0);
    ASSERT_EQ(r.Read(out.data(), 1, false), 1);
    double first = 0;  // taps before the start read frame 0
    for (int j = -63; j <= 64; ++j) {
      const double t = 0.5 - j;
      first += noise->GetValue(std::max(j, 0), 0) * std::sin(Pi * t) / (Pi * t) *
               (0.42 + 0.5 * std::cos(Pi * t / 64) + 0.08 * std::cos(2 * Pi * t / 64));
    }
    EXPECT_NEAR(out[0], first, 1e-5);
  }
  {  // one frame is an empty range
    auto one = std::make_unique<TWAVSample>(1, 1, 1, true);
    TResampler r;
    r.SetSource(one.get(), false, 0, -1, -1, -1);
    float out[4];
    EXPECT_EQ(r.Read(out, 4, false), 0);
  }
  {  // mono to stereo writes each value twice
    TResampler r;
    r.SetInterpolation(2);
    r.SetSource(noise.get(), false, 0, -1, -1, -1);
    r.SetSpeed(0.9);
    std::vector<float> mono(64), stereo(128);
    ASSERT_EQ(r.Read(mono.data(), 64, false), 64);
    r.Position = 0;
    ASSERT_EQ(r.Read(stereo.data(), 64, true), 64);
    for (int n = 0; n < 64; ++n) {
      EXPECT_EQ(stereo[2 * n], mono[n]);
      EXPECT_EQ(stereo[2 * n + 1], mono[n]);
    }
  }
  {  // a fraction of 0 at cutoff pi is the frame itself
    TResampler r;
    r.SetInterpolation(5);
    r.SetSource(noise.get(), false, 0, -1, -1, -1);
    const std::vector<float> out = ReadPositions(r, {1000.0, 2000.0}, 1);
    EXPECT_NEAR(out[0], noise->GetValue(1000, 0), 1e-6);
    EXPECT_NEAR(out[1], noise->GetValue(2000, 0), 1e-6);
  }
  {  // ReadAt in the caller's order, Position at the last
    TResampler r;
    r.SetInterpolation(1);
    r.SetSource(noise.get(), false, 0, -1, -1, -1);
    const std::vector<float> out = ReadPositions(r, {10.0, 5.0, 7.25}, 1);
    EXPECT_FLOAT_EQ(out[0], noise->GetValue(10, 0));
    EXPECT_FLOAT_EQ(out[1], noise->GetValue(5, 0));
    EXPECT_NEAR(out[2], Reference(*noise, 1, 1, Pi, 7.25, 0), 1e-6);
    EXPECT_EQ(r.Position, 7.25);
  }
}

TEST_F(Resampler, PiecesAgreeWithOneRead) {
  auto s = MakeSample(2, 0, 12000, [](int32_t f, int32_t c) { return std::sin(f * (0.01 + 0.02 * c)) * 0.8; });
  s->Loop.Start = 3000;
  s->Loop.End = 11000;
  for (uint8_t mode : {1, 2, 3, 6}) {
    auto render = [&](int32_t piece) {
      TResampler r;
      r.SetInterpolation(mode);
      r.SetSource(s.get(), true, 0, -1, -1, -1);
      r.SetSpeed(1.37);
      std::vector<float> out(20000);
      for (int32_t done = 0; done < 10000; done += piece)
        EXPECT_EQ(r.Read(out.data() + 2 * done, std::min(piece, 10000 - done), false), std::min(piece, 10000 - done));
      return out;
    };
    const std::vector<float> whole = render(10000);
    for (int32_t piece : {1, 3, 1024}) {
      const std::vector<float> parts = render(piece);
      double worst = 0;
      for (size_t n = 0; n < whole.size(); ++n) worst = std::max(worst, double(std::fabs(whole[n] - parts[n])));
      EXPECT_LT(worst, 1e-6) << "mode " << int(mode) << " piece " << piece;
    }
  }
}

TEST_F(Resampler, BothPositionSplitsAgree) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> where(0.0, 1e6);
  std::vector<double> a(1027), b;
  for (double& p : a) p = where(gen);
  a[0] = 0.0;
  a[1] = 5.0;
  a[2] = 7.999999999;
  b = a;
  std::vector<const uint8_t*> pa(a.size()), pb(a.size());
  static uint8_t base[16];
  PositionsToPointersPlain(a.data(), pa.data(), int32_t(a.size()), base, 3);
  PositionsToPointersSSE2(b.data(), pb.data(), int32_t(b.size()), base, 3);
  EXPECT_EQ(a, b);
  EXPECT_EQ(pa, pb);
  EXPECT_EQ(pa[1], base + 40);
}

// Inputs that once read outside the source or never returned.
TEST_F(Resampler, HostileInputsStayInside) {
  auto s = MakeSample(2, 1, 3000, [](int32_t f, int32_t c) { return std::sin(f * 0.1 + c); });
  s->Loop.Start = 2000;
  s->Loop.End = 1000;  // inverted
  for (uint8_t mode : {0, 1, 2, 3, 6, 9}) {
    TResampler r;
    r.SetInterpolation(mode);
    EXPECT_GE(r.Mode, 1);
    EXPECT_LE(r.Mode, 6);
    r.SetSource(s.get(), true, 0, -1, -1, -1);
    EXPECT_GT(r.LoopEnd, r.LoopStart);
    std::vector<float> out(2 * 5000);
    EXPECT_EQ(r.Read(out.data(), 5000, false), 5000);
    for (double speed : {0.0, -1.0, double(NAN), 1e30, double(INFINITY)}) {
      r.SetSpeed(speed);
      EXPECT_TRUE(std::isfinite(r.Speed));
      EXPECT_EQ(r.Read(out.data(), 3000, false), 3000) << speed;
    }
    TResampler plain;
    plain.SetInterpolation(mode);
    plain.SetSource(s.get(), false, 0, -1, -1, -1);
    plain.SetSpeed(1e30);
    EXPECT_LE(plain.Read(out.data(), 100, false), 1);
    plain.Position = 100;
    plain.SetSpeed(-3);
    EXPECT_EQ(plain.Read(out.data(), 100, false), 100);
    const std::vector<float> edge = ReadPositions(plain, {double(NAN), 1e12, -1e12, 10.5}, 2);
    for (float v : edge) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(plain.ReadAt(out.data(), 0, false), 0);
    EXPECT_EQ(plain.Read(out.data(), 0, false), 0);
  }
}

TEST_F(Resampler, MappedFileReadsLikeTheLoadedCopy) {
  auto original = MakeSample(2, 0, 300000, [](int32_t f, int32_t c) { return std::sin(f * (0.003 + c * 0.001)) * 0.7; });
  original->Loop.Start = 100000;
  original->Loop.End = 299999;
  const std::string path = PathOf("long.wav");
  SaveWAVFile(*original, path);
  SetAllocationGranularity(PageGranularity());
  TWAVSample mapped;
  mapped.MapFile = true;
  ASSERT_EQ(LoadWAVFile(mapped, path), 0);
  ASSERT_FALSE(mapped.IsInMemory());
  TWAVSample loaded;
  ASSERT_EQ(LoadWAVFile(loaded, path), 0);
  ASSERT_TRUE(loaded.IsInMemory());
  for (uint8_t mode : {2, 6}) {
    TResampler a, b;
    a.SetInterpolation(mode);
    b.SetInterpolation(mode);
    a.SetSource(&mapped, true, 0, -1, -1, -1);
    b.SetSource(&loaded, true, 0, -1, -1, -1);
    a.SetSpeed(1.7);
    b.SetSpeed(1.7);
    std::vector<float> x(2 * 4096), y(2 * 4096);
    for (int block = 0; block < 120; ++block) {
      ASSERT_EQ(a.ReadMapped(x.data(), 4096, false), 4096);
      ASSERT_EQ(b.Read(y.data(), 4096, false), 4096);
      ASSERT_EQ(std::memcmp(x.data(), y.data(), x.size() * 4), 0) << "block " << block;
    }
  }
  TResampler r;
  r.SetSource(&mapped, false, 0, -1, -1, -1);
  r.Position = 200000;
  SetMapViewTestHook(1);
  float out[64];
  EXPECT_EQ(r.ReadMapped(out, 32, false), 0);
  SetMapViewTestHook(0);
}

// A tone of Hz at From, resampled to To in the given mode, measured away from
// the ends.
TToneLevels MeasureResampledTone(uint8_t mode, double from, double to, double hz) {
  constexpr int32_t Block = 65536, Margin = 3000;
  const int32_t outFrames = Block + 2 * Margin;
  const int32_t length = static_cast<int32_t>(outFrames * from / to) + 600;
  auto s = MakeSample(1, 1, length, [&](int32_t f, int32_t) { return 0.5 * std::sin(2 * Pi * hz * f / from); });
  TResampler r;
  r.SetInterpolation(mode);
  r.SetSource(s.get(), false, 0, -1, -1, -1);
  r.SetSpeed(from / to);
  std::vector<float> out(outFrames);
  EXPECT_EQ(r.Read(out.data(), outFrames, false), outFrames);
  return MeasureTone(out.data() + Margin, Block, 1, hz / to, 0.5);
}

// The interpolator's quality in mode 6, measured on steady tones.
TEST_F(Resampler, SincPassBandAndRejection) {
  struct Tone {
    double From, To, Hz, MinRejection;  // MinRejection < 0: a pass-band tone
  };
  const Tone tones[] = {
      {48000, 44100, 20, -1},      {48000, 44100, 1000, -1},  {48000, 44100, 10000, -1},
      {48000, 44100, 18000, -1},   {48000, 44100, 20000, -1}, {48000, 44100, 23000, 90},
      {48000, 44100, 23500, 90},   {48000, 44100, 24000, 90}, {48000, 44100, 22600, 80},
      {44100, 48000, 1000, -1},    {44100, 48000, 10000, -1}, {44100, 48000, 20000, -1},
  };
  for (const Tone& t : tones) {
    const TToneLevels m = MeasureResampledTone(6, t.From, t.To, t.Hz);
    if (getenv("TAVMIR_PRINT_LEVELS"))
      std::printf("%6.0f -> %6.0f  %6.0f Hz: gain %+.5f dB, others %.1f dB, strongest %.1f dB\n", t.From, t.To, t.Hz,
                  m.GainDB, m.WorstOtherDB, m.StrongestDB);
    if (t.MinRejection < 0) {
      EXPECT_NEAR(m.GainDB, 0.0, 0.01) << t.Hz << " Hz, " << t.From << " -> " << t.To;
      EXPECT_LT(m.WorstOtherDB, -90.0) << t.Hz << " Hz, " << t.From << " -> " << t.To;
    } else {
      EXPECT_LT(m.StrongestDB, -t.MinRejection) << t.Hz << " Hz, " << t.From << " -> " << t.To;
    }
  }
}

}  // namespace
