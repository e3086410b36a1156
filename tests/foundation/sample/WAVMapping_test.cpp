#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "AtomicFile.h"
#include "SampleTests.h"

namespace {

// A 10 MB file of known 16-bit stereo frames, loaded with MapFile set, at
// two granularities.
class Mapping : public SampleTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  static constexpr int32_t Frames = 2500000;
  void SetUp() override {
    SampleTest::SetUp();
    Path = PathOf("long.wav");
    Original = std::make_unique<TWAVSample>(2, 0, Frames, false);
    FillPattern(*Original, 7);
    SaveWAVFile(*Original, Path);
    SetAllocationGranularity(GetParam());
    Mapped.MapFile = true;
    ASSERT_EQ(LoadWAVFile(Mapped, Path), 0);
  }
  void TearDown() override {
    SetMapViewTestHook(0);
    SetAtomicSaveTestHook(nullptr);
    SampleTest::TearDown();
  }
  std::string Path;
  std::unique_ptr<TWAVSample> Original;
  TWAVSample Mapped;
};

TEST_P(Mapping, FramesStayInTheFile) {
  const int32_t g = GetParam();
  EXPECT_FALSE(Mapped.IsInMemory());
  EXPECT_EQ(Mapped.Data, nullptr);
  EXPECT_EQ(Mapped.Length, Frames);
  EXPECT_TRUE(Mapped.InfoFlags & InfoNativeLayout);
  TWAVView view;
  for (int32_t frame : {0, Frames / 2, Frames - 1}) {
    SCOPED_TRACE(frame);
    for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(Mapped.GetValueMapped(view, frame, c), Original->GetValue(frame, c));
    EXPECT_EQ(view.FileOffset % g, 0);
    const int64_t fileEnd = Mapped.DataOffset + Mapped.DataBytes();
    if (view.FileOffset + 2 * g <= fileEnd)
      EXPECT_GE(view.Size, 2 * g);
    else
      EXPECT_EQ(view.FileOffset + view.Size, fileEnd);
  }
  Mapped.GetValueMapped(view, 1000, 0);
  void* window = view.ViewPtr;
  EXPECT_EQ(Mapped.GetValueMapped(view, 1001, 1), Original->GetValue(1001, 1));
  EXPECT_EQ(view.ViewPtr, window);
  ReleaseWAVView(view);
}

TEST_P(Mapping, CopiesShareTheFile) {
  auto copy = std::make_unique<TWAVSample>();
  copy->AssignFrom(Mapped, 0x0200);
  Mapped.FreeData(true);
  TWAVView view;
  EXPECT_EQ(copy->GetValueMapped(view, Frames - 2, 1), Original->GetValue(Frames - 2, 1));
  ReleaseWAVView(view);
  copy->LoadIntoMemory();
  EXPECT_TRUE(copy->IsInMemory());
  EXPECT_EQ(std::memcmp(copy->Data, Original->Data, static_cast<size_t>(Original->DataBytes())), 0);
}

TEST_P(Mapping, AFailedViewEmptiesRatherThanHalfLoads) {
  SetMapViewTestHook(3);
  Mapped.LoadIntoMemory();
  EXPECT_TRUE(Mapped.IsInMemory());
  EXPECT_EQ(Mapped.Length, 0);
  EXPECT_EQ(Mapped.Data, nullptr);
}

TEST_P(Mapping, AFailedViewFailsTheSave) {
  const std::string target = PathOf("target.wav");
  WriteFileBytes(target, "old");
  SetMapViewTestHook(2);
  EXPECT_THROW(SaveWAVFile(Mapped, target), EStreamError);
  EXPECT_EQ(ReadFileBytes(target), "old");
  SetMapViewTestHook(0);
  SaveWAVFile(Mapped, target);
  EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(Path));
}

TEST_P(Mapping, FindZeroCrossingReadsThroughTheView) {
  const int32_t z = Mapped.FindZeroCrossing(Frames / 3);
  EXPECT_LE(std::abs(z - Frames / 3), 2205);
}

INSTANTIATE_TEST_SUITE_P(Granularities, Mapping, ::testing::Values(4096, 65536));

class MappedLoad : public SampleTest {};

TEST_F(MappedLoad, OnlyRegularFilesAreOpened) {
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, Folder.string(), std::string("/dev/zero")}) {
    TWAVSample s;
    EXPECT_EQ(LoadWAVFile(s, path), 1) << path;
  }
  WriteFileBytes(PathOf("empty.wav"), "");
  TWAVSample s;
  EXPECT_EQ(LoadWAVFile(s, PathOf("empty.wav")), 4);
}

TEST_F(MappedLoad, ForeignLayoutIsConvertedNotMapped) {
  // With float frames allowed only, a 16-bit file cannot be served from the
  // file: the codec layer converts it into memory.
  TWAVSample source(2, 0, 100, true);
  SaveWAVFile(source, PathOf("a.wav"));
  AllowedFormats = 2;
  TWAVSample s;
  s.MapFile = true;
  EXPECT_EQ(LoadWAVFile(s, PathOf("a.wav")), 0);
  EXPECT_EQ(s.SampleFormat, 1);
  EXPECT_EQ(s.Length, 100);
  EXPECT_TRUE(s.IsInMemory());
}

TEST_F(MappedLoad, EmptyMappedBufferMapsNothing) {
  TWAVSample source(2, 0, 0, true);
  SaveWAVFile(source, PathOf("e.wav"));
  TWAVSample s;
  s.MapFile = true;
  ASSERT_EQ(LoadWAVFile(s, PathOf("e.wav")), 0);
  TWAVView view;
  EXPECT_EQ(s.MapRange(view, 0, 0), nullptr);
}

}  // namespace
