#pragma once
// Program and bank chunk files of VST 2 plugins.
#include <cstdint>

// Four characters packed big-endian into one integer, as the interface's
// magics and vendor codes are ('VstP' = 0x56737450).
constexpr int32_t FourCharToLong(char C1, char C2, char C3, char C4) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(C1)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(C2)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(C3)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(C4)));
}
