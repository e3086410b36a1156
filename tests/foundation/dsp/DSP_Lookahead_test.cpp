#include "dsp/DSP_Lookahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "dsp/DSP_IPP.h"

namespace {

class LookaheadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IPPLibraryName = std::string(TAVMIR_DIST_DIR) + "/DSP_IPP.so";
    LoadIPPLibrary();
  }
  void SetUp() override { ASSERT_TRUE(IPPLibraryComplete()) << ResolvedIPPLibraryPath(); }
};

// Signed samples with zeros, small values and rare spikes.
std::vector<float> Signal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (int k = 0; k < n; ++k) {
    const float v = u(rng);
    x[k] = std::fabs(v) < 0.1f ? 0.0f : (std::fabs(v) > 0.98f ? v * 50.0f : v);
  }
  return x;
}

// The largest magnitude of the last n values up to each index (values before
// the start count as 0).
std::vector<float> BruteForce(const std::vector<float>& mag, int n) {
  std::vector<float> out(mag.size());
  for (size_t i = 0; i < mag.size(); ++i) {
    float m = 0.0f;
    for (size_t j = i + 1 > size_t(n) ? i + 1 - n : 0; j <= i; ++j) m = std::max(m, mag[j]);
    out[i] = m;
  }
  return out;
}

// Feeds x in blocks of varying size (so that blocks straddle the ring's wrap
// and the block boundaries) and collects the output.
std::vector<float> Feed(TBaseLookahead& L, const std::vector<float>& x, bool stereo) {
  static const int sizes[] = {1, 7, 64, 3, 200, 13, 2, 31};
  const int ch = stereo ? 2 : 1;
  const int frames = int(x.size()) / ch;
  std::vector<float> out(frames);
  for (int pos = 0, b = 0; pos < frames; ++b) {
    const int n = std::min(sizes[b % 8], frames - pos);
    if (stereo)
      L.ProcessStereo(&x[2 * pos], &out[pos], n);
    else
      L.ProcessMono(&x[pos], &out[pos], n);
    pos += n;
  }
  return out;
}

TEST_F(LookaheadTest, EqualsBruteForceForEveryLengthUpTo300) {
  for (int n = 1; n <= 300; ++n) {
    const int frames = 3 * n + 400;
    const auto mono = Signal(frames, n);
    const auto stereo = Signal(2 * frames, 1000 + n);
    std::vector<float> monoMag(frames), stereoMag(frames);
    for (int k = 0; k < frames; ++k) {
      monoMag[k] = std::fabs(mono[k]);
      stereoMag[k] = std::max(std::fabs(stereo[2 * k]), std::fabs(stereo[2 * k + 1]));
    }
    TPeakLookahead L;
    L.SetLength(n);
    ASSERT_EQ(Feed(L, mono, false), BruteForce(monoMag, n)) << "mono, N = " << n;
    L.Reset();
    ASSERT_EQ(Feed(L, stereo, true), BruteForce(stereoMag, n)) << "stereo, N = " << n;
  }
}

TEST_F(LookaheadTest, SizesFollowTheLength) {
  struct Case {
    int32_t n;
    int32_t shift, blocks, ring;
  };
  const Case cases[] = {
      {1, 0, 0, 4},       {3, 0, 0, 4},     {6, 0, 0, 8},
      {7, 0, 0, 8},       // k = 3: no blocks (a block of 2 would break the four-wide scan)
      {20, 0, 0, 20},     // k = 4: still no blocks
      {21, 2, 8, 24},     // k = 5: blocks of 4, 6 of them rounded up to 8
      {64, 2, 16, 64},    {100, 3, 16, 100},  {65536, 7, 512, 65536},
  };
  for (const auto& c : cases) {
    TPeakLookahead L;
    L.SetLength(c.n);
    EXPECT_EQ(L.GetLength(), c.n);
    EXPECT_EQ(L.GetBlockShift(), c.shift) << c.n;
    EXPECT_EQ(L.GetBlockCount(), c.blocks) << c.n;
    EXPECT_EQ(L.GetRingSize(), c.ring) << c.n;
  }
  TPeakLookahead L;
  EXPECT_EQ(L.GetLength(), 1);
  L.SetLength(-5);
  EXPECT_EQ(L.GetLength(), 1);
  // Storage beyond 32-bit indexes is refused and changes nothing.
  L.SetLength(100);
  EXPECT_THROW(L.SetLength(std::numeric_limits<int32_t>::max()), std::length_error);
  EXPECT_EQ(L.GetLength(), 100);
  EXPECT_EQ(L.GetBlockShift(), 3);
}

TEST_F(LookaheadTest, SpikeStaysExactlyLengthSamples) {
  TPeakLookahead L;
  L.SetLength(100);
  ASSERT_EQ(L.GetBlockShift(), 3);  // blocks of 8
  std::vector<float> x(400, 0.0f), out(400);
  x[37] = -0.75f;
  for (int pos = 0; pos < 400; pos += 8) L.ProcessMono(&x[pos], &out[pos], 8);
  for (int k = 0; k < 400; ++k) EXPECT_EQ(out[k], k >= 37 && k < 137 ? 0.75f : 0.0f) << k;

  // With Length 1 the output is the magnitude itself.
  L.SetLength(1);
  const auto y = Signal(50, 3);
  std::vector<float> o(50);
  L.ProcessMono(y.data(), o.data(), 50);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(o[k], std::fabs(y[k]));
}

TEST_F(LookaheadTest, ResetForgetsAndSameLengthKeeps) {
  for (int n : {3, 50, 1000}) {
    TPeakLookahead L;
    L.SetLength(n);
    std::vector<float> loud(n / 2 + 1, 100.0f), out(loud.size());
    L.ProcessMono(loud.data(), out.data(), int32_t(loud.size()));
    L.SetLength(n);  // unchanged: keeps its state
    float one = 0.0f, o = 0.0f;
    L.ProcessMono(&one, &o, 1);
    EXPECT_EQ(o, 100.0f) << n;

    L.Reset();
    const auto quiet = Signal(3 * n, 9);
    std::vector<float> mag(quiet.size());
    for (size_t k = 0; k < quiet.size(); ++k) mag[k] = std::fabs(quiet[k]);
    EXPECT_EQ(Feed(L, quiet, false), BruteForce(mag, n)) << n;
  }
}

TEST_F(LookaheadTest, WarmBlocksAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  TPeakLookahead L;
  L.SetLength(1024);
  const auto x = Signal(1024, 4);
  std::vector<float> out(512);
  L.ProcessMono(x.data(), out.data(), 512);
  AllocCountScope s;
  for (int k = 0; k < 8; ++k) {
    L.ProcessMono(x.data(), out.data(), 512);
    L.ProcessStereo(x.data(), out.data(), 512);
  }
  L.Reset();
  EXPECT_EQ(s.Count(), 0);
}

}  // namespace
