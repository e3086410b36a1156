#pragma once
// Slice-grid files built by hand for the tests: every field of the format
// can be set, including the ones a hostile file gets wrong.
#include <cstdint>
#include <string>
#include <vector>

#include "ChunkBuilder.h"

struct TGridSpec {
  uint32_t headerSize = 51;
  std::string headerText = "Zero-X Grid";
  double tempo = 120.0;
  int32_t bars = 2;
  uint32_t word1 = 0x12345;
  uint32_t word2 = 0;
  std::vector<int32_t> positions;  // in slice order; stored last first
  std::vector<std::string> names;
  int64_t sliceCount = -1;  // the stored N, -1: the number of positions
  int64_t nameCount = -1;   // the stored M, -1: the number of names
  size_t cut = 0;           // bytes dropped from the end
};

inline std::string BuildGrid(const TGridSpec& g) {
  TChunkBuilder b;
  b.U32(g.headerSize);
  std::vector<uint8_t> header(std::max<size_t>(g.headerSize, 51), 0);
  std::memcpy(header.data(), g.headerText.data(), std::min<size_t>(g.headerText.size(), header.size()));
  std::memcpy(header.data() + 27, &g.tempo, 8);
  std::memcpy(header.data() + 39, &g.bars, 4);
  std::memcpy(header.data() + 43, &g.word1, 4);
  std::memcpy(header.data() + 47, &g.word2, 4);
  b.Raw(header.data(), g.headerSize);
  b.Zeros(9);
  const uint32_t key = g.word1 * g.word1;
  b.U32(static_cast<uint32_t>(g.sliceCount >= 0 ? g.sliceCount : int64_t(g.positions.size())));
  for (size_t i = g.positions.size(); i-- > 0;) b.U32(static_cast<uint32_t>(g.positions[i]) ^ key);
  b.Zeros(5);
  b.U32(static_cast<uint32_t>(g.nameCount >= 0 ? g.nameCount : int64_t(g.names.size())));
  for (const std::string& n : g.names) b.U32(static_cast<uint32_t>(n.size())).Raw(n.data(), n.size());
  std::string bytes = b.String();
  bytes.resize(bytes.size() - std::min(g.cut, bytes.size()));
  return bytes;
}

// The grid of the main case: four slices, three names past the first.
inline TGridSpec FourSliceGrid() {
  TGridSpec g;
  g.positions = {0, 11025, 22050, 33075};
  g.names = {"Kick", "Snare", "Hat", "Tail"};
  return g;
}
