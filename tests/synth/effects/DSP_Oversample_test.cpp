#include "effects/DSP_Oversample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "AllocCounter.h"
#include "CpuFeatures.h"

namespace {

constexpr double kPi = std::numbers::pi;

class PolyphaseTest : public ::testing::Test {
 protected:
  void SetUp() override { InitOversampleKernels(CpuFeatures()); }
};

bool OutputsZero(const TPolyphase& p, int32_t stage) {
  for (int32_t i = 0; i < PolyphaseStageOutputs; ++i)
    if (p.StagePtrs[stage][i] != 0.0) return false;
  return true;
}

// A stereo sine of Freq cycles per input frame (right channel a quarter
// cycle on), Frames frames from frame Start on.
std::vector<float> Sine(double freq, int32_t frames, int64_t start) {
  std::vector<float> v(2 * static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    const double t = 2.0 * kPi * freq * static_cast<double>(start + i);
    v[2 * i] = static_cast<float>(std::sin(t));
    v[2 * i + 1] = static_cast<float>(std::cos(t));
  }
  return v;
}

// The amplitude of the component of Freq cycles per frame in one channel,
// by a least-squares fit of a cosine and a sine.
double Amplitude(const std::vector<float>& stereo, int ch, double freq, size_t skip) {
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (size_t n = skip; n < stereo.size() / 2; ++n) {
    const double c = std::cos(2.0 * kPi * freq * n), s = std::sin(2.0 * kPi * freq * n);
    const double y = stereo[2 * n + ch];
    cc += c * c, ss += s * s, cs += c * s, yc += y * c, ys += y * s;
  }
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
  return std::hypot(a, b);
}

TEST_F(PolyphaseTest, StagesFactorAndFrameCounts) {
  TPolyphase p;
  EXPECT_EQ(p.Stages, 0);
  EXPECT_EQ(p.Factor(), 1);
  p.SetStages(3);
  EXPECT_EQ(p.Factor(), 8);
  ASSERT_EQ(p.StagePtrs.size(), 3u);
  for (double* m : p.StagePtrs) EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 16, 0u);
  p.SetStages(-2);
  EXPECT_EQ(p.Factor(), 1);
  p.SetStages(99);
  EXPECT_EQ(p.Stages, PolyphaseMaxStages);

  // Frame counts, loud and silent input alike; an odd count drops its last
  // frame at each stage.
  struct Case {
    int32_t to, from, count, expected;
  };
  for (float level : {0.5f, 0.0f}) {
    for (const Case& c : {Case{0, 2, 256, 32}, Case{2, 2, 256, 128}, Case{0, 1, 255, 63},
                          Case{1, 1, 7, 3}, Case{0, 0, 1, 0}, Case{0, 2, 0, 0},
                          Case{1, 0, 256, 256},      // empty range
                          Case{0, 3, 256, 256},      // past the last stage
                          Case{-1, 1, 256, 256}}) {  // before the first
      TPolyphase q;
      q.SetStages(3);
      std::vector<float> buf(2 * 256 + 2, level);
      int32_t count = c.count;
      q.Downsample(buf.data(), c.to, c.from, count);
      EXPECT_EQ(count, c.expected) << c.to << ".." << c.from << " of " << c.count;
    }
  }
}

TEST_F(PolyphaseTest, PassbandAndStopband) {
  // One stage in blocks of 512 input frames; the output rate is half the
  // input's, so a sine of f comes out at 2f cycles per frame (aliased above
  // a quarter of the input rate).
  struct Case {
    double freq;
    bool pass;
  };
  for (const Case& c : {Case{0.1, true}, Case{0.2, true}, Case{0.23, true}, Case{0.30, false},
                        Case{0.35, false}, Case{0.40, false}, Case{0.45, false}}) {
    TPolyphase p;
    p.SetStages(1);
    std::vector<float> out;
    constexpr int32_t kBlock = 512, kBlocks = 64;
    for (int32_t b = 0; b < kBlocks; ++b) {
      std::vector<float> buf = Sine(c.freq, kBlock, int64_t{b} * kBlock);
      int32_t count = kBlock;
      p.Downsample(buf.data(), 0, 0, count);
      ASSERT_EQ(count, kBlock / 2);
      out.insert(out.end(), buf.begin(), buf.begin() + 2 * count);
    }
    for (int ch = 0; ch < 2; ++ch) {
      const double db = 20.0 * std::log10(Amplitude(out, ch, 2.0 * c.freq, 2000));
      if (c.pass)
        EXPECT_NEAR(db, 0.0, 0.01) << c.freq;
      else
        EXPECT_LE(db, -100.0) << c.freq;
    }
  }
}

TEST_F(PolyphaseTest, DCSettlesAtOne) {
  TPolyphase p;
  p.SetStages(3);
  std::vector<float> buf;
  for (int block = 0; block < 40; ++block) {
    buf.assign(2 * 256, 1.0f);
    int32_t count = 256;
    p.Downsample(buf.data(), 0, 2, count);
    ASSERT_EQ(count, 32);
  }
  for (int32_t i = 0; i < 2 * 32; ++i) EXPECT_NEAR(buf[i], 1.0f, 1e-6f) << i;
}

