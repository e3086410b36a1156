#include "effects/DSP_Flanger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "AllocCounter.h"
#include "CpuFeatures.h"

namespace {

constexpr int32_t kBlock = 256;

void Configure(TStereoFlanger& f, int32_t order, float depth, float speed, float delay,
               float spread, int32_t rate = 44100) {
  f.Order = order;
  f.Depth = depth;
  f.Speed = speed;
  f.Delay = delay;
  f.Spread = spread;
  f.Setup(kBlock, rate);
}

// Runs Src (interleaved stereo) through the chorus in blocks.
std::vector<float> RunChorus(TStereoFlanger& f, const std::vector<float>& src) {
  std::vector<float> out(src.size());
  const int32_t frames = int32_t(src.size() / 2);
  for (int32_t pos = 0; pos < frames; pos += kBlock) {
    const int32_t n = std::min(kBlock, frames - pos);
    f.WriteInput(src.data() + 2 * pos, n);
    f.Process(out.data() + 2 * pos, n);
  }
  return out;
}

std::vector<int32_t> Phases(const TStereoFlanger& f) {
  std::vector<int32_t> p;
  for (const TFlangerVoice& v : f.Voices) p.push_back(v.Phase);
  return p;
}

std::vector<float> RingContent(const TStereoFlanger& f) {
  const auto* ring = reinterpret_cast<const float*>(f.Buffer);
  return std::vector<float>(ring, ring + f.Size / 4);
}

TEST(StereoFlangerTest, OrderIsHeldToOneToNine) {
  TStereoFlanger f;
  EXPECT_EQ(f.Order, 4);
  EXPECT_EQ(f.Depth, 1.0f);
  EXPECT_EQ(f.Cross, 1.0f);
  EXPECT_EQ(f.Volume, 1.0f);
  for (auto [order, played] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {9, 9}, {12, 9}}) {
    f.Order = order;
    f.Setup(kBlock, 44100);
    EXPECT_EQ(f.Order, played);
    EXPECT_EQ(f.Voices.size(), size_t(2 * played));
    EXPECT_EQ(f.HighVoice, 2 * played - 1);
  }
}

TEST(StereoFlangerTest, SpreadSetsRatesAndStartPhases) {
  // Spread 0: one LFO rate for all taps, the right side half a cycle later.
  TStereoFlanger f;
  Configure(f, 4, 0.7f, 0.5f, 0.2f, 0.0f);
  for (int32_t i = 0; i <= f.HighVoice; ++i) {
    const TFlangerVoice& v = f.Voices[size_t(i)];
    EXPECT_EQ(v.PhaseInc, f.Voices[0].PhaseInc) << i;
    EXPECT_EQ(v.Channel, i < 4 ? 0 : 4);
    EXPECT_EQ(uint32_t(v.StartPhase), i < 4 ? 0u : 0x80000000u) << i;
    EXPECT_EQ(v.Phase, v.StartPhase);
  }

  // Spread 1: taps 3 and 11 (r = 0.1013 and 0.1009) run about 100 times
  // slower than their neighbours (r2 = 0.011 against about 1, plus the
  // common part of 0.001); with Depth 0 the sweeps are alike and only the
  // spread factors tell the taps apart.
  TStereoFlanger g;
  Configure(g, 9, 0.0f, 1.0f, 0.0f, 1.0f);
  for (int32_t slow : {3, 11}) {
    for (int32_t neighbour : {slow - 1, slow + 1}) {
      const double ratio = double(g.Voices[size_t(neighbour)].PhaseInc) /
                           double(g.Voices[size_t(slow)].PhaseInc);
      EXPECT_GT(ratio, 70.0) << slow << " / " << neighbour;
      EXPECT_LT(ratio, 110.0) << slow << " / " << neighbour;
    }
  }
  // Start phases move by u x P x 2^31 in steps of 256: tap 0 of the left
  // side (u = 1, P = 0.999) starts near half a cycle.
  EXPECT_EQ(g.Voices[0].StartPhase % 256, 0);
  EXPECT_NEAR(double(uint32_t(g.Voices[0].StartPhase)), 0.999 * 2147483648.0, 256.0);
}

// A ramp of sample numbers in one channel: linear interpolation of a ramp is
// exact, so a tap's output, divided by its gain, is n - delay(n).
struct TDelayRange {
  double lo = 1e9, hi = -1e9;
};

