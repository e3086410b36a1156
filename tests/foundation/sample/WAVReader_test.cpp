#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "ChunkBuilder.h"
#include "SampleTests.h"

namespace {

class Reader : public SampleTest {};

// A buffer with every kind of metadata the format carries.
std::unique_ptr<TWAVSample> FullFeatured(uint8_t channels, uint8_t format, int32_t length = 88200) {
  auto s = std::make_unique<TWAVSample>(channels, format, length, true);
  FillPattern(*s);
  // Positions as parts of the length, so that a short buffer holds them all.
  auto at = [length](int32_t percent) { return static_cast<int32_t>(int64_t{length} * percent / 100); };
  s->SetLoop(at(1), at(57));
  s->LoopBidirectional = true;
  s->Loop.Name = "Sustain";
  s->Loop.Note = "loop note";
  for (uint8_t kind = 0; kind < RegionKindCount; ++kind) {
    const int32_t start = at(5 + 12 * kind);
    int32_t i = s->AddRegion("Span " + std::to_string(kind), start, start + at(2));
    s->Regions[i].Kind = kind;
    s->Regions[i].Note = kind % 2 ? "note " + std::to_string(kind) : "";
    s->Regions[i].Key = kind == 1 ? 72 : -1;
    i = s->AddRegion(kind == 4 ? "" : "Mark " + std::to_string(kind), start + at(4), MaxInt);
    s->Regions[i].Kind = kind;
  }
  s->Title = "Title ä";
  s->Comment = "Comment";
  s->RootNote = 62;
  s->FineTune = 25.0;
  s->LowKey = 10;
  s->HighKey = 100;
  s->LowVelocity = 5;
  s->HighVelocity = 120;
  s->Tempo = 120;
  s->TempoSync = true;
  return s;
}

void ExpectSameMetadata(const TWAVSample& a, const TWAVSample& b) {
  EXPECT_EQ(a.Loop.Start, b.Loop.Start);
  EXPECT_EQ(a.Loop.End, b.Loop.End);
  EXPECT_EQ(a.Loop.Name, b.Loop.Name);
  EXPECT_EQ(a.Loop.Note, b.Loop.Note);
  EXPECT_EQ(a.LoopBidirectional, b.LoopBidirectional);
  ASSERT_EQ(a.Regions.size(), b.Regions.size());
  for (size_t i = 0; i < a.Regions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.Regions[i].Start, b.Regions[i].Start);
    EXPECT_EQ(a.Regions[i].End, b.Regions[i].End);
    EXPECT_EQ(a.Regions[i].Name, b.Regions[i].Name);
    EXPECT_EQ(a.Regions[i].Note, b.Regions[i].Note);
    EXPECT_EQ(a.Regions[i].Kind, b.Regions[i].Kind);
    EXPECT_EQ(a.Regions[i].Key, b.Regions[i].Key);
  }
  EXPECT_EQ(a.Title, b.Title);
  EXPECT_EQ(a.Comment, b.Comment);
  EXPECT_NEAR(a.RootNote + a.FineTune / 100, b.RootNote + b.FineTune / 100, 1e-6);
  EXPECT_EQ(a.LowKey, b.LowKey);
  EXPECT_EQ(a.HighKey, b.HighKey);
  EXPECT_EQ(a.LowVelocity, b.LowVelocity);
  EXPECT_EQ(a.HighVelocity, b.HighVelocity);
  EXPECT_DOUBLE_EQ(a.Tempo, b.Tempo);
  EXPECT_EQ(a.TempoSync, b.TempoSync);
}

