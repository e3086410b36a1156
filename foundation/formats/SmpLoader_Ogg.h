#pragma once
// Ogg Vorbis files through our library oggio.so (program folder), which
// decodes and encodes whole files: a decoded file becomes a 32-bit float
// sample with its title and comment, and a sample is written in blocks.
#include <cstdint>
#include <string>

#include "sample/WAV.h"

inline constexpr const char* OggLibraryFileName = "oggio.so";
// The library's name: bare names are found beside the module that holds
// this binding; a path stands as it is (tests point at their fakes).
extern std::string OggLibraryName;

inline constexpr int32_t OggLoaded = 0;
inline constexpr int32_t OggLibraryMissing = 1;
inline constexpr int32_t OggBadChannels = 3;
inline constexpr int32_t OggLibraryRaised = 4;
inline constexpr int32_t OggSaved = 0;
inline constexpr int32_t OggSaveFailed = 5;

// Frames per block of the writer.
inline constexpr int32_t OggBlockFrames = 16384;

// True when the library is loaded with all five entries; a failed attempt
// leaves nothing loaded and the next call tries again.
bool LoadOggLibrary();
void UnloadOggLibrary();

// Loads FileName into Sample, all or nothing: 0 loaded, 1 the library is
// missing, 3 a channel count other than 1 or 2, 4 the library raised; any
// other value is the library's own (negative) error.
int32_t LoadOggFile(const std::string& FileName, TWAVSample& Sample);

// Writes Sample through an atomic save at Quality (-1..0: VBR at
// -Quality): 0 written, 5 failed with the old file kept.
int32_t SaveOggFile(TWAVSample& Sample, const std::string& FileName, float Quality);
