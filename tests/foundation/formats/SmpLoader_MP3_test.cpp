// The MP3 reader: files that lame makes decode at their level and pitch with
// their tags, whatever lies around the audio; the frame searches keep to
// the standards' rules on hand-built bytes.
#include "formats/SmpLoader_MP3.h"

#include <cmath>

#include "CodecTools.h"
#include "ID3Images.h"
#include "SignalMeasureHelpers.h"
#include "formats/SmpLoader.h"
#include "formats/mpegfile_ext.h"

namespace {

constexpr int32_t ToneFrames = 88200;  // two seconds at 44.1 kHz

class MP3 : public SampleTest {
 protected:
  void SetUp() override {
    SampleTest::SetUp();
    if (!RequireTool("lame", "lame") || !RequireTool("sox", "sox")) GTEST_SKIP();
  }
  // lame's MP3 of a 1 kHz sine at -6 dBFS: Seconds long, at Rate, Channels.
  std::string Tone(const std::string& name, int rate = 44100, int channels = 2, const std::string& options = "-b 160",
                   double seconds = 2.0) {
    const std::string wav = PathOf(name + ".wav"), mp3 = PathOf(name);
    MustRun("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + Quoted(wav) +
            " synth " + std::to_string(seconds) + " sine 1000 vol 0.5");
    MustRun("lame --quiet " + options + " " + Quoted(wav) + " " + Quoted(mp3));
    return ReadFileBytes(mp3);
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    WriteFileBytes(PathOf(name), bytes);
    return PathOf(name);
  }
  // The level of a steady sine in dBFS, by the RMS of half a second from a
  // quarter of the way in.
  static double SineLevel(const std::vector<double>& x) {
    const size_t from = x.size() / 4, count = std::min(x.size() - from, x.size() / 4);
    double sum = 0;
    for (size_t k = from; k < from + count; ++k) sum += x[k] * x[k];
    return 20 * std::log10(std::sqrt(sum / count * 2.0));
  }
  // Level and pitch of channel C: lame's files of a -6 dBFS sine come out
  // about 0.45 dB lower in every decoder, so the level is ffmpeg's of the
  // same file, which must lie near -6 dBFS.
  static void ExpectTone(TWAVSample& s, int32_t channel, const std::string& file) {
    std::vector<double> x;
    for (int32_t f = 0; f < s.Length; ++f) x.push_back(s.GetValue(f, channel));
    const std::string raw = RunCommand("ffmpeg -v error -i " + Quoted(file) + " -af 'pan=mono|c0=c0' -f f32le -");
    std::vector<double> reference(raw.size() / 4);
    for (size_t k = 0; k < reference.size(); ++k) {
      float v;
      std::memcpy(&v, raw.data() + 4 * k, 4);
      reference[k] = v;
    }
    ASSERT_GT(reference.size(), 1000u) << "ffmpeg decoded nothing";
    EXPECT_NEAR(SineLevel(reference), -6.0, 0.6);
    EXPECT_NEAR(SineLevel(x), SineLevel(reference), 0.3);
    const std::vector<double> middle(x.begin() + x.size() / 4, x.begin() + x.size() / 2);
    EXPECT_NEAR(PeakBetween(middle, s.SampleRate, 900, 1100), 1000.0, 1.0);
  }
};

TEST_F(MP3, ALameFileBehindAPaddedTagDecodesWithItsTags) {
  const std::string tag = ID3v2Image({{"TIT2", Latin1Data("Loop One")}, {"TBPM", Latin1Data("120")}}, 3, 4096);
  ASSERT_EQ(tag.size(), 4096u);
  const std::string file = Put("tagged.mp3", tag + Tone("tone.mp3"));
  TWAVSample s;
  ASSERT_EQ(LoadMP3File(file, s), MP3Loaded);
  EXPECT_EQ(s.Channels, 2);
  EXPECT_EQ(s.SampleFormat, 0);
  EXPECT_EQ(s.SampleRate, 44100.0);
  EXPECT_GE(s.Length, ToneFrames + 1105);
  EXPECT_LE(s.Length, ToneFrames + 2257);
  ExpectTone(s, 0, file);
  ExpectTone(s, 1, file);
  EXPECT_EQ(s.Title, "Loop One");
  EXPECT_EQ(s.Tempo, 120.0);
  EXPECT_FALSE(s.UseDefaultTempo);
  EXPECT_EQ(s.FileName, file);
}

TEST_F(MP3, JunkInFrontAndAnID3v1BlockBehindDecodeAlike) {
  const std::string audio = Tone("tone.mp3");
  TWAVSample plain, wrapped;
  ASSERT_EQ(LoadMP3File(PathOf("tone.mp3"), plain), MP3Loaded);
  const std::string junk(777, '\x5A');
  ASSERT_EQ(LoadMP3File(Put("w.mp3", junk + audio + ID3v1Block("Old Title", "Old comment")), wrapped), MP3Loaded);
  EXPECT_EQ(wrapped.Length, plain.Length);
  ExpectTone(wrapped, 0, PathOf("tone.mp3"));
  EXPECT_EQ(wrapped.Title, "Old Title");
  EXPECT_EQ(wrapped.Comment, "Old comment");
  // A tag with the extended-header flag counts as none: the block answers.
  const std::string extended = ID3v2Image({{"TIT2", Latin1Data("Hidden")}}, 3, 0, 0x40);
  TWAVSample s;
  ASSERT_EQ(LoadMP3File(Put("x.mp3", extended + audio + ID3v1Block("V1", "")), s), MP3Loaded);
  EXPECT_EQ(s.Title, "V1");
}

TEST_F(MP3, AVersion4TagGivesAnEmptyTitle) {
  if (!RequireTool("mid3v2", "python3-mutagen")) return;
  const std::string file = Put("v4.mp3", Tone("tone.mp3") + ID3v1Block("V1", ""));
  MustRun("mid3v2 -t 'Four' " + Quoted(file));
  ASSERT_EQ(ReadFileBytes(file)[3], 4);
  TWAVSample s;
  ASSERT_EQ(LoadMP3File(file, s), MP3Loaded);
  EXPECT_EQ(s.Title, "");
}

TEST_F(MP3, MPEG2AndMPEG25FilesAreFoundAndFollowTheAllowedChannels) {
  for (int rate : {22050, 8000}) {
    const std::string name = "m" + std::to_string(rate) + ".mp3";
    const std::string bytes = Tone(name, rate, 1, "-b 32", 1.0);
    TWaveFormat format;
    const TSpanReader block(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(FindMP3Format(block, format)) << rate;
    EXPECT_EQ(format.nSamplesPerSec, static_cast<uint32_t>(rate));
    EXPECT_EQ(format.nChannels, 1);
    TWAVSample mono;
    ASSERT_EQ(LoadMP3File(PathOf(name), mono), MP3Loaded);
    EXPECT_EQ(mono.Channels, 1);
    EXPECT_EQ(mono.SampleRate, rate);
    AllowedChannels = 1 << 2;
    TWAVSample stereo;
    ASSERT_EQ(LoadMP3File(PathOf(name), stereo), MP3Loaded);
    AllowedChannels = DefaultAllowedChannels;
    ASSERT_EQ(stereo.Channels, 2);
    ASSERT_EQ(stereo.Length, mono.Length);
    for (int32_t f = 0; f < stereo.Length; f += 101) EXPECT_EQ(stereo.GetValue(f, 0), stereo.GetValue(f, 1));
  }
}

TEST_F(MP3, BPMTextsThatAreNoPositiveNumberSetNoTempo) {
  const std::string audio = Tone("tone.mp3", 44100, 1, "-b 64", 0.3);
  const std::pair<const char*, double> cases[] = {{"abc", 0.0}, {"0", 0.0}, {"120", 120.0}, {"nan", 0.0},
                                                  {"0x40", 0.0}, {"inf", 0.0}, {"120.5", 120.5}};
  for (const auto& [text, tempo] : cases) {
    TWAVSample s;
    ASSERT_EQ(LoadMP3File(Put("b.mp3", ID3v2Image({{"TBPM", Latin1Data(text)}}) + audio), s), MP3Loaded);
    EXPECT_EQ(s.Tempo, tempo) << text;
  }
}

TEST_F(MP3, FailuresLeaveTheSampleAsItWas) {
  TWAVSample s(1, 1, 10, true);
  FillPattern(s);
  const std::string before = Snapshot(s);
  EXPECT_EQ(LoadMP3File(Put("none.mp3", std::string(5000, 'x')), s), MP3NoFrame);
  EXPECT_EQ(LoadMP3File(PathOf("missing.mp3"), s), MP3Failed);
  EXPECT_EQ(Snapshot(s), before);
  EXPECT_EQ(LoadSample(s, PathOf("none.mp3")), MP3NoFrame);
  EXPECT_EQ(Snapshot(s), before);
}

// ---- Frame search on hand-built bytes

// A header word: version bits (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5), layer bits
// (1 Layer III, 2 Layer II, 3 Layer I), bitrate and rate indexes, mode.
uint32_t HeaderWord(uint32_t version, uint32_t layer, uint32_t bitrate, uint32_t rate, uint32_t mode) {
  return 0xFFE00000u | version << 19 | layer << 17 | 1u << 16 | bitrate << 12 | rate << 10 | mode << 6;
}

std::string Frame(uint32_t word) {
  TMPEGHeader h;
  EXPECT_TRUE(DecodeMPEGHeader(word, h));
  std::string f(static_cast<size_t>(MPEGFrameSize(h)), '\0');
  for (int k = 0; k < 4; ++k) f[k] = static_cast<char>(word >> (24 - 8 * k));
  return f;
}

TSpanReader Span(const std::string& s) {
  return TSpanReader(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int64_t>(s.size()));
}

TEST(MPEGFrames, HeadersFollowTheStandardsTables) {
  TMPEGHeader h;
  ASSERT_TRUE(DecodeMPEGHeader(HeaderWord(3, 1, 10, 0, 1), h));  // MPEG-1 Layer III 160 kbit/s 44.1 kHz
  EXPECT_EQ(h.Bitrate, 160);
  EXPECT_EQ(h.SampleRate, 44100);
  EXPECT_EQ(MPEGFrameSize(h), 522);
  ASSERT_TRUE(DecodeMPEGHeader(HeaderWord(2, 1, 8, 0, 3), h));  // MPEG-2 Layer III 64 kbit/s 22.05 kHz
  EXPECT_EQ(MPEGFrameSize(h), 208);
  ASSERT_TRUE(DecodeMPEGHeader(HeaderWord(0, 1, 8, 2, 3), h));  // MPEG-2.5 at 8 kHz
  EXPECT_EQ(h.SampleRate, 8000);
  ASSERT_TRUE(DecodeMPEGHeader(HeaderWord(3, 3, 1, 0, 0), h));  // Layer I 32 kbit/s
  EXPECT_EQ(MPEGFrameSize(h), 32);
  const uint32_t invalid[] = {HeaderWord(3, 1, 0, 0, 0), HeaderWord(3, 1, 15, 0, 0), HeaderWord(3, 1, 9, 3, 0),
                              HeaderWord(3, 0, 9, 0, 0), HeaderWord(1, 1, 9, 0, 0), 0x7FE00000u | (3u << 19)};
  for (uint32_t w : invalid) EXPECT_FALSE(DecodeMPEGHeader(w, h)) << std::hex << w;
}

TEST(MPEGFrames, ASingleFrameIsForTheFallbackOnly) {
  const std::string frame = Frame(HeaderWord(3, 1, 9, 0, 1));
  const std::string bytes = frame + std::string(600, '\x11');
  TWaveFormat format;
  EXPECT_FALSE(FindMP3Format(Span(bytes), format));
  ASSERT_TRUE(GetMP3FormatFromMPEGData(Span(bytes), format));
  EXPECT_EQ(format.wFormatTag, 85);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  EXPECT_EQ(format.nAvgBytesPerSec, 128000u / 8);
  EXPECT_EQ(format.cbSize, 12);
  uint16_t blockSize = 0, delay = 0;
  std::memcpy(&blockSize, format.Extra + 6, 2);
  std::memcpy(&delay, format.Extra + 10, 2);
  EXPECT_EQ(blockSize, frame.size());
  EXPECT_EQ(delay, 1393);
  const std::string three = frame + frame + frame;
  ASSERT_TRUE(FindMP3Format(Span(three), format));
}

TEST(MPEGFrames, LayerIIModeRulesHoldForMPEG1Only) {
  TWaveFormat format;
  const std::string mpeg1 = Frame(HeaderWord(3, 2, 1, 0, 0));  // 32 kbit/s stereo
  EXPECT_FALSE(FindMP3Format(Span(mpeg1 + mpeg1 + mpeg1), format));
  const std::string mono = Frame(HeaderWord(3, 2, 1, 0, 3));  // 32 kbit/s single channel
  EXPECT_TRUE(FindMP3Format(Span(mono + mono + mono), format));
  const std::string mpeg2 = Frame(HeaderWord(2, 2, 4, 0, 0));  // MPEG-2 32 kbit/s stereo
  ASSERT_TRUE(FindMP3Format(Span(mpeg2 + mpeg2 + mpeg2), format));
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
}

TEST(MPEGFrames, XingCountsAndCandidatesAtTheEndStayInside) {
  // A Xing header with every field and a frame count of 0, then 2.
  std::string frame = Frame(HeaderWord(3, 1, 9, 0, 1));
  frame.replace(36, 12, std::string("Xing\0\0\0\x0F\0\0\0\0", 12));
  const std::string bytes = frame + std::string(50, '\0');
  TMPEGData data;
  int64_t position = 0;
  ASSERT_EQ(ReadMPEGData(data, Span(bytes), position), 0);
  EXPECT_EQ(data.FrameLength, frame.size());
  EXPECT_EQ(data.Bitrate, 128);
  frame[47] = 2;
  const std::string counted = frame + std::string(50, '\0');
  position = 0;
  ASSERT_EQ(ReadMPEGData(data, Span(counted), position), 0);
  EXPECT_EQ(data.FrameLength, counted.size() / 2);
  // Headers in the last bytes of a block are passed over.
  for (size_t cut = 1; cut <= 8; ++cut) {
    const std::string tail = std::string(100, '\0') + frame.substr(0, cut);
    TWaveFormat format;
    EXPECT_FALSE(FindMP3Format(Span(tail), format));
    position = 0;
    EXPECT_EQ(ReadMPEGData(data, Span(tail), position), -1);
  }
}

}  // namespace