TEST_F(Reader, RoundTrips) {
  struct Case {
    const char* what;
    uint8_t channels, format;
    int32_t length;
    double tempo;
    bool sync;
  };
  const Case cases[] = {
      {"16-bit stereo, 120 BPM in sync", 2, 0, 88200, 120, true},
      {"float mono, 95.5 BPM stated", 1, 1, 70000, 95.5, false},
      {"16-bit mono, no tempo", 1, 0, 60001, 0, false},
      {"float stereo, no tempo on whole beats", 2, 1, 88200, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = FullFeatured(c.channels, c.format, c.length);
    s->Tempo = c.tempo;
    s->TempoSync = c.sync;
    const std::string path = PathOf("round.wav");
    SaveWAVFile(*s, path);
    TWAVSample back;
    ASSERT_EQ(LoadWAVFile(back, path), 0);
    EXPECT_EQ(back.Channels, c.channels);
    EXPECT_EQ(back.SampleFormat, c.format);
    EXPECT_EQ(back.Length, c.length);
    EXPECT_EQ(back.InfoFlags, InfoNativeLayout | InfoCuePoints | InfoSlices);
    EXPECT_EQ(back.FileName, "");
    ExpectSameMetadata(*s, back);
    EXPECT_EQ(std::memcmp(back.Data, s->Data, static_cast<size_t>(s->DataBytes())), 0);
  }
}

TEST_F(Reader, AcidChunkTempoCases) {
  struct Case {
    uint32_t flags, beats;
    float tempo;
    double expected;
    bool sync;
  };
  const Case cases[] = {
      {0, 8, 0.0f, 240.0, true},  // beats before the data: resolved from the length
      {4, 0, 95.5f, 95.5, true},
      {5, 0, 95.5f, 95.5, false},
      {4, 0, std::numeric_limits<float>::quiet_NaN(), 0.0, false},
      {4, 0, std::numeric_limits<float>::infinity(), 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 1, 44100, 16);
    b.Begin("acid").U32(c.flags).U16(60).U16(128).U32(0).U32(c.beats).U16(4).U16(4).F32(c.tempo).End();
    b.Data(std::vector<int16_t>(88200)).End();
    TWAVSample s;
    ASSERT_EQ(ParseImage(s, b.String()), 0);
    EXPECT_DOUBLE_EQ(s.Tempo, c.expected);
    EXPECT_EQ(s.TempoSync, c.sync);
  }
}

TEST_F(Reader, InstClampsAndDefaultsTheNote) {
  TChunkBuilder b;
  b.BeginWAVE().Format(1, 1, 44100, 16);
  b.Begin("inst").U8(200).U8(static_cast<uint8_t>(-20)).U8(0).U8(130).U8(255).U8(3).U8(128).End();
  b.Data(std::vector<int16_t>(10)).End();
  TWAVSample s;
  ASSERT_EQ(ParseImage(s, b.String()), 0);
  EXPECT_EQ(s.RootNote, 60);
  EXPECT_EQ(s.FineTune, -20.0);
  EXPECT_EQ(s.LowKey, 127);
  EXPECT_EQ(s.HighKey, 127);
  EXPECT_EQ(s.LowVelocity, 3);
  EXPECT_EQ(s.HighVelocity, 127);
}

TEST_F(Reader, TextsAreUTF8) {
  TChunkBuilder b;
  b.BeginWAVE().Format(1, 1, 44100, 16).Data(std::vector<int16_t>(10));
  b.Begin("LIST").ID("INFO");
  b.Begin("INAM").Raw("Caf\xE9\x80", 5).U8(0).Raw("tail", 4).End();  // Windows-1252
  b.Begin("ICMT").Raw("\xC3\xA4", 2).End();                            // UTF-8, no zero
  b.End().End();
  TWAVSample s;
  ASSERT_EQ(ParseImage(s, b.String()), 0);
  EXPECT_EQ(s.Title, "Caf\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(s.Comment, "\xC3\xA4");
}

TEST_F(Reader, ExtensibleFormats) {
  // 24 valid bits in 32-bit containers read as 32-bit integers; the float
  // sub-format reads as floats.
  TChunkBuilder b;
  b.BeginWAVE().FormatExtensible(1, 1, 48000, 24, 32).Data(std::vector<int32_t>{0x40000000, INT32_MIN}).End();
  TWAVSample s;
  ASSERT_EQ(ParseImage(s, b.String()), 0);
  EXPECT_EQ(s.SampleFormat, 1);
  EXPECT_EQ(s.SampleRate, 48000.0);
  EXPECT_EQ(s.GetValue(0, 0), 0.5f);
  EXPECT_EQ(s.GetValue(1, 0), -1.0f);
  TChunkBuilder f;
  f.BeginWAVE().FormatExtensible(3, 2, 44100, 32, 32).Data(std::vector<float>{0.25f, -0.75f}).End();
  TWAVSample t;
  ASSERT_EQ(ParseImage(t, f.String()), 0);
  EXPECT_EQ(t.InfoFlags & InfoNativeLayout, InfoNativeLayout);
  EXPECT_EQ(t.GetValue(0, 1), -0.75f);
}

// Slice chunk: header of 28 bytes, then 24-byte entries.
TChunkBuilder& Slices(TChunkBuilder& b, int32_t level, int32_t grid,
                      const std::vector<std::tuple<uint32_t, int64_t, float>>& entries) {
  b.Begin("strc").U32(28).U32(static_cast<uint32_t>(entries.size())).U32(0).U32(0).U32(1).I32(level).I32(grid);
  for (auto [type, pos, strength] : entries) b.U32(type).I64(pos).Zeros(8).F32(strength);
  return b.End();
}

std::string SliceImage(int32_t level, int32_t grid, const std::vector<std::tuple<uint32_t, int64_t, float>>& entries,
                       float tempo = 0.0f) {
  // A 100 Hz sine whose crossings lie at 37 + k x 220.5 frames.
  std::vector<float> wave(88200);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<float>(std::sin(2 * M_PI * 100 * (i - 37.0) / 44100));
  TChunkBuilder b;
  b.BeginWAVE().Format(3, 1, 44100, 32).Data(wave);
  if (tempo != 0.0f) b.Begin("acid").U32(4).U16(60).U16(128).U32(0).U32(0).U16(4).U16(4).F32(tempo).End();
  Slices(b, level, grid, entries);
  return b.End().String();
}

std::vector<int32_t> MarkerStarts(const TWAVSample& s) {
  std::vector<int32_t> starts;
  for (const TWAVRegion& r : s.Regions) {
    EXPECT_EQ(r.End, MaxInt);
    starts.push_back(r.Start);
  }
  return starts;
}

TEST_F(Reader, SliceChunk) {
  const std::vector<std::tuple<uint32_t, int64_t, float>> entries = {
      {0, 1000, 0}, {0, 1300, 0},  {0, 1441, 0},  {2, 10000, 150}, {2, 20000, 60},
      {2, 30000, 7}, {2, 40000, 2.05f}, {2, 50000, 1.9f}, {0, -5, 0}, {0, int64_t{1} << 33, 0}};
  {
    TWAVSample s;
    ASSERT_EQ(ParseImage(s, SliceImage(10, 0, entries)), 0);
    EXPECT_TRUE(s.Regions.empty());
    EXPECT_TRUE(s.InfoFlags & InfoSlices);
  }
  const std::pair<int32_t, std::vector<int32_t>> levels[] = {
      {0, {1000, 1441}},
      {1, {1000, 1441, 10000}},
      {5, {1000, 1441, 10000, 20000, 30000}},
      {10, {1000, 1441, 10000, 20000, 30000, 40000}},
  };
  for (const auto& [level, expected] : levels) {
    SCOPED_TRACE(level);
    TWAVSample s;
    s.ReadSlices = true;
    ASSERT_EQ(ParseImage(s, SliceImage(level, 0, entries)), 0);
    EXPECT_EQ(MarkerStarts(s), expected);
  }
}

TEST_F(Reader, SliceGridLandsOnZeroCrossings) {
  TWAVSample s;
  s.ReadSlices = true;
  ASSERT_EQ(ParseImage(s, SliceImage(0, 2, {}, 120.0f)), 0);
  const std::vector<int32_t> starts = MarkerStarts(s);
  ASSERT_EQ(starts.size(), 4u);  // a step of 22050 frames over 88200
  for (size_t k = 0; k < starts.size(); ++k) EXPECT_NEAR(starts[k], 37 + 22050.0 * k, 1.0) << k;
  for (auto [tempo, grid] : {std::pair{1e30f, 0}, std::pair{120.0f, 1000}}) {
    TWAVSample t;
    t.ReadSlices = true;
    ASSERT_EQ(ParseImage(t, SliceImage(0, grid, {{0, 500, 0}}, tempo)), 0);
    EXPECT_EQ(MarkerStarts(t), std::vector<int32_t>{500});
  }
}

// ---- Bad input

std::string FullImage() { return ImageOf(*FullFeatured(2, 0, 300)); }

struct TBadCase {
  const char* what;
  std::string image;
  int32_t result;
};

std::vector<TBadCase> BadCases() {
  std::vector<TBadCase> cases;
  auto add = [&](const char* what, TChunkBuilder& b, int32_t result) { cases.push_back({what, b.String(), result}); };
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 2, 44100, 16).Begin("data").U32(1).U32(2).End(0x7FFFFFF0).End();
    add("data size past the end", b, 0);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 2, 44100, 16).Begin("junk").End(0x80000000u).Data(std::vector<int16_t>(4)).End();
    add("negative size ends the walk", b, 2);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 2, 44100, 16).Data(std::vector<int16_t>(4)).End(0xFFFFFFF8u);
    add("RIFF size 0xFFFFFFF8", b, 0);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 1, 44100, 16).Data(std::vector<int16_t>(100));
    b.Begin("smpl").Zeros(28).U32(1).U32(0).End().End();
    add("smpl with loop count 1 in 36 bytes", b, 0);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 1, 44100, 16).Data(std::vector<int16_t>(100));
    b.Begin("cue ").U32(1000000).U32(1).U32(5).ID("data").Zeros(12).End().End();
    add("cue count larger than its body", b, 0);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 1, 44100, 16).Data(std::vector<int16_t>(100));
    b.Begin("LIST").U16(7).End().End();
    add("LIST under 4 bytes", b, 0);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 1, 44100, 16).Data(std::vector<int16_t>(100));
    for (int i = 0; i < 100000; ++i) b.Begin("LIST").ID("adtl");
    for (int i = 0; i < 100000; ++i) b.End();
    add("100 000 nested lists", b.End(), 0);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 1, 44100, 16).Data(std::vector<int16_t>(100));
    b.Begin("strc").U32(0xFFFFFFF0u).U32(0xFFFFFFFFu).Zeros(20).End();
    b.Begin("strc").U32(28).U32(1000).Zeros(20).U32(0).I64(5).End();
    add("strc offsets and counts outside its body", b.End(), 0);
  }
  for (auto [what, channels, rate, align] :
       {std::tuple{"rate 0", 1, 0u, 2}, std::tuple{"0 channels", 0, 44100u, 2}, std::tuple{"block align 0", 1, 44100u, 0}}) {
    TChunkBuilder b;
    b.BeginWAVE().Begin("fmt ").U16(1).U16(static_cast<uint16_t>(channels)).U32(rate).U32(0);
    b.U16(static_cast<uint16_t>(align)).U16(16).End().Data(std::vector<int16_t>(10)).End();
    add(what, b, 3);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Data(std::vector<int16_t>(10)).Format(1, 1, 44100, 16).End();
    add("data before fmt", b, 2);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 1, 44100, 16).Format(3, 2, 8000, 32);
    b.Data(std::vector<int16_t>{1, 2, 3}).Data(std::vector<int16_t>{4}).End();
    add("two fmt and two data: the first of each counts", b, 0);
  }
  {
    TChunkBuilder b;
    b.BeginWAVE().Format(1, 1, 44100, 16).Begin("data").End().End();
    add("empty final data chunk", b, 0);
  }
  {
    TChunkBuilder b;
    b.Begin("RIFX").ID("WAVE").Format(1, 1, 44100, 16).Data(std::vector<int16_t>(4)).End();
    add("not RIFF", b, 2);
  }
  return cases;
}

