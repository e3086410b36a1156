#pragma once
// Runs a program the way a shell would, with its standard output and error
// captured apart, for the tests that drive tavmir-host from outside.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HostTestSupport.h"

extern char** environ;

struct TRun {
  int Code = -1;  // the exit code, 128 + the signal for a program that was killed
  std::string Out, Err;
};

inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Program is a path, or a name looked up on PATH.
inline TRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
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
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadAll(out);
  run.Err = ReadAll(err);
  return run;
}

inline TRun Host(const std::vector<std::string>& args) { return RunProgram(HostProgram, args); }
