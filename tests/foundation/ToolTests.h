#pragma once
// Sample tests that make and check files with sox, ffmpeg and libsndfile's
// tools: skipped when one of them is not installed.
#include <cstdio>
#include <string>

#include "SampleTests.h"

// Runs a shell command; answers its standard output (stderr joined when
// asked) and sets Status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

inline bool Have(const char* tool) { return RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1 && echo yes") == "yes\n"; }

class ToolTest : public SampleTest {
 protected:
  void SetUp() override {
    SampleTest::SetUp();
    for (const char* tool : {"sox", "ffmpeg", "ffprobe", "sndfile-info"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
  }
  // Makes a file with a shell command, in which OUT stands for its path.
  std::string Make(const std::string& name, std::string command) {
    const std::string path = PathOf(name);
    command.replace(command.find("OUT"), 3, "'" + path + "'");
    int status = 0;
    RunCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command;
    return path;
  }
  std::string Decode(const std::string& path, const char* type) {
    return RunCommand("sox '" + path + "' -t " + type + " - 2>/dev/null");
  }
  // ffmpeg's decode to raw little-endian values (s16le, f32le).
  std::string DecodeFfmpeg(const std::string& path, const char* type) {
    return RunCommand("ffmpeg -v error -i '" + path + "' -f " + type + " -");
  }
};