TEST_F(Reader, BadInputTable) {
  for (const TBadCase& c : BadCases()) {
    SCOPED_TRACE(c.what);
    TWAVSample s;
    EXPECT_EQ(ParseImage(s, c.image), c.result);
  }
  TWAVSample s;
  ParseImage(s, BadCases()[0].image);
  EXPECT_EQ(s.Length, 2);  // the data cut to the image
  for (const TBadCase& c : BadCases()) {
    if (std::string(c.what).starts_with("two fmt")) {
      TWAVSample t;
      ParseImage(t, c.image);
      EXPECT_EQ(t.Channels, 1);
      EXPECT_EQ(t.Length, 3);
    } else if (std::string(c.what).starts_with("empty final")) {
      TWAVSample t;
      ParseImage(t, c.image);
      EXPECT_EQ(t.Length, 0);
    }
  }
}

// A failing load leaves the target exactly as it was.
void ExpectLoadLeavesTargetOnFailure(const std::string& path, const std::string& image) {
  WriteFileBytes(path, image);
  auto target = FullFeatured(1, 1, 500);
  const std::string before = Snapshot(*target);
  if (LoadWAVFile(*target, path) != 0) {
    ASSERT_EQ(Snapshot(*target), before);
  }
}

TEST_F(Reader, CutAtEveryByte) {
  const std::string image = FullImage();
  for (size_t n = 0; n <= image.size(); ++n) {
    TWAVSample s;
    ParseImage(s, image.substr(0, n));
    ExpectLoadLeavesTargetOnFailure(PathOf("cut.wav"), image.substr(0, n));
  }
}

