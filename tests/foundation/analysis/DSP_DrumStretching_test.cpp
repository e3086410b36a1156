// The drum stretcher on a sox-made loop of eight decaying hits, each marked
// at its first frame: lengths, marker places, kept attacks, silent fills,
// tempo and loop, and the preconditions.
#include "analysis/DSP_DrumStretching.h"

#include <gtest/gtest.h>

#include "DrumHits.h"

namespace {

class DrumStretchingTest : public AnalysisTest {
 protected:
  static constexpr int Rate = 44100;
  static constexpr int Slice = Rate / 2;

  void SetUp() override {
    AnalysisTest::SetUp();
    if (Loop.Mono.empty()) Loop = DrumLoop(PathOf("hit.wav"), Rate, 0.5, 0.0, 0.515);
  }

  // The loop with tempo 120, a loop over the whole sample and one marker per hit.
  std::unique_ptr<TWAVSample> Marked(bool lock, int channels = 1) {
    auto s = LoopSample(Loop.Mono, channels, 1, Rate);
    s->Tempo = 120.0;
    s->Loop.Start = 0;
    s->Loop.End = s->Length - 1;
    for (int h : Loop.Hits) s->AddRegion("", h, MaxInt);
    s->LockRegions = lock;
    return s;
  }

  static std::vector<int> Markers(const TWAVSample& s) {
    std::vector<int> m;
    for (const TWAVRegion& r : s.Regions) m.push_back(r.Start);
    return m;
  }

  static bool SameFrames(TWAVSample& a, int from, TWAVSample& b, int bFrom, int count) {
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < a.Channels; ++c)
        if (a.GetValue(from + i, c) != b.GetValue(bFrom + i, c)) return false;
    return true;
  }

  int Stretch(TWAVSample& s, double factor, int fill = 2, double pitch = 1.0,
              const std::function<void(TDrumStretcher&)>& set = {}) {
    TDrumStretcher d;
    d.StretchFactor = factor;
    d.PitchFactor = pitch;
    d.FillMode = fill;
    if (set) set(d);
    d.SetSample(&s);
    int end = s.Length - 1;
    d.StretchRange(0, end);
    return end;
  }

  static TDrumLoop Loop;
};

TDrumLoop DrumStretchingTest::Loop;

TEST_F(DrumStretchingTest, FactorOneKeepsEverythingButTheSliceEnds) {
  for (bool lock : {true, false}) {
    auto s = Marked(lock), original = Marked(lock);
    EXPECT_EQ(Stretch(*s, 1.0), s->Length - 1);
    EXPECT_EQ(s->Length, original->Length);
    EXPECT_EQ(Markers(*s), Markers(*original));
    EXPECT_EQ(s->Tempo, 120.0);
    EXPECT_EQ(s->Loop.End, original->Loop.End);
    EXPECT_EQ(s->LockRegions, lock);
    const int declick = static_cast<int>(0.02 * Rate);
    for (int h : Loop.Hits) EXPECT_TRUE(SameFrames(*s, h, *original, h, Slice - declick)) << h;
  }
}

TEST_F(DrumStretchingTest, HalvingHalvesTheLengthAndKeepsEachSliceStart) {
  for (bool lock : {true, false}) {
    auto s = Marked(lock), original = Marked(lock);
    const int end = Stretch(*s, 0.5);
    EXPECT_NEAR(s->Length, original->Length / 2, 1);
    EXPECT_EQ(end, s->Length - 1);
    const int declick = static_cast<int>(0.02 * Rate);
    const std::vector<int> m = Markers(*s);
    ASSERT_EQ(m.size(), Loop.Hits.size());
    for (size_t k = 0; k < m.size(); ++k) {
      EXPECT_NEAR(m[k], Loop.Hits[k] / 2, 1) << k;
      EXPECT_TRUE(SameFrames(*s, m[k], *original, Loop.Hits[k], Slice / 2 - declick)) << k;
    }
    EXPECT_EQ(s->LockRegions, lock);
  }
}

