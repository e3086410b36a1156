#pragma once
// Reading a WAV image into a TWAVSample: the chunk handler that fills the
// buffer, the audio conversions the reader does itself, and the file loader.
#include <cstdint>
#include <string>

#include "WAV.h"
#include "WAVFiles.h"

// The handler for a TWAVSample (TParseWAV::Sample).
int32_t WAVChunkHandler(TParseWAV& Parser, uint32_t ID, const uint8_t* Data, int64_t Size);

// Converts SrcBytes of audio in SrcFormat into a new frame block Dst
// (DstBytes bytes) in DstFormat. The reader converts 16-bit, 20-, 24- and
// 32-bit PCM and 32-bit float itself; every other layout goes to the codec
// layer, which answers a step code when it cannot convert (1: the stream
// cannot be opened). 0 on success.
int32_t ConvertAudio(const uint8_t* Src, uint8_t*& Dst, int64_t SrcBytes, TWAVSample* RegionSample,
                     const TWaveFormat& DstFormat, const TWaveFormat& SrcFormat, int64_t& DstBytes);

// The conversion of every layout ConvertAudio does not convert itself (same
// contract); the codec layer installs itself here at start-up. Without one,
// such layouts answer 1.
using TCodecConversion = int32_t (*)(const uint8_t* Src, uint8_t*& Dst, int64_t SrcBytes, TWAVSample* RegionSample,
                                     const TWaveFormat& DstFormat, const TWaveFormat& SrcFormat, int64_t& DstBytes);
void SetCodecConversion(TCodecConversion Conversion);

// The tag a record stands for: an extensible record's sub-format (0 when it
// is none of the standard ones), else its own tag.
uint16_t EffectiveFormatTag(const TWaveFormat& Format);

// ConvertAudio of a "data" body into Sample's frames, with the sample's
// GetWaveFormat as the destination; the step code (0 converted).
int32_t ConvertChunkData(const uint8_t* Src, int64_t SrcBytes, TWAVSample& Sample, const TWaveFormat& SrcFormat);

// The wave-format record of a "fmt " body (the parser's copy).
TWaveFormat WaveFormatFromBytes(const uint8_t* Bytes, int64_t Size);

// The staged load every reader of sample files follows: a fresh buffer
// with Sample's load options is filled, and only a complete load replaces
// Sample's contents (its frames taken over).
void CopyLoadOptions(const TWAVSample& From, TWAVSample& To);
void TakeLoadedSample(TWAVSample& Sample, TWAVSample& Fresh);

// Loads a WAV file into Sample, all or nothing: the file is parsed into a
// fresh buffer with Sample's load options, and only a complete load replaces
// Sample's contents; any other result leaves Sample as it was. Answers the
// parse result (0 loaded).
int32_t LoadWAVFile(TWAVSample& Sample, const std::string& FileName);
