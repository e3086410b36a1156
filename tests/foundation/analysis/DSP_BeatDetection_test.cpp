// Beat detection on sox-made drum loops at 44.1, 48 and 96 kHz, the edge
// cases of short gaps, late hits and odd rates, re-detection after a
// settings change and the markers it writes.
#include "analysis/DSP_BeatDetection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "DrumHits.h"

namespace {

class BeatDetectionTest : public AnalysisTest {
 protected:
  std::vector<int> Detect(TWAVSample& s) {
    TBeatDetector d;
    d.Analyze(&s);
    d.DetectSlices();
    std::vector<int> frames;
    for (const TBDSlice& slice : d.Slices) frames.push_back(slice.FramePos);
    return frames;
  }

  // Every slice frame is a zero crossing: some channel changes sign from the
  // frame before, or is all but silent there. Frame 0 is kept as it is.
  static bool IsZeroCrossing(TWAVSample& s, int p) {
    if (p == 0) return true;
    for (int c = 0; c < s.Channels; ++c) {
      const float v = s.GetValue(p, c);
      if (std::fabs(v) < 1.0f / 16384.0f) return true;
      if ((s.GetValue(p - 1, c) < 0.0f) != (v < 0.0f)) return true;
    }
    return false;
  }

  void ExpectHits(TWAVSample& s, const std::vector<int>& hits, double rate, const std::string& what) {
    const std::vector<int> found = Detect(s);
    ASSERT_EQ(found.size(), hits.size()) << what;
    const double tolerance = 0.002 * rate;
    for (size_t k = 0; k < hits.size(); ++k) {
      EXPECT_NEAR(found[k], hits[k], tolerance) << what << " hit " << k;
      EXPECT_TRUE(IsZeroCrossing(s, found[k])) << what << " hit " << k;
    }
  }
};

TEST_F(BeatDetectionTest, EveryHitOfTheLoopGivesOneSliceAtItsStart) {
  for (int rate : {44100, 48000}) {
    const TDrumLoop loop = DrumLoop(PathOf("hit.wav"), rate, 0.15);
    for (auto [channels, format] : {std::pair{1, 0}, std::pair{2, 1}}) {
      auto s = LoopSample(loop.Mono, channels, format, rate);
      ExpectHits(*s, loop.Hits, rate,
                 std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch, format " + std::to_string(format));
    }
  }
}

TEST_F(BeatDetectionTest, SoxClickTracksGiveOneSlicePerBeat) {
  for (double bpm : {90.0, 140.0}) {
    const double period = 60.0 / bpm;
    const std::string path = PathOf("click.wav");
    ASSERT_TRUE(Sox(path, "-r 44100 -c 1 -b 16",
                    "synth 0.005 sine 1000 pad 0 " + std::to_string(period - 0.005) + " repeat 7"));
    TWAVSample s;
    ASSERT_EQ(LoadWAVFile(s, path), 0);
    std::vector<int> beats;
    for (int k = 0; k < 8; ++k) beats.push_back(static_cast<int>(Round64(k * period * 44100)));
    ExpectHits(s, beats, 44100, std::to_string(bpm) + " BPM");
  }
}

TEST_F(BeatDetectionTest, A96kStereoCopyGivesTheSameSlicesInItsFrames) {
  const TDrumLoop loop = DrumLoop(PathOf("hit.wav"), 44100, 0.15);
  const std::string raw = PathOf("loop.f32"), wav = PathOf("loop96.wav");
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(loop.Mono.data()), static_cast<std::streamsize>(loop.Mono.size() * 4));
  }
  ASSERT_EQ(std::system(("sox -t f32 -r 44100 -c 1 '" + raw + "' -r 96000 -c 2 -e float '" + wav + "' 2>/dev/null").c_str()), 0);
  TWAVSample s;
  ASSERT_EQ(LoadWAVFile(s, wav), 0);
  ASSERT_EQ(s.Channels, 2);
  std::vector<int> hits;
  for (int h : loop.Hits) hits.push_back(static_cast<int>(Round64(h * 96000.0 / 44100.0)));
  ExpectHits(s, hits, 96000, "96 kHz");
}

