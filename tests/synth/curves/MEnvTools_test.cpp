// The curve editing tools: flip and normalise, the smoothing of abrupt
// changes, decimation with its windows, fixed points and curved segments,
// the filter and smooth tools on steps, and the envelope of a sample made by
// sox.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CurvePoints.h"
#include "curves/DSP_MEnvelope.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAV.h"
#include "sample/WAVUnit.h"

namespace fs = std::filesystem;

namespace {

// Count points from 0 to Length, levels from Level(time).
template <class F>
void SetSampled(TCustomMEnvelope& C, int32_t Count, double Length, F Level) {
  std::vector<std::pair<double, float>> points;
  for (int32_t i = 0; i < Count; ++i) {
    const double t = Length * i / (Count - 1);
    points.emplace_back(t, static_cast<float>(Level(t)));
  }
  SetPoints(C, points);
}

bool SamePoints(const TCustomMEnvelope& A, const TCustomMEnvelope& B) {
  if (A.Points.size() != B.Points.size()) return false;
  for (size_t i = 0; i < A.Points.size(); ++i)
    if (!TCustomMEnvelope::PointsEqual(A.Points[i], B.Points[i])) return false;
  return true;
}

// The first time from From on at which the curve reaches 0.5 (rising or
// falling as Rising), scanned in steps of Step.
double Crossing(const TCustomMEnvelope& C, double From, double To, double Step, bool Rising) {
  for (double t = From; t <= To; t += Step) {
    const float v = C.GetValueAt(t);
    if (Rising ? v >= 0.5f : v <= 0.5f) return t;
  }
  return -1.0;
}

// The kernel convolution and the sample operations need the signal library.
void BindSignalLibrary() {
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  LoadIPPLibrary();
}

}  // namespace

// ---------------------------------------------------------------------------
// Levels

TEST(CurveTools, FlipTwiceAndNormalize) {
  TCustomMEnvelope c;
  std::vector<std::pair<double, float>> grid, arbitrary;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  for (int32_t k = 0; k <= 256; ++k) {
    grid.emplace_back(k * 0.01, k / 256.0f);
    arbitrary.emplace_back(k * 0.01, level(random));
  }
  SetPoints(c, grid);
  c.FlipLevels();
  EXPECT_EQ(c.Points[0].Level, 1.0f);
  EXPECT_EQ(c.Points[256].Level, 0.0f);
  c.FlipLevels();
  for (int32_t k = 0; k <= 256; ++k) ASSERT_EQ(c.Points[k].Level, grid[k].second) << k;
  SetPoints(c, arbitrary);
  c.FlipLevels();
  c.FlipLevels();
  for (int32_t k = 0; k <= 256; ++k) ASSERT_NEAR(c.Points[k].Level, arbitrary[k].second, 0x1p-25) << k;

  SetPoints(c, {{0.0, 0.3f}, {0.5, 0.9f}, {1.0, 0.1f}, {1.5, 0.5f}});
  c.NormalizeLevels(0.2, 0.8);
  EXPECT_FLOAT_EQ(c.Points[0].Level, 0.35f);
  EXPECT_FLOAT_EQ(c.Points[1].Level, 0.8f);
  EXPECT_FLOAT_EQ(c.Points[2].Level, 0.2f);
  EXPECT_FLOAT_EQ(c.Points[3].Level, 0.5f);

  SetPoints(c, {{0.0, 0.4f}, {1.0, 0.4f}});
  c.NormalizeLevels(0.0, 1.0);
  EXPECT_EQ(c.Points[0].Level, 0.4f);
  EXPECT_EQ(c.Points[1].Level, 0.4f);
  c.Points.clear();
  c.NormalizeLevels(0.0, 1.0);
  EXPECT_TRUE(c.Points.empty());
}

