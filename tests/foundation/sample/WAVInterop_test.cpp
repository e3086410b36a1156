// Files made by sox and ffmpeg load as they decode them, and our files read
// in sox, ffmpeg and libsndfile's sndfile-info as we wrote them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ChunkBuilder.h"
#include "SampleTests.h"
#include "ToolTests.h"

namespace {

class Interop : public ToolTest {};

const std::string SoxTone = " synth 0.25 sine 440 sine 660 vol 0.8";
const std::string Lavfi = "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.25 ";

TEST_F(Interop, SixteenBitIsBitIdentical) {
  for (const char* type : {"wav", "wavpcm"}) {
    const std::string path = Make("s16.wav", std::string("sox -n -r 44100 -c 2 -b 16 -t ") + type + " OUT" + SoxTone);
    TWAVSample s;
    ASSERT_EQ(LoadWAVFile(s, path), 0);
    EXPECT_EQ(s.SampleFormat, 0);
    EXPECT_EQ(s.Channels, 2);
    const std::string raw = Decode(path, "s16");
    ASSERT_EQ(raw.size(), static_cast<size_t>(s.DataBytes()));
    EXPECT_TRUE(std::memcmp(raw.data(), s.Data, raw.size()) == 0);
  }
}

TEST_F(Interop, WideFormatsLoadAsFloat) {
  struct Case {
    const char* what;
    std::string command;
    float tolerance;  // against sox's float decode
  };
  const float lsb24 = 1.0f / (1 << 23);
  const Case cases[] = {
      {"24-bit extensible", "sox -n -r 44100 -c 2 -b 24 OUT" + SoxTone, lsb24},
      {"24-bit plain", "sox -n -r 44100 -c 2 -b 24 -t wavpcm OUT" + SoxTone, lsb24},
      {"32-bit integer", Lavfi + "-ac 2 -c:a pcm_s32le OUT", lsb24},
      {"24-bit ffmpeg", Lavfi + "-c:a pcm_s24le OUT", lsb24},
      // sox passes floats through its 32-bit integer samples, which rounds
      // their last bits; ffmpeg's decode is compared bit for bit below.
      {"float", Lavfi + "-ac 2 -c:a pcm_f32le OUT", 1.0f / (1 << 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Make("wide.wav", c.command);
    TWAVSample s;
    ASSERT_EQ(LoadWAVFile(s, path), 0);
    EXPECT_EQ(s.SampleFormat, 1);
    const std::string raw = Decode(path, "f32");
    ASSERT_EQ(raw.size(), static_cast<size_t>(s.DataBytes()));
    const auto* expected = reinterpret_cast<const float*>(raw.data());
    const auto* got = reinterpret_cast<const float*>(s.Data);
    float worst = 0.0f;
    for (size_t i = 0; i < raw.size() / 4; ++i) worst = std::max(worst, std::fabs(expected[i] - got[i]));
    EXPECT_LE(worst, c.tolerance);
    if (std::string(c.what) == "float") {
      const std::string exact = DecodeFfmpeg(path, "f32le");
      EXPECT_TRUE(exact.size() == raw.size() && std::memcmp(exact.data(), s.Data, raw.size()) == 0);
    }
  }
}

TEST_F(Interop, QuietThirtyTwoBitIntegersAreNoFloats) {
  const std::string path = Make("quiet.wav", "sox -n -r 44100 -c 1 -b 32 -e signed -t wavpcm OUT synth 0.25 sine 440 vol -60dB");
  TWAVSample s;
  ASSERT_EQ(LoadWAVFile(s, path), 0);
  float peak = 0.0f;
  for (int32_t i = 0; i < s.Length; ++i) {
    ASSERT_TRUE(std::isfinite(s.GetValue(i, 0))) << i;
    peak = std::max(peak, std::fabs(s.GetValue(i, 0)));
  }
  EXPECT_NEAR(20 * std::log10(peak), -60.0, 0.1);
}

TEST_F(Interop, FloatsInSixteenBitScaleAreScaled) {
  TChunkBuilder b;
  b.BeginWAVE().Format(1, 1, 44100, 32).Data(std::vector<float>{16384.0f, -32768.0f, 100.5f}).End();
  TWAVSample s;
  ASSERT_EQ(ParseImage(s, b.String()), 0);
  ASSERT_EQ(s.SampleFormat, 1);
  EXPECT_EQ(s.GetValue(0, 0), 0.5f);
  EXPECT_EQ(s.GetValue(1, 0), -1.0f);
  EXPECT_EQ(s.GetValue(2, 0), 100.5f / 32768.0f);
}

TEST_F(Interop, TwentyFourBitInSixteenBitBufferKeepsTheUpperBytes) {
  TChunkBuilder b;
  b.BeginWAVE().Format(1, 1, 44100, 24).Begin("data").U8(0xFF).U16(0x8001).U8(0x12).U16(0x7FFF).End().End();
  AllowedFormats = 1;
  TWAVSample s;
  ASSERT_EQ(ParseImage(s, b.String()), 0);
  ASSERT_EQ(s.SampleFormat, 0);
  const auto* v = reinterpret_cast<const int16_t*>(s.Data);
  EXPECT_EQ(v[0], static_cast<int16_t>(0x8001));
  EXPECT_EQ(v[1], 0x7FFF);
}

TEST_F(Interop, MetadataOfFfmpeg) {
  const std::string path =
      Make("meta.wav", Lavfi + "-metadata title='A title' -metadata comment='A comment' OUT");
  TWAVSample s;
  ASSERT_EQ(LoadWAVFile(s, path), 0);
  EXPECT_EQ(s.Title, "A title");
  EXPECT_EQ(s.Comment, "A comment");
}

// A buffer with every kind of metadata, as the other programs will see it.
std::unique_ptr<TWAVSample> Described(uint8_t format) {
  auto s = std::make_unique<TWAVSample>(2, format, 44100, true);
  FillPattern(*s, 3);
  s->SetLoop(100, 40000);
  s->LoopBidirectional = true;
  s->Loop.Name = "Loop";
  for (int k = 0; k < 3; ++k) s->AddRegion("Lead " + std::to_string(k), 1000 * (k + 1), MaxInt);
  int32_t i = s->AddRegion("Span", 20000, 30000);
  s->Regions[i].Kind = RegionKindRegion;
  s->Regions[i].Note = "a note";
  s->Regions[i].Key = 61;
  i = s->AddRegion("Down", 35000, MaxInt);
  s->Regions[i].Kind = RegionKindDownbeat;
  s->Title = "Our title";
  s->Comment = "Our comment";
  s->RootNote = 64;
  s->Tempo = 100;
  s->TempoSync = true;
  return s;
}

TEST_F(Interop, OurFilesInSndfileInfo) {
  SetWAVInfoDefaults("", "", "Tavmir");
  for (uint8_t format : {0, 1}) {
    SCOPED_TRACE(int(format));
    auto s = Described(format);
    const std::string path = PathOf(format ? "ours-float.wav" : "ours-16.wav");
    SaveWAVFile(*s, path);
    const std::string info = RunCommand("sndfile-info '" + path + "' 2>&1");
    SCOPED_TRACE(info);
    EXPECT_NE(info.find("Midi Note    : 64"), std::string::npos);
    EXPECT_NE(info.find("Loop Count   : 1"), std::string::npos);
    EXPECT_NE(info.find("Cue ID : 131072  Type :  1  Start :   100  End : 40000"), std::string::npos);
    EXPECT_NE(info.find("Count : 5"), std::string::npos);  // cue points
    EXPECT_NE(info.find("Beats     : 2"), std::string::npos);  // 100 BPM over 1 s, rounded
    EXPECT_NE(info.find("Pos : 35000"), std::string::npos);
    EXPECT_NE(info.find("Tempo     : 100.000000"), std::string::npos);
    EXPECT_NE(info.find("Lead 0"), std::string::npos);
    if (format) {
      EXPECT_NE(info.find("frames  : 44100"), std::string::npos);
    }
    for (const char* bad : {"Error", "Exiting parser", "weirdness"}) EXPECT_EQ(info.find(bad), std::string::npos) << bad;
    size_t weird = 0;
    for (size_t at = info.find("(weird length)"); at != std::string::npos; at = info.find("(weird length)", at + 1)) ++weird;
    EXPECT_LE(weird, 0u + 2);
    size_t pos = 0;
    while ((pos = info.find("***", pos)) != std::string::npos) {
      const size_t end = info.find('\n', pos);
      EXPECT_NE(info.substr(pos, end - pos).find("unknown marker"), std::string::npos) << info.substr(pos, end - pos);
      pos = end;
    }
  }
  SetWAVInfoDefaults("", "", "");
}

TEST_F(Interop, OurFramesDecodeBitForBit) {
  for (uint8_t format : {0, 1}) {
    SCOPED_TRACE(int(format));
    auto s = Described(format);
    const std::string path = PathOf("ours.wav");
    SaveWAVFile(*s, path);
    const std::string frames(reinterpret_cast<const char*>(s->Data), static_cast<size_t>(s->DataBytes()));
    EXPECT_TRUE(DecodeFfmpeg(path, format ? "f32le" : "s16le") == frames);
    const std::string sox = Decode(path, format ? "f32" : "s16");
    ASSERT_EQ(sox.size(), frames.size());
    if (format == 0) {
      EXPECT_TRUE(sox == frames);
    } else {
      const auto* a = reinterpret_cast<const float*>(sox.data());
      const auto* b = reinterpret_cast<const float*>(frames.data());
      for (size_t i = 0; i < sox.size() / 4; ++i) ASSERT_NEAR(a[i], b[i], 1.0f / (1 << 24)) << i;
    }
  }
}

TEST_F(Interop, FfprobeReadsOurInfo) {
  SetWAVInfoDefaults("", "", "Tavmir");
  auto s = Described(0);
  const std::string path = PathOf("ours.wav");
  SaveWAVFile(*s, path);
  const std::string tags = RunCommand("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + path + "'");
  EXPECT_NE(tags.find("TAG:title=Our title"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:comment=Our comment"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:encoder=Tavmir"), std::string::npos) << tags;
  SetWAVInfoDefaults("", "", "");
}

}  // namespace
