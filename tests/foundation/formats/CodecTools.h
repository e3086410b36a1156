#pragma once
// The command-line tools the codec tests check our files against. A missing
// tool fails the test and names the package that brings it.
#include <gtest/gtest.h>

#include <string>

#include "ToolTests.h"

// True when Tool is on the PATH; else a failure naming Package.
inline bool RequireTool(const char* tool, const char* package) {
  if (Have(tool)) return true;
  ADD_FAILURE() << tool << " is missing: install the package " << package << " (scripts/install-deps.sh)";
  return false;
}

// Runs a command that must succeed; its standard output and error.
inline std::string MustRun(const std::string& command) {
  int status = 0;
  std::string out = RunCommand(command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }
