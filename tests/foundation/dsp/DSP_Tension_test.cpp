#include "dsp/DSP_Tension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "AllocCounter.h"

namespace {

constexpr uint32_t P30 = 1u << 30;
constexpr uint32_t P31 = 1u << 31;
constexpr uint32_t Last = 0xFFFFFFFFu;

TTension Tension(float T) {
  TTension r;
  SetTension(r, T);
  return r;
}

TLFOShape Shape(float Skew, float Width, float T = 0.0f, bool Bipolar = false) {
  TLFOShape s;
  SetupLFOShape(s, Bipolar, T, Skew, Width);
  return s;
}

TEST(TensionTest, ZeroIsIdentityAndKeepsDerivedValues) {
  TTension r = Tension(3.0f);
  const float inv = r.InvAbsT, ln = r.LnAbsT1;
  EXPECT_FLOAT_EQ(inv, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(ln, std::log(4.0f));
  SetTension(r, 0.0f);
  EXPECT_EQ(r.T, 0.0f);
  EXPECT_EQ(r.InvAbsT, inv);
  EXPECT_EQ(r.LnAbsT1, ln);
  for (double x : {0.0, 0.123456789, 0.5, 1.0, -2.0, 7.0})
    EXPECT_EQ(ApplyTension(r, x), static_cast<float>(x));
}

// -0 keeps the old derived values like +0 does; it must still be the identity
// and not bend by the previous tension (or answer 0 on a fresh record).
TEST(TensionTest, NegativeZeroIsIdentity) {
  TTension fresh = Tension(-0.0f);
  TTension reused = Tension(-5.0f);
  SetTension(reused, -0.0f);
  for (double x : {0.0, 0.3, 1.0}) {
    EXPECT_EQ(ApplyTension(fresh, x), static_cast<float>(x));
    EXPECT_EQ(ApplyTension(reused, x), static_cast<float>(x));
  }
}

TEST(TensionTest, KnownValues) {
  EXPECT_NEAR(ApplyTension(Tension(-1.0f), 0.5), std::sqrt(2.0) - 1.0, 1e-6);
  EXPECT_NEAR(ApplyTension(Tension(1.0f), 0.5), 2.0 - std::sqrt(2.0), 1e-6);
  // Against the closed forms in double, away from the ends.
  for (float t : {-10.0f, -0.1f, 0.1f, 10.0f}) {
    const double a = std::fabs(t);
    for (double x : {0.1, 0.37, 0.8}) {
      const double want = t < 0 ? (std::pow(a + 1, x) - 1) / a
                                : 1 - (std::pow(a + 1, 1 - x) - 1) / a;
      EXPECT_NEAR(ApplyTension(Tension(t), x), want, 1e-6) << t << " " << x;
    }
  }
}

TEST(TensionTest, EndsAndMonotonicRise) {
  for (float t : {-10.0f, -0.1f, 0.1f, 10.0f}) {
    SCOPED_TRACE(t);
    const TTension r = Tension(t);
    // The end where the exponent is 0 is exact; the other carries the
    // rounding of the Single-precision derived values.
    if (t < 0)
      EXPECT_EQ(ApplyTension(r, 0.0), 0.0f);
    else
      EXPECT_EQ(ApplyTension(r, 1.0), 1.0f);
    EXPECT_NEAR(ApplyTension(r, 0.0), 0.0, 1e-6);
    EXPECT_NEAR(ApplyTension(r, 1.0), 1.0, 1e-6);
    float prev = ApplyTension(r, 0.0);
    for (int i = 1; i <= 1000; ++i) {
      const float v = ApplyTension(r, i / 1000.0);
      ASSERT_GE(v, prev) << i;
      prev = v;
    }
    // Convex below the diagonal for T < 0, concave above it for T > 0.
    if (t < 0)
      EXPECT_LT(ApplyTension(r, 0.5), 0.5f);
    else
      EXPECT_GT(ApplyTension(r, 0.5), 0.5f);
  }
}

struct PhaseCase {
  uint32_t phase;
  float value;
};

struct ShapeCase {
  const char* name;
  float skew, width;
  uint32_t riseStart, fallEnd, riseEnd;
  PhaseCase points[6];
};

// Corner phases of the wave families; the tolerance covers the Single slopes
// near the segment ends.
TEST(LFOShapeTest, CornerPhases) {
  const ShapeCase cases[] = {
      {"triangle", 0.0f, 0.0f, P31, P31, Last,
       {{0, 1}, {P30, 0}, {P31, -1}, {3 * P30, 0}, {Last, 1}, {P31 - 1, -1}}},
      // Falls to 2^30, rises to 2^31 - 1, then holds +1.
      {"width +0.5", 0.0f, 0.5f, P30, P30, P31 - 1,
       {{0, 1}, {P30 / 2, 0}, {P30, -1}, {P30 + P30 / 2, 0}, {P31 - 1, 1}, {P31, 1}}},
      // Holds -1 from 2^30 to 3 * 2^30.
      {"width -0.5", 0.0f, -0.5f, 3 * P30, P30, Last,
       {{0, 1}, {P30 / 2, 0}, {P30, -1}, {3 * P30 - 1, -1}, {3 * P30, -1}, {Last, 1}}},
      // Width 1: Round(-1) is 0xFFFFFFFF again, a rising saw over the cycle.
      {"width +1", 0.0f, 1.0f, 1, 1, Last,
       {{0, 1}, {1, -1}, {P31, 0}, {3 * P30, 0.5f}, {Last - 1, 1}, {Last, 1}}},
      // Width -1: Round(-2) wraps to 0xFFFFFFFE, a falling saw over the cycle.
      {"width -1", 0.0f, -1.0f, Last - 1, Last - 1, Last,
       {{0, 1}, {P30, 0.5f}, {P31, 0}, {Last - 2, -1}, {Last - 1, -1}, {Last, 1}}},
      {"skew +0.5", 0.5f, 0.0f, 1, 1, Last,
       {{0, 1}, {1, -1}, {P31, 0}, {3 * P30, 0.5f}, {Last - 1, 1}, {Last, 1}}},
      {"skew -0.5", -0.5f, 0.0f, Last - 1, Last - 1, Last,
       {{0, 1}, {P30, 0.5f}, {P31, 0}, {Last - 2, -1}, {Last - 1, -1}, {Last, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TLFOShape s = Shape(c.skew, c.width);
    EXPECT_EQ(s.RiseStart, c.riseStart);
    EXPECT_EQ(s.FallEnd, c.fallEnd);
    EXPECT_EQ(s.RiseEnd, c.riseEnd);
    for (const auto& p : c.points)
      EXPECT_NEAR(GetLFOShapeValue(s, p.phase), p.value, 1e-6) << p.phase;
  }
}

TEST(LFOShapeTest, DefaultTriangleExactValues) {
  const TLFOShape s = Shape(0.0f, 0.0f);
  EXPECT_EQ(GetLFOShapeValue(s, 0), 1.0f);
  EXPECT_EQ(GetLFOShapeValue(s, P31), -1.0f);
  EXPECT_EQ(GetLFOShapeMid(s), 3 * P30);
  EXPECT_EQ(GetLFOShapeValue(s, GetLFOShapeMid(s)), 0.0f);
}

TEST(LFOShapeTest, MidOfRise) {
  EXPECT_EQ(GetLFOShapeMid(Shape(0.0f, 0.5f)), P30 + P30 / 2);
  EXPECT_EQ(GetLFOShapeMid(Shape(0.0f, 1.0f)), P31 + 1);
  EXPECT_EQ(GetLFOShapeMid(Shape(0.0f, -1.0f)), Last);
  // Skew moves the turning point: a quarter-cycle fall, three quarters rising.
  const TLFOShape s = Shape(0.25f, 0.0f);
  EXPECT_EQ(s.RiseStart, P30);
  EXPECT_EQ(GetLFOShapeMid(s), ((Last - P30) >> 1) + P30 + 1);
}

// The tension bends each half from 0 outward (the value keeps its sign and is
// odd around the zero crossing) or the whole swing from -1 to +1.
TEST(LFOShapeTest, TensionBending) {
  const float t = -4.0f;
  const TTension r = Tension(t);
  const TLFOShape halves = Shape(0.0f, 0.0f, t, false);
  const TLFOShape whole = Shape(0.0f, 0.0f, t, true);
  for (uint32_t p : {P30 / 4, P30 / 2, P30 - P30 / 8}) {
    const double v = 1.0 - p * static_cast<double>(halves.FallSlope);
    EXPECT_EQ(GetLFOShapeValue(halves, p), ApplyTension(r, v));
    // Mirrored fall phase below the zero crossing.
    const uint32_t q = P31 - p;
    const double w = 1.0 - q * static_cast<double>(halves.FallSlope);
    ASSERT_LT(w, 0.0);
    EXPECT_EQ(GetLFOShapeValue(halves, q), -ApplyTension(r, -w));
    EXPECT_EQ(GetLFOShapeValue(whole, p),
              static_cast<float>(ApplyTension(r, (v + 1) * 0.5) * 2.0 - 1.0));
  }
  // The ends of the swing stay in place under both bends.
  EXPECT_NEAR(GetLFOShapeValue(halves, 0), 1.0f, 1e-6);
  EXPECT_NEAR(GetLFOShapeValue(whole, 0), 1.0f, 1e-6);
  EXPECT_EQ(GetLFOShapeValue(halves, P31), -1.0f);
  EXPECT_NEAR(GetLFOShapeValue(whole, P31), -1.0f, 1e-6);
  // The whole-swing bend moves the zero crossing, the half bend does not.
  EXPECT_EQ(GetLFOShapeValue(halves, P30), 0.0f);
  EXPECT_LT(GetLFOShapeValue(whole, P30), -0.1f);
}

TEST(LFOShapeTest, WaveStaysInRange) {
  for (float width : {-1.0f, -0.7f, -0.01f, 0.0f, 0.3f, 0.999f, 1.0f})
    for (float skew : {-0.5f, -0.2f, 0.0f, 0.4f, 0.5f})
      for (bool bipolar : {false, true}) {
        const TLFOShape s = Shape(skew, width, 2.5f, bipolar);
        for (uint64_t p = 0; p <= Last; p += 0x00FFFFFFu) {
          const float v = GetLFOShapeValue(s, static_cast<uint32_t>(p));
          ASSERT_TRUE(v >= -1.000001f && v <= 1.000001f) << width << " " << skew << " " << p;
        }
      }
}

TEST(LFOShapeTest, WarmLoopAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  const TLFOShape s = Shape(0.1f, -0.3f, 1.5f, true);
  float sum = 0.0f;
  AllocCountScope scope;
  for (uint32_t p = 0; p < 4096; ++p) sum += GetLFOShapeValue(s, p * 1048576u);
  EXPECT_EQ(scope.Count(), 0);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
