// tavmir-host as a program: its output, its messages and its exit codes.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs Program with Args; stdout and stderr are captured separately.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  TTempFolder capture;
  const std::string out = (capture.Path() / "out").string();
  const std::string err = (capture.Path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  TRun run;
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadAll(out);
  run.Err = ReadAll(err);
  return run;
}

TRun Host(const std::vector<std::string>& args) { return RunProgram(HostProgram, args); }

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += " " + arg;
  return text;
}

// One line on stderr that names the program, nothing on stdout.
void ExpectOneMessage(const TRun& run, const std::string& context) {
  EXPECT_EQ(run.Out, "") << context;
  ASSERT_FALSE(run.Err.empty()) << context;
  EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << context << ": " << run.Err;
  EXPECT_EQ(run.Err.rfind("tavmir-host: ", 0), 0u) << context << ": " << run.Err;
}

const std::string ProbeInfo =
    "LongName: Probe plugin\nShortName: Probe\nNumParams: 597\nFlags: 0x00600011\n";
const std::string TavmirInfo =
    "LongName: Tavmir\nShortName: Tavmir\nNumParams: 597\nFlags: 0x00600011\n";

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Line matches ^[0-9]+\t[^\t]*\t-?[0-9]+$; Index gets its first field.
bool ListingLine(const std::string& line, std::string& index) {
  const size_t first = line.find('\t');
  const size_t last = line.rfind('\t');
  if (first == std::string::npos || first == last) return false;
  if (line.find('\t', first + 1) != last) return false;  // the name holds no tab
  index = line.substr(0, first);
  std::string value = line.substr(last + 1);
  if (!value.empty() && value[0] == '-') value.erase(0, 1);
  return AllDigits(index) && AllDigits(value);
}

// Every line of a params listing: INDEX<TAB>NAME<TAB>VALUE, indices in order.
void ExpectParamListing(const std::string& out) {
  std::istringstream lines(out);
  std::string text, index;
  int expected = 0;
  while (std::getline(lines, text)) {
    ASSERT_TRUE(ListingLine(text, index)) << "line " << expected << ": " << text;
    ASSERT_EQ(index, std::to_string(expected));
    ++expected;
  }
  EXPECT_EQ(expected, 597);
  EXPECT_EQ(out.back(), '\n');
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp.Path().empty());
    midi = (temp.Path() / "song.mid").string();
    std::ofstream(midi, std::ios::binary) << "MThd";
    wav = (temp.Path() / "a.wav").string();
  }
  TTempFolder temp;
  std::string midi, wav;
};

TEST_F(Cli, UsageErrorsExitWithTwoAndOneLine) {
  const std::string missing = (temp.Path() / "missing.mid").string();
  const std::vector<std::string> render = {"render", "--notes", "60:0:1:100", "-o", wav};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = render;
    args.insert(args.end() - 2, extra.begin(), extra.end());
    return args;
  };
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"info", "--bogus"},
      {"info", "extra"},
      {"--plugin"},
      {"--rate", "44100"},
      with({"--rate", "0"}),
      with({"--rate", "abc"}),
      with({"--rate", "44100", "--rate", "48000"}),
      with({"--block", "0"}),
      with({"--block", "8193"}),
      with({"--quality", "best"}),
      with({"--tempo", "5"}),
      with({"--tail", "601"}),
      with({"--tail"}),
      {"render", "--notes", "60:0:1:200", "-o", wav},
      {"render", "--notes", "60:0:-1:100", "-o", wav},
      {"render", "--notes", "128:0:1:100", "-o", wav},
      {"render", "--notes", "60:0:1", "-o", wav},
      {"render", "--notes", "60:-1:1:100", "-o", wav},
      {"render", "--notes", "60:0:0:100", "-o", wav},
      {"render", "--notes", "60:0:1:100,", "-o", wav},
      {"render", "--notes", "60:0:nan:100", "-o", wav},
      with({"--param", "597=1"}),
      with({"--param", "3"}),
      with({"--param", "3=2147483648"}),
      with({"--voice", "2"}),
      with({"--dx7", "bank.syx"}),
      with({"--dx7", "bank.syx", "--voice", "-1"}),
      with({"--midi", midi}),
      {"render", "-o", wav},
      {"render", "--notes", "60:0:1:100"},
      {"render", "--midi", missing, "-o", wav},
      {"render", "--midi", temp.Path().string(), "-o", wav},
      with({"--dx7", "bank.syx", "--voice", "0", "--state", "s.dat"}),
      {"params", "--state"},
      {"params", "--rate", "44100"},
      {"state"},
      {"state", "copy"},
      {"state", "save"},
      {"state", "load"},
      {"state", "load", "a.dat", "--param", "1=1"},
      {"state", "save", "a.dat", "--dx7", "b.syx", "--voice", "0", "--state", "s.dat"},
  };
  for (const auto& args : cases) {
    const TRun run = Host(args);
    EXPECT_EQ(run.Code, 2) << Joined(args) << ": " << run.Err;
    ExpectOneMessage(run, Joined(args));
  }
  EXPECT_FALSE(fs::exists(wav));
}