std::vector<TDelayRange> MeasureDelays(const TStereoFlanger& setup, int32_t frames) {
  std::vector<TDelayRange> ranges;
  for (size_t tap = 0; tap < setup.Voices.size(); ++tap) {
    TStereoFlanger f;
  Configure(f, setup.Order, setup.Depth, setup.Speed, setup.Delay, setup.Spread);
    const TFlangerVoice& v = f.Voices[tap];
    const int ch = v.Channel / 4;
    const float gain = ch == 0 ? v.GainL : v.GainR;
    // Only this tap sounds.
    for (size_t k = 0; k < f.Voices.size(); ++k)
      if (k != tap) f.Voices[k].GainL = f.Voices[k].GainR = 0.0f;
    std::vector<float> src(2 * size_t(frames), 0.0f);
    for (int32_t n = 0; n < frames; ++n) src[2 * size_t(n) + ch] = float(n);
    const std::vector<float> out = RunChorus(f, src);
    TDelayRange r;
    for (int32_t n = f.LineLength; n < frames; ++n) {  // once every tap reads the ramp
      const double d = double(n) - double(out[2 * size_t(n) + ch]) / gain;
      r.lo = std::min(r.lo, d);
      r.hi = std::max(r.hi, d);
    }
    ranges.push_back(r);
  }
  return ranges;
}

TEST(StereoFlangerTest, EveryTapSweepsBetweenItsLimits) {
  struct Case {
    float depth, speed, delay, spread;
    bool fullCycle;  // the run covers every tap's whole LFO cycle
  };
  for (const Case& c : {Case{0.5f, 1.0f, 0.3f, 0.0f, true}, Case{0.0f, 1.0f, 0.0f, 0.0f, true},
                        Case{1.0f, 0.8f, 1.0f, 0.6f, false}}) {
    TStereoFlanger f;
  Configure(f, 3, c.depth, c.speed, c.delay, c.spread);
    const std::vector<TDelayRange> measured = MeasureDelays(f, 200000);
    const double sweepCurve = 109.25 * (std::pow(11.0, c.depth) - 1.0);
    const double delayCurve = 441.0 * (std::pow(11.0, c.delay) - 1.0);
    const double p = (std::pow(1000.0, c.spread) - 1.0) / 1000.0;
    for (size_t i = 0; i < measured.size(); ++i) {
      const int32_t t = i < 3 ? int32_t(i) : 5 - int32_t(i);
      const double u = 1.0 - t / 3.0;
      const double r = FlangerSpreadTable[i];
      const double r2 = (1.0 - p) + p * r * r;
      const double sweep = sweepCurve * u + 10.0;
      const double c_ = p * delayCurve * u * r2 + (1.0 - p) * delayCurve;
      const double lo = std::max(c_, 8.0), hi = lo + 2.0 * sweep;
      EXPECT_GE(measured[i].lo, lo - 0.02) << "tap " << i;
      EXPECT_LE(measured[i].hi, hi + 0.02) << "tap " << i;
      if (c.fullCycle) {
        EXPECT_NEAR(measured[i].lo, lo, 0.05) << "tap " << i;
        EXPECT_NEAR(measured[i].hi, hi, 0.05) << "tap " << i;
      }
    }
  }
}

TEST(StereoFlangerTest, RateScalesDelaysAndLfo) {
  // At twice the rate every delay is twice as many samples and the LFO steps
  // half as far.
  TStereoFlanger a;
  Configure(a, 2, 0.5f, 0.5f, 0.5f, 0.3f, 44100);
  TStereoFlanger b;
  Configure(b, 2, 0.5f, 0.5f, 0.5f, 0.3f, 88200);
  for (size_t i = 0; i < a.Voices.size(); ++i) {
    EXPECT_NEAR(b.Voices[i].Centre, 2.0f * a.Voices[i].Centre, 1e-3f);
    EXPECT_NEAR(b.Voices[i].Sweep, 2.0f * a.Voices[i].Sweep, 1e-3f);
    EXPECT_NEAR(b.Voices[i].PhaseInc, a.Voices[i].PhaseInc / 2.0, 1.0);
  }
  EXPECT_NEAR(b.LineLength - 8, 2 * (a.LineLength - 8), 1);
}

TEST(StereoFlangerTest, MostNegativePhaseCountsAsHalfACycle) {
  // |Phase| of -2^31 is 2^31: the LFO is at its top, the delay at its most.
  TStereoFlanger f;
  Configure(f, 1, 0.5f, 1.0f, 0.2f, 0.0f);
  std::vector<float> src(2 * 4096, 0.0f);
  for (int32_t n = 0; n < 4096; ++n) src[2 * size_t(n)] = float(n);
  f.Voices[1].GainL = f.Voices[1].GainR = 0.0f;  // the left tap alone
  f.Voices[0].PhaseInc = 0;
  f.Voices[0].Phase = INT32_MIN;
  const std::vector<float> out = RunChorus(f, src);
  const TFlangerVoice& v = f.Voices[0];
  const double d = 4000.0 - double(out[2 * 4000]) / v.GainL;
  EXPECT_NEAR(d, v.Centre + v.Sweep, 0.01);
  EXPECT_EQ(v.Phase, INT32_MIN);
}

