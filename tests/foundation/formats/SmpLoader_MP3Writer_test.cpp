// The MP3 writer: what LAMEEnc.so makes passes ffprobe, mpg123, ffmpeg and
// id3v2 and decodes back at its level and pitch; every failure keeps the old
// file and leaves no temporary one.
#include <cmath>
#include <ctime>

#include "CodecTools.h"
#include "SignalMeasureHelpers.h"
#include "formats/ID3v2_Ext.h"
#include "formats/SmpLoader_MP3.h"
#include "formats/lamedll.h"

namespace {

std::string Library(const std::string& variant) {
  return variant.empty() ? std::string(TAVMIR_DIST_DIR "/LAMEEnc.so")
                         : std::string(TAVMIR_DIST_DIR "/stubs/lame_") + variant + "/LAMEEnc.so";
}

class MP3Writer : public SampleTest {
 protected:
  void SetUp() override {
    SampleTest::SetUp();
    Use("");
    if (!RequireTool("ffprobe", "ffmpeg") || !RequireTool("mpg123", "mpg123") || !RequireTool("id3v2", "id3v2"))
      GTEST_SKIP();
  }
  void TearDown() override {
    Use("");
    SampleTest::TearDown();
  }
  static void Use(const std::string& variant) {
    UnloadLameLibrary();
    LameLibraryName = Library(variant);
  }
  // One second of a 1 kHz sine at -6 dBFS.
  static void Sine(TWAVSample& s) {
    for (int32_t f = 0; f < s.Length; ++f)
      for (int c = 0; c < s.Channels; ++c)
        s.SetValue(f, c, 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * f / s.SampleRate)));
  }
  std::string Probe(const std::string& file, const std::string& entries) {
    return MustRun("ffprobe -v error -select_streams a -show_entries " + entries + " -of csv=p=0 " + Quoted(file));
  }
};

TEST_F(MP3Writer, FilesPassTheToolsAndDecodeBack) {
  struct TCase {
    int rate, channels, outRate;
  };
  for (const TCase& c : {TCase{48000, 2, 48000}, TCase{44100, 2, 44100}, TCase{22050, 1, 32000}})
    for (int bitrate : {160, 400}) {
      const std::string what = std::to_string(c.rate) + " Hz at " + std::to_string(bitrate);
      TWAVSample s(static_cast<uint8_t>(c.channels), 1, c.rate, true);
      s.SetSampleRate(0, c.rate);
      Sine(s);
      const std::string file = PathOf("out.mp3");
      ASSERT_EQ(SaveMP3File(s, file, bitrate, nullptr), MP3Saved) << what;
      EXPECT_EQ(Probe(file, "stream=sample_rate"), std::to_string(c.outRate) + "\n") << what;
      const double exact = 144.0 * std::min(bitrate, 320) * 1000 / c.outRate;
      const std::string sizes = Probe(file, "packet=size");
      size_t packets = 0;
      for (size_t at = 0; at < sizes.size();) {
        const size_t end = sizes.find('\n', at);
        const int size = std::stoi(sizes.substr(at, end - at));
        EXPECT_TRUE(size == int(std::floor(exact)) || size == int(std::ceil(exact))) << what << ": " << size;
        ++packets;
        at = end + 1;
      }
      EXPECT_GT(packets, 10u);
      // The first frame: CRC, copyright, original, and joint stereo or mono.
      const std::string bytes = ReadFileBytes(file);
      TID3v2Header header;
      std::memcpy(header.Bytes, bytes.data(), 10);
      header.FileSize = static_cast<int64_t>(bytes.size());
      const size_t frame = static_cast<size_t>(GetID3v2TagSize(header));
      ASSERT_GT(frame, 0u);
      EXPECT_EQ(static_cast<uint8_t>(bytes[frame]), 0xFF);
      EXPECT_EQ(static_cast<uint8_t>(bytes[frame + 1]) & 0x01, 0) << "CRC";
      EXPECT_EQ(static_cast<uint8_t>(bytes[frame + 3]) >> 6, c.channels == 1 ? 3 : 1) << what;
      EXPECT_EQ(static_cast<uint8_t>(bytes[frame + 3]) & 0x0C, 0x0C) << "copyright and original";
      EXPECT_EQ(MustRun("mpg123 -q -t " + Quoted(file)), "") << what;
      EXPECT_EQ(MustRun("ffmpeg -v error -i " + Quoted(file) + " -f null -"), "") << what;

      TWAVSample back;
      ASSERT_EQ(LoadMP3File(file, back), MP3Loaded) << what;
      EXPECT_EQ(back.SampleRate, c.outRate);
      EXPECT_GE(back.Length, c.outRate) << what;
      EXPECT_LE(back.Length, c.outRate + 2257) << what;
      std::vector<double> x;
      double sum = 0;
      for (int32_t f = back.Length / 4; f < back.Length / 2; ++f) {
        x.push_back(back.GetValue(f, 0));
        sum += x.back() * x.back();
      }
      EXPECT_NEAR(20 * std::log10(std::sqrt(sum / x.size() * 2)), 20 * std::log10(0.5), 0.5) << what;
      EXPECT_NEAR(PeakBetween(x, back.SampleRate, 900, 1100), 1000.0, 1.0) << what;
    }
}

TEST_F(MP3Writer, TheNewTagCarriesTheSamplesTexts) {
  TWAVSample s(2, 0, 20000, true);
  s.Title = "Loop One   ";
  s.Comment = "Some words";
  for (double tempo : {120.0, 120.5}) {
    s.Tempo = tempo;
    ASSERT_EQ(SaveMP3File(s, PathOf("t.mp3"), 128, nullptr), MP3Saved);
    const std::string listed = MustRun("id3v2 -l " + Quoted(PathOf("t.mp3")));
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char bpm[32];
    std::snprintf(bpm, sizeof bpm, "%g", tempo);
    for (const std::string& line :
         {std::string("TIT2 (Title/songname/content description): Loop One\n"),
          "TYER (Year): " + std::to_string(local.tm_year + 1900) + "\n", std::string("TENC (Encoded by): LAME\n"),
          "TBPM (BPM (beats per minute)): " + std::string(bpm) + "\n", std::string("COMM (Comments): ()[eng]: Some words\n")})
      EXPECT_NE(listed.find(line), std::string::npos) << line << listed;
  }
  TID3v2 given;
  given.SetTitle("Given");
  ASSERT_EQ(SaveMP3File(s, PathOf("t.mp3"), 128, &given), MP3Saved);
  TWAVSample back;
  ASSERT_EQ(LoadMP3File(PathOf("t.mp3"), back), MP3Loaded);
  EXPECT_EQ(back.Title, "Given");
}

TEST_F(MP3Writer, FailuresKeepTheOldFile) {
  TWAVSample s(2, 0, 10000, true);
  TWAVSample noRate(2, 0, 10000, true);
  noRate.SampleRate = 0.0;
  WriteFileBytes(PathOf("old.mp3"), "old contents");
  struct TCase {
    const char* variant;
    TWAVSample* sample;
  };
  for (const TCase& c : {TCase{"missing", &s}, TCase{"no_close", &s}, TCase{"third_chunk_fails", &s}, TCase{"", &noRate}}) {
    Use(c.variant);
    EXPECT_EQ(SaveMP3File(*c.sample, PathOf("old.mp3"), 160, nullptr), MP3SaveFailed) << c.variant;
    EXPECT_EQ(ReadFileBytes(PathOf("old.mp3")), "old contents") << c.variant;
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Folder)) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