TEST_F(Cli, PluginLoadFailuresExitWithOne) {
  const std::vector<std::string> plugins = {
      (temp.Path() / "none.so").string(),    ProbeFolder + "ProbeNoExport.so",
      ProbeFolder + "ProbeNilInstance.so", ProbeFolder + "ProbeLayout2.so",
      midi,  // not a library
  };
  for (const auto& plugin : plugins) {
    const TRun run = Host({"info", "--plugin", plugin});
    EXPECT_EQ(run.Code, 1) << plugin;
    ExpectOneMessage(run, plugin);
  }
}

TEST_F(Cli, InfoAndParamsOfAnotherPlugin) {
  TRun run = Host({"info", "--plugin", ProbeFile});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, ProbeInfo);
  EXPECT_EQ(run.Err, "");
  run = Host({"--plugin", ProbeFile, "info"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, ProbeInfo);
  run = Host({"--plugin", ProbeFile, "info", "--plugin", ProbeFile});
  EXPECT_EQ(run.Code, 2);

  run = Host({"params", "--plugin", ProbeFile});
  EXPECT_EQ(run.Code, 0) << run.Err;
  ExpectParamListing(run.Out);
  const std::string head = "0\tProbe 0\t-1000\n1\tProbe 1\t-993\n";
  EXPECT_EQ(run.Out.substr(0, head.size()), head);
}

TEST_F(Cli, LoadsTavmirFromItsOwnFolder) {
  // A copy of the program beside a plugin named Tavmir.so, started from
  // elsewhere, loads that plugin.
  const fs::path folder = temp.Path() / "program";
  fs::create_directory(folder);
  fs::copy_file(HostProgram, folder / "tavmir-host");
  fs::copy_file(ProbeFile, folder / "Tavmir.so");
  const TRun run = RunProgram((folder / "tavmir-host").string(), {"info"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, ProbeInfo);
}

TEST_F(Cli, TavmirInfoAndParams) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  TRun run = Host({"info"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, TavmirInfo);
  run = Host({"params"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  ExpectParamListing(run.Out);
}

TEST_F(Cli, TavmirInfoWithoutItsLibraries) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  // Only the program and the plugin: the signal-processing library is missing.
  const fs::path folder = temp.Path() / "bare";
  fs::create_directory(folder);
  fs::copy_file(HostProgram, folder / "tavmir-host");
  fs::copy_file(TavmirFile, folder / "Tavmir.so");
  const TRun run = RunProgram((folder / "tavmir-host").string(), {"info"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, TavmirInfo);
  EXPECT_NE(run.Err.find("DSP_IPP.so"), std::string::npos) << run.Err;
}

}  // namespace
