// The files of the command line as a hostile user gives them: outputs that
// are links, devices or FIFOs, inputs that are FIFOs or huge, long names, the
// modes of saved files, states that load although they differ from any saved
// form, the messages of a failed load and an unread DX7 file, long note lists
// from a file, and a cut-off plugin library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "RunProgram.h"
#include "StateBody.h"

namespace fs = std::filesystem;

namespace {

void WriteAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The host under a time limit: a program that blocks ends with 124.
TRun HostWithin(int seconds, const std::vector<std::string>& args) {
  std::vector<std::string> all = {std::to_string(seconds), HostProgram};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("timeout", all);
}

// The largest magnitude among the samples of a 32-bit float WAV file.
float WavPeak(const std::string& wav) {
  const size_t data = wav.find("data");
  float peak = 0.0f;
  for (size_t at = data + 8; data != std::string::npos && at + 4 <= wav.size(); at += 4) {
    float x;
    std::memcpy(&x, wav.data() + at, 4);
    peak = std::max(peak, std::fabs(x));
  }
  return peak;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
    ASSERT_FALSE(temp.Path().empty());
  }
  std::string File(const std::string& name) const { return (temp.Path() / name).string(); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  TTempFolder temp;
};

TEST_F(CliFiles, OutputsThatAreNoRegularFilesAreRefusedBeforeRendering) {
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
  fs::create_directory(File("folder"));
  fs::create_symlink("/dev/null", File("null-link"));
  const std::string note = "57:0:0.2:100";
  for (const std::string& out : {File("fifo"), File("folder"), File("null-link"), std::string("/dev/null"),
                                 std::string()}) {
    SCOPED_TRACE(out);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"render", "--notes", note, "-o", out},
             {"state", "save", out},
         }) {
      const TRun run = HostWithin(20, args);
      EXPECT_EQ(run.Code, 2) << run.Err;
      EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
      EXPECT_EQ(run.Err.rfind("tavmir-host: ", 0), 0u) << run.Err;
    }
  }
  ASSERT_EQ(Host({"state", "save", File("a.dat")}).Code, 0);
  EXPECT_EQ(HostWithin(20, {"state", "load", File("a.dat"), "-o", File("fifo")}).Code, 2);
  EXPECT_TRUE(fs::is_fifo(File("fifo")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.dat", "fifo", "folder", "null-link"}));

  // A link is written through: it stays a link, and the file it names gets
  // the sound.
  fs::create_symlink("real.wav", File("link.wav"));
  const TRun run = Host({"render", "--notes", note, "-o", File("link.wav")});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_TRUE(fs::is_symlink(File("link.wav")));
  EXPECT_GT(WavPeak(ReadAll(File("real.wav"))), 0.01f);
}

TEST_F(CliFiles, LongNamesAndTheModesOfSavedFiles) {
  const std::string longName = File(std::string(250, 'w') + ".wav");
  TRun run = Host({"render", "--notes", "57:0:0.1:100", "-o", longName});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_TRUE(fs::exists(longName));

  const mode_t old = umask(077);
  run = Host({"state", "save", File("private.dat")});
  umask(022);
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(ModeOf(File("private.dat")), 0600u);
  // A replaced file keeps its mode, narrow or wide.
  run = Host({"state", "save", File("private.dat"), "--param", "0=50"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(ModeOf(File("private.dat")), 0600u);
  ASSERT_EQ(Host({"state", "save", File("shared.dat")}).Code, 0);
  EXPECT_EQ(ModeOf(File("shared.dat")), 0644u);
  umask(old);
}

TEST_F(CliFiles, FifoAndHugeInputsAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo(File("f").c_str(), 0600), 0);
  WriteAll(File("huge"), "");
  ASSERT_EQ(truncate(File("huge").c_str(), int64_t{1} << 30), 0);
  const std::string out = File("o.wav");
  const std::vector<std::vector<std::string>> cases = {
      {"render", "--midi", File("f"), "-o", out},
      {"render", "--state", File("f"), "--notes", "57:0:0.1:100", "-o", out},
      {"render", "--dx7", File("f"), "--voice", "0", "--notes", "57:0:0.1:100", "-o", out},
      {"render", "--notes", "@" + File("f"), "-o", out},
      {"state", "load", File("f")},
      {"params", "--state", File("f")},
      {"render", "--midi", File("huge"), "-o", out},
      {"state", "load", File("huge")},
      {"render", "--notes", "@" + File("huge"), "-o", out},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    const TRun run = HostWithin(20, args);
    EXPECT_EQ(run.Code, 2) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    const std::string file = args[2][0] == '@' ? args[2].substr(1) : args[2];
    EXPECT_NE(run.Err.find(file), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(fs::exists(out));
}

// A state that loads cleanly is taken whatever its bytes: here the default
// state with its body compressed at another level, which saves back to other
// bytes, and a state equal to the instance's own.
TEST_F(CliFiles, AStateThatLoadsIsTakenWhateverItsBytes) {
  const std::string original = ReadAll(TAVMIR_DIST_DIR "/Data/Default.dat");
  ASSERT_GT(original.size(), 4u);
  const std::string body = Inflate(original.substr(4));
  ASSERT_FALSE(body.empty());
  std::string r9(4 + compressBound(body.size()), '\0');
  uLongf packed = r9.size() - 4;
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(r9.data() + 4), &packed,
                      reinterpret_cast<const Bytef*>(body.data()), body.size(), 9),
            Z_OK);
  r9.resize(4 + packed);
  std::memcpy(r9.data(), original.data(), 4);
  ASSERT_NE(r9, original);
  WriteAll(File("r9.state"), r9);
  ASSERT_EQ(Host({"state", "save", File("same.state")}).Code, 0);

  for (const std::string& state : {File("r9.state"), File("same.state")}) {
    SCOPED_TRACE(state);
    TRun run = Host({"state", "load", state});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    run = Host({"params", "--state", state});
    EXPECT_EQ(run.Code, 0) << run.Err;
    run = Host({"render", "--state", state, "--notes", "57:0:0.1:100", "-o", File("o.wav")});
    EXPECT_EQ(run.Code, 0) << run.Err;
  }
}

// The host's line comes first and says what was wrong with which file; the
// plugin's own message follows as it stands.
TEST_F(CliFiles, AFailedLoadSaysWhatWasWrongFirst) {
  ASSERT_EQ(Host({"state", "save", File("a.dat")}).Code, 0);
  const std::string state = ReadAll(File("a.dat"));
  WriteAll(File("empty.dat"), "");
  WriteAll(File("two.dat"), state.substr(0, 2));
  WriteAll(File("cut.dat"), state.substr(0, state.size() / 2));
  WriteAll(File("v20.dat"), std::string("\x14\0\0\0", 4) + state.substr(4));
  const std::string debug =
      "Debug: Something went wrong loading the Tavmir plugin state. Please contact us.\n";
  const struct {
    std::string File;
    std::string Says;
    bool PluginMessage;
  } cases[] = {
      {File("empty.dat"), "the file is empty", true},
      {File("two.dat"), "too short to hold a version (2 bytes)", true},
      {File("cut.dat"), "damaged or cut short (" + std::to_string(state.size() / 2) + " bytes)", true},
      {File("v20.dat"), "its version 20 is not one this plugin reads", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TRun run = Host({"state", "load", c.File});
    EXPECT_EQ(run.Code, 1);
    const std::string first = run.Err.substr(0, run.Err.find('\n') + 1);
    EXPECT_EQ(first.rfind("tavmir-host: the plugin did not load the state file '" + c.File + "': ", 0), 0u)
        << run.Err;
    EXPECT_NE(first.find(c.Says), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.substr(first.size()), c.PluginMessage ? debug : "") << run.Err;
  }
}

TEST_F(CliFiles, AnUnreadDX7FileIsExplained) {
  WriteAll(File("roms.dx7"), std::string(16384, '\0'));
  const TRun run = Host({"state", "save", File("o.dat"), "--dx7", File("roms.dx7"), "--voice", "0"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  for (const char* says : {"16384 bytes", "4 raw banks of 4096 bytes", "one raw bank of 4096 bytes",
                           "a bulk dump of 4104 bytes", "single-voice"})
    EXPECT_NE(run.Err.find(says), std::string::npos) << run.Err;
}

// --notes @FILE carries a score too long for one argument; a chord of 300
// notes is more than the host's and the plugin's voice tables hold, and its
// newest notes still sound.
TEST_F(CliFiles, NotesFromAFileAndAChordLargerThanThePool) {
  std::string list;
  for (int i = 0; i < 300; ++i) list += std::to_string(30 + i % 60) + ":0:0.3:100,\n";
  list.resize(list.size() - 2);
  list += "\n";
  WriteAll(File("chord.txt"), list);
  TRun run = Host({"render", "--notes", "@" + File("chord.txt"), "-o", File("chord.wav")});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_GT(WavPeak(ReadAll(File("chord.wav"))), 1.0f);

  // The same list as an argument renders the same file.
  run = Host({"render", "--notes", list, "-o", File("inline.wav")});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(ReadAll(File("inline.wav")), ReadAll(File("chord.wav")));

  WriteAll(File("bad.txt"), "57:0:1:100,\n57:0:1\n");
  run = Host({"render", "--notes", "@" + File("bad.txt"), "-o", File("bad.wav")});
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find(File("bad.txt")), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("57:0:1'"), std::string::npos) << run.Err;
  run = Host({"render", "--notes", "@" + File("none.txt"), "-o", File("bad.wav")});
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find("none.txt"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(File("bad.wav")));
}

TEST_F(CliFiles, ACutOffPluginIsNotLoaded) {
  const std::string plugin = ReadAll(TavmirFile);
  ASSERT_GT(plugin.size(), 50000u);
  WriteAll(File("t.so"), plugin.substr(0, 50000));
  const TRun run = Host({"--plugin", File("t.so"), "info"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  EXPECT_NE(run.Err.find("cut off"), std::string::npos) << run.Err;
}

}  // namespace