TEST_F(DrumStretchingTest, DoublingKeepsEveryAttackAtItsNewStart) {
  ElastiqueLibraryName = PathOf("absent/Elastique.so");
  for (int fill : {0, 1, 2}) {
    for (bool lock : {true, false}) {
      auto s = Marked(lock), original = Marked(lock);
      const int end = Stretch(*s, 2.0, fill);
      EXPECT_EQ(s->Length, 2 * original->Length) << fill;
      EXPECT_EQ(end, s->Length - 1);
      const std::vector<int> m = Markers(*s);
      ASSERT_EQ(m.size(), Loop.Hits.size());
      for (size_t k = 0; k < m.size(); ++k) {
        EXPECT_EQ(m[k], 2 * Loop.Hits[k]) << fill << " marker " << k;
        EXPECT_TRUE(SameFrames(*s, m[k], *original, Loop.Hits[k], static_cast<int>(0.005 * Rate)))
            << fill << " attack " << k;
      }
      // Silent fills: nothing after each old slice end (the absent library
      // leaves fill mode 2 silent too).
      if (fill != 1) {
        for (int h : Loop.Hits) {
          float peak = 0.0f;
          for (int i = 2 * h + Slice; i < 2 * h + 2 * Slice; ++i) peak = std::max(peak, std::fabs(s->GetValue(i, 0)));
          EXPECT_EQ(peak, 0.0f) << fill << " after " << h;
        }
      } else {
        EXPECT_GT(s->GetRMS(Slice, 2 * Slice - 1), 0.0);
      }
      EXPECT_EQ(s->Tempo, 60.0);
      EXPECT_EQ(s->Loop.End, s->Length - 1);
      EXPECT_EQ(s->LockRegions, lock);
    }
  }
  ElastiqueLibraryName = RealElastique;
}

TEST_F(DrumStretchingTest, TheEngineFillKeepsLengthMarkersAndAttacks) {
  auto s = Marked(true, 2), original = Marked(true, 2);
  Stretch(*s, 2.0, 2);
  EXPECT_EQ(s->Length, 2 * original->Length);
  const std::vector<int> m = Markers(*s);
  ASSERT_EQ(m.size(), Loop.Hits.size());
  for (size_t k = 0; k < m.size(); ++k) {
    EXPECT_EQ(m[k], 2 * Loop.Hits[k]) << k;
    EXPECT_TRUE(SameFrames(*s, m[k], *original, Loop.Hits[k], static_cast<int>(0.005 * Rate))) << k;
    // The engine filled the gained half.
    EXPECT_GT(s->GetRMS(m[k] + Slice, m[k] + Slice + Slice / 4), 1e-4) << k;
  }
  EXPECT_TRUE(s->LockRegions);
}

// The RMS of channel 0 over the 10 ms from Frame, in dB.
double WindowDb(TWAVSample& s, int frame) {
  const int w = static_cast<int>(0.01 * s.SampleRate);
  double sum = 0.0;
  for (int i = 0; i < w; ++i) sum += static_cast<double>(s.GetValue(frame + i, 0)) * s.GetValue(frame + i, 0);
  return Db(std::sqrt(sum / w));
}

TEST_F(DrumStretchingTest, FilledTailsFollowTheSlicesOwnDecay) {
  const int ms = Rate / 1000;
  for (int fill : {1, 2}) {
    auto s = Marked(false), original = Marked(false);
    Stretch(*s, 2.0, fill);
    for (size_t k : {1, 3, 7}) {  // the hi-hats
      const int h = Loop.Hits[k];
      // The decay in dB per ms from 120 to 20 ms before the original slice's
      // end (10 ms windows centred there), where the stretcher measures it.
      const double slope = (WindowDb(*original, h + Slice - 125 * ms) - WindowDb(*original, h + Slice - 25 * ms)) / 100.0;
      const double from = WindowDb(*original, h + Slice - 20 * ms);
      // Up to the new slice's last 30 ms (its end declick). The gain's
      // smoothing lags the decay by a few dB where the fill begins, and the
      // grains' windows ripple by a few dB around it.
      double worst = 0.0, sum = 0.0;
      int count = 0;
      for (int t = -20; t + 10 <= Slice / ms - 30; t += 10, ++count) {
        const double expected = from - slope * (t + 20);
        const double error = std::fabs(WindowDb(*s, 2 * h + Slice + t * ms) - expected);
        worst = std::max(worst, error);
        sum += error;
      }
      EXPECT_LE(sum / count, 3.0) << "fill " << fill << " slice " << k << " slope " << slope;
      EXPECT_LE(worst, 6.0) << "fill " << fill << " slice " << k << " slope " << slope;
    }
  }
}

