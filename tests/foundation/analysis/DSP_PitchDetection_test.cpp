// The pitch detector over this build's Elastique.so: notes of sines and
// sawtooths, named regions at the tone's edges, two notes, noise and
// silence.
#include "analysis/DSP_PitchDetection.h"

#include <gtest/gtest.h>

#include <random>

#include "AnalysisSignals.h"

namespace {

class PitchTest : public AnalysisTest {};

std::vector<const TWAVRegion*> Named(const TWAVSample& s) {
  std::vector<const TWAVRegion*> out;
  for (const TWAVRegion& r : s.Regions)
    if (r.Start >= 0 && !r.Name.empty()) out.push_back(&r);
  return out;
}

TEST_F(PitchTest, SoxSineAndSawtoothGiveTheHostsA) {
  for (const char* wave : {"sine", "sawtooth"}) {
    const std::string path = PathOf(std::string(wave) + ".wav");
    ASSERT_TRUE(Sox(path, "-r 44100 -c 1", std::string("synth 1 ") + wave + " 440 vol 0.5"));
    TWAVSample s;
    ASSERT_EQ(LoadWAVFile(s, path), 0);
    TPitchDetector d(&s);
    EXPECT_NEAR(d.ComputePitchSegments(0), 57.0, std::string(wave) == "sine" ? 0.02 : 0.05) << wave;
  }
}

TEST_F(PitchTest, ToneGivesOneRegionAtItsEdges) {
  struct {
    double Rate;
    int Channels;
    double Freq, Want;
  } cases[] = {{44100, 1, 440, 57.0}, {48000, 1, 440, 57.0}, {44100, 2, 440, 57.0}, {44100, 1, 445, 57.196}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.Rate) + " ch " + std::to_string(c.Channels) + " " + std::to_string(c.Freq);
    const int from = static_cast<int>(0.2 * c.Rate), to = static_cast<int>(1.2 * c.Rate);
    auto s = SampleOf(Sine(c.Freq, c.Rate, static_cast<int>(1.5 * c.Rate), 0.5, from, to), c.Channels, c.Rate);
    TPitchDetector d(s.get());
    EXPECT_NEAR(d.ComputePitchSegments(1), c.Want, 0.02) << what;
    const auto regions = Named(*s);
    ASSERT_EQ(regions.size(), 1u) << what;
    EXPECT_EQ(regions[0]->Name, "A5") << what;
    EXPECT_NEAR(regions[0]->Start, from, 0.025 * c.Rate) << what;
    EXPECT_NEAR(regions[0]->End, to, 0.025 * c.Rate) << what;
  }
}

TEST_F(PitchTest, TwoNotesGiveTwoRegionsAndTheWeightierAnswer) {
  const double rate = 44100;
  for (const bool longC : {false, true}) {
    const int aEnd = 44100, cEnd = aEnd + (longC ? 88200 : 22050);
    std::vector<float> x = Sine(440, rate, cEnd + 4410, 0.5, 0, aEnd);
    const std::vector<float> c = Sine(523.25, rate, cEnd + 4410, longC ? 0.5 : 0.25, aEnd, cEnd);
    for (size_t i = 0; i < x.size(); ++i) x[i] += c[i];
    auto s = SampleOf(x, 1, rate);
    TPitchDetector d(s.get());
    EXPECT_NEAR(d.ComputePitchSegments(1), longC ? 60.0 : 57.0, 0.05);
    const auto regions = Named(*s);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0]->Name, "A5");
    EXPECT_EQ(regions[1]->Name, "C6");
    EXPECT_NEAR(regions[0]->Start, 0, 0.025 * rate);
    EXPECT_NEAR(regions[0]->End, aEnd, 0.025 * rate);
    EXPECT_NEAR(regions[1]->Start, aEnd, 0.025 * rate);
    EXPECT_NEAR(regions[1]->End, cEnd, 0.025 * rate);
  }
}

TEST_F(PitchTest, NoiseAndSilenceFindNothingAndLeaveTheSample) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> noise(44100);
  for (float& v : noise) v = u(rng);
  for (const auto& x : {noise, std::vector<float>(44100, 0.0f)}) {
    auto s = SampleOf(x, 1, 44100);
    s->AddRegion("keep", 100, 200);
    TPitchDetector d(s.get());
    EXPECT_EQ(d.ComputePitchSegments(1), -1.0f);
    ASSERT_EQ(Named(*s).size(), 1u);
    EXPECT_EQ(Named(*s)[0]->Name, "keep");
  }
}

}  // namespace
