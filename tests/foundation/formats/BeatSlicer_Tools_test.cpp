// Slice grids: a grid's slices become markers and its header the tempo;
// hostile files change nothing and overrun nothing.
#include "formats/BeatSlicer_Tools.h"

#include "GridFiles.h"
#include "SampleTests.h"
#include "headless/RecordingMessageSink.h"

namespace {

TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

class SliceGrid : public SampleTest {
 protected:
  TWAVSample sample{2, 0, 44100, true};
  void Load(const TGridSpec& g, double ratio = 1.0) {
    TMemoryStream s = StreamOf(BuildGrid(g));
    LoadSliceGridStream(sample, s, ratio);
  }
};

TEST_F(SliceGrid, SlicesBecomeMarkersAndTheHeaderTheTempo) {
  Load(FourSliceGrid());
  ASSERT_EQ(sample.Regions.size(), 3u);
  const char* names[] = {"Kick", "Snare", "Hat"};
  const int32_t starts[] = {0, 11025, 22050};
  for (int i = 0; i < 3; ++i) {
    const TWAVRegion& r = sample.Regions[i];
    EXPECT_EQ(r.Start, starts[i]);
    EXPECT_EQ(r.End, MaxInt);
    EXPECT_EQ(r.Name, names[i]);
    EXPECT_EQ(r.Note, "ZGR slice #" + std::to_string(i + 1));
  }
  EXPECT_EQ(sample.Tempo, 120.0);
  EXPECT_TRUE(sample.TempoSync);
  EXPECT_EQ(sample.InfoFlags, InfoCuePoints);
}

TEST_F(SliceGrid, PositionsFollowTheRateRatio) {
  Load(FourSliceGrid(), 0.5);
  ASSERT_EQ(sample.Regions.size(), 3u);
  EXPECT_EQ(sample.Regions[1].Start, 5512);  // 5512.5, ties to even
  EXPECT_EQ(sample.Regions[2].Start, 11025);
}

TEST_F(SliceGrid, WithoutReadRegionsOnlyTheTempoIsTaken) {
  sample.ReadRegions = false;
  Load(FourSliceGrid());
  EXPECT_TRUE(sample.Regions.empty());
  EXPECT_EQ(sample.Tempo, 120.0);
}

TEST_F(SliceGrid, OneSliceAddsNothing) {
  TGridSpec g = FourSliceGrid();
  g.positions = {100};
  g.names = {"One"};
  const std::string before = Snapshot(sample);
  Load(g);
  EXPECT_EQ(Snapshot(sample), before);
}

TEST_F(SliceGrid, AGridTempoThatIsNoPositiveNumberIsNotTaken) {
  for (double tempo : {0.0, -120.0, double(NAN), double(INFINITY)}) {
    TWAVSample s(2, 0, 44100, true);
    TGridSpec g = FourSliceGrid();
    g.tempo = tempo;
    g.bars = 1;  // 4 beats in one second
    TMemoryStream stream = StreamOf(BuildGrid(g));
    LoadSliceGridStream(s, stream, 1.0);
    EXPECT_DOUBLE_EQ(s.Tempo, 240.0) << tempo;
  }
}

TEST_F(SliceGrid, HostileFilesChangeNothingOrDropWhatLiesOutside) {
  struct TCase {
    const char* what;
    void (*edit)(TGridSpec&);
    size_t markers;  // 0: nothing changes
  };
  const TCase cases[] = {
      {"more names than slices", [](TGridSpec& g) { g.names.resize(9, "x"); }, 3},
      {"fewer names than slices", [](TGridSpec& g) { g.names.resize(1); }, 3},
      {"a short header", [](TGridSpec& g) { g.headerSize = 40; }, 0},
      {"a long header", [](TGridSpec& g) { g.headerSize = 60; }, 3},
      {"a slice count past the file", [](TGridSpec& g) { g.sliceCount = 0x7FFFFFFF; }, 0},
      {"a negative slice count", [](TGridSpec& g) { g.sliceCount = 0x80000000; }, 0},
      {"a name count past the file", [](TGridSpec& g) { g.nameCount = 0x7FFFFFFF; }, 0},
      {"a name past the end", [](TGridSpec& g) { g.cut = 2; }, 0},
      {"positions outside the sample",
       [](TGridSpec& g) { g.positions = {-5, 100, 44100, 90000, 200, 500}; }, 2},
      {"positions out of order", [](TGridSpec& g) { g.positions = {300, 100, 200, 400}; }, 3},
      {"W1 = 0", [](TGridSpec& g) { g.word1 = 0; }, 0},
      {"W2 not 0", [](TGridSpec& g) { g.word2 = 1; }, 0},
      {"a wrong header text", [](TGridSpec& g) { g.headerText = "Zero-Y Grid"; }, 0},
  };
  for (const TCase& c : cases) {
    TWAVSample s(2, 0, 44100, true);
    const std::string before = Snapshot(s);
    TGridSpec g = FourSliceGrid();
    c.edit(g);
    TMemoryStream stream = StreamOf(BuildGrid(g));
    LoadSliceGridStream(s, stream, 1.0);
    if (c.markers == 0) {
      EXPECT_EQ(Snapshot(s), before) << c.what;
      continue;
    }
    ASSERT_EQ(s.Regions.size(), c.markers) << c.what;
    for (size_t i = 0; i < s.Regions.size(); ++i) {
      EXPECT_TRUE(s.IsValidFrame(s.Regions[i].Start)) << c.what;
      if (i > 0) {
        EXPECT_LE(s.Regions[i - 1].Start, s.Regions[i].Start) << c.what;
      }
    }
  }
}

TEST_F(SliceGrid, AShortHeaderReadsNoStaleFields) {
  TGridSpec g = FourSliceGrid();
  g.headerSize = 40;
  TMemoryStream s = StreamOf(BuildGrid(g));
  TGridHeader header;
  std::memset(header, 0xAB, sizeof header);
  std::vector<TGridSlice> slices;
  EXPECT_FALSE(ReadGridFile(s, header, slices, false));  // W1 lies beyond 40 bytes: 0
  for (int k = 40; k < GridHeaderSize; ++k) EXPECT_EQ(header[k], 0) << k;
}

TEST_F(SliceGrid, ReadingWithErrorsShowsBothTexts) {
  TRecordingMessageSink sink;
  TMessageSinkScope scope(&sink);
  TGridHeader header;
  std::vector<TGridSlice> slices;
  TGridSpec wrongText = FourSliceGrid();
  wrongText.headerText = "Grid";
  TMemoryStream a = StreamOf(BuildGrid(wrongText));
  EXPECT_FALSE(ReadGridFile(a, header, slices, true));
  TGridSpec obsolete = FourSliceGrid();
  obsolete.word2 = 7;
  TMemoryStream b = StreamOf(BuildGrid(obsolete));
  EXPECT_FALSE(ReadGridFile(b, header, slices, true));
  TMemoryStream c = StreamOf(BuildGrid(obsolete));
  EXPECT_FALSE(ReadGridFile(c, header, slices, false));
  ASSERT_EQ(sink.Calls.size(), 2u);
  EXPECT_EQ(sink.Calls[0].Caption, "Error");
  EXPECT_EQ(sink.Calls[0].Text, "Grid file is not correctly formatted.");
  EXPECT_EQ(sink.Calls[1].Caption, "Error");
  EXPECT_EQ(sink.Calls[1].Text,
            "The format of this grid file is obsolete and not supported anymore.\r\r"
            "Please use the latest version of your slicing tool to convert this file to the new format.");
  for (const auto& call : sink.Calls) EXPECT_EQ(call.Flags & 0xF0, MsgIconError);
}

TEST_F(SliceGrid, TheGridFileIsFoundBesideTheSampleIgnoringCase) {
  const std::string wav = PathOf("loop.wav");
  EXPECT_EQ(FindSliceGridFile(wav), "");
  WriteFileBytes(PathOf("loop.wav.ZGR"), "x");  // appended, not replaced: not it
  std::filesystem::create_directory(PathOf("loop.ZGr"));  // not a regular file
  WriteFileBytes(PathOf("loop.zgr"), "x");
  WriteFileBytes(PathOf("loop.zGR"), "x");
  EXPECT_EQ(FindSliceGridFile(wav), PathOf("loop.zGR"));  // the first in name order
  WriteFileBytes(PathOf("loop.ZGR"), "x");
  EXPECT_EQ(FindSliceGridFile(wav), PathOf("loop.ZGR"));
}

TEST_F(SliceGrid, LoadSliceGridSkipsASampleWithRegions) {
  WriteFileBytes(PathOf("loop.zgr"), BuildGrid(FourSliceGrid()));
  sample.AddRegion("own", 10, MaxInt);
  LoadSliceGrid(sample, PathOf("loop.wav"), true);
  EXPECT_EQ(sample.Regions.size(), 1u);
  LoadSliceGrid(sample, PathOf("loop.wav"), false);
  EXPECT_EQ(sample.Regions.size(), 4u);
}

}  // namespace
