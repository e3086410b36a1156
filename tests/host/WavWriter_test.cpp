// The host's WAV writer: the bytes it writes, what sox reads from them, and
// that a failed write leaves no file behind and the old one intact.
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
std::string Tag(const Bytes& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The names in Folder.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// The standard output and error of Program with Args; false when it cannot
// run or fails.
bool Capture(const std::string& program, const std::vector<std::string>& args, std::string& out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  out.clear();
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WavWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavmir-wav-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    file = folder / "out.wav";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder, file;
};

TEST_F(WavWriter, WritesFloatStereoFieldByField) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> frames = {0.0f, -0.0f, 1.0f, -1.0f, 0.25f, inf, 1e-40f, -3.5f};
  TWavWriter wav;
  ASSERT_TRUE(wav.Open(file.string(), 48000)) << wav.Error();
  ASSERT_TRUE(wav.Write(frames.data(), 1));
  ASSERT_TRUE(wav.Write(frames.data() + 2, 3));
  EXPECT_EQ(wav.Frames(), 4);
  ASSERT_TRUE(wav.Commit()) << wav.Error();

  const Bytes b = ReadBytes(file);
  ASSERT_EQ(b.size(), 46u + 32u);
  EXPECT_EQ(Tag(b, 0), "RIFF");
  EXPECT_EQ(U32(b, 4), 38u + 32u);
  EXPECT_EQ(Tag(b, 8), "WAVE");
  EXPECT_EQ(Tag(b, 12), "fmt ");
  EXPECT_EQ(U32(b, 16), 18u);
  EXPECT_EQ(U16(b, 20), 3);       // IEEE float
  EXPECT_EQ(U16(b, 22), 2);       // channels
  EXPECT_EQ(U32(b, 24), 48000u);  // frames per second
  EXPECT_EQ(U32(b, 28), 48000u * 8);
  EXPECT_EQ(U16(b, 32), 8);       // bytes per frame
  EXPECT_EQ(U16(b, 34), 32);      // bits per sample
  EXPECT_EQ(U16(b, 36), 0);       // no format extension
  EXPECT_EQ(Tag(b, 38), "data");
  EXPECT_EQ(U32(b, 42), 32u);
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(U32(b, 46 + 4 * i), BitsOf(frames[i])) << "sample " << i;
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.wav"});  // no temporary file left
}

TEST_F(WavWriter, LongWriteAcrossBuffersAndSoxReadsIt) {
  // Enough frames to pass the writer's buffer several times, in odd pieces.
  std::vector<float> frames(2 * 30001);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i % 1000) / 1000.0f - 0.5f;
  TWavWriter wav;
  ASSERT_TRUE(wav.Open(file.string(), 44100));
  for (int64_t at = 0; at < 30001; at += 333)
    ASSERT_TRUE(wav.Write(frames.data() + 2 * at, std::min<int64_t>(333, 30001 - at)));
  ASSERT_TRUE(wav.Commit());
  const Bytes b = ReadBytes(file);
  ASSERT_EQ(b.size(), 46u + 8u * 30001);
  EXPECT_EQ(U32(b, 42), 8u * 30001);
  EXPECT_EQ(U32(b, 46 + 4 * 12345), BitsOf(frames[12345]));
  EXPECT_EQ(U32(b, b.size() - 4), BitsOf(frames.back()));

  std::string out;
  if (!Capture("soxi", {file.string()}, out)) GTEST_SKIP() << "soxi is not installed";
  EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
  const struct {
    const char* Option;
    const char* Answer;
  } checks[] = {{"-c", "2\n"}, {"-b", "32\n"}, {"-e", "Floating Point PCM\n"},
                {"-r", "44100\n"}, {"-s", "30001\n"}};
  for (const auto& check : checks) {
    ASSERT_TRUE(Capture("soxi", {check.Option, file.string()}, out)) << check.Option;
    EXPECT_EQ(out, check.Answer) << check.Option;  // and no warning
  }
}

TEST_F(WavWriter, CommitReplacesAndAbandonKeepsTheOldFile) {
  std::ofstream(file) << "old";
  const float frame[2] = {0.5f, -0.5f};
  {
    TWavWriter wav;
    ASSERT_TRUE(wav.Open(file.string(), 44100));
    ASSERT_TRUE(wav.Write(frame, 1));
    EXPECT_EQ(Listing(folder).size(), 2u);  // the old file and the temporary one
    wav.Abandon();
    EXPECT_FALSE(wav.Commit());
  }
  {
    TWavWriter wav;  // dropped without a commit
    ASSERT_TRUE(wav.Open(file.string(), 44100));
    ASSERT_TRUE(wav.Write(frame, 1));
  }
  EXPECT_EQ(ReadBytes(file), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.wav"});

  const mode_t mask = umask(022);
  TWavWriter wav;
  ASSERT_TRUE(wav.Open(file.string(), 44100));
  ASSERT_TRUE(wav.Write(frame, 1));
  ASSERT_TRUE(wav.Commit());
  umask(mask);
  EXPECT_EQ(ReadBytes(file).size(), 54u);
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // the user's umask, not a private mode
}

TEST_F(WavWriter, FailuresLeaveNoFile) {
  const float frame[2] = {0.0f, 0.0f};
  TWavWriter wav;
  const fs::path missing = folder / "no such folder" / "a.wav";
  EXPECT_FALSE(wav.Open(missing.string(), 44100));
  EXPECT_NE(wav.Error().find(missing.string()), std::string::npos) << wav.Error();
  EXPECT_FALSE(wav.Write(frame, 1));
  EXPECT_FALSE(wav.Open(file.string(), 0));

  // More frames than the RIFF sizes can count: refused before anything is read.
  ASSERT_TRUE(wav.Open(file.string(), 44100));
  ASSERT_TRUE(wav.Write(frame, 1));
  EXPECT_FALSE(wav.Write(frame, MaxWavFrames));
  EXPECT_NE(wav.Error().find("more frames than a WAV file holds"), std::string::npos);
  EXPECT_FALSE(wav.Commit());
  EXPECT_TRUE(Listing(folder).empty());
}

// In a child process: writes File under a file-size limit, which makes the
// disk refuse the write as a full disk would. Exits 0 when the writer failed
// and named the file.
[[noreturn]] void WriteUnderSizeLimit(const fs::path& file) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = 100000;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::vector<float> frames(2 * 50000, 0.25f);
  TWavWriter wav;
  const bool failed =
      !wav.Open(file.string(), 44100) || !wav.Write(frames.data(), 50000) || !wav.Commit();
  const bool named = wav.Error().find(file.filename().string()) != std::string::npos;
  _exit(failed && named ? 0 : 1);
}

TEST_F(WavWriter, WriteErrorLeavesTheOldFileAlone) {
  std::ofstream(file) << "old";
  EXPECT_EXIT(WriteUnderSizeLimit(file), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadBytes(file), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.wav"});
}

}  // namespace
