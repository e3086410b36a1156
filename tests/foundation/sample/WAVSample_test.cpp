#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "SampleTests.h"

namespace {

class Buffer : public SampleTest {};

int16_t Sample16(const TWAVSample& s, int32_t frame, int32_t channel) {
  int16_t v;
  std::memcpy(&v, s.FramePtr(frame) + 2 * channel, 2);
  return v;
}

TEST_F(Buffer, NewBufferAndClearKeepingOptions) {
  TWAVSample s;
  EXPECT_EQ(s.Channels, 2);
  EXPECT_EQ(s.SampleFormat, 0);
  EXPECT_EQ(s.FrameShift, 2);
  EXPECT_EQ(s.SampleRate, 44100.0);
  EXPECT_EQ(s.NominalRate, 44100.0);
  EXPECT_EQ(s.Length, 0);
  EXPECT_EQ(s.Data, nullptr);
  EXPECT_EQ(s.Loop.Start, -1);
  EXPECT_EQ(s.Loop.Kind, RegionKindLoop);
  EXPECT_EQ(s.RootNote, 60);
  EXPECT_EQ(s.LowKey, 0);
  EXPECT_EQ(s.HighKey, 127);
  EXPECT_EQ(s.LowVelocity, 0);
  EXPECT_EQ(s.HighVelocity, 127);
  EXPECT_TRUE(s.LoopEnabled);
  EXPECT_TRUE(s.LockRegions);
  EXPECT_FALSE(s.MapFile);
  EXPECT_TRUE(s.ReadRegions);
  EXPECT_FALSE(s.ReadSlices);
  EXPECT_EQ(s.ScaleFactor, 1.0f);
  s.MapFile = true;
  s.ReadSlices = true;
  s.Title = "x";
  s.Clear(false);
  EXPECT_TRUE(s.MapFile);
  EXPECT_TRUE(s.ReadSlices);
  EXPECT_EQ(s.Title, "");
  s.Clear(true);
  EXPECT_FALSE(s.MapFile);
}

TEST_F(Buffer, FormatConversions) {
  struct Case {
    const char* what;
    uint8_t fromChannels, fromFormat;
    std::vector<float> values;
    uint8_t toChannels, toFormat;
    bool avoidClip;
    std::vector<float> expected;  // as GetValue reads them
  };
  const float s16 = 1.0f / 32768.0f;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"1.5 clips", 1, 1, {1.5f, 0.5f}, 2, 0, false, {32767 * s16, 32767 * s16, 16384 * s16, 16384 * s16}},
      {"AvoidClip scales by 1/1.5", 1, 1, {1.5f, 0.75f}, 1, 0, true, {32767 * s16, 16384 * s16}},
      {"stereo to mono averages", 2, 1, {1.0f, -1.0f, 0.5f, 0.25f}, 1, 1, false, {0.0f, 0.375f}},
      {"mono to stereo duplicates", 1, 1, {0.25f}, 2, 1, false, {0.25f, 0.25f}},
      {"NaN gives 0, +inf 32767", 1, 1, {nan, inf, -inf}, 1, 0, false, {0.0f, 32767 * s16, -32767 * s16}},
      {"one infinite value leaves the rest", 1, 1, {inf, 0.5f}, 1, 0, true, {32767 * s16, 16384 * s16}},
      {"16-bit -32768 to stereo gives -32767", 1, 0, {-1.0f}, 2, 0, false, {-32767 * s16, -32767 * s16}},
      {"64-bit float to 32-bit", 2, 2, {0.125f, -0.5f}, 2, 1, false, {0.125f, -0.5f}},
      {"32-bit float to 64-bit mono", 2, 1, {0.5f, 0.25f}, 1, 2, false, {0.375f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t frames = static_cast<int32_t>(c.values.size()) / c.fromChannels;
    TWAVSample s(c.fromChannels, c.fromFormat, frames, true);
    for (int32_t i = 0; i < frames * c.fromChannels; ++i) s.SetValue(i / c.fromChannels, i % c.fromChannels, c.values[i]);
    s.ConvertFormat(c.toChannels, c.toFormat, false, c.avoidClip);
    ASSERT_EQ(s.Channels, c.toChannels);
    ASSERT_EQ(s.SampleFormat, c.toFormat);
    ASSERT_EQ(s.Length, frames);
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_FLOAT_EQ(s.GetValue(static_cast<int32_t>(i) / c.toChannels, static_cast<int32_t>(i) % c.toChannels),
                      c.expected[i])
          << i;
  }
}

TEST_F(Buffer, OnlyUpgradeNeverLowers) {
  TWAVSample s(2, 1, 3, true);
  s.SetValue(1, 1, 0.7f);
  s.ConvertFormat(1, 0, true, false);
  EXPECT_EQ(s.Channels, 2);
  EXPECT_EQ(s.SampleFormat, 1);
  EXPECT_FLOAT_EQ(s.GetValue(1, 1), 0.7f);
  AllowedFormats = 1;  // 16-bit only
  s.ConvertToAllowedFormat(false);
  EXPECT_EQ(s.SampleFormat, 0);
}

TEST_F(Buffer, SetValueScalesBy32768AndClamps) {
  TWAVSample s(1, 0, 6, true);
  const float values[] = {-1.5f, 1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -1.0f};
  const int16_t expected[] = {-32768, 32767, 16384, 0, 32767, -32768};
  for (int32_t i = 0; i < 6; ++i) s.SetValue(i, 0, values[i]);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Sample16(s, i, 0), expected[i]) << i;
}

