#pragma once
// Importing REX, RX2 and RCY loops through the REX library: every slice
// rendered and laid end to end, one marker per slice, the loop's tempo and
// the creator's texts.
#include <cstdint>
#include <string>

#include "sample/WAV.h"

inline constexpr int32_t REXLoaded = 0;
inline constexpr int32_t REXFailed = 5;
// More slices than any loop holds are refused.
inline constexpr int32_t REXMaxSlices = 65536;

// Loads FileName into Sample, all or nothing: 0 loaded, 5 on any failure
// (the library not available included), Sample then as it was.
int32_t LoadREXFile(const std::string& FileName, TWAVSample& Sample);
