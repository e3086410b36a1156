#pragma once
// The two forms of a state fuzz target's input: bytes that start with "BODY"
// are a decompressed body, which is compressed and given the version 19
// first; all others are the host's stream as it stands (so a state file is a
// seed as it is).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "state/SynthState.h"

inline std::string StateStreamOfFuzzInput(const uint8_t* data, size_t size) {
  if (size < 4 || std::memcmp(data, "BODY", 4) != 0)
    return std::string(reinterpret_cast<const char*>(data), size);
  uLongf packed = compressBound(size - 4);
  std::string out(4 + packed, '\0');
  out[0] = static_cast<char>(SynthStateVersion);
  if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &packed, data + 4, size - 4, Z_BEST_SPEED) != Z_OK)
    std::abort();
  out.resize(4 + packed);
  return out;
}
