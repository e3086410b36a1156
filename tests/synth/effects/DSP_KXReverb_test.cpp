#include "effects/DSP_KXReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "AllocCounter.h"

namespace {

constexpr float kSeconds = 44100.0f;

// A reverb at 44100 Hz with its coefficients computed for the settings.
class ReverbObjectTest : public ::testing::Test {
 protected:
  ReverbObjectTest() : reverb(TAVMIR_DIST_DIR) {}

  void Settle(int32_t room, float decaySeconds = 1.5f, int32_t colour = 2) {
    reverb.Room = room;
    reverb.Decay = decaySeconds * kSeconds;
    reverb.Colour = colour;
    reverb.Recompute();
  }

  std::vector<int32_t> Lengths() const {
    return std::vector<int32_t>(reverb.LineLen, reverb.LineLen + REVERB_LINE_COUNT);
  }

  bool CoefficientsFinite() const {
    for (float c : {reverb.LowCutCoef, reverb.LoopGain, reverb.EarlyGain1, reverb.EarlyGain2,
                    reverb.EarlyGain3, reverb.EarlyGain4, reverb.HighCutCoef, reverb.HighDampCoef,
                    reverb.BassCrossCoef, reverb.BassGain})
      if (!std::isfinite(c)) return false;
    return true;
  }

  TVanticReverb reverb;
};

TEST_F(ReverbObjectTest, StartsWithTheDefaultsAndLinesForRoom100) {
  EXPECT_EQ(reverb.ClassRef, &reverb);
  EXPECT_EQ(reverb.LowCut, 75.0f);
  EXPECT_EQ(reverb.HighCut, 40.0f);
  EXPECT_EQ(reverb.PreDelay, 0);
  EXPECT_EQ(reverb.Room, 50);
  EXPECT_EQ(reverb.Diffusion, 100);
  EXPECT_EQ(reverb.Decay, 15.0f);
  EXPECT_EQ(reverb.HighDamp, 40.0f);
  EXPECT_EQ(reverb.Colour, 2);
  EXPECT_EQ(reverb.Rate, 44100);
  EXPECT_TRUE(reverb.Dirty);
  EXPECT_EQ(reverb.LastRoom, 0);

  // Lengths of Room 100, one block: the twelve lines, then the pre-delay.
  EXPECT_EQ(reverb.LineLen[5], 9818);
  EXPECT_EQ(reverb.PreDelayLen, 1);
  const int32_t lines = std::accumulate(reverb.LineLen, reverb.LineLen + REVERB_LINE_COUNT, 0);
  EXPECT_EQ(reverb.BufferLength, lines + 1);
  const float* start = reverb.Lines;
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    EXPECT_EQ(reverb.LinePtrs[i], start) << "line " << i;
    EXPECT_EQ(reverb.LinePos[i], 0);
    start += reverb.LineLen[i];
  }
  EXPECT_EQ(reverb.PreDelayPtr, start);
  EXPECT_EQ(reverb.AllPassLenA[1], 6557);  // 2974 * 44100 / 20000
  EXPECT_EQ(reverb.AllPassLenB[6], 1369);  // 621 * 44100 / 20000
}

TEST_F(ReverbObjectTest, GoldenTableAt44100) {
  Settle(100);
  EXPECT_EQ(reverb.LineLen[5], 9818);

  Settle(40);
  // R = 21091 for Room 40.
  EXPECT_EQ(Lengths(), (std::vector<int32_t>{149, 112, 399, 292, 708, 4695, 1898, 3922, 957,
                                             4447, 2800, 3335}));
  EXPECT_EQ(reverb.AllPassLenA[0], 266 * 21091 / 20000);
  EXPECT_EQ(reverb.AllPassLenB[1], 3627 * 21091 / 20000);
  EXPECT_NEAR(reverb.EarlyGain1, 0.7468, 1e-4);
  EXPECT_NEAR(reverb.EarlyGain2, 0.6114, 1e-4);
  EXPECT_NEAR(reverb.EarlyGain3, 0.6890, 1e-4);
  EXPECT_NEAR(reverb.EarlyGain4, 0.4860, 1e-4);
  // S = 4695 + 3922 + 4447 + 3335 = 16399 samples.
  EXPECT_NEAR(reverb.LoopGain, 0.65173, 1e-5);
  EXPECT_FLOAT_EQ(reverb.BassGain, 0.0f);
  EXPECT_NEAR(reverb.BassCrossCoef, -0.9312, 1e-4);
  EXPECT_FALSE(reverb.Dirty);

  Settle(40, 1.5f, 0);
  EXPECT_NEAR(reverb.BassGain, -0.4098, 1e-4);
  EXPECT_NEAR(reverb.BassCrossCoef, -0.6701, 1e-4);

  reverb.Diffusion = 0;
  Settle(40);
  EXPECT_EQ(reverb.EarlyGain1, 0.0f);
  EXPECT_EQ(reverb.EarlyGain2, 0.0f);
  EXPECT_EQ(reverb.EarlyGain3, 0.0f);
  EXPECT_EQ(reverb.EarlyGain4, 0.0f);

  reverb.LowCut = 0.0f;
  reverb.HighCut = 0.0f;
  reverb.HighDamp = 0.0f;
  Settle(40);
  EXPECT_EQ(reverb.LowCutCoef, 0.0f);
  EXPECT_EQ(reverb.HighCutCoef, 1.0f);
  EXPECT_EQ(reverb.HighDampCoef, 1.0f);

  // Room 0 runs at R = 15 r / 115 = 5752.
  Settle(0);
  EXPECT_EQ(reverb.LineLen[5], 4453 * 5752 / 20000);
}

TEST_F(ReverbObjectTest, SettingsOutsideTheirRangesAreHeldToThem) {
  Settle(100, 20.0f);
  const std::vector<int32_t> room100 = Lengths();
  const float gain20s = reverb.LoopGain;
  Settle(0, 0.1f);
  const std::vector<int32_t> room0 = Lengths();
  const float gain100ms = reverb.LoopGain;

  // A room above 100 would run the lines past their memory.
  Settle(1000);
  EXPECT_EQ(reverb.Room, 100);
  EXPECT_EQ(Lengths(), room100);
  Settle(-7);
  EXPECT_EQ(reverb.Room, 0);
  EXPECT_EQ(Lengths(), room0);

  // Decay: 0, NaN and a tiny value play as 0.1 s; a huge one as 20 s.
  for (float decay : {0.0f, -3.0f, 1e-6f, std::nanf("")}) {
    reverb.Decay = decay;
    reverb.Room = 0;
    reverb.Recompute();
    EXPECT_EQ(reverb.LoopGain, gain100ms) << decay;
    EXPECT_FLOAT_EQ(reverb.Decay, 0.1f * kSeconds);
    EXPECT_TRUE(CoefficientsFinite()) << decay;
  }
  reverb.Decay = 1e12f;
  reverb.Room = 100;
  reverb.Recompute();
  EXPECT_EQ(reverb.LoopGain, gain20s);

  // A negative diffusion would give all-pass gains above 1.
  reverb.Diffusion = -50;
  Settle(40);
  EXPECT_EQ(reverb.Diffusion, 0);
  EXPECT_EQ(reverb.EarlyGain1, 0.0f);
  reverb.Diffusion = 400;
  Settle(40);
  EXPECT_EQ(reverb.Diffusion, 100);
  EXPECT_NEAR(reverb.EarlyGain1, 0.7468, 1e-4);

  // Each colour at the shortest and the longest decay keeps finite values.
  for (int32_t colour = -1; colour <= 5; ++colour)
    for (float seconds : {0.0f, 20.0f}) {
      Settle(40, seconds, colour);
      EXPECT_TRUE(CoefficientsFinite()) << colour << " " << seconds;
    }
}

TEST_F(ReverbObjectTest, CutOffsAreHeldBelowHalfTheRate) {
  // In units of 100 Hz: at 32 kHz a high cut of 220 plays as 160, not lower.
  reverb.Rate = 32000;
  reverb.AllocateLines();
  reverb.HighCut = 160.0f;
  reverb.HighDamp = 160.0f;
  reverb.Recompute();
  const float atNyquist = reverb.HighCutCoef;
  EXPECT_EQ(reverb.HighDampCoef, atNyquist);
  reverb.HighCut = 220.0f;
  reverb.HighDamp = 221.0f;
  reverb.Recompute();
  EXPECT_EQ(reverb.HighCutCoef, atNyquist);
  EXPECT_EQ(reverb.HighDampCoef, atNyquist);
  reverb.HighCut = 100.0f;
  reverb.Recompute();
  EXPECT_LT(reverb.HighCutCoef, atNyquist);  // a lower cut-off smooths more

  // A low cut at or above half the rate, or below 0, keeps a stable filter.
  for (float lowCut : {16000.0f, 1e9f, -100.0f}) {
    reverb.LowCut = lowCut;
    reverb.Recompute();
    EXPECT_LE(std::fabs(reverb.LowCutCoef), 1.0f) << lowCut;
  }
}