TEST_F(DrumStretchingTest, EnvelopeModeTwoKeepsTheSliceUpTo40msBeforeItsEnd) {
  auto s = Marked(false), original = Marked(false);
  Stretch(*s, 2.0, 1, 1.0, [](TDrumStretcher& x) { x.EnvelopeMode = 2; });
  const int keep = Slice - static_cast<int>(0.04 * Rate) - 2;  // the crossfade starts 40 ms and a frame before
  for (size_t k = 0; k < Loop.Hits.size(); ++k)
    EXPECT_TRUE(SameFrames(*s, 2 * Loop.Hits[k], *original, Loop.Hits[k], keep)) << k;
}

TEST_F(DrumStretchingTest, ShortSlicesBlurAndLoopCrossfade) {
  // Slices of 5 frames at x0.1 keep a frame each; slices of 10 ms are padded.
  for (auto [frames, factor] : {std::pair{5, 0.1}, std::pair{441, 2.0}}) {
    auto s = SampleOf(Sine(440, Rate, 40 * frames, 0.3), 1, Rate);
    for (int k = 0; k < 40; ++k) s->AddRegion("", k * frames, MaxInt);
    const int end = Stretch(*s, factor, 1);
    EXPECT_EQ(end, s->Length - 1);
    EXPECT_NEAR(s->Length, std::max(1, Round(frames * factor)) * 40, 1.0) << frames;
    const std::vector<int> m = Markers(*s);
    for (size_t k = 1; k < m.size(); ++k) EXPECT_GE(m[k] - m[k - 1], 1);
    if (frames == 441) {  // padded with silence after each slice's own frames
      for (int k = 0; k < 40; ++k) EXPECT_EQ(s->GetValue(k * 2 * frames + frames + 10, 0), 0.0f) << k;
    }
  }

  // A fixed noise seed blurs the same way twice, with finite values.
  std::vector<std::vector<float>> runs;
  for (int run = 0; run < 2; ++run) {
    auto s = Marked(false);
    Stretch(*s, 2.0, 1, 1.0, [](TDrumStretcher& x) { x.NoiseBlur = true; });
    std::vector<float> v(reinterpret_cast<float*>(s->FramePtr(0)), reinterpret_cast<float*>(s->FramePtr(0)) + s->Length);
    for (float x : v) ASSERT_TRUE(std::isfinite(x));
    runs.push_back(std::move(v));
  }
  EXPECT_EQ(runs[0], runs[1]);

  // The loop crossfade leaves no step at each slice's loop point larger than
  // the steps around it.
  auto s = Marked(false);
  Stretch(*s, 2.0, 1, 1.0, [](TDrumStretcher& x) { x.LoopCrossfade = 0.5; });
  const int ms = Rate / 1000;
  for (int h : Loop.Hits) {
    const int start = 2 * h, length = 2 * Slice, x = length / 2;
    float around = 0.0f;
    for (int i = x - ms; i < x + ms; ++i)
      around = std::max(around, std::fabs(s->GetValue(start + i + 1, 0) - s->GetValue(start + i, 0)));
    EXPECT_LE(std::fabs(s->GetValue(start + length - 1, 0) - s->GetValue(start + x, 0)), around) << h;
  }
}

