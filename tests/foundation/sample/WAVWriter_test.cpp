#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AtomicFile.h"
#include "SampleTests.h"

namespace {

class Writer : public SampleTest {
 protected:
  void TearDown() override {
    SetWAVInfoDefaults("", "", "");
    SetAtomicSaveTestHook(nullptr);
    SampleTest::TearDown();
  }
};

std::vector<std::string> IDs(const std::vector<TFoundChunk>& chunks) {
  std::vector<std::string> ids;
  for (const TFoundChunk& c : chunks) ids.push_back(c.ID);
  return ids;
}

TEST_F(Writer, PlainSixteenBitStereoFile) {
  TWAVSample s(2, 0, 88200, true);
  const std::string image = ImageOf(s);
  EXPECT_EQ(image.substr(0, 4), "RIFF");
  EXPECT_EQ(image.substr(8, 4), "WAVE");
  EXPECT_EQ(Field<uint32_t>(image, 4), image.size() - 8);
  const auto chunks = ChunksOf(image);
  EXPECT_EQ(IDs(chunks), (std::vector<std::string>{"fmt ", "data", "smpl", "inst", "acid", "LIST", "LIST"}));
  const std::string& fmt = FindChunk(chunks, "fmt ")->Body;
  ASSERT_EQ(fmt.size(), 16u);
  EXPECT_EQ(Field<uint16_t>(fmt, 0), 1);
  EXPECT_EQ(Field<uint16_t>(fmt, 2), 2);
  EXPECT_EQ(Field<uint32_t>(fmt, 4), 44100u);
  EXPECT_EQ(Field<uint32_t>(fmt, 8), 176400u);
  EXPECT_EQ(Field<uint16_t>(fmt, 12), 4);
  EXPECT_EQ(Field<uint16_t>(fmt, 14), 16);
  EXPECT_EQ(FindChunk(chunks, "data")->Body.size(), 88200u * 4);
  const std::string& smpl = FindChunk(chunks, "smpl")->Body;
  ASSERT_EQ(smpl.size(), 36u);
  EXPECT_EQ(Field<uint32_t>(smpl, 8), 22676u);
  EXPECT_EQ(Field<uint32_t>(smpl, 12), 60u);
  EXPECT_EQ(Field<uint32_t>(smpl, 28), 0u);
  const TFoundChunk* inst = FindChunk(chunks, "inst");
  ASSERT_EQ(inst->Body.size(), 7u);
  EXPECT_EQ(image[inst->Offset + 7], '\0');  // the pad byte
  EXPECT_EQ((inst->Offset + 8) % 2, 0u);
  const std::string& acid = FindChunk(chunks, "acid")->Body;
  ASSERT_EQ(acid.size(), 24u);
  EXPECT_EQ(Field<uint32_t>(acid, 0), 1u);  // one-shot, the length is 4 beats at 120 BPM
  EXPECT_EQ(Field<uint32_t>(acid, 12), 4u);
  EXPECT_EQ(FindChunk(chunks, "LIST", 0)->Body, "adtl");
  EXPECT_EQ(FindChunk(chunks, "LIST", 1)->Body, "INFO");

  TWAVSample shortOne(2, 0, 1000, true);
  EXPECT_EQ(Field<uint32_t>(FindChunk(ChunksOf(ImageOf(shortOne)), "acid")->Body, 0), 5u);
}

TEST_F(Writer, FloatAddsFact) {
  TWAVSample s(1, 1, 1234, true);
  const auto chunks = ChunksOf(ImageOf(s));
  EXPECT_EQ(IDs(chunks)[0], "fmt ");
  EXPECT_EQ(IDs(chunks)[1], "fact");
  EXPECT_EQ(Field<uint32_t>(FindChunk(chunks, "fact")->Body, 0), 1234u);
  const std::string& fmt = FindChunk(chunks, "fmt ")->Body;
  EXPECT_EQ(fmt.size(), 16u);
  EXPECT_EQ(Field<uint16_t>(fmt, 0), 3);
  EXPECT_EQ(Field<uint16_t>(fmt, 14), 32);
}

TEST_F(Writer, TuningInSmplAndInst) {
  struct Case {
    double fineTune;
    uint32_t unity, fraction;
    uint8_t instNote;
    int8_t instFine;
  };
  const Case cases[] = {
      {-30.0, 59, 3006477107u, 60, -30},
      {-1e-9, 60, 0, 60, 0},  // just below a whole semitone: carried into the note
      {std::numeric_limits<double>::quiet_NaN(), 60, 0, 60, 0},
      {25.0, 60, 1073741824u, 60, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fineTune);
    TWAVSample s(1, 0, 10, true);
    s.FineTune = c.fineTune;
    const auto chunks = ChunksOf(ImageOf(s));
    const std::string& smpl = FindChunk(chunks, "smpl")->Body;
    EXPECT_EQ(Field<uint32_t>(smpl, 12), c.unity);
    EXPECT_EQ(Field<uint32_t>(smpl, 16), c.fraction);
    const std::string& inst = FindChunk(chunks, "inst")->Body;
    EXPECT_EQ(Field<uint8_t>(inst, 0), c.instNote);
    EXPECT_EQ(Field<int8_t>(inst, 1), c.instFine);
  }
}

TEST_F(Writer, PingPongLoopWritesType1) {
  TWAVSample s(1, 0, 100, true);
  s.SetLoop(10, 90);
  s.LoopBidirectional = true;
  const auto chunks = ChunksOf(ImageOf(s));
  const std::string& smpl = FindChunk(chunks, "smpl")->Body;
  ASSERT_EQ(smpl.size(), 60u);
  EXPECT_EQ(Field<uint32_t>(smpl, 28), 1u);
  EXPECT_EQ(Field<uint32_t>(smpl, 36), 131072u);
  EXPECT_EQ(Field<uint32_t>(smpl, 40), 1u);
  EXPECT_EQ(Field<uint32_t>(smpl, 44), 10u);
  EXPECT_EQ(Field<uint32_t>(smpl, 48), 90u);
}

TEST_F(Writer, Flags) {
  auto sample = [] {
    auto s = std::make_unique<TWAVSample>(2, 0, 100, true);
    s->SetLoop(10, 20);
    s->AddRegion("r", 30, 40);
    s->Title = "T";
    return s;
  };
  struct Case {
    uint8_t flags;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {0, {"fmt ", "data", "smpl", "inst", "acid", "strc", "cue ", "LIST", "labl", "ltxt", "LIST", "INAM"}},
      {1, {"fmt ", "data", "LIST", "INAM"}},
      {4, {"fmt ", "data", "smpl", "inst", "acid", "LIST", "LIST", "INAM"}},
      {8, {"fmt ", "data", "smpl", "inst", "acid", "cue ", "LIST", "labl", "ltxt", "LIST", "INAM"}},
      {16, {"smpl", "inst", "acid", "strc", "cue ", "LIST", "labl", "ltxt", "LIST", "INAM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    auto s = sample();
    EXPECT_EQ(IDs(ChunksOf(ImageOf(*s, 0, MaxInt, c.flags))), c.ids);
  }
  auto s = sample();
  EXPECT_EQ(Field<uint32_t>(FindChunk(ChunksOf(ImageOf(*s, 0, MaxInt, 2)), "smpl")->Body, 28), 0u);
  // Flag 32: no header, chunks only.
  const std::string bare = ImageOf(*s, 0, MaxInt, 32);
  EXPECT_EQ(bare.substr(0, 4), "fmt ");
  // Flag 64: the sizes count the frames, none are written.
  const std::string full = ImageOf(*s);
  const std::string declared = ImageOf(*s, 0, MaxInt, 64);
  EXPECT_EQ(declared.size(), full.size() - 400);
  EXPECT_EQ(Field<uint32_t>(declared, 4), full.size() - 8);
  const size_t dataAt = full.find("data");
  EXPECT_EQ(Field<uint32_t>(declared, dataAt + 4), 400u);
  EXPECT_EQ(WAVDataOffset, static_cast<int64_t>(dataAt + 8));
}

TEST_F(Writer, RangeSaveShiftsPositions) {
  TWAVSample s(1, 0, 1000, true);
  s.SetLoop(50, 400);  // starts before the range: not written
  s.Loop.Name = "loop name";
  int32_t i = s.AddRegion("beat", 200, MaxInt);
  i = s.AddRegion("down", 300, MaxInt);
  s.Regions[i].Kind = RegionKindDownbeat;
  i = s.AddRegion("span", 500, 2000);
  s.Regions[i].Key = 64;
  s.Regions[i].Note = "n";
  s.AddRegion("outside", 10, 20);
  const auto chunks = ChunksOf(ImageOf(s, 100, 899));
  EXPECT_EQ(Field<uint32_t>(FindChunk(chunks, "smpl")->Body, 28), 0u);
  const std::string& cue = FindChunk(chunks, "cue ")->Body;
  ASSERT_EQ(Field<uint32_t>(cue, 0), 3u);
  EXPECT_EQ(Field<int32_t>(cue, 4 + 4), 100);  // 200 - 100
  EXPECT_EQ(Field<int32_t>(cue, 4 + 24 + 4), 200);
  EXPECT_EQ(Field<int32_t>(cue, 4 + 48 + 20), 400);
  std::vector<std::string> labels;
  for (const TFoundChunk& c : chunks)
    if (c.ID == "labl") labels.push_back(c.Body.substr(4, c.Body.size() - 5));
  EXPECT_EQ(labels, (std::vector<std::string>{"beat", "down", "span"}));  // no loop label
  const TFoundChunk* ltxt0 = FindChunk(chunks, "ltxt", 0);
  const TFoundChunk* ltxt1 = FindChunk(chunks, "ltxt", 1);
  ASSERT_TRUE(ltxt0 && ltxt1);
  EXPECT_EQ(FindChunk(chunks, "ltxt", 2), nullptr);  // none for the kind-2 marker
  EXPECT_EQ(Field<uint32_t>(ltxt0->Body, 4), 0u);
  EXPECT_EQ(ltxt0->Body.substr(8, 4), "dwnb");
  EXPECT_EQ(Field<uint32_t>(ltxt1->Body, 4), 400u);  // 500..899
  EXPECT_EQ(ltxt1->Body.substr(8, 4), "beat");  // a span of the default kind
  const std::string& tlst = FindChunk(chunks, "tlst")->Body;
  ASSERT_EQ(Field<uint32_t>(tlst, 0), 1u);
  EXPECT_EQ(tlst.substr(4, 4), "cue ");
  EXPECT_EQ(Field<uint8_t>(tlst, 4 + 13), 64);
  EXPECT_EQ(Field<uint8_t>(tlst, 4 + 14), 144);
}

TEST_F(Writer, EmptySampleWritesNoFrame) {
  TWAVSample s(2, 1, 0, true);
  const auto chunks = ChunksOf(ImageOf(s));
  EXPECT_EQ(Field<uint32_t>(FindChunk(chunks, "fact")->Body, 0), 0u);
  EXPECT_EQ(FindChunk(chunks, "data")->Body.size(), 0u);
}

TEST_F(Writer, OddBodiesArePadded) {
  TWAVSample s(1, 0, 3, true);
  s.Title = "odd";  // "odd\0" is even; the comment makes an odd body
  s.Comment = "ab";
  s.AddRegion("x", 1, MaxInt);
  const std::string image = ImageOf(s);
  EXPECT_EQ(Field<uint32_t>(image, 4), image.size() - 8);
  for (const TFoundChunk& c : ChunksOf(image)) {
    EXPECT_EQ(c.Offset % 2, 0u) << c.ID;
    if (c.Body.size() % 2 && c.ID != "LIST") {
      EXPECT_EQ(image[c.Offset + c.Body.size()], '\0') << c.ID;
    }
  }
}

TEST_F(Writer, InfoDefaultsFillEmptyTexts) {
  SetWAVInfoDefaults("Default title", "", "Tavmir");
  TWAVSample s(1, 0, 3, true);
  const auto chunks = ChunksOf(ImageOf(s));
  EXPECT_EQ(FindChunk(chunks, "INAM")->Body, std::string("Default title\0", 14));
  EXPECT_EQ(FindChunk(chunks, "ICMT"), nullptr);
  EXPECT_EQ(FindChunk(chunks, "ISFT")->Body, std::string("Tavmir\0", 7));
}

bool FailSave(const std::filesystem::path&) { return false; }

TEST_F(Writer, FailedSaveKeepsTheOldFile) {
  const std::string path = PathOf("keep.wav");
  WriteFileBytes(path, "old contents");
  ::chmod(path.c_str(), 0640);
  TWAVSample s(1, 0, 100, true);
  SetAtomicSaveTestHook(FailSave);
  EXPECT_THROW(SaveWAVFile(s, path), EStreamError);
  EXPECT_EQ(ReadFileBytes(path), "old contents");
  SetAtomicSaveTestHook(nullptr);
  SaveWAVFile(s, path);
  EXPECT_EQ(ReadFileBytes(path), ImageOf(s));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 1);  // no temporary left
  EXPECT_THROW(SaveWAVFile(s, PathOf("no/such/folder.wav")), EStreamError);
}

}  // namespace
