#include "dsp/SignalShaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "core/SysTools.h"

namespace {

using TShaper = void (*)(const float*, float*, int32_t, const int16_t*, int32_t, float, float,
                         float);

float Shape(TShaper f, float x, const int16_t* table, int32_t size, float dry = 0.0f,
            float wet = 1.0f, float drive = 1.0f) {
  float y = 0.0f;
  f(&x, &y, 1, table, size, dry, wet, drive);
  return y;
}

// ---------------------------------------------------------------------------
// Waveshapers

// Five entries 0..4 with distinct values and distinct guards on both sides.
struct TSmallTable {
  int16_t store[7] = {-700, 100, 3000, 9000, 17000, 27000, 32000};
  const int16_t* T() const { return store + 1; }
};

TEST(WaveShaperTest, SmallTableCases) {
  const TSmallTable t;
  struct Case {
    const char* form;
    TShaper f;
    float x;
    double y;  // expected table value
  };
  const Case cases[] = {
      // odd, nearest (position x·4)
      {"odd", WaveShapeOdd, 0.0f, 100},        // x = 0: T[0]
      {"odd", WaveShapeOdd, 0.5f, 9000},       // on a point
      {"odd", WaveShapeOdd, 0.3125f, 3000},    // 1.25 -> 1
      {"odd", WaveShapeOdd, 0.375f, 9000},     // 1.5 -> 2, ties to even
      {"odd", WaveShapeOdd, 0.125f, 100},      // 0.5 -> 0, ties to even
      {"odd", WaveShapeOdd, -0.03125f, 100},   // -0.125 -> 0: the positive branch
      {"odd", WaveShapeOdd, -0.3125f, -3000},  // below -1/(Drive·S): mirrored
      {"odd", WaveShapeOdd, -0.625f, -9000},   // -2.5 -> -2
      {"odd", WaveShapeOdd, 1.5f, 27000},      // above 1: T[Size]
      {"odd", WaveShapeOdd, -1.5f, -27000},
      // odd, linear
      {"oddlin", WaveShapeOddLin, 0.0f, 100},
      {"oddlin", WaveShapeOddLin, 0.5f, 9000},
      {"oddlin", WaveShapeOddLin, 0.3125f, 4500},     // 3000 + 6000·0.25
      {"oddlin", WaveShapeOddLin, 0.9375f, 24500},    // 17000 + 10000·0.75
      {"oddlin", WaveShapeOddLin, -0.03125f, -262.5},  // 100 + 2900·(-0.125)
      {"oddlin", WaveShapeOddLin, -0.3125f, -4500},   // mirrored
      {"oddlin", WaveShapeOddLin, 1.125f, 27000},     // above 1: T[Size], no guard blend
      {"oddlin", WaveShapeOddLin, -1.5f, -27000},
      // full, nearest (position 2x + 2)
      {"full", WaveShapeFull, 0.0f, 9000},
      {"full", WaveShapeFull, -1.0f, 100},
      {"full", WaveShapeFull, 1.0f, 27000},
      {"full", WaveShapeFull, 0.25f, 9000},     // 2.5 -> 2
      {"full", WaveShapeFull, 0.75f, 27000},    // 3.5 -> 4
      {"full", WaveShapeFull, 0.375f, 17000},   // 2.75 -> 3
      {"full", WaveShapeFull, -1.25f, 100},     // -0.5 -> 0
      {"full", WaveShapeFull, -2.0f, 100},      // clamped to 0
      {"full", WaveShapeFull, 1.5f, 27000},     // clamped to Size
      // full, linear
      {"fulllin", WaveShapeFullLin, 0.0f, 9000},
      {"fulllin", WaveShapeFullLin, 0.375f, 15000},   // 9000 + 8000·0.75
      {"fulllin", WaveShapeFullLin, -1.25f, -1350},   // extrapolated from 0 and 1
      {"fulllin", WaveShapeFullLin, -1.5f, -700},     // position -1: the guard
      {"fulllin", WaveShapeFullLin, -3.0f, -700},     // below -1: the guard
      {"fulllin", WaveShapeFullLin, 1.25f, 29500},    // towards the upper guard
      {"fulllin", WaveShapeFullLin, 1.5f, 27000},     // position Size + 1
      {"fulllin", WaveShapeFullLin, 3.0f, 27000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Shape(c.f, c.x, t.T(), 4), static_cast<float>(c.y / 32768.0))
        << c.form << " x=" << c.x;

  // Dry and Wet mix, Drive scales the position: x = 0.15625 at Drive 2 is at 1.25.
  const float x = 0.15625f;
  EXPECT_EQ(Shape(WaveShapeOdd, x, t.T(), 4, 0.5f, 2.0f, 2.0f),
            static_cast<float>(x * 0.5 + 3000.0 * 2.0 / 32768.0));
  EXPECT_EQ(Shape(WaveShapeFullLin, x, t.T(), 4, 0.5f, 2.0f, 2.0f),
            static_cast<float>(x * 0.5 + (9000.0 + 8000.0 * 0.625) * 2.0 / 32768.0));
}

TEST(WaveShaperTest, OddFormsAreOddSymmetric) {
  std::vector<int16_t> store(64 + 3);
  for (int k = 0; k < 64 + 3; ++k) store[k] = int16_t((k - 1) * (k - 1) * 7 + (k - 1) * 11);
  const int16_t* T = store.data() + 1;  // T[0] = 0
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f);
  for (TShaper f : {WaveShapeOdd, WaveShapeOddLin}) {
    for (int n = 0; n < 2000; ++n) {
      const float x = u(rng);
      const float a = Shape(f, x, T, 64, 0.25f, 0.8f, 1.3f);
      const float b = Shape(f, -x, T, 64, 0.25f, 0.8f, 1.3f);
      EXPECT_EQ(a, -b) << x;
      EXPECT_EQ(std::signbit(a), !std::signbit(b)) << x;
    }
  }
}

TEST(WaveShaperTest, IdentityTablesGiveBackTheInput) {
  // Odd: entries 0..32767 for inputs 0..1; full: -32767..32767 for -1..1.
  std::vector<int16_t> odd(32767 + 3), full(65534 + 3);
  for (int k = 0; k <= 32767; ++k) odd[k + 1] = int16_t(k);
  odd[0] = -1;
  odd[32767 + 2] = 32767;
  for (int k = 0; k <= 65534; ++k) full[k + 1] = int16_t(k - 32767);
  full[0] = -32768;
  full[65534 + 2] = 32767;
  std::vector<float> x;
  for (int k = -1000; k <= 1000; ++k) x.push_back(k / 1000.0f);
  std::vector<float> y(x.size());
  struct Form {
    TShaper f;
    const int16_t* T;
    int32_t size;
  };
  const Form forms[] = {{WaveShapeOdd, odd.data() + 1, 32767},
                        {WaveShapeOddLin, odd.data() + 1, 32767},
                        {WaveShapeFull, full.data() + 1, 65534},
                        {WaveShapeFullLin, full.data() + 1, 65534}};
  for (const auto& form : forms) {
    form.f(x.data(), y.data(), int32_t(x.size()), form.T, form.size, 0.0f, 1.0f, 1.0f);
    for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(y[k], x[k], 2.0 / 32768) << x[k];
  }
}

TEST(WaveShaperTest, HostileInputsReadOnlyInsideTheTable) {
  // The table lives in a heap block of exactly its size: a read outside it is
  // an address-sanitizer error.
  const int32_t S = 16;
  std::vector<int16_t> store(S + 3);
  for (int k = 0; k < S + 3; ++k) store[k] = int16_t(1000 * k - 3000);
  const int16_t* T = store.data() + 1;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -3e9f, 2.2e9f, -2.2e9f};
  std::vector<float> out(in.size());
  ResetX87();
  const uint16_t nearest = GetX87ControlWord();
  for (TShaper f : {WaveShapeOdd, WaveShapeOddLin, WaveShapeFull, WaveShapeFullLin})
    f(in.data(), out.data(), int32_t(in.size()), T, S, 0.0f, 1.0f, 1.0f);
  // No conversion switches the x87 rounding mode.
  EXPECT_EQ(GetX87ControlWord(), nearest);