TEST_F(PolyphaseTest, SilenceShortcutWaitsForExactZero) {
  TPolyphase p;
  p.SetStages(2);
  constexpr int32_t kFrames = 64;
  // Just after Reset, silent input only shrinks Count: the buffer keeps its
  // near-silent values in place.
  std::vector<float> buf(2 * kFrames, 0.0f);
  buf[0] = PolyphaseSilence;
  buf[3] = -PolyphaseSilence;
  int32_t count = kFrames;
  p.Downsample(buf.data(), 0, 1, count);
  EXPECT_EQ(count, kFrames / 4);
  EXPECT_EQ(buf[0], PolyphaseSilence);
  EXPECT_EQ(buf[3], -PolyphaseSilence);
  EXPECT_TRUE(OutputsZero(p, 0) && OutputsZero(p, 1));

  // Loud input leaves the memories non-zero: silent blocks are filtered,
  // the tail shows in the output, until the memories are flushed to 0.
  buf.assign(2 * kFrames, 0.8f);
  count = kFrames;
  p.Downsample(buf.data(), 0, 1, count);
  int blocks = 0;
  bool tailSeen = false;
  while (!(OutputsZero(p, 0) && OutputsZero(p, 1))) {
    ASSERT_LT(++blocks, 1000) << "the memories never reach exact zero";
    buf.assign(2 * kFrames, 0.0f);
    count = kFrames;
    p.Downsample(buf.data(), 0, 1, count);
    for (int32_t i = 0; i < 2 * count; ++i) tailSeen |= buf[i] != 0.0f;
  }
  EXPECT_TRUE(tailSeen);
  EXPECT_GT(blocks, 1);

  // Now silence passes untouched, and anything louder is filtered again.
  buf.assign(2 * kFrames, 0.0f);
  buf[0] = PolyphaseSilence;
  count = kFrames;
  p.Downsample(buf.data(), 0, 1, count);
  EXPECT_EQ(buf[0], PolyphaseSilence);
  EXPECT_TRUE(OutputsZero(p, 0) && OutputsZero(p, 1));
  const float louder = std::nextafter(PolyphaseSilence, 1.0f);
  buf[0] = louder;
  buf[2 * kFrames - 4] = louder;  // still ringing in the memories at the end
  count = kFrames;
  p.Downsample(buf.data(), 0, 1, count);
  EXPECT_NE(buf[0], louder);
  EXPECT_FALSE(OutputsZero(p, 1));
}

TEST_F(PolyphaseTest, ResetAndSetStagesStartFromSilence) {
  TPolyphase p;
  p.SetStages(2);
  std::vector<float> first(2 * 128, 0.5f), again(2 * 128, 0.5f), loud(2 * 128, -0.9f);
  int32_t count = 128;
  p.Downsample(first.data(), 0, 1, count);
  count = 128;
  p.Downsample(loud.data(), 0, 1, count);
  p.Reset();
  count = 128;
  p.Downsample(again.data(), 0, 1, count);
  EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);
  p.SetStages(2);
  for (int32_t s = 0; s < 2; ++s)
    for (int32_t i = 0; i < PolyphaseStageDoubles; ++i) EXPECT_EQ(p.StagePtrs[s][i], 0.0);
}

TEST_F(PolyphaseTest, EveryFormGivesThePlainOutput) {
  // Noise with a decaying tail, in blocks of uneven length, through three
  // stages: output and memories must match bit for bit.
  TCpuFeatures withSSE2, withAVX;
  withSSE2.SSE = withSSE2.SSE2 = true;
  withAVX = withSSE2;
  withAVX.AVX = true;
  struct Form {
    const char* name;
    TCpuFeatures cpu;
    TPolyphaseDecimateProc proc;
  };
  std::vector<Form> forms = {{"SSE2", withSSE2, PolyphaseDecimateSSE2}};
  if (CpuFeatures().AVX) forms.push_back({"AVX", withAVX, PolyphaseDecimateAVX});
  for (const Form& form : forms) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    TPolyphase plain, other;
    plain.SetStages(3);
    other.SetStages(3);
    float level = 1.0f;
    for (int block = 0; block < 60; ++block) {
      const int32_t frames = 8 + static_cast<int32_t>(gen() % 500);
      std::vector<float> a(2 * static_cast<size_t>(frames));
      for (float& x : a) x = dist(gen) * level;
      level *= 0.5f;
      std::vector<float> b = a;
      int32_t ca = frames, cb = frames;
      InitOversampleKernels(TCpuFeatures{});
      ASSERT_EQ(PolyphaseDecimate, PolyphaseDecimatePlain);
      plain.Downsample(a.data(), 0, 2, ca);
      InitOversampleKernels(form.cpu);
      ASSERT_EQ(PolyphaseDecimate, form.proc) << form.name;
      other.Downsample(b.data(), 0, 2, cb);
      ASSERT_EQ(ca, cb);
      ASSERT_EQ(std::memcmp(a.data(), b.data(), 2 * sizeof(float) * ca), 0) << form.name << " block " << block;
      for (int32_t s = 0; s < 3; ++s)
        ASSERT_EQ(std::memcmp(plain.StagePtrs[s], other.StagePtrs[s], sizeof(TPolyphaseStage)), 0) << form.name;
    }
  }
  InitOversampleKernels(CpuFeatures());
}

TEST_F(PolyphaseTest, WarmBlockAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  TPolyphase p;
  p.SetStages(3);
  std::vector<float> buf(2 * 2048, 0.25f);
  int32_t count = 2048;
  p.Downsample(buf.data(), 0, 2, count);
  AllocCountScope scope;
  for (int i = 0; i < 4; ++i) {
    count = 2048;
    p.Downsample(buf.data(), 1, 2, count);
    p.Downsample(buf.data(), 0, 0, count);
  }
  EXPECT_EQ(scope.Count(), 0);
}

}  // namespace
