// The time stretcher over this build's Elastique.so: lengths, frequencies,
// levels and edges of stretched and shifted tones, stereo and 16-bit
// sources, short slices, formants, the clamps and progress.
#include "analysis/DSP_Stretching.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "AnalysisSignals.h"
#include "ProgramRunner.h"
#include "analysis/DSP_PitchDetection.h"
#include "analysis/DSP_TempoDetection2.h"
#include "RerunSelf.h"
#include "SignalMeasureHelpers.h"
#include "core/AllTools.h"
#include "core/Startup.h"

namespace {

class StretchTest : public AnalysisTest {};

// Stretches the mono or stereo float source by Stretch (length ratio) and
// Pitch; ASSERTs Init.
std::vector<float> Stretched(const std::vector<float>& src, int channels, double rate, int mode, double stretch,
                       float pitch, int blockSize = 1024) {
  TTimeStretcher s;
  EXPECT_EQ(s.Init(blockSize, channels, static_cast<float>(rate), mode), 0);
  const int srcFrames = static_cast<int>(src.size()) / channels;
  const int dstFrames = static_cast<int>(Round64(srcFrames * stretch));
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
      ASSERT_EQ(out.size(), static_cast<size_t>(Round64(frames * c.Stretch)) * fmt.Channels) << what;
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

TEST_F(StretchTest, OtherModesKeepFrequencyLevelAndStart) {
  const double rate = 44100;
  for (int mode = 1; mode <= 5; ++mode)
    for (double stretch : {2.0, 0.5}) {
      const std::string what = "mode " + std::to_string(mode) + " stretch " + std::to_string(stretch);
      const std::vector<float> out = Stretched(Sine(440, rate, 44100), 1, rate, mode, stretch, 1.0f);
      // The faster engine's modes are looser; its smooth-transient mode loses
      // 2.5 dB of a pure tone at stretch 2 (rubberband's own output does too).
      const double levelTol = mode == 2 ? 1.5 : mode == 3 ? 3.0 : 1.0;
      CheckTone(out, rate, stretch, 1.0f, mode == 2 ? 0.01 : 0.0005, levelTol, what);
      const std::vector<float> burst = Sine(440, rate, 44100, 0.5, 13230, 30870);
      const auto edges = Edges(Stretched(burst, 1, rate, mode, stretch, 1.0f), rate, 0.5 / std::sqrt(2.0));
      EXPECT_NEAR(edges.first / rate, 0.3 * stretch, 0.015) << what;
    }
}

TEST_F(StretchTest, StereoSidesSixteenBitSourcesAndRepeatedRuns) {
  const double rate = 44100;
  const int frames = 22050;
  const std::vector<float> l = Sine(440, rate, frames), r = Sine(660, rate, frames);
  std::vector<float> src;
  std::vector<int16_t> src16;
  for (int i = 0; i < frames; ++i) {
    for (float v : {l[i], r[i]}) {
      src16.push_back(static_cast<int16_t>(Round64(v * 32767.0f)));
      src.push_back(src16.back() / 32768.0f);
    }
  }
  TTimeStretcher s;
  ASSERT_EQ(s.Init(1024, 2, rate, 0), 0);
  const int dstFrames = 33075;
  std::vector<float> a(dstFrames * 2), b(dstFrames * 2), c(dstFrames * 2);
  s.Process(src.data(), a.data(), frames, dstFrames, 1.0f, 2, true);
  s.Process(src.data(), b.data(), frames, dstFrames, 1.0f, 2, true);
  s.Process(src16.data(), c.data(), frames, dstFrames, 1.0f, 2, false);
  EXPECT_NEAR(MiddleFrequency(ChannelOf(a, 2, 0), rate), 440.0, 0.22);
  EXPECT_NEAR(MiddleFrequency(ChannelOf(a, 2, 1), rate), 660.0, 0.33);
  EXPECT_EQ(a, b) << "a second Process repeats the first";
  EXPECT_EQ(a, c) << "16-bit frames are the float source's value / 32768";
}

// A slice as the drum stretcher hands it over: 442 frames doubled.
TEST_F(StretchTest, ShortSliceFillsDstFromItsFirstFrame) {
  const double rate = 44100;
  std::vector<float> flat(442), decaying(442);
  for (int i = 0; i < 442; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / rate));
    flat[i] = v;
    decaying[i] = v * static_cast<float>(std::pow(10.0, -1.5 * i / 442.0));  // 30 dB over the slice
  }
  TTimeStretcher s;
  ASSERT_EQ(s.Init(256, 1, rate, 0), 0);
  std::vector<float> dst(884);
  s.Process(flat.data(), dst.data(), 442, 884, 1.0f, 1, true);
  double energy = 0, source = 0;
  for (float v : dst) {
    ASSERT_TRUE(std::isfinite(v));
    energy += v * v;
  }
  for (float v : flat) source += v * v;
  EXPECT_NEAR(10 * std::log10(energy / (2 * source)), 0.0, 6.0);
  s.Process(decaying.data(), dst.data(), 442, 884, 1.0f, 1, true);
  double first = 0, second = 0;
  for (int i = 0; i < 884; ++i) (i < 442 ? first : second) += dst[i] * dst[i];
  EXPECT_GT(first, second) << "the output starts on the slice's first frame";
}

