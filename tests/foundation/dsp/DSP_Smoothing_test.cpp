#include "dsp/DSP_Smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "AllocCounter.h"
#include "core/SoundConstants.h"

namespace {

class SmoothingTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSmoothingKernels(); }
};

TSmoother Smoother(int32_t kind, double time, double p = 0.999) {
  TSmoother s;
  SetupSmoother(s, kind, time, p);
  return s;
}

// Step response from 0 to 1 over n steps.
std::vector<double> StepResponse(const TSmoother& s, int n) {
  TSmootherState st;
  ResetSmoother(st, 0.0);
  std::vector<double> out(n);
  for (int i = 0; i < n; ++i) out[i] = SmoothValue(s, st, 1.0);
  return out;
}

TEST_F(SmoothingTest, SmoothCoefLeavesOnePercent) {
  EXPECT_EQ(LnOnePercent, std::log(0.01));
  EXPECT_NEAR(std::pow(SmoothCoef(100.0), 100.0), 0.01, 1e-15);
  EXPECT_NEAR(std::pow(SmoothCoef(661.5), 661.5), 0.01, 1e-14);
}

TEST_F(SmoothingTest, OnePoleReachesNinetyNinePercentAfterTime) {
  for (int time : {1, 2, 10, 50, 1000}) {
    const auto out = StepResponse(Smoother(0, time), time);
    EXPECT_NEAR(out.back(), 0.99, 1e-9) << time;
  }
  // Below one step the factor is that of one step.
  EXPECT_EQ(Smoother(0, 0.25).C0, Smoother(0, 1).C0);
}

TEST_F(SmoothingTest, PassThroughKinds) {
  // Time <= 0 passes through whatever the kind; unknown kinds do too.
  const TSmoother cases[] = {Smoother(0, 0), Smoother(0, -3), Smoother(1, 0), Smoother(2, -1),
                             Smoother(3, 0), Smoother(7, 100), Smoother(-1, 100)};
  for (const auto& s : cases) {
    TSmootherState st;
    ResetSmoother(st, 5.0);
    for (double x : {1.0, -2.5, 1e9, 0.0}) EXPECT_EQ(SmoothValue(s, st, x), x);
  }
  EXPECT_EQ(Smoother(2, -1).Kind, -1);
  EXPECT_EQ(Smoother(7, 100).Kind, 7);
}

TEST_F(SmoothingTest, CascadesRiseMonotonicallyToTheInput) {
  for (int kind : {2, 3}) {
    for (int time : {1, 10, 200}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " time " << time);
      const auto out = StepResponse(Smoother(kind, time), 40 * time + 100);
      double prev = 0.0;
      for (double v : out) {
        ASSERT_GE(v, prev);
        ASSERT_LE(v, 1.0);
        prev = v;
      }
      EXPECT_NEAR(out.back(), 1.0, 1e-9);
    }
  }
  // The cascades start slower than one pole of the same time: a smooth start.
  EXPECT_LT(StepResponse(Smoother(2, 100), 1)[0], StepResponse(Smoother(3, 100), 1)[0]);
  EXPECT_LT(StepResponse(Smoother(3, 100), 1)[0], StepResponse(Smoother(0, 100), 1)[0]);
}

TEST_F(SmoothingTest, CascadesStartFromCurrentValue) {
  TSmootherState st;
  ResetSmoother(st, 2.0);
  const TSmoother s = Smoother(2, 50);
  double v = 0.0;
  for (int i = 0; i < 5000; ++i) v = SmoothValue(s, st, -3.0);
  EXPECT_NEAR(v, -3.0, 1e-9);
  EXPECT_EQ(st.Cur, 2.0);  // the cascades track the input relative to Cur
}

TEST_F(SmoothingTest, ThreeDecayMixStartsAtCurAndSettles) {
  for (int time : {10, 30, 100, 1000}) {
    SCOPED_TRACE(time);
    const TSmoother s = Smoother(1, time, 0.999);
    EXPECT_EQ(s.Kind, 1);
    const auto out = StepResponse(s, 100 * time);
    EXPECT_NEAR(out[0], 0.0, 1e-8);
    EXPECT_NEAR(out.back(), 1.0, 1e-3);
  }
  // Below 10 steps the mix is that of 10.
  EXPECT_EQ(Smoother(1, 3).C0, Smoother(1, 10).C0);
  EXPECT_EQ(Smoother(1, 3).W2, Smoother(1, 10).W2);
}

