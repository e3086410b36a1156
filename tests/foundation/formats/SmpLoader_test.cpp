// The loading front end: every extension reaches its loader after its
// caption, unknown ones touch nothing, and a slice grid beside a loaded
// file (and only a loaded one) becomes its markers.
#include "formats/SmpLoader.h"

#include "ChunkBuilder.h"
#include "GridFiles.h"
#include "SampleTests.h"
#include "core/AllTools.h"
#include "formats/Rex.h"
#include "formats/SmpLoader_WavPack.h"

namespace {

struct TCaptionCall {
  std::string Text;
  void* Sender;
  int32_t Position, Total;
};

class FrontEnd : public SampleTest {
 protected:
  void SetUp() override {
    SampleTest::SetUp();
    ProgressHandler.Obj = &calls;
    ProgressHandler.Code = [](void* obj, void* sender, int32_t position, int32_t total) {
      static_cast<std::vector<TCaptionCall>*>(obj)->push_back({ProgressText, sender, position, total});
    };
  }
  void TearDown() override {
    ProgressHandler = {};
    ProgressText.clear();
    SampleTest::TearDown();
  }
  // A WAV file of 44100 stereo frames.
  std::string PutWAV(const std::string& name) {
    TWAVSample s(2, 0, 44100, true);
    FillPattern(s);
    SaveWAVFile(s, PathOf(name));
    return PathOf(name);
  }
  std::string PutWavPack(const std::string& name) {
    TWAVSample s(1, 0, 100, true);
    FillPattern(s);
    SaveWavPackFile(s, PathOf(name), 0);
    return PathOf(name);
  }
  // Three MPEG-1 Layer III frames of silence at 32 kbit/s, 32 kHz, mono.
  std::string PutMP3(const std::string& name) {
    std::string frame(144 * 32000 / 32000, '\0');
    frame.replace(0, 4, "\xFF\xFB\x18\xC4");
    WriteFileBytes(PathOf(name), frame + frame + frame + frame);
    return PathOf(name);
  }
  std::string PutAIFF(const std::string& name) {
    TChunkBuilder b(true);
    b.BeginAIFF().Comm(1, 4, 16, 22050.0);
    b.Begin("SSND").U32(0).U32(0).U16(1).U16(2).U16(3).U16(4).End();
    b.End();
    WriteFileBytes(PathOf(name), b.String());
    return PathOf(name);
  }
  std::vector<TCaptionCall> calls;
};

TEST_F(FrontEnd, TheExtensionGivesTheKind) {
  const std::pair<const char*, int32_t> table[] = {
      {"a.wav", 0},  {"A.WAV", 0},     {"b.Aif", 7},    {"c.aiff", 7},   {"d.snd", 7},
      {"e.mp3", 6},  {"f.Ogg", 8},     {"g.wv", 9},     {"h.rx2", 5},    {"i.REX", 5},
      {"j.rcy", 5},  {"k.flac", -1},   {"noext", -1},   {"dir.wav/x", -1}, {"x.wav.bak", -1},
  };
  for (const auto& [name, kind] : table) EXPECT_EQ(GetSampleFileKind(name), kind) << name;
}

TEST_F(FrontEnd, EachFormatReachesItsLoaderAfterItsCaption) {
  struct TCase {
    std::string file;
    const char* caption;
    int32_t result;
  };
  const TCase cases[] = {
      {PutWAV("x.wav"), "Loading: x.wav", 0},
      {PutWAV("Y.WAV"), "Loading: y.wav", 0},
      {PutAIFF("x.Aif"), "Loading: x.aif", 0},
      {PutAIFF("x.aiff"), "Loading: x.aiff", 0},
      {PutAIFF("x.snd"), "Loading: x.snd", 0},
      {PutWavPack("x.wv"), "Loading: x.wv", 0},
      {PutMP3("X.Mp3"), "Decoding: x.mp3", 0},
  };
  for (const TCase& c : cases) {
    calls.clear();
    TWAVSample s;
    EXPECT_EQ(LoadSample(s, c.file), c.result) << c.file;
    ASSERT_GE(calls.size(), 1u) << c.file;  // the caption first, then any progress
    EXPECT_EQ(calls[0].Text, c.caption);
    EXPECT_EQ(calls[0].Sender, nullptr);
    EXPECT_EQ(calls[0].Position, 0);
    EXPECT_EQ(calls[0].Total, 0);
    EXPECT_EQ(s.FileName, c.file);
    EXPECT_GT(s.Length, 0) << c.file;
  }
}

TEST_F(FrontEnd, UnknownKindsAndFailuresLeaveTheSampleAsItWas) {
  REXLibraryName = REXLibraryFileName;  // not beside the tests: not available
  WriteFileBytes(PathOf("x.rx2"), "REX?");
  WriteFileBytes(PathOf("x.flac"), "fLaC");
  WriteFileBytes(PathOf("bad.wav"), "RIFF....WAVEjunk");
  WriteFileBytes(PathOf("bad.zgr"), BuildGrid(FourSliceGrid()));
  const std::pair<std::string, int32_t> cases[] = {
      {PathOf("x.rx2"), 5},        {PathOf("x.flac"), -1},     {PathOf("noext"), -1},
      {PathOf("bad.wav"), WAVNotWave}, {PathOf("missing.wav"), WAVCannotOpen},
      {PathOf("missing.aif"), SampleLoaderRaised},
  };
  for (const auto& [file, result] : cases) {
    TWAVSample s(1, 1, 100, true);
    FillPattern(s);
    s.FileName = "old.wav";
    const std::string before = Snapshot(s);
    EXPECT_EQ(LoadSample(s, file), result) << file;
    EXPECT_EQ(Snapshot(s), before) << file;
    EXPECT_EQ(s.FileName, "old.wav") << file;
  }
}

TEST_F(FrontEnd, AGridBesideTheFileBecomesItsMarkers) {
  const std::string wav = PutWAV("loop.wav");
  WriteFileBytes(PathOf("loop.zgr"), BuildGrid(FourSliceGrid()));
  TWAVSample s;
  ASSERT_EQ(LoadSample(s, wav), 0);
  ASSERT_EQ(s.Regions.size(), 3u);
  EXPECT_EQ(s.Regions[1].Start, 11025);
  EXPECT_EQ(s.Regions[1].Name, "Snare");
  EXPECT_EQ(s.Tempo, 120.0);
  EXPECT_TRUE(s.InfoFlags & InfoCuePoints);
}

TEST_F(FrontEnd, ASampleWithItsOwnMarkersIgnoresTheGrid) {
  TWAVSample marked(2, 0, 44100, true);
  marked.AddRegion("own", 500, MaxInt);
  SaveWAVFile(marked, PathOf("loop.wav"));
  WriteFileBytes(PathOf("loop.ZGR"), BuildGrid(FourSliceGrid()));
  TWAVSample s;
  ASSERT_EQ(LoadSample(s, PathOf("loop.wav")), 0);
  ASSERT_EQ(s.Regions.size(), 1u);
  EXPECT_EQ(s.Regions[0].Start, 500);
}

}  // namespace