TEST(StereoFlangerTest, AdvancePhasesWrapsLikeProcessing) {
  TStereoFlanger a;
  Configure(a, 4, 0.2f, 1.0f, 0.0f, 0.7f);
  TStereoFlanger b;
  Configure(b, 4, 0.2f, 1.0f, 0.0f, 0.7f);
  // Long enough for the fastest tap to wrap its phase many times.
  const std::vector<float> silence(2 * 100000, 0.0f);
  RunChorus(a, silence);
  for (int32_t pos = 0; pos < 100000; pos += kBlock) b.AdvancePhases(std::min(kBlock, 100000 - pos));
  EXPECT_EQ(Phases(a), Phases(b));
}

TEST(StereoFlangerTest, VolumeMinusOneInvertsExactly) {
  TStereoFlanger up;
  Configure(up, 5, 0.8f, 0.6f, 0.4f, 0.5f);
  TStereoFlanger down;
  down.Order = 5;
  down.Depth = 0.8f;
  down.Speed = 0.6f;
  down.Delay = 0.4f;
  down.Spread = 0.5f;
  down.Volume = -1.0f;
  down.Setup(kBlock, 44100);
  std::vector<float> src(2 * 20000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = std::sin(0.01f * float(i)) * (i % 2 ? 0.5f : 1.0f);
  const std::vector<float> a = RunChorus(up, src), b = RunChorus(down, src);
  ASSERT_GT(std::fabs(a[2 * 15000]), 0.0f);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], -a[i]) << i;
}

TEST(StereoFlangerTest, SetupRestartsOnlyForANewRingOrSpread) {
  TStereoFlanger f;
  Configure(f, 4, 0.6f, 0.7f, 0.3f, 0.2f);
  std::vector<float> src(2 * 5000, 0.25f);
  RunChorus(f, src);
  const std::vector<int32_t> phases = Phases(f);
  const std::vector<float> ring = RingContent(f);
  const uint8_t* readPtr = f.ReadPtr;

  // Volume and Cross alone: same ring, same phases, new gains.
  const float gainBefore = f.Voices[0].GainL;
  f.Volume = 0.5f;
  f.Cross = -0.3f;
  f.Setup(kBlock, 44100);
  EXPECT_EQ(Phases(f), phases);
  EXPECT_EQ(RingContent(f), ring);
  EXPECT_EQ(f.ReadPtr, readPtr);
  EXPECT_NE(f.Voices[0].GainL, gainBefore);

  // A new Spread restarts the taps and clears the ring.
  f.Spread = 0.4f;
  f.Setup(kBlock, 44100);
  for (const TFlangerVoice& v : f.Voices) EXPECT_EQ(v.Phase, v.StartPhase);
  const std::vector<float> cleared = RingContent(f);
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(f.LastSpread, 0.4f);

  // A new block room or rate rebuilds the ring, which restarts the taps too.
  for (auto [extra, rate] : {std::pair{1024, 44100}, {1024, 48000}}) {
    RunChorus(f, src);
    f.Setup(extra, rate);
    EXPECT_EQ(f.Size, (extra + f.LineLength) * 8);
    EXPECT_EQ(f.ReadPtr, f.WritePtr);
    for (const TFlangerVoice& v : f.Voices) EXPECT_EQ(v.Phase, v.StartPhase);
  }
}

TEST(StereoFlangerTest, BlocksUpToTheRoomReadOnlyWrittenInput) {
  // A block as long as the room, through a ring whose content wraps: the
  // output is the same as in short blocks.
  TStereoFlanger a;
  Configure(a, 9, 1.0f, 1.0f, 1.0f, 1.0f);
  TStereoFlanger b;
  Configure(b, 9, 1.0f, 1.0f, 1.0f, 1.0f);
  std::vector<float> src(2 * 30 * kBlock);
  for (size_t i = 0; i < src.size(); ++i) src[i] = float((i * 7919) % 1000) / 1000.0f - 0.5f;
  std::vector<float> outA(src.size()), outB(src.size());
  for (int32_t pos = 0; pos < 30 * kBlock; pos += kBlock) {
    a.WriteInput(src.data() + 2 * pos, kBlock);
    a.Process(outA.data() + 2 * pos, kBlock);
    for (int32_t k = 0; k < kBlock; k += 32) {
      b.WriteInput(src.data() + 2 * (pos + k), 32);
      b.Process(outB.data() + 2 * (pos + k), 32);
    }
  }
  EXPECT_EQ(outA, outB);
}

