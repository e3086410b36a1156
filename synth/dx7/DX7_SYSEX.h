#pragma once
// DX7 voice data: 32-voice banks in the packed bulk form (with or without
// their SysEx frame), single-voice SysEx messages and raw unpacked voices,
// read into a list of 156-byte voice records.
//
// The records hold the 145 voice parameters in the DX7's single-voice order,
// except that the operator blocks run from operator 1 to operator 6, and a
// name of up to 10 characters. Every parameter is clamped to its DX7 range
// when a record is stored, so no reader of a record sees a value the
// instrument could not hold.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Streams.h"

// Sizes of the forms the data comes in.
constexpr int32_t DX7OperatorSize = 21;        // one unpacked operator block
constexpr int32_t DX7PackedOperatorSize = 17;  // one operator in a packed voice
constexpr int32_t DX7ParamCount = 145;         // unpacked parameters before the name
constexpr int32_t DX7NameSize = 10;
constexpr int32_t DX7VoiceDataSize = DX7ParamCount + DX7NameSize;  // 155
constexpr int32_t DX7PackedVoiceSize = 128;
constexpr int32_t DX7VoiceRecordSize = 156;  // the record: parameters, name length, name
constexpr int32_t DX7BankVoices = 32;

// One operator, 21 bytes in this order.
struct TDX7Operator {
  std::array<uint8_t, 4> Rates{};   // envelope rates 1-4 (0..99)
  std::array<uint8_t, 4> Levels{};  // envelope levels 1-4 (0..99)
  uint8_t BreakPoint = 0;           // keyboard level scaling break point (0..99)
  uint8_t LeftDepth = 0;            // 0..99
  uint8_t RightDepth = 0;           // 0..99
  uint8_t LeftCurve = 0;            // 0..3
  uint8_t RightCurve = 0;           // 0..3
  uint8_t RateScaling = 0;          // keyboard rate scaling (0..7)
  uint8_t AmpModSensitivity = 0;    // 0..3
  uint8_t KeyVelocitySensitivity = 0;  // 0..7
  uint8_t OutputLevel = 0;          // 0..99
  uint8_t Mode = 0;                 // 0 ratio, 1 fixed
  uint8_t Coarse = 0;               // 0..31
  uint8_t Fine = 0;                 // 0..99
  uint8_t Detune = 7;               // 0..14, 7 = none

  bool operator==(const TDX7Operator&) const = default;
};

// The name: a length byte and up to 10 characters, each printable ASCII.
struct TDX7Name {
  uint8_t Length = 0;
  std::array<char, DX7NameSize> Chars{};

  bool operator==(const TDX7Name&) const = default;
};

// One voice, 156 bytes in this order.
struct TDX7Voice {
  std::array<TDX7Operator, 6> Operators{};  // operator 1 first
  std::array<uint8_t, 4> PitchRates{};      // pitch envelope rates 1-4 (0..99)
  std::array<uint8_t, 4> PitchLevels{};     // pitch envelope levels 1-4 (0..99)
  uint8_t Algorithm = 0;                    // 0..31
  uint8_t Feedback = 0;                     // 0..7
  uint8_t KeySync = 0;                      // oscillator key sync (0..1)
  uint8_t LFOSpeed = 0;                     // 0..99
  uint8_t LFODelay = 0;                     // 0..99
  uint8_t LFOPitchModDepth = 0;             // 0..99
  uint8_t LFOAmpModDepth = 0;               // 0..99
  uint8_t LFOKeySync = 0;                   // 0..1
  uint8_t LFOWave = 0;                      // 0..5
  uint8_t PitchModSensitivity = 0;          // 0..7
  uint8_t Transpose = 24;                   // 0..48, 24 = none
  TDX7Name Name;

  // The name as a string (printable ASCII, so valid UTF-8).
  std::string NameText() const { return std::string(Name.Chars.data(), Name.Length); }

  bool operator==(const TDX7Voice&) const = default;
};

// 17 packed bytes of one operator -> its 21-byte block.
void UnpackDX7Operator(std::span<const uint8_t, DX7PackedOperatorSize> Packed,
                       std::span<uint8_t, DX7OperatorSize> Operator);

// 128 packed bytes of a bank voice -> the 145 parameters (operator 1 first)
// followed by the 10 name bytes.
void UnpackDX7Voice(std::span<const uint8_t, DX7PackedVoiceSize> Packed,
                    std::span<uint8_t, DX7VoiceDataSize> Data);

// Fills Voice field by field from 155 data bytes (operator 1 first), each
// parameter clamped to its range. The name is the bytes up to the first zero,
// each byte outside 32..126 shown as "?"; an empty name or ten blanks becomes
// "Patch " + Index, cut to 10 characters.
void StoreDX7Voice(TDX7Voice& Voice, std::span<const uint8_t, DX7VoiceDataSize> Data,
                   int32_t Index);

// The largest DX7 file read: far above a bank (4104 bytes) or a file of
// single-voice dumps.
constexpr int64_t MaxDX7FileSize = int64_t{1} << 20;

class TDX7Loader {
 public:
  // No voices, Channel 255.
  TDX7Loader() = default;

  // Opens FileName read-only and reads it with LoadDX7Stream. A file that
  // cannot be opened or read, is not a regular file or is larger than
  // MaxDX7FileSize raises EStreamError; nothing changes then.
  bool LoadDX7File(const std::string& FileName);

  // Reads the bytes from the stream's position to its end. On success Voices
  // holds at least one voice, Channel the SysEx channel (0 for unframed data)
  // and the stream stands after the bytes. On failure (a form or size that is
  // not DX7 voice data, a frame without its closing F7) the result is false
  // and Voices, Channel and the stream's position stay as they were. A stream
  // that cannot deliver the bytes its size promises raises EStreamError,
  // also with nothing changed but the position.
  bool LoadDX7Stream(TStream& Stream);

  int32_t Count() const { return static_cast<int32_t>(Voices.size()); }

  // Copies voice Index into Voice; false (and Voice untouched) when Index is
  // not a voice of the list.
  bool GetVoice(int32_t Index, TDX7Voice& Voice) const;

  std::vector<TDX7Voice> Voices;
  uint8_t Channel = 255;  // SysEx channel 0..15 of the last successful read, 255 when none
};
