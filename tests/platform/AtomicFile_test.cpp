// The atomic save: where it writes (through symbolic links, never over a
// device, FIFO, socket or folder), the temporary file's name and the new
// file's mode, and a save that a signal interrupts.
#include "AtomicFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavmir-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    OldMask = ::umask(022);
  }
  void TearDown() override {
    ::umask(OldMask);
    SetAtomicSaveTestHook(nullptr);
    fs::remove_all(Dir);
  }
  fs::path Dir;
  mode_t OldMask = 022;
};

TEST_F(AtomicFile, ASymbolicLinkIsWrittenThroughAndStays) {
  fs::create_directory(Dir / "real");
  std::ofstream(Dir / "real" / "file") << "old";
  fs::create_symlink("real/file", Dir / "link");
  fs::create_symlink("link", Dir / "link2");   // a chain of links
  fs::create_symlink("real/new", Dir / "dangling");
  std::string error;
  ASSERT_TRUE(AtomicSaveFile(Dir / "link2", "new", 0666, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(Dir / "link"));
  EXPECT_TRUE(fs::is_symlink(Dir / "link2"));
  EXPECT_EQ(ReadBytes(Dir / "real" / "file"), "new");
  // A link to a file not there yet creates that file.
  ASSERT_TRUE(AtomicSaveFile(Dir / "dangling", "made", 0666, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(Dir / "dangling"));
  EXPECT_EQ(ReadBytes(Dir / "real" / "new"), "made");
  EXPECT_EQ(Entries(Dir / "real"), (std::set<std::string>{"file", "new"}));
  EXPECT_EQ(Entries(Dir), (std::set<std::string>{"real", "link", "link2", "dangling"}));
  // A loop of links is refused.
  fs::create_symlink("loop", Dir / "loop");
  EXPECT_FALSE(AtomicSaveFile(Dir / "loop", "x", 0666, &error));
}

TEST_F(AtomicFile, ATargetThatIsNoRegularFileIsRefusedAndKept) {
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(Dir / "folder");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sockName = (Dir / "sock").string();
  ASSERT_LT(sockName.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, sockName.c_str(), sockName.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/null", Dir / "to-null");
  const struct {
    fs::path Name;
    const char* Says;
  } cases[] = {
      {Dir / "fifo", "FIFO"},        {Dir / "folder", "folder"}, {Dir / "sock", "socket"},
      {"/dev/null", "device"},       {Dir / "to-null", "device"}, {"", "no file name"},
  };
  const std::set<std::string> before = Entries(Dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name.string());
    fs::path target;
    std::string error;
    EXPECT_FALSE(ResolveSaveTarget(c.Name, target, &error));
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    EXPECT_FALSE(AtomicSaveFile(c.Name, "data", 0666, &error));
  }
  ::close(sock);
  EXPECT_EQ(Entries(Dir), before);
  EXPECT_TRUE(fs::is_fifo(Dir / "fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The temporary name fits whenever the target's name fits.
TEST_F(AtomicFile, ALongNameStillSaves) {
  for (const size_t length : {size_t{1}, size_t{242}, size_t{243}, size_t{250}, size_t{255}}) {
    const fs::path file = Dir / std::string(length, 'n');
    std::string error;
    ASSERT_TRUE(AtomicSaveFile(file, "data", 0666, &error)) << length << ": " << error;
    EXPECT_EQ(ReadBytes(file), "data");
    fs::remove(file);
  }
  EXPECT_TRUE(Entries(Dir).empty());
}

TEST_F(AtomicFile, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
  const fs::path file = Dir / "state";
  std::string error;
  ::umask(077);
  ASSERT_TRUE(AtomicSaveFile(file, "a", 0666, &error)) << error;
  EXPECT_EQ(ModeOf(file), 0600u);
  ::umask(022);
  ASSERT_TRUE(AtomicSaveFile(file, "b", 0666, &error)) << error;
  EXPECT_EQ(ModeOf(file), 0600u) << "an existing 0600 file is not widened";
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(AtomicSaveFile(file, "c", 0600, &error)) << error;
  EXPECT_EQ(ModeOf(file), 0640u);
  ASSERT_TRUE(AtomicSaveFile(Dir / "other", "d", 0666, &error)) << error;
  EXPECT_EQ(ModeOf(Dir / "other"), 0644u);
}

// SIGINT or SIGTERM while the temporary file exists removes it; the old file
// stays, and the program ends with the signal's own status. The signal comes
// twice at once, as a program and its process group get it from timeout(1).
TEST_F(AtomicFile, ASignalDuringASaveRemovesTheTemporaryFile) {
  const fs::path file = Dir / "out.wav";
  std::ofstream(file) << "old";
  for (const int signal : {SIGINT, SIGTERM}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::to_string(signal) + " round " + std::to_string(round));
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(ready[0]);
        TAtomicFileWriter writer;
        if (!writer.Open(file) || !writer.Write(std::string(1 << 16, 'x'))) ::_exit(3);
        if (::write(ready[1], "r", 1) != 1) ::_exit(3);
        // Busy, as a program rendering is: the signal ends it.
        for (volatile uint64_t spin = 0;; spin = spin + 1) {
        }
      }
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ::close(ready[0]);
      ::usleep(1000);
      ::kill(child, signal);
      ::kill(child, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), signal);
      ASSERT_EQ(Entries(Dir), std::set<std::string>{"out.wav"});
    }
  }
  EXPECT_EQ(ReadBytes(file), "old");
}

}  // namespace
