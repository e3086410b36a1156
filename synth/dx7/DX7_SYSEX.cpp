// DX7 voice data reader.
//
// The form is told by the number of bytes S from the stream's position to its
// end:
// - 4096 or 4097 bytes: a bank of 32 packed voices without a frame (with 4097
//   one trailing byte follows);
// - a multiple of 155 below 32768: raw unpacked voices, 155 bytes each (the
//   header count bytes of such data hold 7 + 8 bits, so larger data has no
//   count and is refused);
// - otherwise a SysEx frame, F0 43 channel format, two count bytes: format 0
//   is a run of 163-byte single-voice messages, format 9 a packed bank whose
//   voice count follows from the size. The data ends with a checksum byte,
//   which is skipped, and the closing F7, which must be there.
// Every voice is first brought to 155 data bytes in record order (operator 1
// first) and then stored field by field. The whole read goes into a new list
// that replaces the loader's list only once every byte was accepted.
#include "DX7_SYSEX.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t SysExStart = 0xF0;
constexpr uint8_t SysExEnd = 0xF7;
constexpr uint8_t ManufacturerId = 0x43;
constexpr uint8_t FormatSingleVoice = 0;
constexpr uint8_t FormatBank = 9;

constexpr int32_t HeaderSize = 6;
constexpr int64_t UnframedBankSize = int64_t{DX7BankVoices} * DX7PackedVoiceSize;  // 4096
// Header, data, checksum and F7 of one single-voice message.
constexpr int64_t SingleVoiceMessageSize = HeaderSize + DX7VoiceDataSize + 2;  // 163
// The largest raw data whose size the two count bytes can hold, plus one.
constexpr int64_t RawDataLimit = 32768;

enum class TDX7Form { PackedBank, RawVoices, SingleVoices };

struct TDX7Layout {
  TDX7Form Form = TDX7Form::PackedBank;
  int64_t Voices = 0;
  bool Framed = false;        // a header was read; a checksum and F7 follow the data
  bool TrailingByte = false;  // one byte after unframed packed data
  uint8_t Channel = 0;
};

void ReadBytes(TStream& Stream, uint8_t* Buffer, int32_t Count) {
  if (Stream.Read(Buffer, Count) != Count)
    throw EStreamError("DX7 data: the stream holds fewer bytes than its size says");
}

void SkipBytes(TStream& Stream, int32_t Count) {
  uint8_t scratch[8];
  while (Count > 0) {
    const int32_t n = std::min<int32_t>(Count, sizeof scratch);
    ReadBytes(Stream, scratch, n);
    Count -= n;
  }
}

// Tells the form of Size bytes, reading the SysEx header when there is one.
// False when the bytes are no DX7 voice data or hold no voice.
bool Classify(TStream& Stream, int64_t Size, TDX7Layout& Layout) {
  int64_t needed = 0;
  if (Size == UnframedBankSize || Size == UnframedBankSize + 1) {
    Layout.Form = TDX7Form::PackedBank;
    Layout.Voices = DX7BankVoices;
    Layout.TrailingByte = Size == UnframedBankSize + 1;
    needed = Size;
  } else if (Size % DX7VoiceDataSize == 0) {
    if (Size >= RawDataLimit) return false;
    Layout.Form = TDX7Form::RawVoices;
    Layout.Voices = Size / DX7VoiceDataSize;
    needed = Size;
  } else {
    if (Size < HeaderSize) return false;
    uint8_t header[HeaderSize];
    ReadBytes(Stream, header, HeaderSize);
    if (header[0] != SysExStart || header[1] != ManufacturerId) return false;
    Layout.Framed = true;
    Layout.Channel = header[2] & 0x0F;
    if (header[3] == FormatSingleVoice) {
      if (header[4] * 128 + header[5] != DX7VoiceDataSize) return false;
      Layout.Form = TDX7Form::SingleVoices;
      Layout.Voices = Size / SingleVoiceMessageSize;
      needed = Layout.Voices * SingleVoiceMessageSize;
    } else if (header[3] == FormatBank) {
      // The count bytes are not used: the voices are as many as the size holds.
      Layout.Form = TDX7Form::PackedBank;
      Layout.Voices = (Size - HeaderSize - 2) / DX7PackedVoiceSize;
      needed = HeaderSize + Layout.Voices * DX7PackedVoiceSize + 2;
    } else {
      return false;
    }
  }
  return Layout.Voices > 0 && needed <= Size;
}