  // With Dry 0, +-1e30 give the end entries.
  const auto end = [&](TShaper f, float x) { return Shape(f, x, T, S) * 32768.0f; };
  EXPECT_EQ(end(WaveShapeOdd, 1e30f), T[S]);
  EXPECT_EQ(end(WaveShapeOdd, -1e30f), -T[S]);
  EXPECT_EQ(end(WaveShapeOddLin, 1e30f), T[S]);
  EXPECT_EQ(end(WaveShapeOddLin, -1e30f), -T[S]);
  EXPECT_EQ(end(WaveShapeFull, 1e30f), T[S]);
  EXPECT_EQ(end(WaveShapeFull, -1e30f), T[0]);
  EXPECT_EQ(end(WaveShapeFullLin, 1e30f), T[S]);
  EXPECT_EQ(end(WaveShapeFullLin, -1e30f), T[-1]);
  // A huge Drive is the same as a huge input.
  EXPECT_EQ(Shape(WaveShapeFull, 0.5f, T, S, 0.0f, 1.0f, 1e38f) * 32768.0f, T[S]);
}

// ---------------------------------------------------------------------------
// Declick

// The declick of one channel written out step by step (mono, forward).
std::vector<float> DeclickReference(std::vector<float> x, double rate, int maxLen, int fadeLen) {
  size_t edge = 0;
  while (edge < x.size() && x[edge] == 0.0f) ++edge;
  const int N = std::min<int>(maxLen, int(x.size() - edge));
  const int K = std::min(fadeLen, N);
  double y = 0.0, fade = 1.0;
  for (int i = 1; i <= N; ++i) {
    float& s = x[edge + N - i];
    const double c = std::min(1.0, std::pow(22050.0, double(i) / N) * 2.0 / rate);
    y += (s - y) * c;
    if (i > N - K) fade = 0.5 + 0.5 * std::cos((i - (N - K)) * std::numbers::pi / (K + 1));
    s = float((s - y) * fade);
  }
  return x;
}

