// The tempo detector on the layer's tempo engine: marker grids, onsets and
// the downbeat of the bar fixture, a tempo change, short loops, silence.
#include "analysis/DSP_TempoDetection2.h"

#include <gtest/gtest.h>

#include "AnalysisSignals.h"

namespace {

class TempoEngineTest : public AnalysisTest {};

std::vector<const TWAVRegion*> Markers(const TWAVSample& s) {
  std::vector<const TWAVRegion*> out;
  for (const TWAVRegion& r : s.Regions)
    if (r.Start >= 0) out.push_back(&r);
  return out;
}

// The distance from Frame to the nearest marker.
int Nearest(const TWAVSample& s, int frame) {
  int best = INT32_MAX;
  for (const TWAVRegion* r : Markers(s)) best = std::min(best, std::abs(r->Start - frame));
  return best;
}

TEST_F(TempoEngineTest, BarFixtureGivesTheGridTheDownbeatAndTheOnsets) {
  const double rate = 44100;
  const TBarFixture f = BarFixture(20, rate);
  auto grid = SampleOf(f.Mono, 2, rate);
  TTempoDetector(grid.get()).Detect(2);
  EXPECT_NEAR(grid->Tempo, 120.0, 0.6);
  EXPECT_TRUE(grid->TempoSync);
  // The grid is marked from the first downbeat on.
  for (int click : f.Beats)
    if (click >= f.Downbeats[0]) EXPECT_LE(Nearest(*grid, click), 0.010 * rate) << "click at " << click;
  int firstNamed = -1;
  for (const TWAVRegion* r : Markers(*grid)) {
    if (r->Name == "001:01") firstNamed = r->Start;
    if (r->Kind == RegionKindDownbeat) {
      bool onKick = false;
      for (int k : f.Downbeats) onKick |= std::abs(r->Start - k) <= 0.010 * rate;
      EXPECT_TRUE(onKick) << r->Name << " at " << r->Start;
    }
  }
  EXPECT_NEAR(firstNamed, f.Downbeats[0], 0.010 * rate);

  auto down = SampleOf(f.Mono, 2, rate);
  TTempoDetector(down.get()).Detect(3);
  EXPECT_NEAR(down->GetDownbeat(), f.Downbeats[0], 0.010 * rate);

  auto onsets = SampleOf(f.Mono, 2, rate);
  TTempoDetector(onsets.get()).Detect(1);
  EXPECT_EQ(Markers(*onsets).size(), f.Beats.size());
  for (int click : f.Beats) EXPECT_LE(Nearest(*onsets, click), 0.003 * rate) << "click at " << click;
  for (const TWAVRegion* r : Markers(*onsets)) {
    EXPECT_TRUE(r->Name.empty());
    int near = INT32_MAX;
    for (int c : f.Beats) near = std::min(near, std::abs(c - r->Start));
    EXPECT_LE(near, 0.003 * rate) << "onset marker at " << r->Start;
  }
}

TEST_F(TempoEngineTest, GridFollowsATempoChange) {
  const double rate = 44100;
  std::vector<float> x(static_cast<size_t>(20 * rate), 0.0f);
  std::vector<int> clicks;
  // The beat goes on through the change: 0.6 s apart up to 10 s, then 0.48 s.
  for (double t = 0.1; t < 19.9; t += t < 10.0 ? 0.6 : 0.48) clicks.push_back(static_cast<int>(t * rate));
  AddClicks(x, rate, clicks, 0.4);
  auto s = SampleOf(x, 1, rate);
  TTempoDetector(s.get()).Detect(2);
  const int firstMarked = Markers(*s).empty() ? 0 : Markers(*s).front()->Start;
  EXPECT_LT(firstMarked, 2.5 * rate) << "marked from the first downbeat on";
  for (int c : clicks)
    // The grid may cut the last beat before the change short.
    if ((c < 9 * rate || c > 12 * rate) && c >= firstMarked - 0.015 * rate) EXPECT_LE(Nearest(*s, c), 0.015 * rate) << "click at " << c / rate;
}

TEST_F(TempoEngineTest, ShortLoopsSilenceAndEmptySamples) {
  const double rate = 44100;
  const TBarFixture f = BarFixture(2, rate);
  for (int mode = 0; mode <= 3; ++mode) {
    auto s = SampleOf(f.Mono, 1, rate);
    TTempoDetector(s.get()).Detect(mode);
    for (const TWAVRegion* r : Markers(*s)) EXPECT_LT(r->Start, s->Length) << "mode " << mode;
    if (mode == 2) EXPECT_NEAR(s->Tempo, 120.0, 1.0);
  }
  auto silence = SampleOf(std::vector<float>(static_cast<size_t>(10 * rate), 0.0f), 1, rate);
  silence->AddRegion("keep", 10, MaxInt);
  silence->Tempo = 99;
  TTempoDetector(silence.get()).Detect(2);
  EXPECT_EQ(silence->Tempo, 99);
  EXPECT_EQ(Markers(*silence).size(), 1u);
  TWAVSample empty;
  TTempoDetector(&empty).Detect(2);
  EXPECT_EQ(empty.Tempo, 0.0);
}

}  // namespace
