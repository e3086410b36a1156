#pragma once
// The one entry point that loads any supported sample file: the loader is
// picked by the file's extension, the thread's progress text says what is
// being done, and a slice grid beside the file is taken up afterwards.
#include <cstdint>
#include <string>

#include "sample/WAV.h"

// Format codes.
inline constexpr int32_t SampleFileUnknown = -1;
inline constexpr int32_t SampleFileWAV = 0;
inline constexpr int32_t SampleFileREX = 5;
inline constexpr int32_t SampleFileMP3 = 6;
inline constexpr int32_t SampleFileAIFF = 7;
inline constexpr int32_t SampleFileOgg = 8;
inline constexpr int32_t SampleFileWavPack = 9;

// What LoadSample answers when a loader raises instead of answering a code.
inline constexpr int32_t SampleLoaderRaised = 2;
// What a kind without a reader in this build answers.
inline constexpr int32_t SampleLoaderNotAvailable = 5;

// The format code of FileName's extension (any case), -1 when unknown.
int32_t GetSampleFileKind(const std::string& FileName);

// The thread's progress text becomes Verb + ": " + the file's lower-case
// name without folder ("Decoding: loop.mp3"); then the progress handler is
// called with (nil, 0, 0).
void ShowLoadingCaption(const std::string& Verb, const std::string& FileName);

// Loads FileName into Sample by its extension: -1 for an unknown one, else
// the loader's result, 0 when loaded. On success Sample.FileName is
// FileName and a slice grid beside the file is taken up when the sample has
// no regions of its own. A failed load leaves Sample as it was. Never
// raises.
int32_t LoadSample(TWAVSample& Sample, const std::string& FileName);