// P = 1 would divide by zero and P <= 0 has no logarithm: such a kind 1
// becomes a one-pole smoother of the same time (and asserts in debug builds).
TEST_F(SmoothingTest, ThreeDecayMixWithBadSpreadFallsBackToOnePole) {
  for (double p : {1.0, 0.0, -0.5, 1.5, std::nan("")}) {
    SCOPED_TRACE(p);
    TSmoother s;
    EXPECT_DEBUG_DEATH(SetupSmoother(s, 1, 100.0, p), "kind 1 needs 0 < P < 1");
#ifdef NDEBUG
    EXPECT_EQ(s.Kind, 0);
    EXPECT_EQ(s.C0, Smoother(0, 100.0).C0);
    EXPECT_NEAR(StepResponse(s, 100).back(), 0.99, 1e-9);
#endif
  }
}

TEST_F(SmoothingTest, SetAttackReleaseCoefficients) {
  TAttackRelease ar;
  ar.StateL = 0.25;
  ar.StateR = -0.5;
  SetAttackRelease(ar, 0.0, 441.0);
  EXPECT_EQ(ar.AttackCoef, 0.0);
  EXPECT_EQ(ar.ReleaseCoef, SmoothCoef(441.0));
  EXPECT_EQ(ar.EqualCoefs, 0);
  EXPECT_EQ(ar.StateL, 0.25);  // states untouched
  EXPECT_EQ(ar.StateR, -0.5);
  // Times below one step count as one step, so 0.5 and 1 are equal.
  SetAttackRelease(ar, 0.5, 1.0);
  EXPECT_EQ(ar.AttackCoef, SmoothCoef(1.0));
  EXPECT_NEAR(ar.AttackCoef, 0.01, 1e-17);
  EXPECT_EQ(ar.EqualCoefs, 1);
  SetAttackRelease(ar, -1.0, 0.0);
  EXPECT_EQ(ar.ReleaseCoef, 0.0);
  EXPECT_EQ(ar.EqualCoefs, 1);
}

TEST_F(SmoothingTest, ZeroAttackJumpsToRisingInput) {
  TAttackRelease ar;
  SetAttackRelease(ar, 0.0, 1000.0);
  for (double x : {0.1, 0.5, 0.7, 3.0}) EXPECT_EQ(FollowAttackRelease(ar, x), x);
  // A falling input decays by the release factor.
  EXPECT_EQ(FollowAttackRelease(ar, 0.0), 3.0 * SmoothCoef(1000.0));

  float block[4] = {0.25f, 0.5f, 0.125f, 2.0f};
  TAttackRelease arb;
  SetAttackRelease(arb, 0.0, 1000.0);
  FollowBlockMono(arb, block, 4);
  EXPECT_EQ(block[0], 0.25f);
  EXPECT_EQ(block[1], 0.5f);
  EXPECT_GT(block[2], 0.49f);
  EXPECT_EQ(block[3], 2.0f);
}

// Noise with bursts, so both coefficients are used often.
std::vector<float> TestSignal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = std::fabs(u(rng)) * ((i / 97) % 3 == 0 ? 1.0f : 0.05f);
  return x;
}

// The block followers give the scalar follower's values sample for sample,
// in both the equal-coefficient and the two-coefficient paths.
TEST_F(SmoothingTest, BlockFollowersMatchScalarFollower) {
  struct Times {
    double attack, release;
  };
  const int frames = 3000;
  for (const Times t : {Times{200.0, 200.0}, Times{10.0, 500.0}, Times{0.0, 50.0}}) {
    SCOPED_TRACE(::testing::Message() << t.attack << "/" << t.release);
    const auto left = TestSignal(frames, 1);
    const auto right = TestSignal(frames, 2);
    TAttackRelease ref;
    SetAttackRelease(ref, t.attack, t.release);
    EXPECT_EQ(ref.EqualCoefs, t.attack == t.release ? 1 : 0);
    ref.StateL = ref.StateR = 0.3;
    TAttackRelease refL = ref, refR = ref;  // the scalar follower runs on StateL

    std::vector<float> mono = left;
    std::vector<float> stereo(2 * frames);
    std::vector<double> stereoD(2 * frames);
    for (int i = 0; i < frames; ++i) {
      stereo[2 * i] = left[i];
      stereo[2 * i + 1] = right[i];
      stereoD[2 * i] = left[i];
      stereoD[2 * i + 1] = right[i];
    }
    TAttackRelease m = ref, s = ref, d = ref;
    // Uneven block lengths; the states carry over between blocks.
    for (int pos = 0; pos < frames;) {
      const int n = std::min(frames - pos, 1 + pos % 61);
      FollowBlockMono(m, mono.data() + pos, n);
      FollowBlockStereo(s, stereo.data() + 2 * pos, n);
      FollowBlockStereoDouble(d, stereoD.data() + 2 * pos, n);
      pos += n;
    }
    for (int i = 0; i < frames; ++i) {
      const double l = FollowAttackRelease(refL, left[i]);
      const double r = FollowAttackRelease(refR, right[i]);
      ASSERT_EQ(mono[i], static_cast<float>(l)) << i;
      ASSERT_EQ(stereo[2 * i], static_cast<float>(l)) << i;
      ASSERT_EQ(stereo[2 * i + 1], static_cast<float>(r)) << i;
      ASSERT_EQ(stereoD[2 * i], l) << i;
      ASSERT_EQ(stereoD[2 * i + 1], r) << i;
    }
  }
}

