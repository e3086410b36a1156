#pragma once
// Slice grids: ".ZGR" files that a slicing tool writes beside a loop, whose
// slice positions become markers of the sample and whose header carries the
// loop's tempo and length in bars.
#include <cstdint>
#include <string>
#include <vector>

#include "Streams.h"
#include "sample/WAV.h"

struct TGridSlice {
  int32_t Position = 0;  // frame
  std::string Name;
};

inline constexpr int32_t GridHeaderSize = 51;
using TGridHeader = uint8_t[GridHeaderSize];

// The header's fields.
double GridTempo(const TGridHeader& Header);
int32_t GridBars(const TGridHeader& Header);

// Reads a grid from the stream's position. A file whose header text or
// scramble words are wrong answers False, with a message box when
// ShowErrors; so does a file that ends early or whose counts do not fit its
// bytes (silently). Header is zeroed first; names beyond the slice count are
// read and dropped.
bool ReadGridFile(TStream& Stream, TGridHeader& Header, std::vector<TGridSlice>& Slices, bool ShowErrors);

// The grid's slices, positions scaled by Ratio, as markers of Sample (all
// but the last slice), with its tempo. Nothing happens unless the grid reads
// and holds two slices or more.
void LoadSliceGridStream(TWAVSample& Sample, TStream& Stream, double Ratio);

// The grid file that belongs to a sample file: FileName with its extension
// replaced by ".ZGR", or else the first file of the folder, in name order,
// whose name matches that ignoring case; empty when there is none.
std::string FindSliceGridFile(const std::string& FileName);

// Loads the grid beside FileName into Sample; nothing when OnlyWithoutRegions
// and the sample has regions. Never raises.
void LoadSliceGrid(TWAVSample& Sample, const std::string& FileName, bool OnlyWithoutRegions);
