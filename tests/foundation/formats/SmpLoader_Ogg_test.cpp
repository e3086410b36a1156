// Ogg Vorbis through oggio.so: oggenc's files load as oggdec decodes them,
// chains and odd channel counts follow the rules, our files pass ogginfo,
// vorbiscomment and oggdec, and the binding keeps its contract with fakes
// (floating-point state, missing entries, failed blocks).
#include "formats/SmpLoader_Ogg.h"

#include <xmmintrin.h>

#include <cmath>

#include "CodecTools.h"
#include "SignalMeasureHelpers.h"
#include "core/AllTools.h"
#include "core/SysTools.h"
#include "formats/SmpLoader.h"

namespace {

std::string Library(const std::string& variant) {
  return variant.empty() ? std::string(TAVMIR_DIST_DIR "/oggio.so")
                         : std::string(TAVMIR_DIST_DIR "/stubs/oggio_") + variant + "/oggio.so";
}

class Ogg : public SampleTest {
 protected:
  void SetUp() override {
    SampleTest::SetUp();
    Use("");
    for (const char* tool : {"oggenc", "oggdec", "ogginfo", "vorbiscomment"})
      if (!RequireTool(tool, "vorbis-tools")) GTEST_SKIP();
  }
  void TearDown() override {
    Use("");
    ProgressHandler = {};
    SampleTest::TearDown();
  }
  static void Use(const std::string& variant) {
    UnloadOggLibrary();
    OggLibraryName = Library(variant);
  }
  // oggenc's file of a 1 kHz sine at -6 dBFS.
  std::string Encode(const std::string& name, int channels, int rate, const std::string& options, double seconds = 1.0) {
    const std::string wav = PathOf(name + ".wav"), ogg = PathOf(name);
    MustRun("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + Quoted(wav) +
            " synth " + std::to_string(seconds) + " sine 1000 vol 0.5");
    MustRun("oggenc -Q " + options + " " + Quoted(wav) + " -o " + Quoted(ogg));
    return ogg;
  }
  // oggdec's 16-bit decode of File.
  TWAVSample* Reference(const std::string& file) {
    MustRun("oggdec -Q " + Quoted(file) + " -o " + Quoted(PathOf("ref.wav")));
    auto* s = new TWAVSample;
    EXPECT_EQ(LoadWAVFile(*s, PathOf("ref.wav")), WAVLoaded);
    return s;
  }
};

TEST_F(Ogg, OggencFilesLoadAsOggdecDecodesThem) {
  for (int channels : {2, 1}) {
    const std::string file =
        Encode("x.ogg", channels, 44100, "-q 5 -t 'A Title' -c 'COMMENT=A comment'");
    TWAVSample s;
    ASSERT_EQ(LoadOggFile(file, s), OggLoaded);
    const std::unique_ptr<TWAVSample> ref(Reference(file));
    ASSERT_EQ(s.Channels, channels);
    EXPECT_EQ(s.SampleFormat, 1);
    EXPECT_EQ(s.SampleRate, 44100.0);
    ASSERT_EQ(s.Length, ref->Length);
    float worst = 0;
    for (int32_t f = 0; f < s.Length; ++f)
      for (int c = 0; c < channels; ++c)
        worst = std::max(worst, std::fabs(s.GetValue(f, c) - ref->GetValue(f, c)) * 32768.0f);
    EXPECT_LE(worst, 1.0f);
    EXPECT_EQ(s.Title, "A Title");
    EXPECT_EQ(s.Comment, "A comment");
    EXPECT_EQ(s.FileName, file);
  }
}

TEST_F(Ogg, ChainsAndChannelCounts) {
  // Links of a chain have serial numbers of their own.
  const std::string a = Encode("a.ogg", 2, 44100, "-q 3 -s 1", 0.5), b = Encode("b.ogg", 2, 44100, "-q 3 -s 2", 0.7);
  const std::string other = Encode("c.ogg", 2, 22050, "-q 3 -s 3", 0.7);
  TWAVSample first, second;
  ASSERT_EQ(LoadOggFile(a, first), OggLoaded);
  ASSERT_EQ(LoadOggFile(b, second), OggLoaded);
  WriteFileBytes(PathOf("chain.ogg"), ReadFileBytes(a) + ReadFileBytes(b));
  WriteFileBytes(PathOf("mixed.ogg"), ReadFileBytes(a) + ReadFileBytes(other));
  TWAVSample chain, mixed;
  ASSERT_EQ(LoadOggFile(PathOf("chain.ogg"), chain), OggLoaded);
  EXPECT_EQ(chain.Length, first.Length + second.Length);
  ASSERT_EQ(LoadOggFile(PathOf("mixed.ogg"), mixed), OggLoaded);
  EXPECT_EQ(mixed.Length, first.Length);

  MustRun("sox -n -r 44100 -c 6 -b 16 " + Quoted(PathOf("six.wav")) + " synth 0.3 sine 440");
  MustRun("oggenc -Q " + Quoted(PathOf("six.wav")) + " -o " + Quoted(PathOf("six.ogg")));
  TWAVSample s(1, 0, 10, true);
  const std::string before = Snapshot(s);
  EXPECT_EQ(LoadOggFile(PathOf("six.ogg"), s), OggBadChannels);  // the record is freed: no leak under ASan
  EXPECT_EQ(LoadOggFile(PathOf("missing.ogg"), s), -1);
  WriteFileBytes(PathOf("junk.ogg"), std::string(4000, 'j'));
  EXPECT_LT(LoadOggFile(PathOf("junk.ogg"), s), 0);
  EXPECT_EQ(Snapshot(s), before);
}

TEST_F(Ogg, OurFilesPassTheVorbisTools) {
  TWAVSample s(2, 1, 40000, true);
  for (int32_t f = 0; f < s.Length; ++f)
    for (int c = 0; c < 2; ++c) s.SetValue(f, c, 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * f / 44100.0)));
  s.Comment = "Made here";
  s.FileName = PathOf("Our Tone.wav");  // no title: the file's name stands for it
  const std::string software = WAVSoftwareText;
  WAVSoftwareText = "Tavmir test";
  std::vector<int32_t> reports;
  ProgressHandler.Obj = &reports;
  ProgressHandler.Code = [](void* obj, void*, int32_t position, int32_t) {
    static_cast<std::vector<int32_t>*>(obj)->push_back(position);
  };
  const std::string file = PathOf("Our Tone.ogg");
  ASSERT_EQ(SaveOggFile(s, file, -0.5f), OggSaved);
  ProgressHandler = {};
  EXPECT_EQ(reports, (std::vector<int32_t>{16384, 32768, 40000}));

  const std::string info = MustRun("ogginfo " + Quoted(file));
  EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
  EXPECT_NE(info.find("Nominal bitrate: 160.000000 kb/s"), std::string::npos) << info;
  const std::string comments = MustRun("vorbiscomment -l " + Quoted(file));
  EXPECT_NE(comments.find("ENCODER=" + WAVSoftwareText + "\n"), std::string::npos) << comments;
  EXPECT_NE(comments.find("TITLE=" + s.GetTitle() + "\n"), std::string::npos) << comments;
  EXPECT_EQ(s.GetTitle(), "Our Tone");
  EXPECT_NE(comments.find("COMMENT=Made here\n"), std::string::npos) << comments;
  WAVSoftwareText = software;

  const std::unique_ptr<TWAVSample> ref(Reference(file));
  ASSERT_EQ(ref->Length, 40000);
  std::vector<double> x;
  double sum = 0;
  for (int32_t f = 10000; f < 30000; ++f) {
    x.push_back(ref->GetValue(f, 0));
    sum += x.back() * x.back();
  }
  EXPECT_NEAR(20 * std::log10(std::sqrt(sum / x.size() * 2)), 20 * std::log10(0.5), 0.5);
  EXPECT_NEAR(PeakBetween(x, 44100, 900, 1100), 1000.0, 1.0);
  TWAVSample back;
  ASSERT_EQ(LoadSample(back, file), OggLoaded);
  EXPECT_EQ(back.Length, 40000);
  EXPECT_EQ(back.Comment, "Made here");
}

