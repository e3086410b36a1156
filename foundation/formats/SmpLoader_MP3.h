#pragma once
// MP3 files: the first MPEG audio frame gives the stream's format, the codec
// layer decodes the whole file, and the ID3 tags give the title, comment and
// tempo.
#include <cstdint>
#include <string>

#include "core/SpanReader.h"
#include "sample/WAV.h"

inline constexpr int32_t MP3Loaded = 0;
inline constexpr int32_t MP3NoFrame = 1;
inline constexpr int32_t MP3Failed = 2;  // the file could not be read
inline constexpr int32_t MP3CannotConvert = 3;

// The codec delay the Layer-3 format record names.
inline constexpr uint16_t MP3CodecDelay = 1393;

// The 30-byte Layer-3 wave-format record of a frame: tag 85, channels,
// rate, bytes per second, block size.
TWaveFormat MP3WaveFormat(int32_t SampleRate, int32_t Bitrate, uint8_t ChannelMode, int32_t FrameSize);

// The main search from the block's start: the first valid header that a
// second valid header follows one frame later, with the sync pattern one
// frame after that. False when none.
bool FindMP3Format(const TSpanReader& Block, TWaveFormat& Format);
// The fallback: the first header whose frame fits the block.
bool GetMP3FormatFromMPEGData(const TSpanReader& Block, TWaveFormat& Format);

// Loads FileName into Sample, all or nothing: 0 loaded, 1 no MPEG audio
// frame, 2 the file could not be read, 3 the codec could not decode it.
// On success the ID3v2 tag (else the ID3v1 block) gives the title, comment
// and tempo.
int32_t LoadMP3File(const std::string& FileName, TWAVSample& Sample);
