#pragma once
// Paths and small helpers of the host tests.
#include "PlugABI.h"
#include "probe/ProbeCommands.h"

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

inline const std::string ProbeFolder = TAVMIR_PROBE_DIR "/";
inline const std::string ProbeFile = ProbeFolder + "Probe.so";
inline const std::string TavmirFile = TAVMIR_DIST_DIR "/Tavmir.so";
inline const std::string HostProgram = TAVMIR_DIST_DIR "/tavmir-host";

#ifdef TAVMIR_HAVE_PLUGIN
constexpr bool HavePlugin = true;
#else
constexpr bool HavePlugin = false;
#endif

// The low 32 bits of a per-voice answer as the float they carry.
inline intptr_t FloatAnswer(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<intptr_t>(bits);
}

inline int32_t FloatBits32(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double DoubleFromAnswer(intptr_t answer) {
  const int64_t bits = answer;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A fresh folder, removed with everything in it when the object goes.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavmir-host-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};
