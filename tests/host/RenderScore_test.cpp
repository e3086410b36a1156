// The render driver against the probe plugin, whose held voices add their
// note number to the left channel and 1 to the right one: every frame of the
// output says which notes were held.
#include "HostTestSupport.h"
#include "PluginHost.h"
#include "PluginLibrary.h"
#include "RenderScore.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

class RenderScoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.Open(ProbeFile)) << library.Error();
    settings.SampleRate = 1000;  // a frame is a millisecond
    settings.BlockLength = 64;
    ASSERT_TRUE(host.Start(settings)) << host.Error();
    Probe(PROBE_VoicesSound, 1);
  }

  intptr_t Probe(int32_t id, int32_t index = 0, intptr_t value = 0) {
    return host.Dispatch(id, index, value);
  }
  int64_t Counter(int32_t counter) { return Probe(PROBE_Counter, counter); }

  // Renders Score, collecting the frames and the block lengths.
  TRenderOutcome Render(const TScore& score, double tail, int32_t stopAfter = -1) {
    output.clear();
    blocks.clear();
    return RenderScore(
        host, score, tail,
        [&](const float* frames, int32_t count) {
          output.insert(output.end(), frames, frames + 2 * count);
          blocks.push_back(count);
          return static_cast<int32_t>(blocks.size()) != stopAfter;
        },
        [&](const std::string& text) { reports.push_back(text); });
  }

  TPluginLibrary library;
  THostSettings settings;
  TPluginHost host{library};
  std::vector<float> output;
  std::vector<int32_t> blocks;
  std::vector<std::string> reports;
};

TEST(RenderScoreTimes, FramesAndLength) {
  EXPECT_EQ(FrameOfTime(0.25, 2), 0);  // ties to even
  EXPECT_EQ(FrameOfTime(0.75, 2), 2);
  EXPECT_EQ(FrameOfTime(1.25, 2), 2);
  EXPECT_EQ(FrameOfTime(0.5, 48000), 24000);
  EXPECT_EQ(FrameOfTime(1.0 / 3.0, 44100), 14700);

  auto score = [](std::vector<TScoreNote> notes) { return TScore{std::move(notes), {}}; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double maxSeconds = static_cast<double>(MaxWavFrames);
  const struct {
    TScore Score;
    double Tail;
    int32_t Rate;
    int64_t Length;
  } cases[] = {
      {score({{0.0, 1.0, 57, 100, -1}}), 0.5, 44100, 66150},
      {score({{0.0, 1.0, 57, 100, -1}}), 0.5, 48000, 72000},
      {score({}), 1.0, 44100, 44100},
      {score({{0.2, 0.5, 60, 100, -1}, {0.1, 0.3, 62, 100, -1}}), 0.0, 1000, 500},
      {score({{2.0, 2.0, 60, 100, -1}}), 0.0, 1000, 2001},  // a note lasts one frame at least
      {score({{0.0, maxSeconds - 10, 60, 100, -1}}), 10.0, 1, MaxWavFrames},
      {score({{0.0, maxSeconds - 10, 60, 100, -1}}), 11.0, 1, -1},
      {score({{0.0, 1e12, 60, 100, -1}}), 1.0, 44100, -1},
      {score({{nan, 1.0, 60, 100, -1}}), 1.0, 44100, -1},
      {score({{-1.0, 1.0, 60, 100, -1}}), 1.0, 44100, -1},
      {score({{0.0, inf, 60, 100, -1}}), 1.0, 44100, -1},
      {score({{0.0, 1.0, 60, 100, -1}}), nan, 44100, -1},
      {score({{0.0, 1.0, 60, 100, -1}}), -0.5, 44100, -1},
  };
  int index = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(ScoreLength(c.Score, c.Tail, c.Rate), c.Length) << "case " << index;
    ++index;
  }
}