// Puts the six operator blocks of DX7 single-voice data (operator 6 first)
// in record order (operator 1 first).
void ReverseOperators(std::array<uint8_t, DX7VoiceDataSize>& Data) {
  for (int32_t k = 0; k < 3; ++k) {
    uint8_t* a = Data.data() + k * DX7OperatorSize;
    uint8_t* b = Data.data() + (5 - k) * DX7OperatorSize;
    std::swap_ranges(a, a + DX7OperatorSize, b);
  }
}

// Reads the voices of Layout; the header, when there is one, was read. False
// when a frame lacks its closing F7.
bool ReadVoices(TStream& Stream, const TDX7Layout& Layout, std::vector<TDX7Voice>& Voices) {
  std::array<uint8_t, DX7VoiceDataSize> data{};
  for (int64_t i = 0; i < Layout.Voices; ++i) {
    switch (Layout.Form) {
      case TDX7Form::PackedBank: {
        std::array<uint8_t, DX7PackedVoiceSize> packed;
        ReadBytes(Stream, packed.data(), DX7PackedVoiceSize);
        UnpackDX7Voice(packed, data);
        break;
      }
      case TDX7Form::RawVoices:
        ReadBytes(Stream, data.data(), DX7VoiceDataSize);
        ReverseOperators(data);
        break;
      case TDX7Form::SingleVoices:
        // The previous message's F7 and this message's header are not checked.
        if (i > 0) SkipBytes(Stream, 1 + HeaderSize);
        ReadBytes(Stream, data.data(), DX7VoiceDataSize);
        ReverseOperators(data);
        SkipBytes(Stream, 1);  // checksum
        break;
    }
    Voices.emplace_back();
    StoreDX7Voice(Voices.back(), data, static_cast<int32_t>(std::min<int64_t>(i, INT32_MAX)));
  }
  // The bank's checksum or trailing byte is not checked.
  if (Layout.Form == TDX7Form::PackedBank && (Layout.Framed || Layout.TrailingByte))
    SkipBytes(Stream, 1);
  if (!Layout.Framed) return true;
  uint8_t last = 0;
  ReadBytes(Stream, &last, 1);
  return last == SysExEnd;
}

uint8_t Limit(uint8_t Value, uint8_t Max) { return std::min(Value, Max); }

void StoreOperator(TDX7Operator& Op, const uint8_t* D) {
  for (int32_t i = 0; i < 4; ++i) Op.Rates[i] = Limit(D[i], 99);
  for (int32_t i = 0; i < 4; ++i) Op.Levels[i] = Limit(D[4 + i], 99);
  Op.BreakPoint = Limit(D[8], 99);
  Op.LeftDepth = Limit(D[9], 99);
  Op.RightDepth = Limit(D[10], 99);
  Op.LeftCurve = Limit(D[11], 3);
  Op.RightCurve = Limit(D[12], 3);
  Op.RateScaling = Limit(D[13], 7);
  Op.AmpModSensitivity = Limit(D[14], 3);
  Op.KeyVelocitySensitivity = Limit(D[15], 7);
  Op.OutputLevel = Limit(D[16], 99);
  Op.Mode = Limit(D[17], 1);
  Op.Coarse = Limit(D[18], 31);
  Op.Fine = Limit(D[19], 99);
  Op.Detune = Limit(D[20], 14);
}

void StoreName(TDX7Name& Name, const uint8_t* D, int32_t Index) {
  int32_t length = 0;
  while (length < DX7NameSize && D[length] != 0) ++length;
  const bool blank = length == 0 || (length == DX7NameSize &&
                                     std::all_of(D, D + length, [](uint8_t c) { return c == ' '; }));
  std::string text;
  if (blank) {
    text = ("Patch " + std::to_string(Index)).substr(0, DX7NameSize);
  } else {
    // Only printable ASCII, so the name is valid UTF-8 wherever it is shown.
    for (int32_t i = 0; i < length; ++i) text += D[i] >= 32 && D[i] <= 126 ? char(D[i]) : '?';
  }
  Name = TDX7Name{};
  Name.Length = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), Name.Chars.begin());
}

}  // namespace

