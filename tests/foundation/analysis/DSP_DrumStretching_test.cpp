// The drum stretcher on a sox-made loop of eight decaying hits, each marked
// at its first frame, at 44.1 and 48 kHz, mono 16-bit and stereo float:
// lengths, marker places, kept attacks, silent fills, filled tails that
// follow their slice's decay, tempo and loop, and the preconditions; short
// slices and carried rounding on steady tones.
#include "analysis/DSP_DrumStretching.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "DrumHits.h"

namespace {

// Stretches all of S; End comes back.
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

std::vector<int> Markers(const TWAVSample& s) {
  std::vector<int> m;
  for (const TWAVRegion& r : s.Regions) m.push_back(r.Start);
  return m;
}

bool SameFrames(TWAVSample& a, int from, TWAVSample& b, int bFrom, int count) {
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < a.Channels; ++c)
      if (a.GetValue(from + i, c) != b.GetValue(bFrom + i, c)) return false;
  return true;
}

// The loop at one rate in one format: mono 16-bit or stereo float.
struct TLoopFormat {
  int Rate, Channels, Format;
};

class DrumStretchingTest : public AnalysisTest, public ::testing::WithParamInterface<TLoopFormat> {
 protected:
  int Rate = 0, Slice = 0, Ms = 0;

  void SetUp() override {
    AnalysisTest::SetUp();
    Rate = GetParam().Rate;
    Slice = Rate / 2;
    Ms = Rate / 1000;
    // The hits decay over their whole slice, 30 dB down at its end.
    TDrumLoop& loop = Loops[Rate];
    if (loop.Mono.empty()) loop = DrumLoop(PathOf("hit.wav"), Rate, 0.5, 0.0, 30.0);
    Loop = &loop;
  }

  // The loop with tempo 120, a loop over the whole sample and one marker per hit.
  std::unique_ptr<TWAVSample> Marked(bool lock) {
    auto s = LoopSample(Loop->Mono, GetParam().Channels, GetParam().Format, Rate);
    s->Tempo = 120.0;
    s->Loop.Start = 0;
    s->Loop.End = s->Length - 1;
    for (int h : Loop->Hits) s->AddRegion("", h, MaxInt);
    s->LockRegions = lock;
    return s;
  }

  const std::vector<int>& Hits() const { return Loop->Hits; }

  const TDrumLoop* Loop = nullptr;
  static std::map<int, TDrumLoop> Loops;
};

std::map<int, TDrumLoop> DrumStretchingTest::Loops;

INSTANTIATE_TEST_SUITE_P(RatesAndFormats, DrumStretchingTest,
                         ::testing::Values(TLoopFormat{44100, 1, 0}, TLoopFormat{44100, 2, 1},
                                           TLoopFormat{48000, 1, 0}, TLoopFormat{48000, 2, 1}),
                         [](const ::testing::TestParamInfo<TLoopFormat>& info) {
                           return std::to_string(info.param.Rate) +
                                  (info.param.Channels == 1 ? "_mono16" : "_stereofloat");
                         });

TEST_P(DrumStretchingTest, FactorOneKeepsEverythingButTheSliceEnds) {
  for (bool lock : {true, false}) {
    auto s = Marked(lock), original = Marked(lock);
    EXPECT_EQ(Stretch(*s, 1.0), s->Length - 1);
    EXPECT_EQ(s->Length, original->Length);
    EXPECT_EQ(Markers(*s), Markers(*original));
    EXPECT_EQ(s->Tempo, 120.0);
    EXPECT_EQ(s->Loop.End, original->Loop.End);
    EXPECT_EQ(s->LockRegions, lock);
    const int declick = static_cast<int>(0.02 * Rate);
    for (int h : Hits()) EXPECT_TRUE(SameFrames(*s, h, *original, h, Slice - declick)) << h;
  }
}

