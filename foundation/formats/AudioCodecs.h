#pragma once
// The codec layer behind ConvertAudio: converts one block of audio between
// two wave-format records of the same rate, decoding (codec to 16-bit PCM or
// float), encoding (16-bit PCM to codec) or between PCM layouts. libsndfile
// decodes every WAV codec tag but MPEG audio, which libmpg123 decodes, and
// encodes the tags it writes inside WAV. Codecs live in a small table by tag
// and direction, which tests may extend.
#include <cstdint>
#include <vector>

#include "sample/WAV.h"

// Step codes: 1 no codec takes the pair or the codec refuses the record (a
// rate change included); 2 the output would exceed 2^31 - 1 bytes or its
// memory cannot be had; 4 the codec fails part-way or decodes no frame from
// a non-empty body.
inline constexpr int32_t CodecNotAvailable = 1;
inline constexpr int32_t CodecNoMemory = 2;
inline constexpr int32_t CodecFailed = 4;

// The largest output block, in bytes.
inline constexpr int64_t MaxCodecOutput = 2147483647;

// Frames as a codec gives or takes them: interleaved 16-bit values or floats
// in -1..1, Channels per frame.
struct TCodecFrames {
  int32_t Channels = 0;
  bool IsFloat = false;
  std::vector<int16_t> Shorts;
  std::vector<float> Floats;
  int64_t Frames() const {
    return Channels > 0 ? static_cast<int64_t>(IsFloat ? Floats.size() : Shorts.size()) / Channels : 0;
  }
};

// One 24-byte protected span as a Vorbis codec takes it.
struct TProtectedSpan {
  int32_t RecordSize = 24;
  int32_t Stream = 0;
  int32_t First = 0;
  int32_t Count = 0;
  int32_t LeadIn = 0;
  int32_t LeadOut = 0;
};
static_assert(sizeof(TProtectedSpan) == 24, "the span record is 24 bytes");

// A decoder: Body (Bytes bytes, the "data" chunk's body) in Format into
// frames; answers a step code. Progress goes to Sender.
using TCodecDecoder = int32_t (*)(const uint8_t* Body, int64_t Bytes, const TWaveFormat& Format,
                                  const TWaveFormat& Wanted, void* Sender, TCodecFrames& Out);
// An encoder: 16-bit frames into the body of Format; answers a step code.
using TCodecEncoder = int32_t (*)(const TCodecFrames& In, const TWaveFormat& Format, void* Sender,
                                  std::vector<uint8_t>& Out);
// Told the protected spans after it accepted the stream (Vorbis tags only).
using TCodecSpans = void (*)(const std::vector<TProtectedSpan>& Spans);

struct TCodecEntry {
  uint16_t Tag = 0;  // 0: any tag the entry's own test accepts
  TCodecDecoder Decode = nullptr;
  TCodecEncoder Encode = nullptr;
  TCodecSpans Spans = nullptr;
};

// Adds a codec in front of the table (for tests); RemoveCodec takes it out.
void RegisterCodec(const TCodecEntry& Entry);
void RemoveCodec(uint16_t Tag);

// The six Vorbis tags, to which the protected spans are sent.
extern const uint16_t VorbisACMTags[6];
bool IsVorbisTag(uint16_t Tag);

// The protected spans of RegionSample's loop and regions at Rate, merged.
std::vector<TProtectedSpan> ProtectedSpans(const TWAVSample& RegionSample, double Rate);

// The conversion ConvertAudio hands to the codec layer (same contract).
int32_t ConvertWithCodecs(const uint8_t* Src, uint8_t*& Dst, int64_t SrcBytes, TWAVSample* RegionSample,
                          const TWaveFormat& DstFormat, const TWaveFormat& SrcFormat, int64_t& DstBytes);

// The start-up step: installs the layer behind ConvertAudio.
void InitAudioCodecs();

// The codecs themselves (SndfileCodec.cpp, Mpg123Codec.cpp).
int32_t SndfileDecode(const uint8_t* Body, int64_t Bytes, const TWaveFormat& Format, const TWaveFormat& Wanted,
                      void* Sender, TCodecFrames& Out);
int32_t SndfileEncode(const TCodecFrames& In, const TWaveFormat& Format, void* Sender, std::vector<uint8_t>& Out);
int32_t Mpg123Decode(const uint8_t* Body, int64_t Bytes, const TWaveFormat& Format, const TWaveFormat& Wanted,
                     void* Sender, TCodecFrames& Out);
// The libsndfile sub-format that writes Tag inside WAV (16-bit for PCM
// unless Bits is 8), 0 when it writes none.
int32_t SndfileSubFormat(uint16_t Tag, uint16_t Bits);
// The "fmt " body libsndfile writes for a kind (Tag and, for PCM, Bits), a
// rate and a channel count; empty when it writes none.
std::vector<uint8_t> SndfileFormatRecord(uint16_t Tag, uint16_t Bits, int32_t Rate, int32_t Channels);
// Progress about every 65536 source bytes.
void CodecProgress(void* Sender, int64_t Done, int64_t Total);