TEST_F(BeatDetectionTest, EdgeCases) {
  const int rate = 44100;
  const std::vector<float> kick = DrumHit(PathOf("hit.wav"), TDrum::Kick, rate, 0.1);
  auto place = [&](std::vector<float>& x, int at) {
    for (size_t i = 0; i < kick.size() && at + i < x.size(); ++i) x[at + i] += kick[i];
  };
  struct TCase {
    const char* Name;
    std::vector<int> At;
    std::vector<int> Expected;
  };
  const int n = rate;  // one second
  const std::vector<TCase> cases = {
      {"silence", {}, {}},
      {"two hits 30 ms apart", {11025, 11025 + 1323}, {11025}},
      {"a hit in the last 60 ms", {n - 2000}, {}},
      {"a hit at frame 0", {0}, {0}},
  };
  for (const TCase& c : cases) {
    std::vector<float> x(static_cast<size_t>(n), 0.0f);
    for (int at : c.At) place(x, at);
    auto s = SampleOf(x, 1, rate);
    const std::vector<int> found = Detect(*s);
    ASSERT_EQ(found.size(), c.Expected.size()) << c.Name;
    for (size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(found[k], c.Expected[k], 0.002 * rate) << c.Name;
    if (!found.empty() && c.Expected[0] == 0) {
      EXPECT_EQ(found[0], 0) << c.Name;
    }
  }
  std::vector<float> x(static_cast<size_t>(n), 0.0f);
  place(x, 11025);
  for (double badRate : {0.0, -44100.0, std::nan("")}) {
    auto s = SampleOf(x, 1, rate);
    s->SampleRate = badRate;
    EXPECT_TRUE(Detect(*s).empty()) << badRate;
  }
}

TEST_F(BeatDetectionTest, DetectingAgainAfterASettingsChangeNeedsNoNewAnalysis) {
  const TDrumLoop loop = DrumLoop(PathOf("hit.wav"), 44100, 0.15);
  auto s = LoopSample(loop.Mono, 1, 1, 44100);
  TBeatDetector again;
  again.Analyze(s.get());
  again.DetectSlices();
  const size_t medium = again.Slices.size();
  for (float gain : {0.257f, 2.18f}) {
    again.LowGain = again.HighGain = gain;
    again.Sensitivity = 2.0f;
    again.MinGap = 30.0f;
    again.DetectSlices();
    TBeatDetector fresh;
    fresh.Analyze(s.get());
    fresh.LowGain = fresh.HighGain = gain;
    fresh.Sensitivity = 2.0f;
    fresh.MinGap = 30.0f;
    fresh.DetectSlices();
    ASSERT_EQ(again.Slices.size(), fresh.Slices.size()) << gain;
    for (size_t k = 0; k < fresh.Slices.size(); ++k) {
      EXPECT_EQ(again.Slices[k].FramePos, fresh.Slices[k].FramePos);
      EXPECT_EQ(again.Slices[k].WorkPos, fresh.Slices[k].WorkPos);
      EXPECT_EQ(again.Slices[k].Strength, fresh.Slices[k].Strength);
    }
  }
  EXPECT_EQ(medium, loop.Hits.size());
}

TEST_F(BeatDetectionTest, SliceMarkersReplaceOnlyTheBeatMarkersOfTheRange) {
  const TDrumLoop loop = DrumLoop(PathOf("hit.wav"), 44100, 0.15);
  auto s = LoopSample(loop.Mono, 1, 1, 44100);
  const int quarter = s->Length / 4;
  const int span = s->AddRegion("span", quarter + 100, quarter + 5000);
  s->Regions[span].Kind = RegionKindRegion;
  s->SetDownbeat(quarter + 200);
  s->AddRegion("", 10, MaxInt);                 // outside, before
  s->AddRegion("", quarter + 300, MaxInt);      // inside: replaced
  s->AddRegion("", 3 * quarter + 50, MaxInt);   // outside, after
  TBeatDetector d;
  d.Analyze(s.get());
  d.DetectSlices();
  d.AddSliceMarkers(*s, quarter, 3 * quarter - 1);

  std::vector<int> beats;
  int spans = 0, downbeats = 0;
  for (const TWAVRegion& r : s->Regions) {
    if (r.Kind == RegionKindBeat) beats.push_back(r.Start);
    spans += r.Kind == RegionKindRegion && r.Name == "span";
    downbeats += r.Kind == RegionKindDownbeat && r.Start == quarter + 200;
  }
  std::vector<int> expected = {10};
  for (const TBDSlice& slice : d.Slices)
    if (slice.FramePos >= quarter && slice.FramePos <= 3 * quarter - 1) expected.push_back(slice.FramePos);
  expected.push_back(3 * quarter + 50);
  std::sort(beats.begin(), beats.end());
  EXPECT_EQ(beats, expected);
  EXPECT_EQ(expected.size(), 6u);  // four hits lie in the middle half
  EXPECT_EQ(spans, 1);
  EXPECT_EQ(downbeats, 1);
}

}  // namespace
