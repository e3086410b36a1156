// The spectral print: sox-made drum hits are named by their band at 44.1 and
// 48 kHz, mono 16-bit and stereo float; the bands' shapes measured with steady
// sines; the naming rules at their edges.
#include "analysis/DSP_SpectralPrint.h"

#include <gtest/gtest.h>

#include "DrumHits.h"

namespace {

class SpectralPrintTest : public AnalysisTest {
 protected:
  static std::vector<float> LevelsOf(TSpectralPrint& p) {
    std::vector<float> l;
    for (int b = 0; b < SpectralBandCount; ++b) l.push_back(p.Levels->GetValue(b, 0));
    return l;
  }
  static std::string NameOf(TSpectralPrint& p) {
    std::string name;
    p.Classify(name);
    return name;
  }
};

TEST_F(SpectralPrintTest, DrumHitsAreNamedByTheirBand) {
  const char* names[] = {"Kick", "Snare", "Perc", "HiHat"};
  for (int rate : {44100, 48000}) {
    const TDrumLoop loop = DrumLoop(PathOf("hit.wav"), rate, 0.15);
    for (auto [channels, format] : {std::pair{1, 0}, std::pair{2, 1}}) {
      auto s = LoopSample(loop.Mono, channels, format, rate);
      TSpectralPrint p;
      for (size_t k = 0; k < loop.Hits.size(); ++k) {
        // The editor's drum naming: 200 ms from the slice start.
        p.Analyze(*s, loop.Hits[k], loop.Hits[k] + static_cast<int>(0.2 * rate) - 1);
        EXPECT_EQ(NameOf(p), names[static_cast<int>(loop.Drums[k])])
            << rate << " Hz, " << channels << " ch, hit " << k;
      }
    }
  }
}

TEST_F(SpectralPrintTest, BandsPassTheirCentreAndStopTwoOctavesOut) {
  const double edges[4][2] = {{30, 120}, {160, 1000}, {1000, 2000}, {2000, 14000}};
  const double weights[4] = {1.0, 1.25, 1.0, 2.0};
  const double level = 0.5, rms = level / std::sqrt(2.0);
  TSpectralPrint p;
  auto measure = [&](double freq, int band) {
    auto s = SampleOf(Sine(freq, 44100, 44100, level), 1, 44100);
    p.Analyze(*s, 0, s->Length - 1);
    return static_cast<double>(p.Levels->GetValue(band, 0));
  };
  for (int b = 0; b < 4; ++b) {
    const double centre = std::sqrt(edges[b][0] * edges[b][1]);
    const double pass = measure(centre, b);
    EXPECT_NEAR(Db(pass / (weights[b] * rms)), 0.0, 1.0) << "band " << b;
    for (double out : {edges[b][0] / 4.0, edges[b][1] * 4.0}) {
      if (out < 10.0 || out > 20000.0) continue;
      EXPECT_LE(Db(measure(out, b) / pass), -24.0) << "band " << b << " at " << out << " Hz";
    }
  }
}

TEST_F(SpectralPrintTest, NamingRulesAtTheirEdges) {
  TSpectralPrint p;
  // Silence: no level above 0, the first band stays.
  auto silent = SampleOf(std::vector<float>(8820, 0.0f), 1, 44100);
  p.Analyze(*silent, 0, silent->Length - 1);
  EXPECT_EQ(LevelsOf(p), std::vector<float>(4, 0.0f));
  EXPECT_EQ(NameOf(p), "Kick");

  // A weighted low band of 0.04 does not count; a quieter snare names it.
  std::vector<float> kick = DrumHit(PathOf("hit.wav"), TDrum::Kick, 44100, 0.15);
  std::vector<float> snare = DrumHit(PathOf("hit.wav"), TDrum::Snare, 44100, 0.15);
  auto levelsOf = [&](const std::vector<float>& x) {
    auto s = SampleOf(x, 1, 44100);
    p.Analyze(*s, 0, s->Length - 1);
    return LevelsOf(p);
  };
  const float kickScale = 0.04f / levelsOf(kick)[0], snareScale = 0.02f / levelsOf(snare)[1];
  std::vector<float> mix(kick.size());
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = kick[i] * kickScale + snare[i] * snareScale;
  const std::vector<float> l = levelsOf(mix);
  EXPECT_NEAR(l[0], 0.04f, 0.003f);
  EXPECT_LT(l[1], l[0]);
  EXPECT_EQ(NameOf(p), "Snare");

  // Equal levels keep the earlier band.
  const float equal[][4] = {{0.3f, 0.3f, 0.1f, 0.1f}, {0.0f, 0.2f, 0.2f, 0.2f}, {0.1f, 0.0f, 0.4f, 0.4f}};
  const char* expected[] = {"Kick", "Snare", "Perc"};
  for (int c = 0; c < 3; ++c) {
    for (int b = 0; b < 4; ++b) p.Levels->SetValue(b, 0, equal[c][b]);
    EXPECT_EQ(NameOf(p), expected[c]) << c;
  }

  // Empty or outside ranges leave four zeros (also after a loud analysis).
  auto loud = SampleOf(Sine(1414, 44100, 4410), 1, 44100);
  TWAVSample empty(uint8_t(1), uint8_t(1), 0, true);
  const std::pair<int, int> ranges[] = {{5000, 6000}, {-100, -1}, {300, 200}};
  for (auto [start, end] : ranges) {
    p.Analyze(*loud, 0, loud->Length - 1);
    p.Analyze(*loud, start, end);
    EXPECT_EQ(LevelsOf(p), std::vector<float>(4, 0.0f)) << start << ".." << end;
  }
  p.Analyze(empty, 0, 100);
  EXPECT_EQ(LevelsOf(p), std::vector<float>(4, 0.0f));
  // A range whose end lies past the last frame is cut there.
  p.Analyze(*loud, 0, loud->Length + 8000);
  EXPECT_GT(LevelsOf(p)[2], 0.1f);
}

}  // namespace