std::vector<float> TestSignal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  std::vector<float> x(n);
  for (int k = 0; k < n; ++k) x[k] = 0.5f + u(rng);
  return x;
}

TEST(DeclickTest, StartEdgeSpans220FramesAt44k) {
  // Round(44100·0.005) = Round(220.5) = 220, ties to even.
  std::vector<float> x(3000, 1.0f);
  DeclickBlock(x.data(), 3000, 1, 44100.0, false, 1.0f);
  EXPECT_LT(std::fabs(x[0]), 1e-6);
  EXPECT_NE(x[219], 1.0f);
  for (int k = 220; k < 3000; ++k) ASSERT_EQ(x[k], 1.0f) << k;

  const auto in = TestSignal(3000, 1);
  auto out = in;
  DeclickBlock(out.data(), 3000, 1, 44100.0, false, 1.0f);
  const auto ref = DeclickReference(in, 44100.0, 220, 44);
  for (int k = 0; k < 3000; ++k) ASSERT_NEAR(out[k], ref[k], 1e-6) << k;
}

TEST(DeclickTest, EndEdgeSpans1764FramesWithTheLast44Faded) {
  std::vector<float> x(3000, 1.0f);
  DeclickBlock(&x[2999], 3000, 1, 44100.0, true, 1.0f);
  EXPECT_LT(std::fabs(x[2999]), 1e-6);
  EXPECT_NE(x[3000 - 1764], 1.0f);
  for (int k = 0; k < 3000 - 1764; ++k) ASSERT_EQ(x[k], 1.0f) << k;

  // The reference (1764 frames, the last 44 faded) runs forward from the
  // edge on the reversed signal.
  const auto in = TestSignal(3000, 2);
  auto out = in;
  DeclickBlock(&out[2999], 3000, 1, 44100.0, true, 1.0f);
  const auto ref =
      DeclickReference(std::vector<float>(in.rbegin(), in.rend()), 44100.0, 1764, 44);
  for (int k = 0; k < 3000; ++k) ASSERT_NEAR(out[2999 - k], ref[k], 1e-6) << k;
}