TEST_P(DrumStretchingTest, HalvingHalvesTheLengthAndKeepsEachSliceStart) {
  for (bool lock : {true, false}) {
    auto s = Marked(lock), original = Marked(lock);
    const int end = Stretch(*s, 0.5);
    EXPECT_NEAR(s->Length, original->Length / 2, 1);
    EXPECT_EQ(end, s->Length - 1);
    const int declick = static_cast<int>(0.02 * Rate);
    const std::vector<int> m = Markers(*s);
    ASSERT_EQ(m.size(), Hits().size());
    for (size_t k = 0; k < m.size(); ++k) {
      EXPECT_NEAR(m[k], Hits()[k] / 2, 1) << k;
      EXPECT_TRUE(SameFrames(*s, m[k], *original, Hits()[k], Slice / 2 - declick)) << k;
    }
    EXPECT_EQ(s->LockRegions, lock);
  }
}

TEST_P(DrumStretchingTest, DoublingKeepsEveryAttackAtItsNewStart) {
  ElastiqueLibraryName = PathOf("absent/Elastique.so");
  for (int fill : {0, 1, 2}) {
    for (bool lock : {true, false}) {
      auto s = Marked(lock), original = Marked(lock);
      const int end = Stretch(*s, 2.0, fill);
      EXPECT_EQ(s->Length, 2 * original->Length) << fill;
      EXPECT_EQ(end, s->Length - 1);
      const std::vector<int> m = Markers(*s);
      ASSERT_EQ(m.size(), Hits().size());
      for (size_t k = 0; k < m.size(); ++k) {
        EXPECT_EQ(m[k], 2 * Hits()[k]) << fill << " marker " << k;
        EXPECT_TRUE(SameFrames(*s, m[k], *original, Hits()[k], static_cast<int>(0.005 * Rate)))
            << fill << " attack " << k;
      }
      // Silent fills: nothing after each old slice end (the absent library
      // leaves fill mode 2 silent too).
      if (fill != 1) {
        for (int h : Hits()) {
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

TEST_P(DrumStretchingTest, TheEngineFillKeepsLengthMarkersAndAttacks) {
  auto s = Marked(true), original = Marked(true);
  Stretch(*s, 2.0, 2);
  EXPECT_EQ(s->Length, 2 * original->Length);
  const std::vector<int> m = Markers(*s);
  ASSERT_EQ(m.size(), Hits().size());
  for (size_t k = 0; k < m.size(); ++k) {
    EXPECT_EQ(m[k], 2 * Hits()[k]) << k;
    EXPECT_TRUE(SameFrames(*s, m[k], *original, Hits()[k], static_cast<int>(0.005 * Rate))) << k;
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

// How far the peak of channel 0 lies above its RMS, in dB, on average over
// the 10 ms windows of From..To.
double CrestDb(TWAVSample& s, int from, int to) {
  const int w = static_cast<int>(0.01 * s.SampleRate);
  double sum = 0.0;
  int n = 0;
  for (int f = from; f + w <= to + 1; f += w, ++n) {
    float peak = 0.0f;
    for (int i = 0; i < w; ++i) peak = std::max(peak, std::fabs(s.GetValue(f + i, 0)));
    sum += Db(peak) - WindowDb(s, f);
  }
  return sum / n;
}

// The decay of the frames From..To of S as a line through the levels of
// 10 ms windows (every ms, in dB, at each window's centre): its level at
// frame At and its slope in dB per frame.
std::pair<double, double> DecayLine(TWAVSample& s, int from, int to, int at) {
  const int ms = static_cast<int>(s.SampleRate / 1000), w = 10 * ms;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int f = from; f + w <= to + 1; f += ms) {
    const double x = f + w / 2 - at, y = WindowDb(s, f);
    n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return {(sy - slope * sx) / n, slope};
}

TEST_P(DrumStretchingTest, FilledTailsFollowTheSlicesOwnDecay) {
  for (int fill : {1, 2}) {
    auto s = Marked(false), original = Marked(false);
    Stretch(*s, 2.0, fill);
    for (size_t k : {1, 2, 3, 6, 7}) {  // hi-hats and snares
      const int h = Hits()[k], end = h + Slice, newEnd = 2 * h + 2 * Slice - 1;
      // The slice's own decay, measured over its second half up to 20 ms
      // before its end, continued from there.
      const auto [level, slope] = DecayLine(*original, h + Slice / 2, end - 20 * Ms - 1, end - 20 * Ms);
      // The stretcher brings the fill's peak level to the slice's, so a fill
      // whose peaks stand higher above its RMS than the slice's (the engine
      // turns sox's noise into one of some 10 dB crest) has a lower RMS.
      const double crest = CrestDb(*s, 2 * h + Slice, newEnd) - CrestDb(*original, h + Slice / 2, end - 20 * Ms - 1);
      // Up to the new slice's last 30 ms (its end declick).
      double worst = 0.0;
      for (int t = -20; t + 10 <= Slice / Ms - 30; t += 10) {
        const double expected = level + slope * (t + 20 + 5) * Ms - crest;
        worst = std::max(worst, std::fabs(WindowDb(*s, 2 * h + Slice + t * Ms) - expected));
      }
      EXPECT_LE(worst, 3.0) << "fill " << fill << " slice " << k << " slope " << slope * Ms << " dB/ms, crest "
                            << crest << " dB";
    }
  }
}

TEST_P(DrumStretchingTest, EnvelopeModeTwoKeepsTheSliceUpTo40msBeforeItsEnd) {
  auto s = Marked(false), original = Marked(false);
  Stretch(*s, 2.0, 1, 1.0, [](TDrumStretcher& x) { x.EnvelopeMode = 2; });
  const int keep = Slice - static_cast<int>(0.04 * Rate) - 2;  // the crossfade starts 40 ms and a frame before
  for (size_t k = 0; k < Hits().size(); ++k)
    EXPECT_TRUE(SameFrames(*s, 2 * Hits()[k], *original, Hits()[k], keep)) << k;
}

TEST_P(DrumStretchingTest, BlurAndLoopCrossfade) {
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
  const int ms = Ms;
  for (int h : Hits()) {
    const int start = 2 * h, length = 2 * Slice, x = length / 2;
    float around = 0.0f;
    for (int i = x - ms; i < x + ms; ++i)
      around = std::max(around, std::fabs(s->GetValue(start + i + 1, 0) - s->GetValue(start + i, 0)));
    EXPECT_LE(std::fabs(s->GetValue(start + length - 1, 0) - s->GetValue(start + x, 0)), around) << h;
  }
}

TEST_P(DrumStretchingTest, TempoLoopAndKeptLength) {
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

TEST_P(DrumStretchingTest, PitchTwoKeepsEverySlicesPlace) {
  auto s = Marked(false), original = Marked(false);
  Stretch(*s, 1.0, 2, 2.0);
  EXPECT_EQ(s->Length, original->Length);
  EXPECT_EQ(Markers(*s), Markers(*original));
  // The percussion slice (1.5 kHz) sounds an octave up.
  std::vector<float> perc;
  for (int i = 0; i < Slice / 4; ++i) perc.push_back(s->GetValue(Hits()[5] + i, 0));
  EXPECT_NEAR(ZeroCrossingFrequency(perc, Rate, 0, perc.size()), 3000.0, 60.0);
}

TEST_P(DrumStretchingTest, BadArgumentsChangeNothing) {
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

// Slices of steady tones at 44.1 kHz, marked at chosen frames.
class DrumSliceTest : public AnalysisTest {
 protected:
  static constexpr int Rate = 44100;
};

TEST_F(DrumSliceTest, ShortSlicesArePaddedOrCut) {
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
}

TEST_F(DrumSliceTest, CarriedRoundingKeepsTheTotalLength) {
  auto s = SampleOf(Sine(440, Rate, Rate * 2, 0.3), 1, Rate);
  std::srand(7);
  for (int k = 0, at = 0; k < 40 && at < s->Length; ++k, at += 200 + std::rand() % 2000) s->AddRegion("", at, MaxInt);
  const int old = s->Length;
  Stretch(*s, 1.37, 0);
  EXPECT_NEAR(s->Length, 1.37 * old, 1.0);
}

}  // namespace