void UnpackDX7Operator(std::span<const uint8_t, DX7PackedOperatorSize> Packed,
                       std::span<uint8_t, DX7OperatorSize> Operator) {
  const auto& p = Packed;
  auto& o = Operator;
  for (int32_t i = 0; i <= 10; ++i) o[i] = p[i];
  o[11] = p[11] & 3;
  o[12] = (p[11] >> 2) & 3;
  o[13] = p[12] & 7;
  o[20] = (p[12] >> 3) & 15;
  o[14] = p[13] & 3;
  o[15] = (p[13] >> 2) & 7;
  o[16] = p[14];
  o[17] = p[15] & 1;
  o[18] = (p[15] >> 1) & 31;
  o[19] = p[16];
}

void UnpackDX7Voice(std::span<const uint8_t, DX7PackedVoiceSize> Packed,
                    std::span<uint8_t, DX7VoiceDataSize> Data) {
  const auto& p = Packed;
  auto& d = Data;
  // The packed voice holds operator 6 first.
  for (int32_t k = 0; k < 6; ++k) {
    UnpackDX7Operator(p.subspan(size_t(k) * DX7PackedOperatorSize).first<DX7PackedOperatorSize>(),
                      d.subspan(size_t(5 - k) * DX7OperatorSize).first<DX7OperatorSize>());
  }
  for (int32_t i = 0; i < 8; ++i) d[126 + i] = p[102 + i];  // pitch envelope rates, levels
  d[134] = p[110];
  d[135] = p[111] & 7;
  d[136] = (p[111] >> 3) & 1;
  for (int32_t i = 0; i < 4; ++i) d[137 + i] = p[112 + i];  // LFO speed, delay, depths
  d[141] = p[116] & 1;
  d[142] = (p[116] >> 1) & 7;
  d[143] = (p[116] >> 4) & 7;
  d[144] = p[117];
  for (int32_t i = 0; i < DX7NameSize; ++i) d[DX7ParamCount + i] = p[118 + i];
}

void StoreDX7Voice(TDX7Voice& Voice, std::span<const uint8_t, DX7VoiceDataSize> Data,
                   int32_t Index) {
  const uint8_t* d = Data.data();
  for (int32_t k = 0; k < 6; ++k) StoreOperator(Voice.Operators[k], d + k * DX7OperatorSize);
  for (int32_t i = 0; i < 4; ++i) Voice.PitchRates[i] = Limit(d[126 + i], 99);
  for (int32_t i = 0; i < 4; ++i) Voice.PitchLevels[i] = Limit(d[130 + i], 99);
  Voice.Algorithm = Limit(d[134], 31);
  Voice.Feedback = Limit(d[135], 7);
  Voice.KeySync = Limit(d[136], 1);
  Voice.LFOSpeed = Limit(d[137], 99);
  Voice.LFODelay = Limit(d[138], 99);
  Voice.LFOPitchModDepth = Limit(d[139], 99);
  Voice.LFOAmpModDepth = Limit(d[140], 99);
  Voice.LFOKeySync = Limit(d[141], 1);
  Voice.LFOWave = Limit(d[142], 5);
  Voice.PitchModSensitivity = Limit(d[143], 7);
  Voice.Transpose = Limit(d[144], 48);
  StoreName(Voice.Name, d + DX7ParamCount, Index);
}

bool TDX7Loader::LoadDX7File(const std::string& FileName) {
  TFileStream file(FileName, TFileMode::OpenRead, MaxDX7FileSize);
  try {
    return LoadDX7Stream(file);
  } catch (const EStreamError& e) {
    throw EStreamError("cannot read file \"" + FileName + "\": " + e.what());
  }
}

bool TDX7Loader::LoadDX7Stream(TStream& Stream) {
  const int64_t start = Stream.Position();
  const int64_t end = Stream.Size();
  if (start < 0 || end < 0) throw EStreamError("DX7 data: the stream cannot tell its size");
  const int64_t size = end > start ? end - start : 0;

  std::vector<TDX7Voice> voices;
  TDX7Layout layout;
  bool accepted = false;
  try {
    accepted = Classify(Stream, size, layout) && ReadVoices(Stream, layout, voices);
  } catch (...) {
    Stream.Seek(start, soBeginning);
    throw;
  }
  if (!accepted) {
    Stream.Seek(start, soBeginning);
    return false;
  }
  Stream.Seek(start + size, soBeginning);
  Voices = std::move(voices);
  Channel = layout.Channel;
  return true;
}

bool TDX7Loader::GetVoice(int32_t Index, TDX7Voice& Voice) const {
  if (Index < 0 || Index >= Count()) return false;
  Voice = Voices[static_cast<size_t>(Index)];
  return true;
}
