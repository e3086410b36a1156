#pragma once
// Reads a WAV file into planar floats for tavmir-vst: PCM of 8, 16, 24 or 32
// bits and IEEE float of 32 or 64 bits, plain or extensible format. Every
// size is checked against the bytes that are there.
#include <cstdint>
#include <string>
#include <vector>

struct TWavInput {
  int32_t Rate = 0;
  std::vector<std::vector<float>> Channels;
  int64_t Frames() const { return Channels.empty() ? 0 : static_cast<int64_t>(Channels[0].size()); }
};

// False with Error set when the file cannot be read or is no WAV file we read.
bool ReadWavInput(const std::string& fileName, TWavInput& wav, std::string& error);
