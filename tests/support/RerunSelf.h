#pragma once
// Runs one test of the current test program again in a child process, with
// LD_LIBRARY_PATH set to a folder of the caller's choice and a marker variable
// that tells the child it is the child. Answers whether the child passed.
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

inline bool RerunSelfWithLibraryPath(const std::string& libraryPath, const std::string& childMarker,
                                     const std::string& testName, int* childStatus = nullptr) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LD_LIBRARY_PATH=", 0) != 0) env.push_back(*e);
  env.push_back("LD_LIBRARY_PATH=" + libraryPath);
  env.push_back(childMarker + "=1");
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + testName;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  if (childStatus) *childStatus = status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
