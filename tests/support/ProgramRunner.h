#pragma once
// Runs a program the way a shell would, with its standard output and error
// captured apart, for the tests that drive the command-line programs from
// outside.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Program is a path, or a name looked up on PATH. Env holds NAME=VALUE
// entries set for the program on top of this process's environment.
inline TRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}) {
  std::string capture = (std::filesystem::temp_directory_path() / "tavmir-run-XXXXXX").string();
  if (!mkdtemp(capture.data())) return TRun();
  const std::string out = capture + "/out", err = capture + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  TRun run;
  pid_t pid;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadAll(out);
  run.Err = ReadAll(err);
  std::error_code ec;
  std::filesystem::remove_all(capture, ec);
  return run;
}