TEST_F(SmoothingTest, FollowerStateFlushedAtTinyThreshold) {
  // With both times 0 the state is the last input, so the block's last
  // sample sets it exactly.
  const float tiny = TinyThreshold;
  struct FlushCase {
    float last;
    double state;
  };
  const FlushCase cases[] = {{tiny, 0.0}, {-tiny, 0.0}, {0.5f * tiny, 0.0},
                             {1.5f * tiny, 1.5 * tiny}, {-2.0f * tiny, -2.0 * tiny}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    TAttackRelease ar;
    SetAttackRelease(ar, 0.0, 0.0);
    float mono[2] = {1.0f, c.last};
    FollowBlockMono(ar, mono, 2);
    EXPECT_EQ(mono[1], c.last);  // the sample keeps the follower's value
    EXPECT_EQ(ar.StateL, c.state);

    float stereo[4] = {1.0f, 1.0f, c.last, -c.last};
    FollowBlockStereo(ar, stereo, 2);
    EXPECT_EQ(ar.StateL, c.state);
    EXPECT_EQ(ar.StateR, -c.state);

    double stereoD[4] = {1.0, 1.0, c.last, -c.last};
    FollowBlockStereoDouble(ar, stereoD, 2);
    EXPECT_EQ(ar.StateL, c.state);
    EXPECT_EQ(ar.StateR, -c.state);
  }
}

// Loud input, then silence: with a 100 ms release at 44.1 kHz every follower
// state reads exactly 0 within two seconds.
TEST_F(SmoothingTest, FollowersReachExactZeroInSilence) {
  const int rate = 44100, block = 256;
  TAttackRelease m, s, d;
  for (TAttackRelease* ar : {&m, &s, &d}) SetAttackRelease(*ar, 0.001 * rate, 0.1 * rate);
  std::vector<float> mono(block), stereo(2 * block);
  std::vector<double> stereoD(2 * block);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> loud(-30.0f, 30.0f);
  for (int pos = 0; pos < rate / 2; pos += block) {
    for (float& v : mono) v = loud(rng);
    for (float& v : stereo) v = loud(rng);
    for (double& v : stereoD) v = loud(rng);
    FollowBlockMono(m, mono.data(), block);
    FollowBlockStereo(s, stereo.data(), block);
    FollowBlockStereoDouble(d, stereoD.data(), block);
  }
  ASSERT_GT(m.StateL, 1.0);
  for (int pos = 0; pos < 2 * rate; pos += block) {
    std::fill(mono.begin(), mono.end(), 0.0f);
    std::fill(stereo.begin(), stereo.end(), 0.0f);
    std::fill(stereoD.begin(), stereoD.end(), 0.0);
    FollowBlockMono(m, mono.data(), block);
    FollowBlockStereo(s, stereo.data(), block);
    FollowBlockStereoDouble(d, stereoD.data(), block);
  }
  EXPECT_EQ(m.StateL, 0.0);
  EXPECT_EQ(s.StateL, 0.0);
  EXPECT_EQ(s.StateR, 0.0);
  EXPECT_EQ(d.StateL, 0.0);
  EXPECT_EQ(d.StateR, 0.0);
  // Once flushed, silence stays exactly silent.
  EXPECT_EQ(mono.back(), 0.0f);
  EXPECT_EQ(stereoD.back(), 0.0);
}

TEST_F(SmoothingTest, WarmBlocksAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  TAttackRelease ar;
  SetAttackRelease(ar, 10.0, 300.0);
  std::vector<float> mono(512, 0.5f), stereo(1024, 0.25f);
  std::vector<double> stereoD(1024, -0.25);
  const TSmoother sm = Smoother(1, 100.0);
  TSmootherState st;
  ResetSmoother(st, 0.0);
  FollowBlockMono(ar, mono.data(), 512);  // warm
  double sum = 0.0;
  AllocCountScope scope;
  FollowBlockMono(ar, mono.data(), 512);
  FollowBlockStereo(ar, stereo.data(), 512);
  FollowBlockStereoDouble(ar, stereoD.data(), 512);
  for (int i = 0; i < 512; ++i) sum += SmoothValue(sm, st, mono[i]);
  EXPECT_EQ(scope.Count(), 0);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
