#pragma once
// The saved state stream of a VST 2 plugin, read into a plain image before
// anything reaches the plugin. Fields are little-endian.
//
// Layouts by the first Int32, V: -9 .. -6 carry a flags byte; -9 is the one
// written. 123456 and anything below -9 load nothing; V >= 0 is the oldest
// layout, V values and then the names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Streams.h"

// What the reader knows of the plugin without calling it: the effect
// record's chunk flag and checked counts.
struct TVSTStateFacts {
  bool Chunks = false;
  int32_t NumParams = 0;
  int32_t NumPrograms = 0;
};

struct TVSTStateImage {
  int32_t Version = 0;       // V
  bool LoadsNothing = false;  // 123456, or V below -9
  bool HasFlags = false;
  bool UsePluginPrograms = false;  // bit 0 of the flags
  bool Option2 = true;             // not bit 1
  std::optional<int32_t> Program;  // unset: the current one
  // The chunk, when ChunkSize > 0; sent as a program chunk (index 1) or a
  // bank chunk (index 0).
  bool HasChunk = false;
  int32_t ChunkIndex = 0;
  std::vector<uint8_t> Chunk;
  int32_t Count = -1;  // values, -1: none
  std::vector<float> Values;
  std::vector<std::string> Names;
  bool NamesToPrograms = true;  // else each name goes to Program
};

// Reads the layout at Stream's position. False when the stream ends early
// or a count or size exceeds its bytes; calls no plugin.
bool ParseVSTState(TStream& Stream, const TVSTStateFacts& Facts, TVSTStateImage& Image);

// Tests only: answering false makes the writer's copy of the plugin's chunk
// fail. nullptr removes the hook.
using TVSTChunkCopyTestHook = bool (*)();
void SetVSTChunkCopyTestHook(TVSTChunkCopyTestHook Hook);
bool RunVSTChunkCopyTestHook();
