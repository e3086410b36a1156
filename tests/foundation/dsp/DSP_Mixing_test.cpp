#include "dsp/DSP_Mixing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "AllocCounter.h"
#include "dsp/DSP_IPP.h"

namespace {

constexpr uint32_t SignallingNaN = 0x7FA00000u;  // quietened by any arithmetic on it

uint32_t BitsOf(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// The block routines go through the signal-processing library of this build.
class Mixing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitSoundKernels(CpuFeatures());
    IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
    LoadIPPLibrary();
  }
  void SetUp() override { ASSERT_TRUE(IPPLibraryComplete()) << "DSP_IPP.so not bound"; }
};

constexpr int N = 7;

}  // namespace

TEST_F(Mixing, CopyBlockGainPicksItsPrimitive) {
  float block[N];
  for (float& x : block) x = FromBits(SignallingNaN);
  CopyBlockGain(block, block, N, 1.0f, 0.0f);  // in place with unit gain: nothing
  for (float x : block) EXPECT_EQ(BitsOf(x), SignallingNaN);

  float dst[N];
  CopyBlockGain(block, dst, N, 1.0f, 0.0f);  // a move, bit for bit
  for (float x : dst) EXPECT_EQ(BitsOf(x), SignallingNaN);

  CopyBlockGain(block, dst, N, 0.0f, 0.0f);  // zeroes whatever Src holds
  for (float x : dst) EXPECT_EQ(BitsOf(x), 0u);

  float src[N];
  for (int i = 0; i < N; ++i) src[i] = 0.5f * (i + 1);
  CopyBlockGain(src, dst, N, 3.0f, 0.0f);
  for (int i = 0; i < N; ++i) EXPECT_EQ(dst[i], src[i] * 3.0f);
  CopyBlockGain(dst, dst, N, 0.5f, 0.0f);  // in place
  for (int i = 0; i < N; ++i) EXPECT_EQ(dst[i], src[i] * 1.5f);
  CopyBlockGain(src, dst, N, 1.0f, -0.125f);  // a ramp
  for (int i = 0; i < N; ++i) EXPECT_FLOAT_EQ(dst[i], src[i] * (1.0f - 0.125f * i));
  CopyBlockGain(src, dst, N, 0.0f, -0.0f);  // -0.0 is a step: still a ramp of zeros
  for (float x : dst) EXPECT_EQ(x, 0.0f);
}

TEST_F(Mixing, AddBlockGainPicksItsPrimitive) {
  float src[N], dst[N];
  for (int i = 0; i < N; ++i) {
    src[i] = std::numeric_limits<float>::quiet_NaN();
    dst[i] = FromBits(SignallingNaN);
  }
  AddBlockGain(src, dst, N, 0.0f, 0.0f);  // nothing, not even NaN times zero
  for (float x : dst) EXPECT_EQ(BitsOf(x), SignallingNaN);

  for (int i = 0; i < N; ++i) {
    src[i] = 0.25f * i;
    dst[i] = 1.0f;
  }
  AddBlockGain(src, dst, N, 1.0f, 0.0f);
  for (int i = 0; i < N; ++i) EXPECT_EQ(dst[i], 1.0f + 0.25f * i);
  AddBlockGain(src, dst, N, -2.0f, 0.0f);
  for (int i = 0; i < N; ++i) EXPECT_EQ(dst[i], 1.0f - 0.25f * i);
  AddBlockGain(src, dst, N, 0.0f, 0.5f);  // a ramp from 0
  for (int i = 0; i < N; ++i) EXPECT_FLOAT_EQ(dst[i], 1.0f - 0.25f * i + 0.25f * i * 0.5f * i);
}