TEST(CurveTools, SmoothAbruptChanges) {
  struct TCase {
    const char* Name;
    float Jump;
    uint8_t SegType;
    int32_t Marker;  // 0 none, 1 point 1 is the loop start, 2 the sustain point
    double Expected;  // time of point 1 afterwards
  };
  const TCase cases[] = {
      {"full jump", 1.0f, SegSingleCurve, 0, 0.46},
      {"half jump", 0.5f, SegSingleCurve, 0, 0.48},
      {"half sine", 1.0f, SegHalfSine, 0, 0.46},
      {"hold", 1.0f, SegHold, 0, 0.5},
      {"stairs", 1.0f, SegStairs, 0, 0.5},
      {"loop start", 1.0f, SegSingleCurve, 1, 0.5},
      {"sustain point", 1.0f, SegSingleCurve, 2, 0.5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomMEnvelope e;
    SetPoints(e, {{0.0, 0.0f}, {0.5, 0.0f}, {0.5, c.Jump}, {1.0, c.Jump}});
    e.Points[2].SegType = c.SegType;
    if (c.Marker == 1) e.SetSustainLoop(1, 3);
    if (c.Marker == 2) e.SetSustainLoop(-1, 1);
    e.SmoothAbruptChanges();
    EXPECT_NEAR(e.GetPointTime(1), c.Expected, 1e-6);
    EXPECT_NEAR(e.GetPointTime(2), 0.5, 1e-6);
    EXPECT_NEAR(e.GetLength(), 1.0, 1e-6);
  }
}

// ---------------------------------------------------------------------------
// Decimation

TEST(CurveTools, DecimateKeepsTheEndsAndTheFixedPoints) {
  TCustomMEnvelope c;
  SetSampled(c, 1000, 1.0, [](double t) { return t; });
  c.DecimatePoints(0.001, -1.0, -1.0);
  ASSERT_EQ(c.Points.size(), 2u);
  EXPECT_NEAR(c.GetLength(), 1.0, 1e-6);
  EXPECT_EQ(c.Points[1].Level, 1.0f);

  SetSampled(c, 1000, 1.0, [](double t) { return t; });
  const std::vector<double> before = Times(c);
  c.DecayPoint = 500;
  c.Points[700].ArpMark = 2;
  c.Recalculate();
  c.DecimatePoints(0.001, -1.0, -1.0);
  ASSERT_EQ(c.Points.size(), 4u);
  EXPECT_EQ(c.DecayPoint, 1);
  EXPECT_NEAR(c.GetPointTime(1), before[500], 1e-7);
  EXPECT_EQ(c.Points[2].ArpMark, 2);
  EXPECT_NEAR(c.GetPointTime(2), before[700], 1e-7);
}

TEST(CurveTools, DecimateKeepsThePointsOutsideTheWindow) {
  TCustomMEnvelope c;
  SetSampled(c, 1000, 3.0, [](double t) { return t / 3.0; });
  std::vector<double> outside;
  for (double t : Times(c))
    if (t < 1.0 || t > 2.0) outside.push_back(t);
  c.DecimatePoints(0.001, 1.0, 2.0);
  std::vector<double> kept;
  for (double t : Times(c))
    if (t < 1.0 || t > 2.0) kept.push_back(t);
  ASSERT_EQ(kept.size(), outside.size());
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_NEAR(kept[i], outside[i], 1e-6);
  EXPECT_LT(c.Points.size(), outside.size() + 10);
}

TEST(CurveTools, DecimateLeavesCurvedSegmentsAlone) {
  TCustomMEnvelope c;
  SetSampled(c, 200, 2.0, [](double t) { return t / 2.0; });
  c.Points[50].Tension = 0.5f;
  c.Points[120].SegType = SegStairs;
  c.Recalculate();
  const std::vector<double> before = Times(c);
  std::vector<float> values;
  for (int32_t i = 0; i <= 2000; ++i) values.push_back(c.GetValueAt(i * 0.001));
  c.DecimatePoints(0.001, -1.0, -1.0);
  EXPECT_LT(c.Points.size(), 10u);
  // Both ends of each curved segment stay.
  for (int32_t j : {49, 50, 119, 120}) {
    bool found = false;
    for (double t : Times(c)) found = found || std::fabs(t - before[j]) < 1e-6;
    EXPECT_TRUE(found) << "point " << j;
  }
  for (int32_t i = 0; i <= 2000; ++i) {
    const double t = i * 0.001;
    const bool curved = (t >= before[49] && t <= before[50]) || (t >= before[119] && t <= before[120]);
    if (curved) ASSERT_EQ(c.GetValueAt(t), values[i]) << t;
  }
}

TEST(CurveTools, DecimatedRandomWalkStaysWithinTheTolerance) {
  TCustomMEnvelope c;
  std::mt19937 random(17);
  std::normal_distribution<double> step(0.0, 1.0 / 2048);
  double level = 0.5;
  SetSampled(c, 4000, 1.0, [&](double) {
    level = std::clamp(level + step(random), 0.0, 1.0);
    return level;
  });
  const std::unique_ptr<TCustomMEnvelope> original = c.Clone();
  c.DecimatePoints(1.0 / 512, -1.0, -1.0);
  EXPECT_LE(c.Points.size(), 800u);
  for (int32_t i = 0; i < 20000; ++i) {
    const double t = i / 19999.0;
    ASSERT_LT(std::fabs(c.GetValueAt(t) - original->GetValueAt(t)), 1.0 / 512) << t;
  }
}

TEST(CurveTools, DecimateKeepsTheLengthOfALongCurve) {
  TCustomMEnvelope c;
  c.Points.assign(1048576, TMEnvPoint{});
  for (size_t i = 0; i < c.Points.size(); ++i) {
    c.Points[i].Delta = i == 0 ? 0.0f : static_cast<float>(2.0 / 44100);
    c.Points[i].Level = static_cast<float>(0.5 + 0.4 * std::sin(i * 1e-5));
  }
  c.Recalculate();
  const double length = c.GetLength();
  c.DecimatePoints(1.0 / 512, -1.0, -1.0);
  EXPECT_LT(c.Points.size(), 2000u);
  EXPECT_NEAR(c.GetLength() / length, 1.0, 1e-6);
}

// ---------------------------------------------------------------------------
// Filter and smooth tools

class CurveFilter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BindSignalLibrary(); }
  void SetUp() override { ASSERT_TRUE(IPPLibraryComplete()); }

  // A step from 0 to 1 at time 1 of a curve of length 2: 1001 grid values.
  static void SetStep(TCustomMEnvelope& C) { SetPoints(C, {{0.0, 0.0f}, {1.0, 0.0f}, {1.0, 1.0f}, {2.0, 1.0f}}); }
  static constexpr double GridStep = 0.002;
};