TEST_F(Buffer, FramesPtrOutsideTheDataIsATemporaryZeroFilledBlock) {
  TWAVSample s(1, 0, 4, true);
  for (int32_t i = 0; i < 4; ++i) s.SetValue(i, 0, (i + 1) / 8.0f);
  bool temporary = true;
  EXPECT_EQ(s.GetFramesPtr(1, 3, temporary), s.FramePtr(1));
  EXPECT_FALSE(temporary);
  uint8_t* p = s.GetFramesPtr(-2, 1, temporary);
  ASSERT_TRUE(temporary);
  const auto* v = reinterpret_cast<int16_t*>(p);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 4096);
  EXPECT_EQ(v[3], 8192);
  FreeFrames(p);
}

TEST_F(Buffer, ChannelsInterleaveAndReadZeroOutside) {
  TWAVSample s(2, 1, 4, true);
  float left[4] = {1, 2, 3, 4}, right[4] = {-1, -2, -3, -4};
  void* in[2] = {left, right};
  s.WriteChannels(in, 0, 3);
  EXPECT_EQ(s.GetValue(2, 1), -3.0f);
  float l[3], r[3];
  void* out[2] = {l, r};
  s.ReadChannels(out, 2, 4);
  EXPECT_EQ(l[0], 3.0f);
  EXPECT_EQ(r[1], -4.0f);
  EXPECT_EQ(l[2], 0.0f);
  EXPECT_EQ(s.GetFrameAbsMax(3), 4.0f);
}