TEST_F(Mixing, MixMonoToStereoSmoothRampsToTheTargets) {
  const float src[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float dst[8] = {};
  float gainL = 0.0f, gainR = 0.0f;
  MixMonoToStereoSmooth(src, dst, 4, gainL, gainR, 0.0f, 0.0f, 0.1f);  // silent: nothing
  for (float x : dst) EXPECT_EQ(x, 0.0f);

  gainL = gainR = 1.0f;
  MixMonoToStereoSmooth(src, dst, 4, gainL, gainR, 1.0f, 1.0f, 0.1f);  // a plain add
  for (float x : dst) EXPECT_EQ(x, 1.0f);

  MixMonoToStereoSmooth(src, dst, 4, gainL, gainR, 0.6f, 1.0f, 0.05f);  // limited ramp
  EXPECT_FLOAT_EQ(gainL, 0.8f);  // four steps of 0.05 down from 1
  EXPECT_EQ(gainR, 1.0f);
  const float left[4] = {2.0f, 1.95f, 1.9f, 1.85f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(dst[2 * i], left[i]) << i;
    EXPECT_FLOAT_EQ(dst[2 * i + 1], 2.0f) << i;
  }

  MixMonoToStereoSmooth(src, dst, 4, gainL, gainR, 0.8f, 1.0f, 0.05f);  // constant gains
  EXPECT_FLOAT_EQ(dst[6], 1.85f + 0.8f);
  EXPECT_FLOAT_EQ(dst[7], 3.0f);
}

TEST(MixingMatrix, IsNeutralMatrix) {
  EXPECT_TRUE(IsNeutralMatrix({0.7f, 0.7f, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(IsNeutralMatrix({0.7f, 0.6f, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(IsNeutralMatrix({0.7f, 0.7f, 0.1f, 0, 0, 0, 0, 0}));
  for (float TStereoMatrix::*increment :
       {&TStereoMatrix::dLL, &TStereoMatrix::dRR, &TStereoMatrix::dRL, &TStereoMatrix::dLR}) {
    for (float step : {1e-30f, -0.001f, 1e-45f}) {
      TStereoMatrix m{0.7f, 0.7f, 0, 0, 0, 0, 0, 0};
      m.*increment = step;
      EXPECT_FALSE(IsNeutralMatrix(m)) << "increment " << step;
    }
  }
}

TEST(MixingMatrix, CalcStereoMatrix) {
  InitSoundKernels(CpuFeatures());
  const float vol = 0.8f;
  TStereoMatrix m;
  m.dLL = 0.5f;  // increments are not touched
  CalcStereoMatrix(m, false, 1.0f, vol);  // full right, constant power
  EXPECT_LT(std::fabs(m.LL), 1e-6f * vol);
  EXPECT_LT(std::fabs(m.RL), 1e-6f * vol);
  EXPECT_FLOAT_EQ(m.RR, vol * std::sqrt(2.0f) / 2);
  EXPECT_FLOAT_EQ(m.LR, vol * std::sqrt(2.0f) / 2);
  EXPECT_EQ(m.dLL, 0.5f);

  CalcStereoMatrix(m, true, 0.5f, vol);  // linear: left at half, a quarter fed right
  EXPECT_FLOAT_EQ(m.LL, 0.4f);
  EXPECT_EQ(m.RL, 0.0f);
  EXPECT_FLOAT_EQ(m.LR, 0.2f);
  EXPECT_FLOAT_EQ(m.RR, 0.6f);
  CalcStereoMatrix(m, true, -0.5f, vol);
  EXPECT_FLOAT_EQ(m.RR, 0.4f);
  EXPECT_FLOAT_EQ(m.RL, 0.2f);
  EXPECT_FLOAT_EQ(m.LL, 0.6f);

  CalcStereoMatrix(m, false, 0.0f, vol);
  EXPECT_TRUE(m.LL == vol && m.RR == vol && m.RL == 0.0f && m.LR == 0.0f);
  CalcStereoMatrix(m, false, 0.3f, 0.0f);
  EXPECT_TRUE(m.LL == 0.0f && m.RR == 0.0f && m.RL == 0.0f && m.LR == 0.0f);
}

TEST(MixingMatrix, CalcStereoMatrixSep) {
  InitSoundKernels(CpuFeatures());
  const float vol = 0.8f;
  struct Row {
    bool linear;
    float sep, direct, cross;
  } rows[] = {
      {false, 1.0f, 0.5f, 0.5f},      // (5 - 1)·0.25 = 1, halved: all four 0.5·Vol
      {true, 1.0f, 0.5f, 0.5f},
      {true, -1.0f, 1.5f, -0.5f},     // negative cross gains widen the image
      {true, 3.0f, 0.5f, 0.5f},       // capped at 1 before halving
      {true, 0.5f, 1.0f - 0.5f * (std::sqrt(5.0f) - 1) * 0.25f, 0.5f * (std::sqrt(5.0f) - 1) * 0.25f},
      {true, 0.0f, 1.0f, 0.0f},
  };
  for (const Row& r : rows) {
    TStereoMatrix m;
    CalcStereoMatrixSep(m, r.linear, 0.0f, vol, r.sep);
    EXPECT_FLOAT_EQ(m.LL, r.direct * vol) << r.sep << (r.linear ? " linear" : " power");
    EXPECT_FLOAT_EQ(m.RR, r.direct * vol) << r.sep;
    EXPECT_FLOAT_EQ(m.RL, r.cross * vol) << r.sep;
    EXPECT_FLOAT_EQ(m.LR, r.cross * vol) << r.sep;
  }
  // With a pan the separation adds to what the pan feeds across.
  TStereoMatrix m;
  CalcStereoMatrixSep(m, true, 0.5f, vol, -0.2f);
  EXPECT_FLOAT_EQ(m.RL, 0.4f * -0.1f);  // a = -0.2, halved
  EXPECT_FLOAT_EQ(m.LL, 0.4f * 1.1f);
  EXPECT_FLOAT_EQ(m.LR, 0.8f * 0.15f);  // b = 0.5 - 0.2, halved
  EXPECT_FLOAT_EQ(m.RR, 0.8f * 0.85f);
  CalcStereoMatrixSep(m, true, 0.5f, 0.0f, 1.0f);
  EXPECT_TRUE(m.LL == 0.0f && m.RR == 0.0f && m.RL == 0.0f && m.LR == 0.0f);
}

TEST_F(Mixing, BlockRoutinesMakeNoAllocations) {
  REQUIRE_ALLOC_COUNTER();
  float a[128], b[256];
  for (int i = 0; i < 128; ++i) a[i] = 0.01f * i;
  for (float& x : b) x = 0.0f;
  float gainL = 0.0f, gainR = 0.0f;
  AllocCountScope scope;
  for (float gain : {0.0f, 1.0f, 0.5f}) {
    AddBlockGain(a, b, 128, gain, 0.0f);
    CopyBlockGain(a, b, 128, gain, 0.0f);
    CopyBlockGain(b, b, 128, gain, 0.0f);
  }
  AddBlockGain(a, b, 128, 0.5f, 0.001f);
  CopyBlockGain(a, b, 128, 0.5f, 0.001f);
  MixMonoToStereoSmooth(a, b, 128, gainL, gainR, 1.0f, 0.5f, 0.001f);
  MixMonoToStereoSmooth(a, b, 128, gainL, gainR, gainL, gainR, 0.001f);
  TStereoMatrix m;
  CalcStereoMatrixSep(m, false, 0.3f, 0.9f, 0.4f);
  EXPECT_EQ(scope.Count(), 0);
}
