#pragma once
// The independent XDND implementation of the tests: a small GTK 3 program
// (dnd_peer.py) on the same display, as a drop target or a drag source. It
// runs in the background and says what it sees in a file the tests read.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ShellTools.h"

inline std::string Slurp(const std::string& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// python3-gi belongs to the system's python, which may not come first in PATH.
inline bool HasDndPeer() {
  return Shell("/usr/bin/python3 -c 'import gi; gi.require_version(\"Gtk\", \"3.0\"); "
               "from gi.repository import Gtk' 2>&1 && echo ok")
             .find("ok") != std::string::npos;
}

class TDndPeer {
 public:
  TDndPeer() : dir_(std::filesystem::temp_directory_path() / ("tavmir-dnd-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    out_ = (dir_ / "peer.out").string();
  }
  ~TDndPeer() {
    if (pid_) Shell("kill " + std::to_string(pid_) + " 2>/dev/null");
    std::filesystem::remove_all(dir_);
  }
  // Starts the peer at (X, Y); true once it says it is ready. Pump (one
  // short step of the caller's loop) runs while it waits.
  bool Start(const std::string& mode, int x, int y, const std::vector<std::string>& files,
             const std::function<bool(const std::function<bool()>&, int)>& pumpUntil) {
    std::string command = "/usr/bin/python3 " TAVMIR_X11_TESTS "/dnd_peer.py " + mode + " " + std::to_string(x) +
                          " " + std::to_string(y);
    for (const std::string& f : files) command += " '" + f + "'";
    pid_ = std::stoi(Shell(command + " >" + out_ + " 2>" + (dir_ / "peer.err").string() + " & echo $!"));
    return pumpUntil([&] { return Said("ready"); }, 10000);
  }
  bool Said(const std::string& text) const { return Output().find(text) != std::string::npos; }
  std::string Output() const { return Slurp(out_); }
  std::string Errors() const { return Slurp((dir_ / "peer.err").string()); }
  // A one-byte file of that name in the peer's folder.
  std::string File(const std::string& name) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path) << "x";
    return path;
  }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string out_;
  int pid_ = 0;
};
