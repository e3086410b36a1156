#include "AtomicSaveStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "AtomicFile.h"

namespace {

class AtomicSaveStream : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavmir-save-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
    Target = (Folder / "t.bin").string();
  }
  void TearDown() override {
    SetAtomicSaveTestHook(nullptr);
    std::filesystem::remove_all(Folder);
  }
  std::string Contents() {
    std::ifstream in(Target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t FilesInFolder() { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Folder), {})); }
  mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  std::filesystem::path Folder;
  std::string Target;
};

bool Refuse(const std::filesystem::path&) { return false; }

TEST_F(AtomicSaveStream, CommitReplacesInOneStep) {
  std::ofstream(Target) << "old";
  ::chmod(Target.c_str(), 0604);
  {
    TAtomicSaveStream s(Target);
    EXPECT_EQ(std::filesystem::path(s.TempName()).parent_path(), Folder);
    std::string big(200000, 'x');
    s.WriteBuffer("head", 4);
    s.WriteBuffer(big.data(), static_cast<int32_t>(big.size()));
    s.SetPosition(0);
    s.WriteBuffer("HEAD", 4);
    EXPECT_EQ(s.Size(), 200004);
    EXPECT_EQ(Contents(), "old");
    s.Commit();
  }
  const std::string now = Contents();
  EXPECT_EQ(now.size(), 200004u);
  EXPECT_EQ(now.substr(0, 5), "HEADx");
  EXPECT_EQ(ModeOf(Target), 0604u);
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(AtomicSaveStream, WithoutCommitNothingChanges) {
  std::ofstream(Target) << "old";
  {
    TAtomicSaveStream s(Target);
    s.WriteBuffer("new", 3);
  }
  EXPECT_EQ(Contents(), "old");
  EXPECT_EQ(FilesInFolder(), 1u);
  SetAtomicSaveTestHook(Refuse);
  {
    TAtomicSaveStream s(Target);
    s.WriteBuffer("new", 3);
    EXPECT_THROW(s.Commit(), EStreamError);
  }
  EXPECT_EQ(Contents(), "old");
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(AtomicSaveStream, NewFileTakesTheUmask) {
  const mode_t old = ::umask(027);
  {
    TAtomicSaveStream s(Target);
    s.Commit();
  }
  ::umask(old);
  EXPECT_EQ(ModeOf(Target), 0640u);
  EXPECT_THROW(TAtomicSaveStream((Folder / "no" / "x").string()), EStreamError);
}

}  // namespace