// A 220 Hz sawtooth through a 1.5 kHz resonance, shifted up an octave: the
// envelope factor decides whether the resonance stays or moves with the pitch.
TEST_F(StretchTest, EnvelopeFactorKeepsOrMovesTheFormants) {
  const double rate = 44100;
  std::vector<float> saw(44100);
  const double w = 2 * M_PI * 1500 / rate, alpha = std::sin(w) / (2 * 6.0), a0 = 1 + alpha;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (int i = 0; i < 44100; ++i) {
    const double x = 2.0 * std::fmod(220.0 * i / rate, 1.0) - 1.0;
    const double y = (alpha * x - alpha * x2 - (-2 * std::cos(w)) * y1 - (1 - alpha) * y2) / a0;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    saw[i] = static_cast<float>(0.3 * y);
  }
  auto bandsDb = [&](int mode, bool options, float factor) {
    TTimeStretcher s;
    EXPECT_EQ(s.Init(1024, 1, rate, mode), 0);
    if (options) s.SetEngineOptions(128, factor);
    std::vector<float> out(44100);
    s.Process(saw.data(), out.data(), 44100, 44100, 2.0f, 1, true);
    std::vector<double> mid(out.begin() + 11025, out.begin() + 33075);
    mid = BlackmanHarris(mid);
    double low = 0, high = 0;
    for (double f : {1320.0, 1760.0}) low += std::pow(Magnitude(mid, f, rate), 2);
    for (double f : {3080.0, 3520.0}) high += std::pow(Magnitude(mid, f, rate), 2);
    return 10 * std::log10(high / low);
  };
  EXPECT_GT(bandsDb(0, false, 0), 6.0) << "without options the resonance moves up";
  EXPECT_LT(bandsDb(0, true, 1.0f), -6.0) << "factor 1 keeps it";
  EXPECT_GT(bandsDb(0, true, 2.0f), 6.0) << "factor 2 moves it with the pitch";
  EXPECT_LT(bandsDb(4, false, 0), -6.0) << "the monophonic mode keeps it";
}

// A user's check: sox reads the saved result of an octave up near 880 Hz.
TEST_F(StretchTest, SoxReadsTheShiftedToneSaved) {
  const std::vector<float> out = Stretched(Sine(440, 44100, 44100), 1, 44100, 0, 1.0, 2.0f);
  auto sample = SampleOf(out, 1, 44100);
  const std::string path = (std::filesystem::temp_directory_path() / "tavmir-stretch-octave.wav").string();
  SaveWAVFile(*sample, path);
  const TRun run = RunProgram("sox", {path, "-n", "stat"});
  std::filesystem::remove(path);
  const size_t at = run.Err.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << run.Err;
  EXPECT_NEAR(std::stod(run.Err.substr(at + 18)), 880.0, 9.0);
}