TEST_F(Reader, RandomByteChanges) {
  const std::string image = FullImage();
  std::mt19937 random(20);
  for (int round = 0; round < 2000; ++round) {
    std::string bad = image;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) bad[random() % bad.size()] = static_cast<char>(random());
    TWAVSample s;
    s.ReadSlices = round % 2;
    ParseImage(s, bad);
    if (round % 20 == 0) ExpectLoadLeavesTargetOnFailure(PathOf("bad.wav"), bad);
  }
}

TEST_F(Reader, FailingLoadsLeaveThePreparedBuffer) {
  for (const TBadCase& c : BadCases()) {
    SCOPED_TRACE(c.what);
    ExpectLoadLeavesTargetOnFailure(PathOf("bad.wav"), c.image);
  }
  auto target = FullFeatured(1, 1, 500);
  const std::string before = Snapshot(*target);
  EXPECT_EQ(LoadWAVFile(*target, PathOf("missing.wav")), 1);
  EXPECT_EQ(Snapshot(*target), before);
}

TEST_F(Reader, ManyCuePointsLoadQuickly) {
  const int32_t n = 200000;
  TChunkBuilder b;
  b.BeginWAVE().Format(1, 1, 44100, 16).Data(std::vector<int16_t>(n + 10));
  b.Begin("cue ").U32(n);
  for (int32_t i = 0; i < n; ++i) b.I32(i + 1).I32(n - i).ID("data").Zeros(8).I32(n - i);
  b.End();
  b.Begin("LIST").ID("adtl");
  for (int32_t i = 0; i < n; ++i) b.Begin("labl").I32(i + 1).Text("m").End();
  b.End().End();
  const auto t0 = std::chrono::steady_clock::now();
  TWAVSample s;
  ASSERT_EQ(ParseImage(s, b.String()), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
  ASSERT_EQ(s.Regions.size(), static_cast<size_t>(n));
  EXPECT_EQ(s.Regions[0].Start, 1);
  EXPECT_EQ(s.Regions[0].Name, "m");
}

TEST_F(Reader, SkipDataKeepsTheFrames) {
  auto s = FullFeatured(2, 0, 100);
  const std::string image = ImageOf(*s);
  const std::string frames(reinterpret_cast<const char*>(s->Data), static_cast<size_t>(s->DataBytes()));
  TParseWAV parser(s.get(), WAVChunkHandler);
  parser.SkipData = true;
  EXPECT_EQ(parser.LoadFromMemory(reinterpret_cast<const uint8_t*>(image.data()), static_cast<int64_t>(image.size())),
            2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->Data), static_cast<size_t>(s->DataBytes())), frames);
  EXPECT_EQ(parser.LoadFromMemory(nullptr, 0), 6);
}

}  // namespace