// Each flag alone copies its own fields and nothing else.
TEST_F(Buffer, AssignFromCopiesExactlyTheFlaggedParts) {
  auto source = [] {
    auto s = std::make_unique<TWAVSample>(1, 1, 8, true);
    s->SetValue(3, 0, 0.5f);
    s->FileName = "/a/b.wav";
    s->Title = "T";
    s->SetSampleRate(0, 48000);
    s->SetLoop(1, 5);
    s->LoopBidirectional = true;
    s->AddRegion("R", 2, 4);
    s->Tempo = 99;
    s->RootNote = 40;
    s->MapFile = true;
    s->InfoFlags = 3;
    s->UserFlag = true;
    return s;
  };
  struct Case {
    uint16_t flag;
    bool (*copied)(const TWAVSample&);
  };
  const Case cases[] = {
      {0x0001, [](const TWAVSample& d) { return d.FileName == "/a/b.wav"; }},
      {0x0002, [](const TWAVSample& d) { return d.Title == "T"; }},
      {0x0004, [](const TWAVSample& d) { return d.SampleRate == 48000 && d.NominalRate == 48000; }},
      {0x0008, [](const TWAVSample& d) { return d.Loop.Start == 1 && d.LoopBidirectional; }},
      {0x0010, [](const TWAVSample& d) { return d.Regions.size() == 1; }},
      {0x0020, [](const TWAVSample& d) { return d.Tempo == 99; }},
      {0x0040, [](const TWAVSample& d) { return d.RootNote == 40; }},
      {0x0080, [](const TWAVSample& d) { return d.MapFile; }},
      {0x0100, [](const TWAVSample& d) { return d.InfoFlags == 3 && d.UserFlag; }},
      {0x0200, [](const TWAVSample& d) { return d.Length == 8 && d.Channels == 1 && d.GetValue(3, 0) == 0.5f; }},
      {0x0800, [](const TWAVSample& d) { return d.UserFlag && d.LoopBidirectional; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    auto src = source();
    TWAVSample dst;
    dst.AssignFrom(*src, c.flag);
    EXPECT_TRUE(c.copied(dst));
    for (const Case& other : cases) {
      if (other.flag != c.flag) {
        EXPECT_FALSE(other.copied(dst)) << "also copied " << other.flag;
      }
    }
    EXPECT_EQ(src->Length, 8);
  }
  auto src = source();
  TWAVSample dst;
  dst.AssignFrom(*src, 0x0400);
  EXPECT_EQ(dst.Length, 8);
  EXPECT_EQ(dst.GetValue(3, 0), 0.5f);
  EXPECT_EQ(src->Length, 0);
  EXPECT_EQ(src->Data, nullptr);
  EXPECT_EQ(src->Title, "T");
  EXPECT_EQ(src->Loop.Start, 1);
}

TEST_F(Buffer, TempoAndPitchArithmetic) {
  TWAVSample s;
  s.SetBeatCount(8);
  EXPECT_EQ(s.Tempo, -8.0);
  s.AllocateData(88200, true);
  s.ResolveTempo();
  EXPECT_DOUBLE_EQ(s.Tempo, 240.0);
  s.Tempo = 0;
  EXPECT_DOUBLE_EQ(s.BeatsToFrames(4, 120), 88200.0);
  EXPECT_DOUBLE_EQ(s.FramesToBeats(88200, 120), 4.0);
  s.RootNote = 57;
  EXPECT_NEAR(s.GetRootPeriod(), 100.227, 0.001);
  EXPECT_DOUBLE_EQ(s.MsToFrames(1000), 44100.0);
  TWAVSample empty;
  empty.Tempo = -3;
  empty.TempoSync = true;
  empty.ResolveTempo();
  EXPECT_EQ(empty.Tempo, 0.0);
  EXPECT_FALSE(empty.TempoSync);
}

TEST_F(Buffer, FormatText) {
  TWAVSample s(2, 0, 66150, true);
  std::string text = "unchanged";
  s.GetFormatText(2, text);
  EXPECT_EQ(text, "unchanged");
  s.GetFormatText(0, text);
  EXPECT_EQ(text, "(44100Hz, 16Bit int stereo, 1:500)");
  s.Title = "T";
  s.GetFormatText(0, text);
  EXPECT_EQ(text, "T (44100Hz, 16Bit int stereo, 1:500)");
  s.Title.clear();
  s.FileName = "/x/Kick.wav";
  EXPECT_EQ(s.GetTitle(), "Kick");
}

TEST_F(Buffer, EmptyBufferMapsNothing) {
  TWAVSample s;
  TWAVView view;
  EXPECT_EQ(s.MapRange(view, 0, 10), nullptr);
  EXPECT_EQ(s.FindZeroCrossing(5), 5);
}

TEST_F(Buffer, ZeroCrossingOfASine) {
  // A 100 Hz sine crosses zero every 220.5 frames.
  TWAVSample s(1, 1, 4410, true);
  for (int32_t i = 0; i < s.Length; ++i) s.SetValue(i, 0, static_cast<float>(std::sin(2 * M_PI * 100 * i / 44100.0)));
  const int32_t z = s.FindZeroCrossing(1000);
  EXPECT_NEAR(z, 1102.5, 1.0);
  TWAVSample d(1, 2, 10, true);
  EXPECT_EQ(d.FindZeroCrossing(4), 4);
}

TEST_F(Buffer, OverviewLevelsAreDroppedByChanges) {
  TWAVSample s(1, 0, 10, true);
  s.Overview.push_back(std::make_unique<TWAVMipMap>());
  s.SetValue(0, 0, 0.1f);
  s.Changed(true);
  EXPECT_EQ(s.Overview.size(), 1u);
  s.ConvertFormat(2, 0, false, false);
  EXPECT_TRUE(s.Overview.empty());
}

}  // namespace
