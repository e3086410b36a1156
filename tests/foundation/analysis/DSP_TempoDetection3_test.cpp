// The system's own tempo detector: sox click tracks, the bar fixture and a
// loop of it, what ApplyToSample writes, short samples and progress.
#include "analysis/DSP_TempoDetection3.h"

#include <gtest/gtest.h>

#include "AnalysisSignals.h"
#include "core/AllTools.h"

namespace {

class TempoExTest : public AnalysisTest {
 protected:
  std::unique_ptr<TWAVSample> ClickTrack(double bpm) {
    const double period = 60.0 / bpm;
    const int clicks = static_cast<int>(Round64(10.0 / period));
    const std::string path = PathOf("click.wav");
    EXPECT_TRUE(Sox(path, "-r 44100 -c 1",
                    "synth 0.005 sine 1000 pad 0 " + std::to_string(period - 0.005) + " repeat " +
                        std::to_string(clicks - 1)));
    auto s = std::make_unique<TWAVSample>();
    EXPECT_EQ(LoadWAVFile(*s, path), 0);
    return s;
  }
};

TEST_F(TempoExTest, SoxClickTracksGiveTheirTempo) {
  // 120 is found at 60 and doubled.
  for (double bpm : {90.0, 120.0}) {
    auto s = ClickTrack(bpm);
    TTempoDetectorEx d;
    d.Detect(s.get());
    EXPECT_NEAR(d.Tempo, bpm, 0.05) << bpm;
    EXPECT_EQ(d.FFTSize, 128);
  }
  // At 150 every third beat (50 BPM) scores above every second (75): the
  // first click, the strongest of the normalised envelope, weighs more in a
  // mean of fewer positions; doubling 50 gives 100, which scores too low.
  auto s = ClickTrack(150);
  TTempoDetectorEx d;
  d.Detect(s.get());
  EXPECT_NEAR(d.Tempo, 50.0, 0.05);
}

TEST_F(TempoExTest, BarFixtureAndItsLoopGiveTheDownbeat) {
  const TBarFixture bar = BarFixture(12, 44100);
  auto s = SampleOf(bar.Mono, 1, 44100);
  TTempoDetectorEx d;
  d.Detect(s.get());
  EXPECT_NEAR(d.Tempo, 120.0, 0.05);
  EXPECT_NEAR(d.Downbeat, 3.5, 0.1);
  d.ApplyToSample(2);
  EXPECT_NEAR(s->GetDownbeat(), 1.75 * 44100, 0.010 * 44100);
  int downbeats = 0;
  for (const TWAVRegion& r : s->Regions) downbeats += r.Start >= 0 && r.Kind == RegionKindDownbeat;
  EXPECT_EQ(downbeats, 1);
  EXPECT_EQ(s->Tempo, d.Tempo);
  EXPECT_TRUE(s->TempoSync);

  auto loop = SampleOf(std::vector<float>(bar.Mono.begin(), bar.Mono.begin() + 88200), 1, 44100);
  d.Detect(loop.get());
  EXPECT_NEAR(d.Tempo, 120.0, 0.05);
  EXPECT_NEAR(d.Downbeat, 3.5, 1.0);
}

TEST_F(TempoExTest, ApplyToSampleAlignsMarksOrLeavesAlone) {
  auto s = SampleOf(std::vector<float>(44100, 0.1f), 1, 44100);
  s->AddRegion("late", 100, MaxInt);
  TTempoDetectorEx d;
  d.Sample = s.get();
  d.Tempo = 120.0;
  d.Downbeat = 2.5;
  d.ApplyToSample(1);
  EXPECT_EQ(s->Length, 44100 + 33077);
  EXPECT_EQ(s->GetValue(33076, 0), 0.0f);
  EXPECT_EQ(s->GetValue(33077, 0), 0.1f);
  EXPECT_EQ(s->Regions[0].Start, 100);  // regions keep their frames: LockRegions is on by default

  auto eight = SampleOf(std::vector<float>(8 * 44100, 0.1f), 1, 44100);
  eight->SetDownbeat(1000);
  d.Sample = eight.get();
  d.ApplyToSample(2);
  for (const TWAVRegion& r : eight->Regions) EXPECT_FALSE(r.Start >= 0 && r.Kind == RegionKindDownbeat);

  auto shortOne = SampleOf(Sine(440, 44100, 39690), 1, 44100);  // 0.9 s
  shortOne->Tempo = 99.0;
  d.Detect(shortOne.get());
  EXPECT_EQ(d.Tempo, 0.0);
  for (int mode : {1, 2}) {
    d.ApplyToSample(mode);
    EXPECT_EQ(shortOne->Length, 39690);
    EXPECT_EQ(shortOne->Tempo, 99.0);
    EXPECT_FALSE(shortOne->TempoSync);
  }
}

struct TTexts {
  std::vector<std::string> Seen;
  static void Hook(void* obj, void*, int32_t, int32_t) {
    auto& seen = static_cast<TTexts*>(obj)->Seen;
    if (seen.empty() || seen.back() != ProgressText) seen.push_back(ProgressText);
  }
};

TEST_F(TempoExTest, ProgressTextsComeInOrderOnAnOddLength) {
  const TBarFixture bar = BarFixture(3, 44100);
  auto s = SampleOf(std::vector<float>(bar.Mono.begin(), bar.Mono.begin() + 100003), 2, 44100);
  TTexts texts;
  ProgressHandler = {&texts, &TTexts::Hook};
  TTempoDetectorEx d;
  d.Detect(s.get());
  ProgressHandler = {};
  ASSERT_GE(texts.Seen.size(), 6u);
  EXPECT_EQ(texts.Seen.front(), "Resampling...");
  EXPECT_EQ(texts.Seen[1], "Building spectrum...");
  EXPECT_EQ(texts.Seen[2], "Adapting spectrum...");
  EXPECT_EQ(texts.Seen[3], "Favorite: 50BPM / testing 50BPM");
  EXPECT_NE(std::find(texts.Seen.begin(), texts.Seen.end(), "Finalizing..."), texts.Seen.end());
  EXPECT_EQ(texts.Seen.back(), "Done.");
}

}  // namespace
