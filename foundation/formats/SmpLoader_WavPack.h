#pragma once
// WavPack files: decoded into a TWAVSample with the metadata of the WAV
// header and trailer the file carries as its wrapper, and written with the
// sample's own WAV header and trailer as the wrapper.
#include <wavpack/wavpack.h>

#include <cstdint>
#include <string>

#include "Streams.h"
#include "sample/WAV.h"

inline constexpr int32_t WavPackLoaded = 0;
inline constexpr int32_t WavPackNotAvailable = 5;
inline constexpr int32_t WavPackSaved = 0;
inline constexpr int32_t WavPackSaveFailed = 5;

// Frames per unpack and pack call.
inline constexpr int32_t WavPackBlockFrames = 65536;
// The announced frame count sizes the first block up to this many frames;
// the block then doubles as frames really arrive.
inline constexpr int32_t WavPackFirstBlockLimit = 1 << 22;

// Decodes the stream into Sample, all or nothing: 0 loaded, 5 when the
// signal-processing library is not bound. A stream the library cannot open,
// or one that names no usable rate, channel count or bit depth, raises
// EWavpackException; so does a decode longer than a sample holds.
int32_t DecodeWavPack(TWAVSample& Sample, TStream& Stream);
// Opens FileName (a failed open raises EStreamError) and decodes it; sets
// Sample.FileName on success.
int32_t LoadWavPackFile(TWAVSample& Sample, const std::string& FileName);

// The encoder's configuration for Sample in Mode: 0 lossless; negative:
// hybrid with -Mode bits per sample; positive: hybrid with Mode kbit/s.
void FillWavPackConfig(const TWAVSample& Sample, int32_t Mode, WavpackConfig& Config);
// Writes Sample to the stream; False when the library refused the
// configuration or a pack, flush or write failed.
bool EncodeWavPack(TWAVSample& Sample, TStream& Stream, int32_t Mode);
// Writes FileName through an atomic save: 0 written, 5 failed with the old
// file kept.
int32_t SaveWavPackFile(TWAVSample& Sample, const std::string& FileName, int32_t Mode);