TEST_F(CurveFilter, ZeroKernelAveragesLikeOnes) {
  TWAVSample zeros(1, 1, 5, true), ones(1, 1, 5, true);
  for (int32_t i = 0; i < 5; ++i) ones.SetValue(i, 0, 1.0f);
  TCustomMEnvelope a, b;
  SetStep(a);
  SetStep(b);
  a.ApplyFilter(true, &zeros, 0.0f, 0.0, 0.0, 0.0, 0.0, 0.0);
  b.ApplyFilter(true, &ones, 0.0f, 0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_TRUE(SamePoints(a, b));
  // The first grid value of the step is 1; the average of five rises by a
  // fifth a step around it.
  int32_t first = 0;
  while (first < 1000 && a.GetValueAt(first * GridStep + 1e-7) < 0.1f) ++first;
  ASSERT_NEAR(first * GridStep, 1.0, 3 * GridStep);
  for (int32_t j = 0; j <= 5; ++j)
    EXPECT_NEAR(a.GetValueAt((first + j) * GridStep), std::min(1.0, 0.2 * (j + 1)), 2e-3) << j;
  EXPECT_NEAR(a.GetValueAt(0.5), 0.0, 1e-6);
  EXPECT_NEAR(a.GetValueAt(1.5), 1.0, 1e-6);
}

TEST_F(CurveFilter, SmoothingIsSymmetricAndShiftDelays) {
  TCustomMEnvelope c, shifted;
  SetStep(c);
  SetStep(shifted);
  c.ApplyFilter(false, nullptr, 1.0f / 4096, 0.0, 0.5, 20.0, 0.5, 20.0);
  shifted.ApplyFilter(false, nullptr, 1.0f / 4096, 10.0, 0.5, 20.0, 0.5, 20.0);
  const double t0 = Crossing(c, 0.8, 1.2, GridStep / 16, true);
  ASSERT_NEAR(t0, 1.0, 2 * GridStep);
  EXPECT_NEAR(c.GetValueAt(t0), 0.5, 0.02);
  for (int32_t d = 1; d <= 60; ++d) {
    const double dt = d * GridStep;
    ASSERT_NEAR(c.GetValueAt(t0 + dt) + c.GetValueAt(t0 - dt), 1.0, 0.02) << d;
  }
  EXPECT_GT(c.GetValueAt(t0 + 20 * GridStep), 0.8f) << "a smoothed step";
  EXPECT_NEAR(Crossing(shifted, 0.8, 1.2, GridStep / 16, true) - t0, 10 * GridStep, GridStep / 8);
}

TEST_F(CurveFilter, MarkersStayAtTheirTimes) {
  TMEnvelope e;
  SetSampled(e, 21, 2.0, [](double t) { return std::fabs(std::sin(t * 3.0)); });
  e.DecayPoint = 5;
  e.SetSustainLoop(8, 12);
  e.Points[15].ArpMark = 1;
  e.Recalculate();
  const std::vector<double> before = Times(e);
  e.ApplyFilter(false, nullptr, 1.0f / 512, 0.0, 0.5, 20.0, 0.5, 20.0);
  EXPECT_NEAR(e.GetPointTime(e.DecayPoint), before[5], 1e-6);
  EXPECT_NEAR(e.GetPointTime(e.LoopStart), before[8], 1e-6);
  EXPECT_NEAR(e.GetPointTime(e.SustainPoint), before[12], 1e-6);
  int32_t marked = -1;
  for (int32_t i = 0; i <= e.LastIndex(); ++i)
    if (e.Points[i].ArpMark == 1) marked = i;
  ASSERT_GE(marked, 0);
  EXPECT_NEAR(e.GetPointTime(marked), before[15], 1e-6);
}

TEST_F(CurveFilter, FixedLengthAndDegenerateCurves) {
  TMMap map;
  map.Clear();
  SetPoints(map, {{0.0, 0.0f}, {0.3, 1.0f}, {0.6, 0.2f}, {1.0, 0.7f}});
  map.ApplyFilter(false, nullptr, 1.0f / 512, 0.0, 0.5, 20.0, 0.5, 20.0);
  EXPECT_NEAR(map.GetLength(), 1.0, 1e-6);

  TCustomMEnvelope one, flat, copy;
  SetPoints(one, {{0.5, 0.3f}});
  copy.Assign(one);
  one.ApplyFilter(false, nullptr, 0.0f, 0.0, 0.5, 20.0, 0.5, 20.0);
  EXPECT_TRUE(SamePoints(one, copy));

  SetStep(flat);
  flat.ViewLength = 0.0;
  copy.Assign(flat);
  flat.ApplyFilter(false, nullptr, 0.0f, 0.0, 0.5, 20.0, 0.5, 20.0);
  EXPECT_TRUE(SamePoints(flat, copy));

  // A huge curve renders no more than the bound.
  TCustomMEnvelope huge;
  SetPoints(huge, {{0.0, 0.0f}, {5e8, 0.0f}, {5e8, 1.0f}, {1e9, 1.0f}});
  huge.ApplyFilter(false, nullptr, 1.0f / 512, 0.0, 0.5, 20.0, 0.5, 20.0);
  EXPECT_LE(huge.Points.size(), 4194304u);
  EXPECT_NEAR(huge.GetLength(), 1e9, 1e9 * 1e-5);
  EXPECT_NEAR(huge.GetValueAt(2.5e8), 0.0, 1e-6);
  EXPECT_NEAR(huge.GetValueAt(7.5e8), 1.0, 1e-6);
}

// ---------------------------------------------------------------------------
// Sample follower

class FollowSample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BindSignalLibrary();  // sample copies and conversions use it
    Folder = fs::temp_directory_path() / ("tavmir-follow-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    const std::string file = (Folder / "env.wav").string();
    ASSERT_EQ(std::system(("sox -q -r 44100 -n -b 16 -D " + file + " synth 1 sine 440 fade t 0.1 1 0.3").c_str()),
              0);
    Source = new TWAVSample;
    Source->MapFile = false;
    ASSERT_EQ(LoadWAVFile(*Source, file), WAVLoaded);
    ASSERT_EQ(Source->Length, 44100);
  }
  static void TearDownTestSuite() {
    delete Source;
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  static inline fs::path Folder;
  static inline TWAVSample* Source = nullptr;
};

TEST_F(FollowSample, EnvelopeOfAFadedSine) {
  TMEnvelope e;
  e.FollowSample(*Source, 5.0, 150.0);
  float highest = 0.0f;
  for (const TMEnvPoint& p : e.Points) highest = std::max(highest, p.Level);
  EXPECT_NEAR(highest, 1.0, 1.0 / 512);
  for (double t = 0.2; t <= 0.65; t += 0.005) ASSERT_NEAR(e.GetValueAt(2 * t), 1.0, 0.05) << t;
  const double step = 2.0 / 44100;
  EXPECT_NEAR(Crossing(e, 0.0, 0.4, step, true) / 2, 0.05, 0.005);
  const double fall = Crossing(e, 1.4, 2.3, step, false) / 2;
  EXPECT_GE(fall, 0.85);
  EXPECT_LE(fall, 0.91);
  EXPECT_NEAR(e.GetLength(), 2 * (1.0 + 0.15), step);
  EXPECT_EQ(e.Options & (OptTempoBased | OptShared), 0);
  EXPECT_EQ(e.LoopStart, -1);
  EXPECT_EQ(e.SustainPoint, -1);
}

TEST_F(FollowSample, TempoGivesASharedBeatEnvelopeWithALoop) {
  TWAVSample copy(*Source, true);
  copy.Tempo = 120.0;
  TMEnvelope e;
  e.FollowSample(copy, 5.0, 150.0);
  EXPECT_EQ(e.Options & (OptTempoBased | OptShared), OptTempoBased | OptShared);
  EXPECT_NEAR(e.GetLength(), 2.0, 1e-4);
  EXPECT_EQ(e.LoopStart, 0);
  EXPECT_EQ(e.SustainPoint, e.LastIndex());
}

TEST_F(FollowSample, FormatsAndChannels) {
  TMEnvelope mono, wide;
  TWAVSample floats(*Source, true), doubles(*Source, true);
  floats.ConvertFormat(1, 1, false, false);
  doubles.ConvertFormat(1, 2, false, false);
  mono.FollowSample(floats, 5.0, 150.0);
  wide.FollowSample(doubles, 5.0, 150.0);
  EXPECT_TRUE(SamePoints(mono, wide)) << "64-bit frames read as such";

  // Left v, right -v/2: the mix is v/4.
  TWAVSample stereo(2, 1, floats.Length, false), quarter(1, 1, floats.Length, false);
  for (int32_t i = 0; i < floats.Length; ++i) {
    const float v = floats.GetValue(i, 0);
    stereo.SetValue(i, 0, v);
    stereo.SetValue(i, 1, -v / 2);
    quarter.SetValue(i, 0, v / 4);
  }
  TMEnvelope mixed, expected;
  mixed.FollowSample(stereo, 5.0, 150.0);
  expected.FollowSample(quarter, 5.0, 150.0);
  EXPECT_TRUE(SamePoints(mixed, expected));

  TWAVSample empty;
  TMEnvelope untouched, copy;
  SetPoints(untouched, {{0.0, 0.2f}, {1.0, 0.7f}});
  copy.Assign(untouched);
  untouched.FollowSample(empty, 5.0, 150.0);
  EXPECT_TRUE(SamePoints(untouched, copy));
}
