#pragma once
// The AIFF reader: uncompressed Audio Interchange files with their title,
// instrument settings, beat count, sustain loop, markers and transients.
#include <cstdint>
#include <string>

#include "sample/WAV.h"

// Results.
inline constexpr int32_t AIFFLoaded = 0;
inline constexpr int32_t AIFFNotUsable = 2;
inline constexpr int32_t AIFFUnsupported = 3;
inline constexpr int32_t AIFFNoFrames = 6;

// Loads FileName into Sample, all or nothing, honouring its ReadRegions and
// ReadSlices options. A file that cannot be opened raises EStreamError.
int32_t LoadAIFFFile(const std::string& FileName, TWAVSample& Sample);

// The 80-bit extended value of ten big-endian bytes (NaN or infinite for
// the all-ones exponent).
double ExtendedToDouble(const uint8_t* Bytes);
