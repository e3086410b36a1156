#include "effects/DSP_Phaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "AllocCounter.h"

namespace {

constexpr double kPi = std::numbers::pi;

TPhaserState Phaser(int32_t pairs, double x, float feedback = 0.0f) {
  TPhaserState p;
  InitPhaser(p, pairs);
  SetPhaserCoef(p, x);
  p.Feedback = feedback;
  return p;
}

// The response to a unit impulse, n samples, in blocks of 64.
std::vector<float> ImpulseResponse(TPhaserState p, int n) {
  std::vector<float> buf(n, 0.0f);
  buf[0] = 1.0f;
  for (int pos = 0; pos < n; pos += 64) ProcessPhaser(p, buf.data() + pos, std::min(64, n - pos));
  return buf;
}

TEST(PhaserTest, SetupAndCoefficient) {
  TPhaserState p;
  p.Feedback = 0.5f;
  p.LastOut = 2.0f;
  p.State[5] = 3.0f;
  InitPhaser(p, 3);
  EXPECT_EQ(p.Stages, 3);
  EXPECT_EQ(p.StateCount, 6);
  EXPECT_EQ(p.Feedback, 0.0f);
  EXPECT_EQ(p.LastOut, 0.0f);
  EXPECT_EQ(p.State[5], 0.0f);

  SetPhaserCoef(p, 0.1);
  EXPECT_FLOAT_EQ(p.Coef, 0.9f / 1.1f);
  SetPhaserCoef(p, 1.0);
  EXPECT_EQ(p.Coef, 0.0f);
  SetPhaserCoef(p, 1.0 + 1e-8);  // (1 - X)/(1 + X) below 2^-24
  EXPECT_EQ(p.Coef, 0.0f);
}

TEST(PhaserTest, PairCountIsLimitedToTheRoom) {
  // A count from a damaged state must not run past the 20 section states.
  struct Case {
    int32_t n, stages;
  };
  for (const Case& c : {Case{50, 10}, Case{10, 10}, Case{11, 10}, Case{-3, 0}, Case{INT32_MIN, 0},
                        Case{INT32_MAX, 10}}) {
    TPhaserState p;
    InitPhaser(p, c.n);
    EXPECT_EQ(p.Stages, c.stages) << c.n;
    EXPECT_EQ(p.StateCount, 2 * c.stages) << c.n;
  }
  // 50 pairs run as 10: an impulse through 20 one-sample sections.
  const auto y = ImpulseResponse(Phaser(50, 1.0), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(y[i], i == 20 ? 1.0f : 0.0f) << i;
  // No pairs: the input passes unchanged.
  const auto none = ImpulseResponse(Phaser(0, 0.3), 8);
  EXPECT_EQ(none[0], 1.0f);
  EXPECT_EQ(none[1], 0.0f);
}

TEST(PhaserTest, UnitCoefficientDelaysByTwoSamplesPerPair) {
  for (int32_t pairs : {1, 2, 5, 10}) {
    const auto y = ImpulseResponse(Phaser(pairs, 1.0), 100);
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(y[i], i == 2 * pairs ? 1.0f : 0.0f) << pairs << " " << i;
  }
}

TEST(PhaserTest, FeedbackEchoesEveryChainLengthPlusOne) {
  const float f = 0.6f;
  for (int32_t pairs : {1, 3}) {
    const int period = 2 * pairs + 1;
    const auto y = ImpulseResponse(Phaser(pairs, 1.0, f), 200);
    double expect = 1.0;
    for (int i = 0; i < 200; ++i) {
      if (i >= 2 * pairs && (i - 2 * pairs) % period == 0) {
        EXPECT_NEAR(y[i], expect, 1e-6) << pairs << " " << i;
        expect *= f;
      } else {
        EXPECT_EQ(y[i], 0.0f) << pairs << " " << i;
      }
    }
  }
}

TEST(PhaserTest, WithoutFeedbackTheMagnitudeIsFlat) {
  const int n = 8192;
  for (double x : {0.01, 0.1, 0.5}) {
    const auto h = ImpulseResponse(Phaser(2, x), n);
    std::vector<std::complex<double>> tw(n);
    for (int i = 0; i < n; ++i) tw[i] = std::polar(1.0, -2.0 * kPi * i / n);
    double worst = 0.0;
    for (int k = 0; k <= n / 2; k += 8) {
      std::complex<double> sum = 0.0;
      for (int i = 0; i < n; ++i)
        sum += static_cast<double>(h[i]) * tw[(static_cast<int64_t>(k) * i) % n];
      worst = std::max(worst, std::fabs(std::abs(sum) - 1.0));
    }
    EXPECT_LT(worst, 1e-4) << x;
  }
}

TEST(PhaserTest, LowFrequenciesAreDelayedByOneOverXPerSection) {
  // 2 pairs (4 sections) with X = 0.1: a 20 Hz sine lags by 40 samples.
  TPhaserState p = Phaser(2, 0.1);
  const int rate = 44100;
  const double w = 2.0 * kPi * 20.0 / rate;
  std::vector<float> buf(2 * rate);
  for (int i = 0; i < 2 * rate; ++i) buf[i] = static_cast<float>(std::sin(w * i));
  for (int pos = 0; pos < 2 * rate; pos += 100) ProcessPhaser(p, buf.data() + pos, 100);
  // Phase over the second second (20 whole periods).
  double s = 0.0, c = 0.0;
  for (int i = rate; i < 2 * rate; ++i) {
    s += buf[i] * std::sin(w * i);
    c += buf[i] * std::cos(w * i);
  }
  const double lag = std::atan2(-c, s) / w;
  EXPECT_NEAR(lag, 40.0, 0.5);
}

TEST(PhaserTest, StateIsExactlyZeroAfterLoudInputAndSilence) {
  TPhaserState p = Phaser(10, 0.1, 0.9f);
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  std::vector<float> buf(22050);
  for (float& v : buf) v = dist(gen);
  ProcessPhaser(p, buf.data(), static_cast<int32_t>(buf.size()));
  std::vector<float> block(64);
  for (int i = 0; i < 2 * 44100 / 64; ++i) {
    std::fill(block.begin(), block.end(), 0.0f);  // processed in place
    ProcessPhaser(p, block.data(), 64);
  }
  for (int k = 0; k < 20; ++k) EXPECT_EQ(p.State[k], 0.0f) << k;
}

TEST(PhaserTest, BlockSplitDoesNotChangeTheResult) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(1000);
  for (float& v : x) v = dist(gen);
  std::vector<float> whole = x, split = x;
  TPhaserState a = Phaser(4, 0.2, 0.7f), b = a;
  ProcessPhaser(a, whole.data(), 1000);
  for (int pos = 0; pos < 1000; pos += 37)
    ProcessPhaser(b, split.data() + pos, std::min(37, 1000 - pos));
  EXPECT_EQ(whole, split);
  EXPECT_EQ(a.LastOut, whole.back());
}

TEST(PhaserTest, ProcessingDoesNotAllocate) {
  REQUIRE_ALLOC_COUNTER();
  TPhaserState p = Phaser(10, 0.05, 0.5f);
  std::vector<float> buf(256, 0.25f);
  AllocCountScope scope;
  ProcessPhaser(p, buf.data(), 256);
  SetPhaserCoef(p, 0.2);
  ResetPhaser(p);
  InitPhaser(p, 7);
  EXPECT_EQ(scope.Count(), 0);
}

}  // namespace