TEST_F(ReverbObjectTest, RecomputeKeepsPositionsInsideTheLinesAndClearsOnANewRoom) {
  Settle(100);
  std::vector<float> src(4096, 0.25f), dst(2 * src.size());
  reverb.Process(src.data(), dst.data(), static_cast<int32_t>(src.size()));
  const float* memory = reverb.Lines;
  EXPECT_NE(std::count(memory, memory + reverb.BufferLength, 0.0f), reverb.BufferLength);

  // Same room: the lines keep their content.
  reverb.Decay = 3.0f * kSeconds;
  reverb.Recompute();
  EXPECT_NE(std::count(memory, memory + reverb.BufferLength, 0.0f), reverb.BufferLength);

  // A new room: every line is cleared over its new length, positions stay
  // inside.
  Settle(10);
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    EXPECT_LT(reverb.LinePos[i], reverb.LineLen[i]) << i;
    EXPECT_EQ(std::count(reverb.LinePtrs[i], reverb.LinePtrs[i] + reverb.LineLen[i], 0.0f),
              reverb.LineLen[i])
        << i;
  }
  EXPECT_EQ(reverb.LastRoom, 10);
}

TEST_F(ReverbObjectTest, AllocateLinesFollowsRateAndPreDelay) {
  reverb.Rate = 176400;
  reverb.PreDelay = 1000;
  reverb.AllocateLines();
  EXPECT_EQ(reverb.LineLen[5], 4453 * 176400 / 20000);
  EXPECT_EQ(reverb.PreDelayLen, 1000);
  EXPECT_EQ(reverb.PreDelayPtr + reverb.PreDelayLen, reverb.Lines + reverb.BufferLength);
  EXPECT_EQ(reverb.AllPassLenB[1], 3627 * 176400 / 20000);

  // The smallest rates still give lines of at least one sample.
  reverb.Rate = 1;
  reverb.PreDelay = -5;
  reverb.AllocateLines();
  EXPECT_EQ(reverb.PreDelayLen, 1);
  EXPECT_EQ(reverb.BufferLength, REVERB_LINE_COUNT + 1);
}

TEST_F(ReverbObjectTest, ClearZeroesTheLinesAndTheRunningState) {
  Settle(40);
  std::vector<float> src(8192, 0.5f), dst(2 * src.size());
  reverb.Process(src.data(), dst.data(), static_cast<int32_t>(src.size()));
  std::fill(std::begin(reverb.RunState104), std::end(reverb.RunState104), uint8_t{7});
  std::fill(std::begin(reverb.RunState148), std::end(reverb.RunState148), uint8_t{7});
  std::fill(std::begin(reverb.RunState164), std::end(reverb.RunState164), uint8_t{7});
  reverb.LibraryArea408[0] = 9;

  reverb.Clear();
  EXPECT_EQ(std::count(reverb.Lines, reverb.Lines + reverb.BufferLength, 0.0f),
            reverb.BufferLength);
  for (uint8_t b : reverb.RunState104) EXPECT_EQ(b, 0);
  for (uint8_t b : reverb.RunState148) EXPECT_EQ(b, 0);
  for (uint8_t b : reverb.RunState164) EXPECT_EQ(b, 0);
  EXPECT_EQ(reverb.LibraryArea408[0], 9);  // the library's own, not cleared
}

TEST_F(ReverbObjectTest, ExtremeSettingsProcessInBounds) {
  // Run under AddressSanitizer as well: Room 1000, Decay 0 and every colour
  // stay inside the line memory and give finite output.
  reverb.Room = 1000;
  reverb.Decay = 0.0f;
  reverb.Diffusion = -100;
  reverb.HighCut = 5000.0f;
  reverb.LowCut = -1.0f;
  reverb.Dirty = 1;
  std::vector<float> src(44100), dst(2 * src.size());
  for (size_t i = 0; i < src.size(); ++i) src[i] = (i % 97) < 48 ? 1.0f : -1.0f;
  for (int32_t colour = 0; colour <= 4; ++colour) {
    reverb.Colour = colour;
    reverb.Dirty = 1;
    reverb.Process(src.data(), dst.data(), static_cast<int32_t>(src.size()));
    EXPECT_TRUE(CoefficientsFinite());
    for (float v : dst) ASSERT_TRUE(std::isfinite(v)) << colour;
  }
}

TEST_F(ReverbObjectTest, ProcessAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  ASSERT_TRUE(ReverbLibraryLoaded());
  std::vector<float> src(512, 0.1f), dst(2 * src.size());
  reverb.Process(src.data(), dst.data(), 512);  // warm-up
  AllocCountScope scope;
  for (int block = 0; block < 50; ++block) {
    reverb.Room = 20 + block;  // recomputes, clearing the lines, every block
    reverb.Dirty = 1;
    reverb.Process(src.data(), dst.data(), 512);
  }
  EXPECT_EQ(scope.Count(), 0);
}

}  // namespace
