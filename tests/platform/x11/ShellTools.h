#pragma once
// The command-line peers of the tests under X: run one, read what it says.
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

inline std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

// Runs a shell command, answers its standard output.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// Runs a command while Step (a short pump of the caller's loop) repeats, so
// that the events the command causes are answered; answers its output.
inline std::string ShellWhile(const std::string& command, const std::function<void()>& step) {
  std::string out;
  std::atomic<bool> done{false};
  std::thread t([&] {
    out = Shell(command);
    done = true;
  });
  while (!done) step();
  t.join();
  return out;
}