TEST(DeclickTest, LeadingZerosAreKept) {
  auto in = TestSignal(1000, 3);
  std::vector<float> x(100, 0.0f);
  x.insert(x.end(), in.begin(), in.end());
  DeclickBlock(x.data(), int32_t(x.size()), 1, 48000.0, false, 1.0f);
  DeclickBlock(in.data(), int32_t(in.size()), 1, 48000.0, false, 1.0f);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(x[k], 0.0f);
  for (size_t k = 0; k < in.size(); ++k) ASSERT_EQ(x[100 + k], in[k]) << k;

  // A range of zeros stays as it is.
  std::vector<float> zeros(500, 0.0f);
  DeclickBlock(&zeros[499], 500, 1, 48000.0, true, 1.0f);
  for (float v : zeros) ASSERT_EQ(v, 0.0f);
}

TEST(DeclickTest, StereoChannelsAreIndependent) {
  // Left starts with 100 zeros, right does not.
  std::vector<float> left(1200, 0.0f), right = TestSignal(1200, 4);
  const auto sig = TestSignal(1100, 5);
  std::copy(sig.begin(), sig.end(), left.begin() + 100);
  std::vector<float> stereo(2400);
  for (int k = 0; k < 1200; ++k) {
    stereo[2 * k] = left[k];
    stereo[2 * k + 1] = right[k];
  }
  for (bool atEnd : {false, true}) {
    auto s = stereo, l = left, r = right;
    const int last = 1199;
    DeclickBlock(atEnd ? &s[2 * last] : s.data(), 1200, 2, 44100.0, atEnd, 0.5f);
    DeclickBlock(atEnd ? &l[last] : l.data(), 1200, 1, 44100.0, atEnd, 0.5f);
    DeclickBlock(atEnd ? &r[last] : r.data(), 1200, 1, 44100.0, atEnd, 0.5f);
    for (int k = 0; k < 1200; ++k) {
      ASSERT_EQ(s[2 * k], l[k]) << atEnd << " " << k;
      ASSERT_EQ(s[2 * k + 1], r[k]) << atEnd << " " << k;
    }
  }
}

// ---------------------------------------------------------------------------
// Zero crossings

struct TCrossingCase {
  const char* name;
  std::vector<float> frames;  // mono values, or L, R pairs
  int origin;                 // frame index of the origin
  int32_t back, fwd;
  int32_t expected;
};

TEST(ZeroCrossingTest, MonoCases) {
  const float q = 0.00003f;  // below 2^-14: counts as zero
  const TCrossingCase cases[] = {
      {"nearer forward crossing wins", {-0.5f, 0.3f, 0.4f, 0.5f, 0.6f, -0.2f, -0.3f}, 3, -3, 3, 1},
      {"tie keeps the backward one", {-0.5f, 0.4f, 0.5f, 0.6f, -0.2f}, 2, -2, 2, -1},
      {"near-silent origin", {0.3f, 0.2f, q, -0.2f}, 2, -2, 1, 0},
      {"no crossing: least magnitude", {0.5f, 0.2f, 0.4f, 0.3f, 0.1f, 0.6f}, 2, -2, 3, 2},
      {"leaving silence is a crossing", {0.5f, 0.3f, q, 0.00001f, 0.2f}, 0, 0, 4, 2},
      {"crossing beyond the range", {0.5f, 0.4f, 0.3f, -0.1f}, 0, 0, 2, 2},
      {"empty range", {0.5f}, 0, 0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindZeroCrossingMono(&c.frames[c.origin], c.back, c.fwd, true), c.expected)
        << c.name;
}

TEST(ZeroCrossingTest, StereoCases) {
  const float q = 0.00003f;
  const TCrossingCase cases[] = {
      {"one channel crosses: nearest one-channel crossing",
       {0.5f, 0.4f, 0.5f, -0.3f, 0.5f, 0.3f, 0.5f, 0.4f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.2f},
       3, -3, 3, -1},
      {"both channels beat a nearer single one",
       {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f},
       2, -2, 3, 2},
      {"near-silent origin", {0.4f, 0.3f, q, -q, 0.2f, 0.2f}, 1, -1, 1, 0},
      {"no crossing: least RMS frame",
       {0.5f, 0.5f, 0.3f, 0.1f, 0.4f, 0.4f, 0.2f, 0.2f, 0.6f, 0.6f}, 2, -2, 2, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindZeroCrossingStereo(&c.frames[2 * c.origin], c.back, c.fwd, true), c.expected)
        << c.name;
}

TEST(ZeroCrossingTest, SixteenBitData) {
  // The same "tie" layout as the float case, scaled to 16 bits.
  const int16_t tie[] = {-16000, 13000, 16000, 19000, -6000};
  EXPECT_EQ(FindZeroCrossingMono(&tie[2], -2, 2, false), -1);
  // 16-bit 2 is 2^-14 (not below the threshold, so a sign), 1 is below it.
  const int16_t two[] = {100, 50, 2, 1, 3};
  const int16_t one[] = {100, 50, 1, 1, 3};
  EXPECT_EQ(FindZeroCrossingMono(&two[2], -2, 2, false), 1);
  EXPECT_EQ(FindZeroCrossingMono(&one[2], -2, 2, false), 0);
  // Stereo: only the right channel crosses, at -2 (candidate -1) and +3 (+2).
  const int16_t st[] = {16000, 13000, 16000, -9000, 16000, 9000, 16000, 13000,
                        16000, 16000, 16000, 16000, 16000, -6000};
  EXPECT_EQ(FindZeroCrossingStereo(&st[6], -3, 3, false), -1);
}

// ---------------------------------------------------------------------------
// Curves and levels

TEST(CurveTest, PowerCurveAndGain) {
  EXPECT_NEAR(PowerCurve(0.5f, 1000.0f), std::sqrt(1001.0) - 1.0, 1e-4);
  EXPECT_EQ(PowerCurve(0.0f, 1000.0f), 0.0f);
  EXPECT_NEAR(PowerCurve(1.0f, 1000.0f), 1000.0f, 1e-3);
  EXPECT_NEAR(PowerCurveInverse(PowerCurve(0.5f, 1000.0f), 1000.0f), 0.5f, 1e-6);
  EXPECT_EQ(GainToDB(1.0f), 0.0f);
  EXPECT_NEAR(GainToDB(0.5f), -6.0206, 1e-4);
  EXPECT_EQ(GainToDB(0.0f), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(GainToDB(-0.5f), -std::numeric_limits<float>::infinity());
}

// ---------------------------------------------------------------------------
// Real time

TEST(SignalShapingAllocTest, WarmBlocksAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  TSmallTable t;
  std::vector<float> a = TestSignal(512, 7), b(512), stereo(1024, 0.25f);
  int32_t r = 0;
  AllocCountScope s;
  for (TShaper f : {WaveShapeOdd, WaveShapeOddLin, WaveShapeFull, WaveShapeFullLin})
    f(a.data(), b.data(), 512, t.T(), 4, 0.0f, 1.0f, 1.0f);
  DeclickBlock(a.data(), 512, 1, 44100.0, false, 1.0f);
  DeclickBlock(&stereo[1022], 512, 2, 44100.0, true, 1.0f);
  r += FindZeroCrossingMono(&a[256], -256, 255, true);
  r += FindZeroCrossingStereo(&stereo[512], -256, 255, true);
  EXPECT_EQ(s.Count(), 0);
  (void)r;
}

}  // namespace