TEST_F(Ogg, TheBindingKeepsItsContractWithFakes) {
  Use("dirty_fp");
  TWAVSample s;
  ASSERT_EQ(LoadOggFile(PathOf("any.ogg"), s), OggLoaded);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, uint32_t(DefaultMXCSR) & 0xFFC0u);
  ASSERT_EQ(s.Length, 4);
  EXPECT_EQ(s.GetValue(3, 0), 1.0f);
  EXPECT_EQ(s.GetValue(3, 1), -1.0f);
  EXPECT_EQ(s.SampleRate, 22050.0);
  EXPECT_EQ(s.Title, "Fake");
  EXPECT_EQ(SaveOggFile(s, PathOf("fake.ogg"), -0.5f), OggSaved);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, uint32_t(DefaultMXCSR) & 0xFFC0u);

  Use("missing");
  EXPECT_EQ(LoadOggFile(PathOf("any.ogg"), s), OggLibraryMissing);
  EXPECT_EQ(SaveOggFile(s, PathOf("fake.ogg"), -0.5f), OggSaveFailed);
  Use("load_only");
  EXPECT_EQ(LoadOggFile(PathOf("any.ogg"), s), OggLibraryMissing);
  EXPECT_EQ(SaveOggFile(s, PathOf("fake.ogg"), -0.5f), OggSaveFailed);
}

TEST_F(Ogg, AFailedSaveKeepsTheOldFile) {
  WriteFileBytes(PathOf("old.ogg"), "old contents");
  TWAVSample s(1, 1, 40000, true);
  Use("fail_second_block");
  EXPECT_EQ(SaveOggFile(s, PathOf("old.ogg"), -0.5f), OggSaveFailed);
  EXPECT_EQ(ReadFileBytes(PathOf("old.ogg")), "old contents");
  Use("");
  TWAVSample empty;
  EXPECT_EQ(SaveOggFile(empty, PathOf("old.ogg"), -0.5f), OggSaveFailed);
  EXPECT_EQ(SaveOggFile(s, PathOf("old.ogg"), 0.5f), OggSaveFailed);  // no quality of ours
  EXPECT_EQ(ReadFileBytes(PathOf("old.ogg")), "old contents");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Folder)) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
