#include "mpegfile_ext.h"

namespace {

// kbit/s by [MPEG-1 or not][layer - 1][index].
constexpr int32_t Bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// Hz by [version - 1][index].
constexpr int32_t SampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

constexpr int64_t XingOffset = 36;
constexpr int64_t XingBytes = 256;
constexpr uint8_t XingAllFields = 15;

}  // namespace

bool DecodeMPEGHeader(uint32_t Word, TMPEGHeader& Header) {
  Header = TMPEGHeader{};
  if ((Word >> 21) != 0x7FF) return false;
  static constexpr uint8_t Versions[4] = {MPEG25, 0, MPEG2, MPEG1};
  static constexpr uint8_t Layers[4] = {0, 3, 2, 1};
  Header.Version = Versions[Word >> 19 & 3];
  Header.Layer = Layers[Word >> 17 & 3];
  Header.CRC = !(Word >> 16 & 1);
  const uint32_t bitrateIndex = Word >> 12 & 15;
  const uint32_t rateIndex = Word >> 10 & 3;
  Header.Padding = Word >> 9 & 1;
  Header.Private = Word >> 8 & 1;
  Header.ChannelMode = Word >> 6 & 3;
  Header.ModeExtension = Word >> 4 & 3;
  Header.Copyright = Word >> 3 & 1;
  Header.Original = Word >> 2 & 1;
  Header.Emphasis = Word & 3;
  if (Header.Version == 0 || Header.Layer == 0 || rateIndex == 3) return false;
  Header.Bitrate = Bitrates[Header.Version == MPEG1 ? 0 : 1][Header.Layer - 1][bitrateIndex];
  Header.SampleRate = SampleRates[Header.Version - 1][rateIndex];
  return Header.Bitrate > 0;
}

int32_t MPEGSizeCoefficient(const TMPEGHeader& Header) {
  return Header.Layer == 3 && Header.Version != MPEG1 ? 72 : 144;
}

int32_t MPEGFrameSize(const TMPEGHeader& Header) {
  if (Header.SampleRate <= 0) return 0;
  const int64_t bits = int64_t{Header.Bitrate} * 1000;
  const int64_t pad = Header.Padding ? 1 : 0;
  if (Header.Layer == 1) return static_cast<int32_t>((12 * bits / Header.SampleRate + pad) * 4);
  return static_cast<int32_t>(MPEGSizeCoefficient(Header) * bits / Header.SampleRate + pad);
}

bool IsValidMPEGData(const TMPEGData& Data) {
  return Data.Version > 0 && Data.Layer > 0 && Data.Bitrate >= 1 && Data.SampleRate > 0;
}

int32_t ReadMPEGData(TMPEGData& Data, const TSpanReader& Block, int64_t& Position) {
  Data = TMPEGData{};
  Data.FileLength = Block.Size();
  if (Block.Size() <= 5) return -1;
  while (Block.Has(Position, 4)) {
    uint32_t word = 0;
    Block.GetU32BE(Position, word);
    TMPEGHeader h;
    const int64_t at = Position;
    ++Position;
    if (!DecodeMPEGHeader(word, h)) continue;
    const int32_t frame = MPEGFrameSize(h);
    Data.Version = h.Version;
    Data.Layer = h.Layer;
    Data.SampleRate = h.SampleRate;
    Data.Bitrate = h.Bitrate;
    Data.ChannelMode = h.ChannelMode;
    Data.NoCRC = !h.CRC;
    Data.Padding = h.Padding;
    Data.FrameLength = static_cast<uint16_t>(frame);
    if (!IsValidMPEGData(Data) || Block.Size() - at - frame + (Data.NoCRC ? 2 : 0) <= 0) {
      Data = TMPEGData{};
      Data.FileLength = Block.Size();
      continue;
    }
    Position = at + 4;
    // A VBR header: the frame count gives the average frame. A count of 0,
    // or an average no frame can have, keeps the header's own values.
    const TSpanReader xing = Block.Sub(at + XingOffset, XingBytes);
    uint8_t flags = 0;
    uint32_t frames = 0;
    if (xing.HasID(0, "Xing") && xing.GetU8(7, flags) && flags == XingAllFields && xing.GetU32BE(8, frames) &&
        frames > 0) {
      const int64_t average = Data.FileLength / frames;
      const int64_t bitrate =
          average * Data.SampleRate / (int64_t{MPEGSizeCoefficient(h)} * 1000) - (Data.Padding ? 1 : 0);
      if (average >= 1 && average <= 65535 && bitrate >= 1) {
        Data.FrameLength = static_cast<uint16_t>(average);
        Data.Bitrate = static_cast<int32_t>(bitrate);
      }
    }
    return 0;
  }
  return -1;
}