TEST_F(DrumStretchingTest, TempoLoopAndKeptLength) {
  // Only the first half, whose end ends the loop: the loop ends at its new end.
  auto s = Marked(false);
  const int half = s->Length / 2 - 1;
  s->Loop.End = half;
  TDrumStretcher d;
  d.StretchFactor = 2.0;
  d.PitchFactor = 1.0;
  d.FillMode = 0;
  d.SetSample(s.get());
  int end = half;
  d.StretchRange(0, end);
  EXPECT_EQ(end, 2 * (half + 1) - 1);
  EXPECT_EQ(s->Loop.End, end);
  EXPECT_EQ(s->Tempo, 60.0);

  auto t = Marked(true);
  Stretch(*t, 2.0, 0, 1.0, [](TDrumStretcher& x) { x.AdaptTempo = false; });
  EXPECT_EQ(t->Tempo, 120.0);

  auto k = Marked(true), original = Marked(true);
  EXPECT_EQ(Stretch(*k, 2.0, 0, 1.0, [](TDrumStretcher& x) { x.KeepLength = true; }), k->Length - 1);
  EXPECT_EQ(k->Length, original->Length);
  EXPECT_EQ(Markers(*k), Markers(*original));
  EXPECT_EQ(k->Tempo, 120.0);
  EXPECT_EQ(k->Loop.End, original->Loop.End);
  EXPECT_TRUE(SameFrames(*k, 0, *original, 0, static_cast<int>(0.005 * Rate)));
}

TEST_F(DrumStretchingTest, PitchTwoKeepsEverySlicesPlace) {
  auto s = Marked(false), original = Marked(false);
  Stretch(*s, 1.0, 2, 2.0);
  EXPECT_EQ(s->Length, original->Length);
  EXPECT_EQ(Markers(*s), Markers(*original));
  // The percussion slice (1.5 kHz) sounds an octave up.
  std::vector<float> perc;
  for (int i = 0; i < Slice / 4; ++i) perc.push_back(s->GetValue(Loop.Hits[5] + i, 0));
  EXPECT_NEAR(ZeroCrossingFrequency(perc, Rate, 0, perc.size()), 3000.0, 60.0);
}

TEST_F(DrumStretchingTest, CarriedRoundingKeepsTheTotalLength) {
  auto s = SampleOf(Sine(440, Rate, Rate * 2, 0.3), 1, Rate);
  std::srand(7);
  for (int k = 0, at = 0; k < 40 && at < s->Length; ++k, at += 200 + std::rand() % 2000) s->AddRegion("", at, MaxInt);
  const int old = s->Length;
  Stretch(*s, 1.37, 0);
  EXPECT_NEAR(s->Length, 1.37 * old, 1.0);
}

TEST_F(DrumStretchingTest, BadArgumentsChangeNothing) {
  struct TCase {
    const char* Name;
    double Factor, Pitch;
  };
  const TCase cases[] = {{"factor 0", 0.0, 1.0}, {"pitch 0", 1.0, 0.0}, {"negative", -2.0, 1.0},
                         {"NaN", std::nan(""), 1.0}, {"infinite pitch", 2.0, HUGE_VAL}};
  for (const TCase& c : cases) {
    auto s = Marked(true), original = Marked(true);
    EXPECT_EQ(Stretch(*s, c.Factor, 0, c.Pitch), s->Length - 1) << c.Name;
    EXPECT_EQ(s->Length, original->Length) << c.Name;
    EXPECT_TRUE(SameFrames(*s, 0, *original, 0, s->Length)) << c.Name;
  }
  TWAVSample empty(uint8_t(1), uint8_t(1), 0, true);
  TDrumStretcher d;
  d.StretchFactor = 2.0;
  d.PitchFactor = 1.0;
  d.SetSample(&empty);
  int end = 5;
  d.StretchRange(0, end);
  EXPECT_EQ(end, 5);
  EXPECT_EQ(empty.Length, 0);
  auto s = Marked(true);
  const int length = s->Length;
  d.SetSample(s.get());
  end = length + 100;
  d.StretchRange(length + 10, end);
  EXPECT_EQ(end, length + 100);
  EXPECT_EQ(s->Length, length);
}

}  // namespace