TEST(StretchClamps, BothFormsClampAlike) {
  const struct {
    double S, P, WantS, WantP;
  } cases[] = {{20, 1, 10, 1}, {10, 4, 10, 1}, {1, 0.1, 1, 0.25}, {0.1, 4, 0.1, 4}, {NAN, 1, 0.1, 1}, {2, NAN, 2, 0.25}};
  for (const auto& c : cases) {
    double s = c.S, p = c.P;
    ClampStretchFactors(s, p);
    EXPECT_NEAR(s, c.WantS, 1e-9) << c.S << "," << c.P;
    EXPECT_NEAR(p, c.WantP, 1e-9) << c.S << "," << c.P;
    float sf = static_cast<float>(c.S), pf = static_cast<float>(c.P);
    ClampStretchFactorsSingle(sf, pf);
    EXPECT_NEAR(sf, c.WantS, 1e-6) << c.S << "," << c.P;
    EXPECT_NEAR(pf, c.WantP, 1e-6) << c.S << "," << c.P;
  }
}

struct TReports {
  std::vector<std::pair<int32_t, int32_t>> Calls;
  static void Hook(void* obj, void*, int32_t position, int32_t total) {
    static_cast<TReports*>(obj)->Calls.push_back({position, total});
  }
};

// This thread's handler while it lives.
struct THandlerScope {
  TProgressCallback& Slot = ProgressHandler;
  explicit THandlerScope(TProgressCallback handler) { Slot = handler; }
  ~THandlerScope() { Slot = {}; }
};

TEST_F(StretchTest, ProgressRisesCappedAndSparse) {
  TReports reports;
  std::optional<THandlerScope> scope(std::in_place, TProgressCallback{&reports, &TReports::Hook});
  TTimeStretcher s;
  ASSERT_EQ(s.Init(1024, 1, 44100, 0), 0);
  s.ProgressBase = 1000;
  s.ProgressTotal = 50000;
  const std::vector<float> src = Sine(440, 44100, 44100);
  std::vector<float> dst(88200);
  s.Process(src.data(), dst.data(), 44100, 88200, 1.0f, 1, true);
  scope.reset();
  ASSERT_GT(reports.Calls.size(), 2u);
  EXPECT_LE(reports.Calls.size(), 88200u / 8192 + 1);
  for (size_t i = 0; i < reports.Calls.size(); ++i) {
    EXPECT_EQ(reports.Calls[i].second, 50000);
    EXPECT_LE(reports.Calls[i].first, 50000);
    if (i > 0) EXPECT_GE(reports.Calls[i].first, reports.Calls[i - 1].first);
  }
  EXPECT_EQ(reports.Calls.back().first, 50000);
}

// Run in a child, so that no earlier test has loaded the library.
TEST(StretchLibrary, MissingLibraryThenTheRealOne) {
  if (!std::getenv("STRETCH_LIBRARY_CHILD")) {
    EXPECT_TRUE(RerunSelfWithLibraryPath("", "STRETCH_LIBRARY_CHILD", "StretchLibrary.MissingLibraryThenTheRealOne"));
    return;
  }
  StartFoundation();
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "tavmir-no-elastique";
  std::filesystem::create_directories(empty);
  ElastiqueLibraryName = (empty / "Elastique.so").string();
  TTimeStretcher s;
  EXPECT_EQ(s.Init(1024, 1, 44100, 0), 1);
  EXPECT_EQ(s.Engine, nullptr);
  std::vector<float> dst(100, 1.0f), src(50, 0.5f);
  s.Process(src.data(), dst.data(), 50, 100, 1.0f, 1, true);
  for (float v : dst) EXPECT_EQ(v, 0.0f);
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  ASSERT_TRUE(LoadIPPLibrary());
  auto sample = SampleOf(Sine(440, 44100, 44100), 1, 44100);
  sample->Tempo = 99.0;
  TTempoDetector tempo(sample.get());
  EXPECT_EQ(tempo.Engine, nullptr);
  tempo.Detect(2);
  TPitchDetector pitch(sample.get());
  EXPECT_EQ(pitch.Analyser, nullptr);
  EXPECT_EQ(pitch.ComputePitchSegments(1), -1.0f);
  EXPECT_EQ(sample->Tempo, 99.0);
  EXPECT_TRUE(sample->Regions.empty());
  ElastiqueLibraryName = RealElastique;
  EXPECT_EQ(s.Init(1024, 1, 44100, 0), 0) << "the next use loads the library named then";
  EXPECT_NE(s.Engine, nullptr);
}

}  // namespace
