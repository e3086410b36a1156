#pragma once
// MPEG audio frame headers (MPEG-1, MPEG-2 and MPEG-2.5, Layers I to III):
// their bit fields, the standards' bitrate and sample-rate tables, frame
// sizes, and the record of the first usable frame of a stream with its VBR
// ("Xing") average.
#include <cstdint>

#include "core/SpanReader.h"

// Version codes: 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5, 0 reserved.
inline constexpr uint8_t MPEG1 = 1;
inline constexpr uint8_t MPEG2 = 2;
inline constexpr uint8_t MPEG25 = 3;
inline constexpr uint8_t ChannelModeSingle = 3;

// The fields of one 4-byte header.
struct TMPEGHeader {
  uint8_t Version = 0;  // as above
  uint8_t Layer = 0;    // 1 to 3, 0 reserved
  bool CRC = false;     // the protection bit is 0
  int32_t Bitrate = 0;  // kbit/s, 0 for index 0 or 15
  int32_t SampleRate = 0;
  bool Padding = false;
  bool Private = false;
  uint8_t ChannelMode = 0;
  uint8_t ModeExtension = 0;
  bool Copyright = false;
  bool Original = false;
  uint8_t Emphasis = 0;
};

// The fields of a header word (big-endian). False without the sync bits or
// with a reserved version, layer or rate, or bitrate index 0 or 15.
bool DecodeMPEGHeader(uint32_t Word, TMPEGHeader& Header);
// The frame's size in bytes (Layer I in slots of 4), 0 when it has none.
int32_t MPEGFrameSize(const TMPEGHeader& Header);
// 144 bytes per frame and kbit at 1000 Hz, 72 for Layer III of MPEG-2 and 2.5.
int32_t MPEGSizeCoefficient(const TMPEGHeader& Header);

// The record of the fallback search.
struct TMPEGData {
  int64_t FileLength = 0;
  uint8_t Version = 0;
  uint8_t Layer = 0;
  int32_t SampleRate = 0;
  int32_t Bitrate = 0;
  uint8_t ChannelMode = 0;
  bool NoCRC = false;
  bool Padding = false;
  uint16_t FrameLength = 0;
};
bool IsValidMPEGData(const TMPEGData& Data);

// Finds the first frame from Position on whose frame fits the block; with a
// "Xing" header of a frame count, the average frame gives FrameLength and
// Bitrate. 0 found (Position then lies after the bytes read), -1 the end of
// the block came first.
int32_t ReadMPEGData(TMPEGData& Data, const TSpanReader& Block, int64_t& Position);
