#include "MappedFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class MappedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavmir-map-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
    Path = (Folder / "f.bin").string();
    std::string bytes(3 * PageGranularity() + 100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(Path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Bytes = bytes;
  }
  void TearDown() override {
    SetMapViewTestHook(0);
    std::filesystem::remove_all(Folder);
  }
  std::filesystem::path Folder;
  std::string Path, Bytes;
};

TEST_F(MappedFile, ViewsReadTheFile) {
  const int32_t page = PageGranularity();
  EXPECT_EQ(page, static_cast<int32_t>(sysconf(_SC_PAGESIZE)));
  auto file = TMappedFile::Open(Path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->FileSize(), static_cast<int64_t>(Bytes.size()));
  void* view = file->MapView(page, 2 * page + 100);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, Bytes.data() + page, 2 * page + 100), 0);
  TMappedFile::UnmapView(view, 2 * page + 100);
  EXPECT_EQ(file->MapView(1, 10), nullptr);  // not on a page
}

TEST_F(MappedFile, DuplicateOutlivesTheOriginal) {
  auto file = TMappedFile::Open(Path);
  auto copy = file->Duplicate();
  EXPECT_TRUE(file->Close());
  file.reset();
  void* view = copy->MapView(0, 16);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, Bytes.data(), 16), 0);
  TMappedFile::UnmapView(view, 16);
}

TEST_F(MappedFile, HookFailsTheChosenCall) {
  auto file = TMappedFile::Open(Path);
  SetMapViewTestHook(2);
  void* first = file->MapView(0, 16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(file->MapView(0, 16), nullptr);
  void* third = file->MapView(0, 16);
  EXPECT_NE(third, nullptr);
  TMappedFile::UnmapView(first, 16);
  TMappedFile::UnmapView(third, 16);
}

TEST_F(MappedFile, OnlyRegularFiles) {
  const std::string fifo = (Folder / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  for (const std::string& path : {fifo, Folder.string(), std::string("/dev/zero"), (Folder / "none").string()}) {
    EXPECT_EQ(TMappedFile::Open(path, &error), nullptr) << path;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
