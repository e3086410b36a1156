// WavPack files: our round trips are exact and keep the metadata, the
// wavpack tools agree with what we write, and files the tools make (wide,
// narrow, many channels, wrong counts, garbled) load as they should.
#include "formats/SmpLoader_WavPack.h"

#include <cmath>

#include "AtomicSaveStream.h"
#include "ChunkBuilder.h"
#include "CodecTools.h"
#include "formats/SmpLoader.h"
#include "formats/WavPackDLL.h"

namespace {

class WavPack : public SampleTest {
 protected:
  void SetUp() override {
    SampleTest::SetUp();
    if (!RequireTool("wavpack", "wavpack") || !RequireTool("wvunpack", "wavpack")) GTEST_SKIP();
  }
  // A sample of Frames frames with a loop, two markers, a tempo and a title.
  static void Decorate(TWAVSample& s) {
    FillPattern(s);
    s.SetLoop(100, 900);
    s.AddRegion("Hit", 250, MaxInt);
    s.AddRegion("Verse", 300, 700);
    s.Tempo = 97.5;
    s.Title = "Round trip";
  }
  // What a round trip must keep: frames, format, rate, loop, regions, tempo, title.
  static void ExpectSame(TWAVSample& a, TWAVSample& b) {
    EXPECT_TRUE(b.InfoFlags & InfoCuePoints);
    b.InfoFlags = a.InfoFlags;  // what the load found
    const std::string sa = Snapshot(a), sb = Snapshot(b);
    EXPECT_TRUE(sa == sb) << sa.substr(0, 120) << "\n" << sb.substr(0, 120);
    EXPECT_EQ(a.Title, b.Title);
    ASSERT_EQ(a.Regions.size(), b.Regions.size());
    for (size_t i = 0; i < a.Regions.size(); ++i) {
      EXPECT_EQ(a.Regions[i].Name, b.Regions[i].Name);
      EXPECT_EQ(a.Regions[i].End, b.Regions[i].End);
    }
  }
  std::string Packed(const std::string& wav, const std::string& options, const std::string& name) {
    const std::string wv = PathOf(name);
    MustRun("wavpack -q -y " + options + " " + Quoted(wav) + " -o " + Quoted(wv));
    return wv;
  }
  // Encodes Frames frames of Sample through our encoder with TotalSamples
  // announced.
  std::string EncodeAnnouncing(TWAVSample& s, int64_t total, const std::string& name) {
    {
      TAtomicSaveStream stream(PathOf(name));
      TWavpackEncoder encoder(&stream, nullptr);
      FillWavPackConfig(s, 0, encoder.Config);
      EXPECT_TRUE(encoder.Init(total));
      std::vector<int32_t> values(static_cast<size_t>(s.Length) * s.Channels);
      for (size_t k = 0; k < values.size(); ++k) values[k] = reinterpret_cast<int16_t*>(s.Data)[k];
      EXPECT_TRUE(encoder.PackSamples(values.data(), s.Length));
      EXPECT_TRUE(encoder.FlushSamples());
      stream.Commit();
    }
    return PathOf(name);
  }
};

TEST_F(WavPack, LosslessRoundTripsAreExactAndKeepTheMetadata) {
  for (uint8_t format : {0, 1})
    for (uint8_t channels : {1, 2}) {
      TWAVSample s(channels, format, 70000, true);  // more than one pack block
      Decorate(s);
      ASSERT_EQ(SaveWavPackFile(s, PathOf("x.wv"), 0), WavPackSaved);
      TWAVSample back;
      ASSERT_EQ(LoadWavPackFile(back, PathOf("x.wv")), WavPackLoaded);
      EXPECT_EQ(back.FileName, PathOf("x.wv"));
      ExpectSame(s, back);
    }
}

TEST_F(WavPack, TheToolsAgreeWithWhatWeWrite) {
  TWAVSample s(2, 0, 30000, true);
  Decorate(s);
  ASSERT_EQ(SaveWavPackFile(s, PathOf("x.wv"), 0), WavPackSaved);
  EXPECT_NE(MustRun("wvunpack -ss " + Quoted(PathOf("x.wv"))).find("modalities:        lossless"), std::string::npos);
  MustRun("wvunpack -q -y " + Quoted(PathOf("x.wv")) + " -o " + Quoted(PathOf("tool.wav")));
  SaveWAVFile(s, PathOf("ours.wav"));
  EXPECT_EQ(ReadFileBytes(PathOf("tool.wav")), ReadFileBytes(PathOf("ours.wav")));
}

TEST_F(WavPack, TheModeSetsTheConfiguration) {
  const TWAVSample s(2, 1, 10, true);
  struct TCase {
    int32_t mode;
    int32_t flags;
    float bitrate;
  };
  for (const TCase& c : {TCase{0, 4096, 0.0f}, TCase{-8, 4104, 8.0f}, TCase{320, 12296, 320.0f}}) {
    WavpackConfig config;
    FillWavPackConfig(s, c.mode, config);
    EXPECT_EQ(config.flags, c.flags) << c.mode;
    EXPECT_EQ(config.bitrate, c.bitrate) << c.mode;
    EXPECT_EQ(config.bytes_per_sample, 4);
    EXPECT_EQ(config.bits_per_sample, 32);
    EXPECT_EQ(config.float_norm_exp, 127);
    EXPECT_EQ(config.sample_rate, 44100);
    EXPECT_EQ(config.channel_mask, 3);
  }
}

// The rate wvunpack reports for a file, in kbit/s, and that it is lossy.
double HybridRate(const std::string& file) {
  const std::string info = MustRun("wvunpack -ss " + Quoted(file));
  EXPECT_NE(info.find("modalities:        hybrid lossy"), std::string::npos) << info;
  const size_t at = info.find("ave bitrate:");
  return at == std::string::npos ? 0.0 : std::stod(info.substr(at + 12));
}

TEST_F(WavPack, HybridModesMeetTheirRates) {
  TWAVSample s(2, 0, 441000, true);  // ten seconds of white noise
  s.FillNoise(0, s.Length - 1, false, 0.5f, MaxInt);  // a seed per channel
  SaveWAVFile(s, PathOf("noise.wav"));
  ASSERT_EQ(SaveWavPackFile(s, PathOf("h.wv"), 320), WavPackSaved);
  EXPECT_NEAR(HybridRate(PathOf("h.wv")), 320.0, 32.0);
  // Two bits per sample: the library's very high mode spends about 2.25 on
  // white noise, as the wavpack tool does with the same settings.
  ASSERT_EQ(SaveWavPackFile(s, PathOf("h.wv"), -2), WavPackSaved);
  const double ours = HybridRate(PathOf("h.wv"));
  EXPECT_NEAR(ours, 2.0 * 44.1 * 2, 2.0 * 44.1 * 2 * 0.15);
  const double tool = HybridRate(Packed(PathOf("noise.wav"), "-b2 -hh", "tool.wv"));
  EXPECT_NEAR(ours, tool, tool * 0.03);
}

TEST_F(WavPack, WideFilesLoadAsFloatAndNarrowOnesAs16Bit) {
  TChunkBuilder wide;
  wide.BeginWAVE().Format(1, 1, 44100, 24);
  const uint8_t values24[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0, 0, 0};
  wide.Begin("data").Raw(values24, sizeof values24).End().End();
  WriteFileBytes(PathOf("w24.wav"), wide.String());
  TWAVSample s;
  ASSERT_EQ(LoadWavPackFile(s, Packed(PathOf("w24.wav"), "", "w24.wv")), WavPackLoaded);
  ASSERT_EQ(s.SampleFormat, 1);
  ASSERT_EQ(s.Length, 3);
  EXPECT_EQ(s.GetValue(0, 0), 8388607.0f / 8388608.0f);
  EXPECT_EQ(s.GetValue(1, 0), -1.0f);
  EXPECT_EQ(s.GetValue(2, 0), 0.0f);

  TChunkBuilder narrow;
  narrow.BeginWAVE().Format(1, 1, 8000, 8);
  const uint8_t values8[] = {255, 0, 128, 0};
  narrow.Begin("data").Raw(values8, 3).End().End();
  WriteFileBytes(PathOf("w8.wav"), narrow.String());
  ASSERT_EQ(LoadWavPackFile(s, Packed(PathOf("w8.wav"), "", "w8.wv")), WavPackLoaded);
  ASSERT_EQ(s.SampleFormat, 0);
  ASSERT_EQ(s.Length, 3);
  const auto* v = reinterpret_cast<const int16_t*>(s.Data);
  EXPECT_EQ(v[0], 32512);
  EXPECT_EQ(v[1], -32768);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(s.SampleRate, 8000.0);
}

TEST_F(WavPack, ASixChannelFileGivesItsFirstTwoChannels) {
  const std::string wav = PathOf("six.wav");
  MustRun("sox -n -r 44100 -c 6 -b 16 " + Quoted(wav) + " synth 0.5 sine 100 sine 200 sine 300 sine 400 sine 500 sine 600");
  TWAVSample s;
  ASSERT_EQ(LoadWavPackFile(s, Packed(wav, "", "six.wv")), WavPackLoaded);
  ASSERT_EQ(s.Channels, 2);
  ASSERT_EQ(s.Length, 22050);
  // Channel 0 holds 100 Hz, channel 1 200 Hz: count the zero crossings.
  int32_t crossings[2] = {0, 0};
  for (int32_t f = 1; f < s.Length; ++f)
    for (int32_t c = 0; c < 2; ++c) crossings[c] += (s.GetValue(f - 1, c) < 0) != (s.GetValue(f, c) < 0);
  EXPECT_NEAR(crossings[0], 100, 2);
  EXPECT_NEAR(crossings[1], 200, 2);
}

TEST_F(WavPack, AWAVsMetadataSurvivesTheToolsTrailer) {
  TWAVSample s(2, 0, 20000, true);
  Decorate(s);
  SaveWAVFile(s, PathOf("meta.wav"));
  TWAVSample back;
  ASSERT_EQ(LoadWavPackFile(back, Packed(PathOf("meta.wav"), "", "meta.wv")), WavPackLoaded);
  ExpectSame(s, back);
}

TEST_F(WavPack, TheLengthIsWhatWasDecoded) {
  TWAVSample s(1, 0, 3000, true);
  FillPattern(s);
  TWAVSample shortOne(1, 0, 1000, true);
  FillPattern(shortOne);
  const std::pair<std::string, int32_t> cases[] = {
      {EncodeAnnouncing(s, 1000, "more.wv"), 3000},
      {EncodeAnnouncing(shortOne, 3000, "fewer.wv"), 1000},
      {EncodeAnnouncing(s, -1, "unknown.wv"), 3000},
  };
  for (const auto& [file, frames] : cases) {
    TWAVSample back;
    ASSERT_EQ(LoadWavPackFile(back, file), WavPackLoaded) << file;
    EXPECT_EQ(back.Length, frames) << file;
  }
}

TEST_F(WavPack, GarbledFilesAndFailedSavesChangeNothing) {
  TWAVSample s(2, 0, 5000, true);
  FillPattern(s);
  ASSERT_EQ(SaveWavPackFile(s, PathOf("x.wv"), 0), WavPackSaved);
  std::string bytes = ReadFileBytes(PathOf("x.wv"));
  for (size_t k = 0; k < 64; ++k) bytes[k] = static_cast<char>(k * 37);
  WriteFileBytes(PathOf("bad.wv"), bytes);
  TWAVSample target(1, 1, 10, true);
  const std::string before = Snapshot(target);
  EXPECT_EQ(LoadSample(target, PathOf("bad.wv")), SampleLoaderRaised);
  EXPECT_EQ(Snapshot(target), before);
  try {
    LoadWavPackFile(target, PathOf("bad.wv"));
    ADD_FAILURE() << "no exception";
  } catch (const EWavpackException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to open WavPack-stream! Error: \"", 0), 0u) << e.what();
  }
  EXPECT_EQ(Snapshot(target), before);

  // A configuration the library refuses keeps the old file.
  const std::string old = ReadFileBytes(PathOf("x.wv"));
  TWAVSample noRate(2, 0, 100, true);
  noRate.SampleRate = 0.0;
  EXPECT_EQ(SaveWavPackFile(noRate, PathOf("x.wv"), 0), WavPackSaveFailed);
  EXPECT_EQ(ReadFileBytes(PathOf("x.wv")), old);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Folder)) ++entries;
  EXPECT_EQ(entries, 2u);  // x.wv and bad.wv, no temporary file
}

}  // namespace
