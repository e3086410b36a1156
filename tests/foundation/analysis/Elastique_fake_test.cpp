// The stretcher and the detectors over a scripted stand-in for Elastique.so:
// engines that ask for nothing, for a negative or a huge count, that never
// stop draining or run dry; the call order; arguments that must leave the
// engine alone; beat grids, estimates and segments as the stand-in gives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AnalysisSignals.h"
#include "RerunSelf.h"
#include "analysis/DSP_PitchDetection.h"
#include "analysis/DSP_Stretching.h"
#include "analysis/DSP_TempoDetection2.h"
#include "core/AllTools.h"
#include "core/Startup.h"

namespace {

const std::string Scripted = TAVMIR_DIST_DIR "/stubs/elastique_scripted/Elastique.so";
const std::string NoMarks = TAVMIR_DIST_DIR "/stubs/elastique_no_marks/Elastique.so";

struct TStub {
  TLibrary Library;
  const char* (*Log)() = nullptr;
  void (*ClearLog)() = nullptr;
  void (*Set)(const char*, double) = nullptr;
  void (*SetSegment)(int, float, int, int, int) = nullptr;
  void (*ClearSegments)() = nullptr;
};

TStub& Stub() {
  static TStub s = [] {
    TStub t;
    t.Library = OpenLibrary(Scripted);
    t.Log = reinterpret_cast<const char* (*)()>(LibrarySymbol(t.Library, "ElStub_Log"));
    t.ClearLog = reinterpret_cast<void (*)()>(LibrarySymbol(t.Library, "ElStub_ClearLog"));
    t.Set = reinterpret_cast<void (*)(const char*, double)>(LibrarySymbol(t.Library, "ElStub_Set"));
    t.SetSegment = reinterpret_cast<void (*)(int, float, int, int, int)>(LibrarySymbol(t.Library, "ElStub_SetSegment"));
    t.ClearSegments = reinterpret_cast<void (*)()>(LibrarySymbol(t.Library, "ElStub_ClearSegments"));
    return t;
  }();
  return s;
}

class FakeTest : public SampleTest {
 protected:
  static void SetUpTestSuite() {
    SampleTest::SetUpTestSuite();
    ElastiqueLibraryName = Scripted;
  }
  void SetUp() override {
    SampleTest::SetUp();
    ASSERT_TRUE(Stub().Library.Available()) << Stub().Library.Error;
    ASSERT_TRUE(Stub().Log && Stub().Set && Stub().SetSegment);
    Stub().Set("input", 512);
    Stub().Set("drain_forever", 0);
    Stub().Set("drain_frames", 0);
    Stub().Set("beats", 8);
    Stub().Set("downbeat", 1);
    Stub().Set("estimate", 120);
    Stub().Set("analyse", 0);
    Stub().ClearSegments();
    Stub().ClearLog();
  }
  std::string Log() const { return Stub().Log(); }
};

TEST_F(FakeTest, BadInputRequestsEndFeedingWithoutHangOrHugeBuffers) {
  for (double answer : {0.0, -5.0, 1073741824.0}) {
    Stub().Set("input", answer);
    TTimeStretcher s;
    ASSERT_EQ(s.Init(256, 1, 44100, 0), 0);
    std::vector<float> src(4000, 0.1f), dst(8000, 9.0f);
    s.Process(src.data(), dst.data(), 4000, 8000, 1.0f, 1, true);
    EXPECT_LT(s.Capacity, 1 << 20) << answer;
    for (float v : dst) ASSERT_EQ(v, 0.0f) << answer;
  }
}

TEST_F(FakeTest, EndlessDrainStopsWhenDstIsFullAndDryEngineLeavesZeros) {
  TTimeStretcher s;
  ASSERT_EQ(s.Init(256, 1, 44100, 0), 0);
  std::vector<float> src(1000, 0.1f), dst(5000, 9.0f);
  Stub().Set("drain_forever", 1);
  s.Process(src.data(), dst.data(), 1000, 5000, 1.0f, 1, true);
  // Two feeds of 512 give two blocks of 0.25; the drain fills the rest.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(dst[i], i < 512 ? 0.25f : 0.5f) << i;
  Stub().Set("drain_forever", 0);
  Stub().Set("drain_frames", 300);
  s.Process(src.data(), dst.data(), 1000, 5000, 1.0f, 1, true);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(dst[i], i < 512 ? 0.25f : i < 812 ? 0.5f : 0.0f) << i;
}

TEST_F(FakeTest, CallOrderAndArgumentsThatLeaveTheEngineAlone) {
  TTimeStretcher s;
  ASSERT_EQ(s.Init(256, 2, 44100, 0), 0);
  s.SetEngineOptions(128, 2.0f);
  EXPECT_EQ(Log(), "create 10:2 11:128 ");
  std::vector<float> src(2000, 0.1f), dst(4000, 9.0f);
  Stub().ClearLog();
  s.Process(src.data(), dst.data(), 1000, 2000, 1.0f, 2, true);
  EXPECT_EQ(Log().rfind("5:2,1 3 1:512", 0), 0u) << Log();
  Stub().ClearLog();
  s.Process(src.data(), dst.data(), 1000, 2000, 1.0f, 2, true);
  EXPECT_EQ(Log().rfind("6 5:2,1", 0), 0u) << "a second run resets first: " << Log();
  struct {
    int Src, Dst, Channels;
  } refused[] = {{0, 1000, 2}, {1000, 0, 2}, {1000, -5, 2}, {1000, 1000, 3}, {1000, 1000, 1}};
  for (const auto& c : refused) {
    Stub().ClearLog();
    std::fill(dst.begin(), dst.end(), 9.0f);
    s.Process(src.data(), dst.data(), c.Src, c.Dst, 1.0f, c.Channels, true);
    EXPECT_EQ(Log(), "") << c.Src << "," << c.Dst << "," << c.Channels;
    const int written = c.Dst > 0 ? c.Dst * std::min(c.Channels, 2) : 0;
    for (int i = 0; i < written && i < 4000; ++i) ASSERT_EQ(dst[i], 0.0f);
  }
}

TEST_F(FakeTest, GridNamesBeatsFromTheDownbeatAndTheFirstEstimateIsShown) {
  auto s = SampleOf(std::vector<float>(44100, 0.0f), 1, 44100);
  struct TTexts {
    std::vector<std::string> Seen;
    static void Hook(void* obj, void*, int32_t, int32_t) { static_cast<TTexts*>(obj)->Seen.push_back(ProgressText); }
  } texts;
  ProgressHandler = {&texts, &TTexts::Hook};
  TTempoDetector(s.get()).Detect(2);
  ProgressHandler = {};
  EXPECT_NE(std::find(texts.Seen.begin(), texts.Seen.end(), "First estimation: 120.000 BPM"), texts.Seen.end());
  const char* names[] = {"001:01", "001:02", "001:03", "001:04", "002:01", "002:02", "002:03"};
  ASSERT_EQ(s->Regions.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(s->Regions[i].Name, names[i]);
    EXPECT_EQ(s->Regions[i].Start, 2000 + 1000 * i);
    EXPECT_EQ(s->Regions[i].Kind == RegionKindDownbeat, i % 4 == 0) << names[i];
  }
  EXPECT_EQ(s->Tempo, 120.0);

  Stub().Set("beats", 0);
  auto none = SampleOf(std::vector<float>(44100, 0.0f), 1, 44100);
  none->AddRegion("keep", 5, MaxInt);
  none->Tempo = 99.0;
  TTempoDetector(none.get()).Detect(2);
  EXPECT_EQ(none->Tempo, 99.0);
  ASSERT_EQ(none->Regions.size(), 1u);
  EXPECT_EQ(none->Regions[0].Name, "keep");
}

TEST_F(FakeTest, SegmentsOutsideTheNoteRangeCountForNothing) {
  Stub().SetSegment(0, 69.0f, 100, 0, 1000);
  Stub().SetSegment(1, 72.0f, 100, 1000, 2000);
  Stub().SetSegment(2, 130.0f, 1000, 2000, 3000);
  Stub().SetSegment(3, -3.0f, 1000, 3000, 4000);
  auto s = SampleOf(std::vector<float>(5000, 0.0f), 1, 44100);
  TPitchDetector d(s.get());
  EXPECT_EQ(d.ComputePitchSegments(1), 57.0f) << "equal weights keep the first";
  EXPECT_NE(Log().find("marks:8192 feed:5000 "), std::string::npos) << Log();
  EXPECT_EQ(Log().find("feed:", Log().find("feed:5000") + 1), std::string::npos) << "one block";
  ASSERT_EQ(s->Regions.size(), 2u);
  EXPECT_EQ(s->Regions[0].Name, "A5");
  EXPECT_EQ(s->Regions[1].Name, "C6");

  Stub().ClearSegments();
  Stub().SetSegment(0, 130.0f, 1000, 0, 1000);
  TPitchDetector outside(s.get());
  EXPECT_EQ(outside.ComputePitchSegments(0), -1.0f) << "nothing in 0..127 is no answer";
}

TEST(FakeLibrary, WithoutThePitchMarksCreatorOnlyTheStretcherWorks) {
  if (!std::getenv("ELASTIQUE_NO_MARKS_CHILD")) {
    EXPECT_TRUE(RerunSelfWithLibraryPath("", "ELASTIQUE_NO_MARKS_CHILD",
                                         "FakeLibrary.WithoutThePitchMarksCreatorOnlyTheStretcherWorks"));
    return;
  }
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  ASSERT_TRUE(LoadIPPLibrary());
  ElastiqueLibraryName = NoMarks;
  TWAVSample sample(1, 1, 1000, true);
  TPitchDetector d(&sample);
  EXPECT_EQ(d.PitchMarks, nullptr);
  EXPECT_EQ(d.Analyser, nullptr);
  EXPECT_EQ(d.ComputePitchSegments(1), -1.0f);
  TTimeStretcher s;
  EXPECT_EQ(s.Init(256, 1, 44100, 0), 0);
}

}  // namespace