// The SIMD forms against the plain one, straight on the taps: a ring of
// noise, blocks of every length class around the vector widths, the ring
// position where the block and the taps' reads wrap, and phases that pass
// the most negative value inside the block. Output bits and the phases
// afterwards must be the plain form's.
TEST(StereoFlangerTest, SimdFormsGiveThePlainFormsBits) {
  struct Form {
    const char* name;
    TFlangerTapsProc run;
    bool present;
  };
  const Form forms[] = {{"SSE2", FlangerTapsSSE2, CpuFeatures().SSE2},
                        {"AVX", FlangerTapsAVX, CpuFeatures().AVX}};
  struct Case {
    int32_t order;
    float depth, speed, delay, spread;
    int32_t rate;
  };
  std::vector<Case> cases;
  for (int32_t order : {1, 4, 9})
    for (float spread : {0.0f, 0.5f, 1.0f}) {
      cases.push_back({order, 0.6f, 0.5f, 0.3f, spread, 44100});
      cases.push_back({order, 0.0f, 0.0f, 0.0f, spread, 44100});
      cases.push_back({order, 1.0f, 1.0f, 1.0f, spread, 44100});
    }
  cases.push_back({4, 1.0f, 1.0f, 0.0f, 0.5f, 176400});
  cases.push_back({9, 0.0f, 1.0f, 1.0f, 1.0f, 176400});

  std::mt19937 gen(19);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (const Case& c : cases) {
    TStereoFlanger f;
    f.Order = c.order;
    f.Depth = c.depth;
    f.Speed = c.speed;
    f.Delay = c.delay;
    f.Spread = c.spread;
    f.Setup(1024, c.rate);
    const auto* ring = reinterpret_cast<const float*>(f.Buffer);
    const int32_t frames = f.Size / 8;
    for (int32_t i = 0; i < 2 * frames; ++i) reinterpret_cast<float*>(f.Buffer)[i] = noise(gen);
    const int32_t taps = int32_t(f.Voices.size());
    for (int32_t start : {0, 5, frames - 3, frames - 700}) {
      for (int32_t count : {1, 3, 4, 5, 7, 8, 9, 255, 256, 1000}) {
        std::vector<TFlangerVoice> voices = f.Voices;
        // Tap i reaches the most negative phase at sample i mod 5; every
        // other tap starts there from the other side of the wrap.
        for (int32_t i = 0; i < taps; ++i) {
          const uint32_t steps = uint32_t(i % 5), inc = uint32_t(voices[size_t(i)].PhaseInc);
          voices[size_t(i)].Phase =
              int32_t(i % 2 ? 0x80000000u - steps * inc : 0x7FFFFFFFu - steps * inc + (start & 0xFF));
        }
        std::vector<TFlangerVoice> plainVoices = voices;
        std::vector<float> plain(2 * size_t(count), 7.0f);
        FlangerTapsPlain(plainVoices.data(), taps, ring, frames, start, plain.data(), count);
        for (const Form& form : forms) {
          if (!form.present) continue;
          std::vector<TFlangerVoice> formVoices = voices;
          std::vector<float> out(plain.size(), -3.0f);  // overwritten, not added to
          form.run(formVoices.data(), taps, ring, frames, start, out.data(), count);
          const auto where = ::testing::Message() << form.name << " order " << c.order << " depth "
                                                  << c.depth << " spread " << c.spread << " rate "
                                                  << c.rate << " start " << start << " count " << count;
          ASSERT_EQ(std::memcmp(out.data(), plain.data(), out.size() * sizeof(float)), 0) << where;
          for (int32_t i = 0; i < taps; ++i)
            ASSERT_EQ(formVoices[size_t(i)].Phase, plainVoices[size_t(i)].Phase) << where << " tap " << i;
        }
      }
    }
  }
}

TEST(StereoFlangerTest, KernelChoiceFollowsTheCpuRecord) {
  TCpuFeatures cpu;
  InitFlangerKernels(cpu);
  EXPECT_EQ(FlangerTaps, FlangerTapsPlain);
  cpu.SSE = cpu.SSE2 = true;
  InitFlangerKernels(cpu);
  EXPECT_EQ(FlangerTaps, FlangerTapsSSE2);
  cpu.AVX = true;
  InitFlangerKernels(cpu);
  EXPECT_EQ(FlangerTaps, FlangerTapsAVX);
  InitFlangerKernels(CpuFeatures());
}

TEST(StereoFlangerTest, AudioPathAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  TStereoFlanger f;
  Configure(f, 9, 1.0f, 1.0f, 0.5f, 0.5f);
  std::vector<float> src(2 * kBlock, 0.1f), dst(src.size());
  AllocCountScope scope;
  for (int block = 0; block < 100; ++block) {
    f.WriteInput(src.data(), kBlock);
    f.Process(dst.data(), kBlock);
    f.AdvancePhases(kBlock);
  }
  f.Volume = 0.3f;  // a gain change keeps every size
  f.Setup(kBlock, 44100);
  EXPECT_EQ(scope.Count(), 0);
}

}  // namespace
