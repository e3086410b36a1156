// Tavmir's parameters as a host sees them: the params listing of
// tavmir-host, and what an instance tells the host while it starts.
#include "HostTestSupport.h"
#include "PluginHost.h"
#include "PluginLibrary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A fresh folder that also holds the settings file the instances write.
class ParamsListing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
    std::string pattern = (fs::temp_directory_path() / "tavmir-params-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    if (const char* old = std::getenv("TAVMIR_REGISTRY_FILE")) savedRegistry = old;
    setenv("TAVMIR_REGISTRY_FILE", (folder / "registry").c_str(), 1);
  }
  void TearDown() override {
    if (folder.empty()) return;
    if (savedRegistry.empty()) unsetenv("TAVMIR_REGISTRY_FILE");
    else setenv("TAVMIR_REGISTRY_FILE", savedRegistry.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // The standard output of tavmir-host with Args; Code gets its exit code.
  std::string Run(const std::vector<std::string>& args, int& code) {
    const std::string out = (folder / "out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(HostProgram.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    code = -1;
    pid_t pid;
    if (posix_spawn(&pid, HostProgram.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder;
  std::string savedRegistry;
};

TEST_F(ParamsListing, ListsTheBuiltInValues) {
  int code = 0;
  const std::string out = Run({"params"}, code);
  ASSERT_EQ(code, 0);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 597u);

  for (const char* expected : {
           "0\tMain - Master level\t128",
           "1\tMain - Master LFO level\t128",
           "11\tMain - Unison order\t1",
           "20\tOperator 1 - Starting phase\t0",
           "23\tOperator 1 - Panning - Attack time scale\t128",
           "27\tOperator 1 - Panning - LFO speed\t40000",
           "72\tOperator 2 - Volume\t256",
           "326\tFilter 1 - Filter mode\t1",
           "482\tFilter 3 - Waveshaper mix\t128",
           "546\tFilter 3 - Waveshaper - LFO pulse width\t0",
           "547\tEffects - Panning\t0",
           "557\tEffects - Delay time\t144",
           "571\tEffects - Panning - Attack time scale\t128",
           "587\tMain - EQ band 1 level\t0",
           "590\tMain - EQ band 1 freq\t5777",
           "596\tMain - Portamento\t0",
       }) {
    const std::string index = std::string(expected).substr(0, std::string(expected).find('\t'));
    EXPECT_EQ(lines[std::stoul(index)], expected);
  }

  // Only the three delay units share names, five fields each.
  std::map<std::string, int> uses;
  for (const std::string& line : lines) {
    const size_t first = line.find('\t'), last = line.rfind('\t');
    ++uses[line.substr(first + 1, last - first - 1)];
  }
  std::vector<std::string> shared;
  for (const auto& [name, count] : uses)
    if (count > 1) {
      EXPECT_EQ(count, 3) << name;
      shared.push_back(name);
    }
  EXPECT_EQ(shared, (std::vector<std::string>{
                        "Effects - Delay feedback level", "Effects - Delay feedback mode",
                        "Effects - Delay time", "Effects - Delay time stereo offset",
                        "Effects - Delay volume"}));
}

TEST_F(ParamsListing, AnInstanceAnnouncesItselfOnceWhileItStarts) {
  TPluginLibrary library;
  ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
  TPluginHost host(library);
  ASSERT_TRUE(host.Start(THostSettings{})) << host.Error();
  int startup23 = 0, startup33 = 0;
  for (const THostMessage& m : host.Messages()) {
    if (m.ID == PHM_Startup23) {
      ++startup23;
      EXPECT_EQ(m.Value, 0x007D6F6D);
    }
    if (m.ID == PHM_Startup33) {
      ++startup33;
      EXPECT_EQ(m.Value, 1);
    }
  }
  EXPECT_EQ(startup23, 1);
  EXPECT_EQ(startup33, 1);
  EXPECT_EQ(host.ParamName(596), "Main - Portamento");
  host.Destroy();
  EXPECT_EQ(host.LockErrors(), 0);
}

}  // namespace
