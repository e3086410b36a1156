// The REX binding and importer against the fake library of the tests
// (stubs/FakeRex.c), built in five variants.
#include "formats/SmpLoader_REX.h"

#include "SampleTests.h"
#include "formats/Rex.h"

namespace {

std::string Variant(const std::string& name) { return TAVMIR_DIST_DIR "/stubs/rex_" + name + "/REX Shared Library.so"; }

class REX : public SampleTest {
 protected:
  void SetUp() override {
    SampleTest::SetUp();
    REXUnloadDLL();
    REXLibraryName = Variant("v111");
  }
  void TearDown() override {
    REXUnloadDLL();
    REXLibraryName = REXLibraryFileName;
    SampleTest::TearDown();
  }
  std::string Loop(const std::string& text) {
    const std::string path = PathOf("loop.rx2");
    WriteFileBytes(path, text);
    return path;
  }
};

const std::string FourSlices =
    "channels 2\nrate 44100\nticks 61440\ncreator Maker|Rights|http://x|m@x|Free text\n"
    "slice 0 11025\nslice 15360 11025\nslice 30720 11025\nslice 46080 11025\n";

TEST_F(REX, LoadCodesOfTheVariants) {
  const std::pair<std::string, int32_t> cases[] = {
      {Variant("v111"), 1},           {Variant("v110"), 102},
      {Variant("v200"), 104},         {Variant("nosoname"), 102},
      {Variant("nopreviewtempo"), 101}, {REXLibraryFileName, 103},
  };
  for (const auto& [name, code] : cases) {
    REXUnloadDLL();
    REXLibraryName = name;
    EXPECT_EQ(REXLoadDLL(), code) << name;
    EXPECT_EQ(REXDLLLoaded(), code == 1) << name;
  }
  EXPECT_EQ(REXCheckVersion("REX Shared Library.so.1.1.1.7"), 1);
  EXPECT_EQ(REXCheckVersion("REX Shared Library.so.0.9.9"), 102);
  EXPECT_EQ(REXCheckVersion("REX Shared Library.so.1.2"), 102);
  REXUnloadDLL();
  REXHandle h = 0;
  EXPECT_EQ(REXCreate(h, "", 0, nullptr, nullptr), 200);
}

TEST_F(REX, FourSlicesAtTwoHundredFortyBPM) {
  TWAVSample s;
  ASSERT_EQ(LoadREXFile(Loop(FourSlices), s), 0);
  EXPECT_EQ(s.Length, 44100);
  EXPECT_EQ(s.Channels, 2);
  EXPECT_DOUBLE_EQ(s.Tempo, 240.0);
  EXPECT_EQ(s.SampleRate, 44100);
  EXPECT_EQ(s.InfoFlags & 2, 2);
  EXPECT_EQ(s.Comment, "Created by: Maker\r\nCopyright: Rights\r\nURL: http://x\r\nEmail: m@x\r\n\r\nFree text");
  ASSERT_EQ(s.Regions.size(), 4u);
  for (int32_t i = 0; i < 4; ++i) {
    const TWAVRegion& r = s.Regions[static_cast<size_t>(i)];
    EXPECT_EQ(r.Start, 11025 * i);
    EXPECT_EQ(r.End, MaxInt);
    EXPECT_EQ(r.Note, "REX slice #" + std::to_string(i + 1));
    EXPECT_EQ(r.Value, static_cast<float>(i));
    for (int32_t f : {r.Start, r.Start + 11024}) {
      EXPECT_EQ(s.GetValue(f, 0), (i + 1) / 8.0f) << f;
      EXPECT_EQ(s.GetValue(f, 1), -(i + 1) / 8.0f) << f;
    }
  }
}

TEST_F(REX, ChannelsAndRegionsFollowTheOptions) {
  const std::string mono = "channels 1\nrate 22050\nticks 15360\nslice 0 100\nslice 7680 100\n";
  TWAVSample one;
  ASSERT_EQ(LoadREXFile(Loop(mono), one), 0);
  EXPECT_EQ(one.Channels, 1);
  AllowedChannels = 1 << 2;
  TWAVSample two;
  ASSERT_EQ(LoadREXFile(Loop(mono), two), 0);
  EXPECT_EQ(two.Channels, 2);
  EXPECT_EQ(two.GetValue(150, 0), two.GetValue(150, 1));
  AllowedChannels = DefaultAllowedChannels;

  TWAVSample plain;
  plain.ReadRegions = false;
  ASSERT_EQ(LoadREXFile(Loop(FourSlices), plain), 0);
  EXPECT_TRUE(plain.Regions.empty());
  EXPECT_DOUBLE_EQ(plain.Tempo, 240.0);
}

TEST_F(REX, LibraryFailuresAndHostileAnswers) {
  TWAVSample partial;
  ASSERT_EQ(LoadREXFile(Loop("ticks 30720\nfail creator\nslice 0 100 noinfo\nslice 0 100 norender\nslice 0 -5\nslice 0 50\n"),
                        partial), 0);
  EXPECT_EQ(partial.Length, 150);  // the failed info adds nothing, the negative length counts 0
  EXPECT_EQ(partial.Comment, "");
  EXPECT_EQ(partial.GetValue(0, 0), 0.0f);  // not rendered: silent
  EXPECT_EQ(partial.GetValue(100, 0), 4 / 8.0f);
  ASSERT_EQ(partial.Regions.size(), 4u);
  EXPECT_EQ(partial.Regions[3].Start, 100);

  const char* failing[] = {
      "fail create\nslice 0 10\n",
      "fail info\nslice 0 10\n",
      "slice 0 2147483548\nslice 0 2147483548\n",
      "rate 0\nslice 0 10\n",
      "ticks 15360\n",
      "slice 0 0\n",
  };
  for (const char* text : failing) {
    TWAVSample target(1, 0, 20, true);
    FillPattern(target);
    const std::string before = Snapshot(target);
    EXPECT_EQ(LoadREXFile(Loop(text), target), 5) << text;
    EXPECT_EQ(Snapshot(target), before) << text;
  }
  REXUnloadDLL();
  REXLibraryName = REXLibraryFileName;  // absent: the buffer stays as it was
  TWAVSample kept(1, 0, 20, true);
  const std::string before = Snapshot(kept);
  EXPECT_EQ(LoadREXFile(Loop(FourSlices), kept), 5);
  EXPECT_EQ(Snapshot(kept), before);
}

}  // namespace
