#include "core/FreqScale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TFreqScale Scale(double k) {
  TFreqScale s;
  InitFreqScale(s, 20.0, 20000.0, k);
  return s;
}

TEST(FreqScale, LinearAxis) {
  const TFreqScale s = Scale(0.0);
  EXPECT_EQ(s.C, 0.0);
  EXPECT_EQ(s.BreakPos, 0.0);
  EXPECT_DOUBLE_EQ(FreqScaleToFreq(s, 0.5), 10000.0);
  EXPECT_DOUBLE_EQ(FreqScaleToFreq(s, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(FreqScaleToPos(s, 20000.0), 1.0);
}

// Values of the curve worked out by hand from its definition.
TEST(FreqScale, CurvedAxisValues) {
  struct Case {
    double k, breakPos, c, freqAtHalf, freqAtThreeQuarters;
  } const cases[] = {
      {0.3, 0.0034352041888754885, 27.0, 3173.2879501821867, 8261.588185158289},
      {1.0, 0.09119274773612923, 1000.0, 446.9872948267918, 2989.892398145101},
  };
  for (const Case& c : cases) {
    const TFreqScale s = Scale(c.k);
    EXPECT_NEAR(s.BreakPos, c.breakPos, 1e-15) << c.k;
    EXPECT_NEAR(s.C, c.c, 1e-12) << c.k;
    EXPECT_NEAR(FreqScaleToFreq(s, 0.5), c.freqAtHalf, 1e-9) << c.k;
    EXPECT_NEAR(FreqScaleToFreq(s, 0.75), c.freqAtThreeQuarters, 1e-9) << c.k;
    EXPECT_NEAR(FreqScaleToFreq(s, 1.0), 20000.0, 1e-9) << c.k;
    EXPECT_NEAR(FreqScaleToPos(s, 20.0), s.BreakPos, 1e-15) << c.k;
  }
}

TEST(FreqScale, RoundTripIsExactAndContinuousAtTheBreak) {
  for (const double k : {0.0, 0.3, 1.0}) {
    const TFreqScale s = Scale(k);
    double previous = -1.0;
    for (int i = 0; i <= 100; ++i) {
      const double pos = i / 100.0;
      const double freq = FreqScaleToFreq(s, pos);
      EXPECT_GT(freq, previous) << "k " << k << " pos " << pos;
      EXPECT_NEAR(FreqScaleToPos(s, freq), pos, 1e-9) << "k " << k << " pos " << pos;
      previous = freq;
    }
    if (k == 0.0) continue;
    // Both branches meet at MinFreq.
    const double below = FreqScaleToFreq(s, std::nextafter(s.BreakPos, 0.0));
    const double at = FreqScaleToFreq(s, s.BreakPos);
    EXPECT_NEAR(below, 20.0, 1e-9) << k;
    EXPECT_DOUBLE_EQ(at, 20.0) << k;
    EXPECT_NEAR(FreqScaleToPos(s, std::nextafter(20.0, 0.0)), s.BreakPos, 1e-12) << k;
  }
}

// Going back to K = 0 makes the axis linear again even though the curve
// fields keep their old values.
TEST(FreqScale, ReinitToLinear) {
  TFreqScale s = Scale(1.0);
  InitFreqScale(s, 50.0, 10000.0, 0.0);
  EXPECT_EQ(s.BreakPos, 0.0);
  EXPECT_EQ(s.MinFreq, 50.0);
  EXPECT_DOUBLE_EQ(FreqScaleToFreq(s, 0.25), 2500.0);
  EXPECT_DOUBLE_EQ(FreqScaleToPos(s, 2500.0), 0.25);
}

}  // namespace
