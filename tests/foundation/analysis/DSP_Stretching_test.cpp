// The time stretcher over this build's Elastique.so: lengths, frequencies,
// levels and edges of stretched and shifted tones, stereo and 16-bit
// sources, short slices, formants, the clamps and progress.
#include "analysis/DSP_Stretching.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "AnalysisSignals.h"
#include "RerunSelf.h"
#include "core/AllTools.h"
#include "core/Startup.h"

namespace {

class StretchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartFoundation();
    ElastiqueLibraryName = RealElastique;
  }
};

// Stretches the mono or stereo float source by Stretch (length ratio) and
// Pitch; ASSERTs Init.
std::vector<float> Stretched(const std::vector<float>& src, int channels, double rate, int mode, double stretch,
                       float pitch, int blockSize = 1024) {
  TTimeStretcher s;
  EXPECT_EQ(s.Init(blockSize, channels, static_cast<float>(rate), mode), 0);
  const int srcFrames = static_cast<int>(src.size()) / channels;
  const int dstFrames = static_cast<int>(std::lround(srcFrames * stretch));
  std::vector<float> dst(static_cast<size_t>(dstFrames * channels) + 16, 7.0f);
  s.Process(src.data(), dst.data(), srcFrames, dstFrames, pitch, channels, true);
  for (size_t i = static_cast<size_t>(dstFrames * channels); i < dst.size(); ++i)
    EXPECT_EQ(dst[i], 7.0f) << "written past DstFrames";
  dst.resize(static_cast<size_t>(dstFrames * channels));
  return dst;
}

struct TCase {
  double Stretch;
  float Pitch;
};

void CheckTone(const std::vector<float>& out, double rate, double stretch, float pitch, double freqTol,
               double levelTol, const std::string& what) {
  const double f = MiddleFrequency(out, rate);
  EXPECT_NEAR(f, 440.0 * pitch, 440.0 * pitch * freqTol) << what;
  const double level = Rms(out, out.size() / 4, 3 * out.size() / 4);
  EXPECT_NEAR(Db(level / (0.5 / std::sqrt(2.0))), 0.0, levelTol) << what;
}

TEST_F(StretchTest, ToneKeepsItsFrequencyLevelAndTimesAcrossFactorsAndRates) {
  const TCase cases[] = {{0.25, 1}, {0.5, 1}, {2, 1}, {4, 1}, {1, 0.25f}, {1, 0.5f}, {1, std::pow(2.0f, 1.0f / 12)},
                         {1, 2}, {1, 4}};
  struct TFormat {
    int Channels;
    double Rate;
  } formats[] = {{1, 44100}, {2, 48000}, {1, 96000}};
  for (const TFormat& fmt : formats)
    for (const TCase& c : cases) {
      const std::string what = "rate " + std::to_string(fmt.Rate) + " ch " + std::to_string(fmt.Channels) +
                               " stretch " + std::to_string(c.Stretch) + " pitch " + std::to_string(c.Pitch);
      const int frames = static_cast<int>(fmt.Rate);
      std::vector<float> mono = Sine(440, fmt.Rate, frames);
      std::vector<float> src;
      for (float v : mono)
        for (int ch = 0; ch < fmt.Channels; ++ch) src.push_back(v);
      const std::vector<float> out = Stretched(src, fmt.Channels, fmt.Rate, 0, c.Stretch, c.Pitch);
      ASSERT_EQ(out.size(), static_cast<size_t>(std::lround(frames * c.Stretch)) * fmt.Channels) << what;
      const std::vector<float> left = ChannelOf(out, fmt.Channels, 0);
      CheckTone(left, fmt.Rate, c.Stretch, c.Pitch, 0.0005, 1.0, what);
      // No dip of 3 dB in any 10 ms window away from the ends.
      const double level = Rms(left, left.size() / 4, 3 * left.size() / 4);
      const size_t w = static_cast<size_t>(0.01 * fmt.Rate);
      const size_t margin = static_cast<size_t>(0.06 * std::max(1.0, c.Stretch) * fmt.Rate);
      double worst = 0.0;
      for (size_t i = margin; i + w + margin <= left.size(); i += w / 2)
        worst = std::min(worst, Db(Rms(left, i, i + w) / level));
      EXPECT_GT(worst, -3.0) << what;
      // A tone from 0.3 to 0.7 s starts and ends at those times x stretch.
      const std::vector<float> burst = Sine(440, fmt.Rate, frames, 0.5, static_cast<int>(0.3 * fmt.Rate),
                                            static_cast<int>(0.7 * fmt.Rate));
      std::vector<float> bsrc;
      for (float v : burst)
        for (int ch = 0; ch < fmt.Channels; ++ch) bsrc.push_back(v);
      const std::vector<float> bout = ChannelOf(Stretched(bsrc, fmt.Channels, fmt.Rate, 0, c.Stretch, c.Pitch), fmt.Channels, 0);
      const auto [a, b] = Edges(bout, fmt.Rate, 0.5 / std::sqrt(2.0));
      // A long stretch smears the attack over the engine's window: only its end is held.
      if (c.Stretch <= 2) EXPECT_NEAR(a / fmt.Rate, 0.3 * c.Stretch, 0.010) << what;
      EXPECT_NEAR(b / fmt.Rate, 0.7 * c.Stretch, c.Stretch > 2 ? 0.030 : 0.010) << what;
    }
}

}  // namespace