TEST_F(RenderScoreTest, EveryEventOnItsOwnFrame) {
  TScore score;
  score.Notes = {
      {0.010, 0.100, 60, 100, 30},  // releases on the frame where the next starts
      {0.100, 0.200, 64, 90, -1},
      {0.150, 0.150, 67, 80, -1},   // no length: one frame
      {0.190, 0.250, 72, 70, -1},
  };
  score.Tempos = {{0.0, 90.0}, {0.120, 140.0}, {0.400, 60.0}};  // the last one lies past the end
  const int64_t renders = Counter(PROBE_COUNT_Renders);
  const int64_t idles = Counter(PROBE_COUNT_Idles);

  const TRenderOutcome outcome = Render(score, 0.05);
  EXPECT_EQ(outcome.Frames, 300);
  EXPECT_EQ(outcome.NotesStarted, 4);
  EXPECT_EQ(outcome.NotesNotStarted, 0);
  EXPECT_FALSE(outcome.Stopped);
  EXPECT_TRUE(reports.empty());
  // Blocks end at the block length and at every event.
  EXPECT_EQ(blocks, (std::vector<int32_t>{10, 64, 26, 20, 30, 1, 39, 10, 50, 50}));
  EXPECT_EQ(outcome.Blocks, 10);
  EXPECT_EQ(Counter(PROBE_COUNT_Renders) - renders, 10);
  EXPECT_EQ(Counter(PROBE_COUNT_Idles) - idles, 10);  // one Idle a block

  const struct {
    int32_t Start, End;
  } held[] = {{10, 100}, {100, 200}, {150, 151}, {190, 250}};  // the notes' frames
  ASSERT_EQ(output.size(), 600u);
  for (int32_t frame = 0; frame < 300; ++frame) {
    float notes = 0, count = 0;
    for (size_t n = 0; n < score.Notes.size(); ++n) {
      if (frame >= held[n].Start && frame < held[n].End) {
        notes += static_cast<float>(score.Notes[n].Note);
        count += 1;
      }
    }
    ASSERT_EQ(output[2 * frame], notes) << "frame " << frame;  // a zeroed buffer each block
    ASSERT_EQ(output[2 * frame + 1], count) << "frame " << frame;
  }

  // A fresh host hands out tags 1, 2, ... in start order.
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_Velocity, 1), FloatAnswer(100 / 127.0f));
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_ReleaseVelocity, 1), FloatAnswer(30 / 127.0f));
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_ReleaseVelocity, 2), FloatAnswer(64 / 127.0f));
  EXPECT_EQ(Probe(PROBE_VoiceAnswer, PVD_Velocity, 4), FloatAnswer(70 / 127.0f));

  // The probe's voices never fall silent: all four still sound at the end and
  // are killed there, once each, outside the render.
  for (intptr_t tag = 1; tag <= 4; ++tag) EXPECT_EQ(Probe(PROBE_VoiceKills, 0, tag), 1) << tag;
  EXPECT_EQ(host.LiveVoices(), 0);
  EXPECT_EQ(Counter(PROBE_COUNT_KillsInRender), 0);

  // The tempo changes reached the plugin as tempo events, after the start-up's.
  std::vector<intptr_t> tempos;
  for (int32_t e = 0; Probe(PROBE_Log, e) != -1; ++e)
    if (Probe(PROBE_Log, e) == PROBE_LOG_EVENT + PE_Tempo) tempos.push_back(Probe(PROBE_LogValue, e));
  EXPECT_EQ(tempos, (std::vector<intptr_t>{FloatBits32(120.0f), FloatBits32(90.0f),
                                           FloatBits32(140.0f)}));
}

TEST_F(RenderScoreTest, StoppedBySinkStillKillsItsVoices) {
  TScore score;
  score.Notes = {{0.0, 1.0, 60, 100, -1}, {0.5, 1.0, 62, 100, -1}};
  const TRenderOutcome outcome = Render(score, 0.0, 2);
  EXPECT_TRUE(outcome.Stopped);
  EXPECT_EQ(outcome.Blocks, 2);
  EXPECT_EQ(outcome.Frames, 64);  // the frames the sink took
  EXPECT_EQ(outcome.NotesStarted, 1);
  EXPECT_EQ(Probe(PROBE_VoiceKills, 0, 1), 1);
  EXPECT_EQ(host.LiveVoices(), 0);
}

TEST_F(RenderScoreTest, NotesThePluginRefusesAreReported) {
  Probe(PROBE_RefuseVoices, 1);
  const int64_t releases = Counter(PROBE_COUNT_Releases);
  TScore score;
  for (int i = 0; i < 12; ++i) score.Notes.push_back({0.010 * i, 0.010 * i + 0.005, 48 + i, 100, -1});
  const TRenderOutcome outcome = Render(score, 0.0);
  EXPECT_EQ(outcome.NotesStarted, 0);
  EXPECT_EQ(outcome.NotesNotStarted, 12);
  EXPECT_EQ(outcome.Frames, 115);
  ASSERT_EQ(reports.size(), 11u);
  EXPECT_EQ(reports[0], "the plugin started no voice for note 48 at 0.000 s");
  EXPECT_EQ(reports[9], "the plugin started no voice for note 57 at 0.090 s");
  EXPECT_EQ(reports[10], "the plugin started no voice for 2 more notes");
  for (float sample : output) ASSERT_EQ(sample, 0.0f);
  EXPECT_EQ(Counter(PROBE_COUNT_Releases), releases);  // nothing to release
}

TEST_F(RenderScoreTest, AScoreTooLongForAWavFileIsRefused) {
  TScore score;
  score.Notes = {{0.0, 1e12, 60, 100, -1}};
  EXPECT_THROW(Render(score, 1.0), std::invalid_argument);
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
