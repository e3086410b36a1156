// The AIFF reader: files of sox and ffmpeg equal their WAV twins, hand-built
// files carry their loop, markers, tuning and beats, and garbled files fail
// with their code and leave the target as it was.
#include "formats/SmpLoader_AIFF.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>

#include "ChunkBuilder.h"
#include "ToolTests.h"

namespace {

class AIFF : public ToolTest {
 protected:
  // A file written from Image; its path.
  std::string Put(const std::string& image, const std::string& name = "x.aiff") {
    WriteFileBytes(PathOf(name), image);
    return PathOf(name);
  }
};

// Options of a hand-built file.
struct TAIFFSpec {
  uint16_t channels = 2;
  uint32_t frames = 1000;
  uint16_t bits = 16;
  double rate = 44100.0;
  uint16_t playMode = 1;
  bool withEndMarker = true;
  bool withInst = true;
  bool withMark = true;
  bool withBasc = false;
  uint16_t loopType = 1;
  int32_t transients = -1;  // -1: no "trns"
  std::string name = "Title";
  bool withComm = true;
  bool withSSND = true;
  uint32_t ssndOffset = 0;
};

std::string BuildAIFF(const TAIFFSpec& o) {
  TChunkBuilder b(true);
  b.BeginAIFF();
  if (o.withComm) b.Comm(o.channels, o.frames, o.bits, o.rate);
  if (!o.name.empty()) b.Begin("NAME").Raw(o.name.data(), o.name.size()).End();
  if (o.withInst) {
    b.Begin("INST").U8(61).U8(static_cast<uint8_t>(-7)).U8(10).U8(100).U8(5).U8(120).U16(0);
    b.U16(o.playMode).U16(1).U16(2).U16(0).U16(0).U16(0).End();
  }
  if (o.withMark) {
    b.Begin("MARK").U16(o.withEndMarker ? 3 : 2);
    b.U16(1).U32(100).U8(5).Raw("begin", 5);  // count + 5 = 6: even
    if (o.withEndMarker) b.U16(2).U32(300).U8(3).Raw("end", 3);
    b.U16(7).U32(500).U8(0).U8(0);
    b.End();
  }
  if (o.withBasc) b.Begin("basc").U32(1).U32(4).U16(60).U16(1).U16(4).U16(4).U16(o.loopType).End();
  if (o.transients >= 0) {
    b.Begin("trns").Zeros(74).U16(static_cast<uint16_t>(o.transients));
    for (int32_t k = 0; k < std::min(o.transients, 2); ++k) b.U32(0).U32(200 + 400 * k).Zeros(16);
    b.End();
  }
  if (o.withSSND) {
    b.Begin("SSND").U32(o.ssndOffset).U32(0).Zeros(o.ssndOffset);
    const uint32_t bytes = (o.bits + 7) / 8;
    for (uint32_t f = 0; f < o.frames * o.channels; ++f)
      for (uint32_t k = 0; k < bytes; ++k) b.U8(static_cast<uint8_t>(f * 7 + k * 13));
    b.End();
  }
  return b.End().String();
}

TEST_F(AIFF, ToolFilesEqualTheirWAVTwins) {
  const std::string source = Make("s.wav", "sox -n -r 44100 -c 2 -b 24 OUT synth 0.3 sine 440 sine 660 vol 0.8");
  struct Case {
    const char* what;
    std::string aiff, wav;
    float tolerance;  // 0: bit-identical 16-bit
  } const cases[] = {
      {"sox 16", "sox '" + source + "' -D -b 16 OUT", "sox '" + source + "' -D -b 16 OUT", 0},
      {"sox 24", "sox '" + source + "' -b 24 OUT", "sox '" + source + "' -b 24 OUT", 1.0f / (1 << 23)},
      {"sox 32", "sox '" + source + "' -b 32 OUT", "sox '" + source + "' -b 32 OUT", 1.0f / (1 << 23)},
      {"ffmpeg 16", "ffmpeg -v error -y -i '" + source + "' -c:a pcm_s16be -f aiff OUT",
       "ffmpeg -v error -y -i '" + source + "' -c:a pcm_s16le OUT", 0},
      {"ffmpeg 24", "ffmpeg -v error -y -i '" + source + "' -c:a pcm_s24be -f aiff OUT",
       "ffmpeg -v error -y -i '" + source + "' -c:a pcm_s24le OUT", 1.0f / (1 << 23)},
      {"ffmpeg 32", "ffmpeg -v error -y -i '" + source + "' -c:a pcm_s32be -f aiff OUT",
       "ffmpeg -v error -y -i '" + source + "' -c:a pcm_s32le OUT", 1.0f / (1 << 23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string aiffPath = Make("a.aiff", c.aiff);
    const std::string wavPath = Make("a.wav", c.wav);
    TWAVSample a, w;
    ASSERT_EQ(LoadAIFFFile(aiffPath, a), 0);
    ASSERT_EQ(LoadWAVFile(w, wavPath), 0);
    ASSERT_EQ(a.Length, w.Length);
    ASSERT_EQ(a.Channels, 2);
    EXPECT_EQ(a.SampleRate, 44100);
    ASSERT_EQ(a.SampleFormat, w.SampleFormat);
    if (c.tolerance == 0) {
      EXPECT_EQ(std::memcmp(a.Data, w.Data, static_cast<size_t>(a.DataBytes())), 0);
    } else {
      for (int32_t f = 0; f < a.Length; ++f)
        for (int32_t ch = 0; ch < 2; ++ch) ASSERT_NEAR(a.GetValue(f, ch), w.GetValue(f, ch), c.tolerance) << f;
    }
  }
  // 8-bit: byte / 127.
  TChunkBuilder b(true);
  b.BeginAIFF().Comm(1, 4, 8, 8000).Begin("SSND").U32(0).U32(0).U8(127).U8(0x80).U8(0).U8(1).End();
  TWAVSample e;
  ASSERT_EQ(LoadAIFFFile(Put(b.End().String()), e), 0);
  EXPECT_EQ(e.SampleFormat, 1);
  EXPECT_EQ(e.GetValue(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(e.GetValue(1, 0), -128.0f / 127.0f);
  EXPECT_FLOAT_EQ(e.GetValue(3, 0), 1.0f / 127.0f);
  const std::string sox8 = Make("e.aiff", "sox '" + source + "' -D -b 8 OUT");
  TWAVSample e8;
  EXPECT_EQ(LoadAIFFFile(sox8, e8), 0);
  EXPECT_EQ(e8.SampleFormat, 1);
}

TEST_F(AIFF, CompressedFormsAreRefused) {
  const std::string source = Make("s.wav", "sox -n -r 44100 -c 2 -b 16 OUT synth 0.1 sine 440");
  for (const std::string& command : {"sox '" + source + "' -t aifc OUT",
                                     "ffmpeg -v error -y -i '" + source + "' -c:a pcm_s16le -f aiff OUT",
                                     "ffmpeg -v error -y -i '" + source + "' -c:a pcm_f32be -f aiff OUT"}) {
    SCOPED_TRACE(command);
    TWAVSample s;
    EXPECT_EQ(LoadAIFFFile(Make("c.aif", command), s), 3);
  }
}

TEST_F(AIFF, InstrumentLoopAndMarkers) {
  const std::string path = Put(BuildAIFF({}));
  TWAVSample s;
  ASSERT_EQ(LoadAIFFFile(path, s), 0);
  EXPECT_EQ(s.Title, "Title");
  EXPECT_EQ(s.FileName, path);
  EXPECT_TRUE(s.LoopEnabled);
  EXPECT_EQ(s.Loop.Start, 100);
  EXPECT_EQ(s.Loop.End, 299);
  ASSERT_EQ(s.Regions.size(), 1u);  // the loop's markers are the loop
  EXPECT_EQ(s.Regions[0].Start, 500);
  EXPECT_EQ(s.Regions[0].End, MaxInt);

  // libsndfile reads the same instrument (its loop end is exclusive).
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  SF_INSTRUMENT inst{};
  ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
  sf_close(f);
  EXPECT_EQ(s.Loop.Start, static_cast<int32_t>(inst.loops[0].start));
  EXPECT_EQ(s.Loop.End, static_cast<int32_t>(inst.loops[0].end) - 1);
  EXPECT_EQ(s.RootNote, inst.basenote);
  EXPECT_EQ(s.FineTune, inst.detune);
  EXPECT_EQ(s.LowKey, inst.key_lo);
  EXPECT_EQ(s.HighKey, inst.key_hi);
  EXPECT_EQ(s.LowVelocity, inst.velocity_lo);
  EXPECT_EQ(s.HighVelocity, inst.velocity_hi);

  TAIFFSpec off;
  off.playMode = 0;
  TWAVSample m;
  ASSERT_EQ(LoadAIFFFile(Put(BuildAIFF(off)), m), 0);
  EXPECT_FALSE(m.LoopEnabled);
  EXPECT_EQ(m.Regions.size(), 3u);
  EXPECT_EQ(m.Regions[0].Name, "begin");

  TWAVSample n;
  n.ReadRegions = false;
  TAIFFSpec shortFile;
  shortFile.frames = 200;  // the end marker lies past the data: the loop is clamped
  ASSERT_EQ(LoadAIFFFile(Put(BuildAIFF(shortFile)), n), 0);
  EXPECT_TRUE(n.Regions.empty());
  EXPECT_EQ(n.Loop.Start, 100);
  EXPECT_EQ(n.Loop.End, 199);

  TAIFFSpec noEnd;
  noEnd.withEndMarker = false;
  TWAVSample o;
  ASSERT_EQ(LoadAIFFFile(Put(BuildAIFF(noEnd)), o), 0);
  EXPECT_EQ(o.Loop.End, o.Length - 1);
}

TEST_F(AIFF, BeatsTransientsAndLayouts) {
  TAIFFSpec beats;
  beats.withBasc = true;
  beats.loopType = 2;
  beats.frames = 44100;
  beats.transients = 2;
  TWAVSample s;
  ASSERT_EQ(LoadAIFFFile(Put(BuildAIFF(beats)), s), 0);
  EXPECT_DOUBLE_EQ(s.Tempo, 44100.0 * 4 * 60 / 44100);
  EXPECT_FALSE(s.TempoSync);
  EXPECT_FALSE(s.UseDefaultTempo);
  EXPECT_EQ(s.InfoFlags & InfoSlices, InfoSlices);
  EXPECT_EQ(s.Regions.size(), 1u);  // transients are not read without ReadSlices

  TWAVSample t;
  t.ReadSlices = true;
  ASSERT_EQ(LoadAIFFFile(Put(BuildAIFF(beats)), t), 0);
  EXPECT_EQ(t.Regions.size(), 3u);
  EXPECT_EQ(t.InfoFlags & InfoSlices, InfoSlices);

  struct Case {
    uint16_t bits;
    double rate;
    uint8_t format;
    double wantRate;
  } const layouts[] = {{12, 44100.4, 0, 44100}, {20, 22049.6, 1, 22050}, {8, 8000, 1, 8000}, {32, 48000, 1, 48000}};
  for (const Case& c : layouts) {
    TAIFFSpec o;
    o.bits = c.bits;
    o.rate = c.rate;
    o.name = "odd";  // an odd NAME body and its pad byte
    TWAVSample l;
    ASSERT_EQ(LoadAIFFFile(Put(BuildAIFF(o)), l), 0) << c.bits;
    EXPECT_EQ(l.SampleFormat, c.format) << c.bits;
    EXPECT_EQ(l.SampleRate, c.wantRate) << c.bits;
    EXPECT_EQ(l.Title, "odd");
    EXPECT_EQ(l.Length, 1000);
  }
}

TEST_F(AIFF, GarbledFilesGiveTheirCode) {
  auto with = [](auto change) {
    TAIFFSpec o;
    change(o);
    return BuildAIFF(o);
  };
  std::string countPastMark = BuildAIFF({});
  {
    // The "MARK" count says 9 markers: the fourth runs past its chunk.
    const size_t mark = countPastMark.find("MARK");
    countPastMark[mark + 9] = 9;
  }
  std::string countPastTrns = with([](TAIFFSpec& o) { o.transients = 40000; });
  struct Case {
    const char* what;
    std::string image;
    int32_t code;
  } const cases[] = {
      {"0 channels", with([](TAIFFSpec& o) { o.channels = 0; }), 3},
      {"3 channels", with([](TAIFFSpec& o) { o.channels = 3; }), 3},
      {"258 channels", with([](TAIFFSpec& o) { o.channels = 258; o.frames = 4; }), 3},
      {"NaN rate", with([](TAIFFSpec& o) { o.rate = std::nan(""); }), 2},
      {"infinite rate", with([](TAIFFSpec& o) { o.rate = INFINITY; }), 2},
      {"zero rate", with([](TAIFFSpec& o) { o.rate = 0; }), 2},
      {"2^31 frames", with([](TAIFFSpec& o) { o.frames = 0x80000000u; o.withSSND = false; }), 6},
      {"SSND offset past its data", with([](TAIFFSpec& o) { o.ssndOffset = 0; o.frames = 10; }).replace(
                                         BuildAIFF({}).find("SSND") + 8, 4, std::string("\x7F\0\0\0", 4)), 6},
      {"MARK count past its chunk", countPastMark, 2},
      {"sample size 0", with([](TAIFFSpec& o) { o.bits = 0; }), 3},
      {"sample size 33", with([](TAIFFSpec& o) { o.bits = 33; }), 3},
      {"no COMM", with([](TAIFFSpec& o) { o.withComm = false; }), 2},
      {"no SSND", with([](TAIFFSpec& o) { o.withSSND = false; }), 6},
      {"AIFC", std::string("FORM\0\0\0\4AIFC", 12), 3},
      {"RIFF", std::string("RIFF\0\0\0\4WAVE", 12), 2},
      {"short", std::string("FORM\0\0", 6), 2},
  };
  auto expectKept = [&](const std::string& what, const std::string& image, int32_t code) {
    SCOPED_TRACE(what);
    TWAVSample target(1, 0, 20, true);
    FillPattern(target);
    const std::string before = Snapshot(target);
    const int32_t got = LoadAIFFFile(Put(image), target);
    if (code >= 0) {
      EXPECT_EQ(got, code);
    }
    if (got != 0) {
      EXPECT_EQ(Snapshot(target), before);
    }
  };
  for (const Case& c : cases) expectKept(c.what, c.image, c.code);
  TWAVSample trns;
  trns.ReadSlices = true;
  ASSERT_EQ(LoadAIFFFile(Put(countPastTrns), trns), 0);
  EXPECT_EQ(trns.Regions.size(), 3u);  // the count cut to the entries there

  const std::string full = with([](TAIFFSpec& o) { o.withBasc = true; o.transients = 2; o.frames = 60; });
  for (size_t cut = 0; cut < full.size(); ++cut) expectKept("cut at " + std::to_string(cut), full.substr(0, cut), -1);

  const std::string fifo = PathOf("fifo.aiff");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TWAVSample f;
  EXPECT_THROW(LoadAIFFFile(fifo, f), EStreamError);
  EXPECT_THROW(LoadAIFFFile(PathOf("missing.aiff"), f), EStreamError);
}

// The AIFF fuzzer's seeds: the builder's fixtures.
TEST_F(AIFF, WriteFuzzSeeds) {
  const char* folder = std::getenv("TAVMIR_WRITE_AIFF_SEEDS");
  if (!folder) GTEST_SKIP() << "set TAVMIR_WRITE_AIFF_SEEDS to the corpus folder to write it";
  auto write = [&](const std::string& name, TAIFFSpec o) {
    o.frames = 40;
    WriteFileBytes((std::filesystem::path(folder) / name).string(), BuildAIFF(o));
  };
  write("full.aiff", [] { TAIFFSpec o; o.withBasc = true; o.transients = 2; return o; }());
  write("mono8.aiff", [] { TAIFFSpec o; o.channels = 1; o.bits = 8; o.playMode = 0; return o; }());
  write("stereo24.aiff", [] { TAIFFSpec o; o.bits = 24; o.withEndMarker = false; return o; }());
  write("stereo32.aiff", [] { TAIFFSpec o; o.bits = 32; o.withInst = false; return o; }());
}

}  // namespace
