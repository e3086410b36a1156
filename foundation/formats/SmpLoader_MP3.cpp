#include "SmpLoader_MP3.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "ID3v1.h"
#include "ID3v2_Ext.h"
#include "Streams.h"
#include "mpegfile_ext.h"
#include "sample/WAVUnit.h"

namespace {

constexpr uint16_t WaveFormatMPEGLayer3 = 85;
constexpr uint16_t MPEGLayer3ID = 1;
constexpr uint32_t MPEGLayer3PaddingOff = 2;

bool HeaderAt(const TSpanReader& block, int64_t at, TMPEGHeader& h) {
  uint32_t word = 0;
  return block.GetU32BE(at, word) && DecodeMPEGHeader(word, h);
}

// A header of the main search: the standards' tables, MPEG-1 Layer II's
// rule of bitrates and modes, and a frame size.
bool IsUsableFrame(const TMPEGHeader& h) {
  if (h.Layer == 2 && h.Version == MPEG1) {
    const int32_t b = h.Bitrate;
    const bool low = b == 32 || b == 48 || b == 56 || b == 80;
    const bool high = b == 224 || b == 256 || b == 320 || b == 384;
    if ((low && h.ChannelMode != ChannelModeSingle) || (high && h.ChannelMode == ChannelModeSingle)) return false;
  }
  return MPEGFrameSize(h) > 0;
}

bool HasSync(const TSpanReader& block, int64_t at) {
  uint8_t b0 = 0, b1 = 0;
  return block.GetU8(at, b0) && block.GetU8(at + 1, b1) && b0 == 0xFF && b1 >= 0xE0;
}

int32_t Load(const std::string& FileName, TWAVSample& s) {
  const std::string file = ReadInputFile(FileName, MaxInt, "the MP3 file");
  TID3v2Header header;
  std::memcpy(header.Bytes, file.data(), std::min<size_t>(file.size(), ID3v2HeaderSize));
  header.FileSize = static_cast<int64_t>(file.size());
  const int64_t skip = GetID3v2TagSize(header);
  const TSpanReader block(reinterpret_cast<const uint8_t*>(file.data()) + skip,
                          static_cast<int64_t>(file.size()) - skip);
  TWaveFormat format;
  if (!FindMP3Format(block, format) && !GetMP3FormatFromMPEGData(block, format)) return MP3NoFrame;
  const uint8_t channels = (AllowedChannels & (1u << format.nChannels)) ? static_cast<uint8_t>(format.nChannels)
                           : format.nChannels == 1                      ? 2
                                                                        : 1;
  s.SetFormatInfo(channels, 0);
  s.SetSampleRate(0, format.nSamplesPerSec);
  if (ConvertChunkData(block.Data(), block.Size(), s, format) != 0 || s.Length < 1) return MP3CannotConvert;
  return MP3Loaded;
}

void ReadTags(const std::string& FileName, TWAVSample& s) {
  TID3v2 tag;
  tag.ReadFromFile(FileName);
  if (tag.Exists) {
    s.Title = tag.Title;
    s.Comment = tag.Comment;
    if (!tag.BPM.empty()) {
      const double bpm = BPMTextToNumber(tag.BPM);
      if (bpm > 0.0) {
        s.Tempo = bpm;
        s.UseDefaultTempo = false;
      }
    }
    return;
  }
  TID3Tag v1;
  v1.SetFileName(FileName);
  s.Title = v1.Title;
  s.Comment = v1.Comment;
}

}  // namespace

TWaveFormat MP3WaveFormat(int32_t SampleRate, int32_t Bitrate, uint8_t ChannelMode, int32_t FrameSize) {
  TWaveFormat f;
  f.wFormatTag = WaveFormatMPEGLayer3;
  f.nChannels = ChannelMode == ChannelModeSingle ? 1 : 2;
  f.nSamplesPerSec = static_cast<uint32_t>(SampleRate);
  f.nAvgBytesPerSec = static_cast<uint32_t>(int64_t{Bitrate} * 1000 / 8);
  f.nBlockAlign = 1;
  f.wBitsPerSample = 0;
  f.cbSize = 12;
  const uint16_t id = MPEGLayer3ID;
  const uint32_t flags = MPEGLayer3PaddingOff;
  const uint16_t blockSize = static_cast<uint16_t>(FrameSize);
  const uint16_t framesPerBlock = 1;
  const uint16_t delay = MP3CodecDelay;
  std::memcpy(f.Extra + 0, &id, 2);
  std::memcpy(f.Extra + 2, &flags, 4);
  std::memcpy(f.Extra + 6, &blockSize, 2);
  std::memcpy(f.Extra + 8, &framesPerBlock, 2);
  std::memcpy(f.Extra + 10, &delay, 2);
  return f;
}

bool FindMP3Format(const TSpanReader& Block, TWaveFormat& Format) {
  for (int64_t at = 0; Block.Has(at, 4); ++at) {
    TMPEGHeader first, second;
    if (!HeaderAt(Block, at, first) || !IsUsableFrame(first)) continue;
    const int64_t next = at + MPEGFrameSize(first);
    if (!HeaderAt(Block, next, second) || !IsUsableFrame(second)) continue;
    if (!HasSync(Block, next + MPEGFrameSize(second))) continue;
    Format = MP3WaveFormat(first.SampleRate, first.Bitrate, first.ChannelMode, MPEGFrameSize(first));
    return true;
  }
  return false;
}

bool GetMP3FormatFromMPEGData(const TSpanReader& Block, TWaveFormat& Format) {
  TMPEGData data;
  int64_t position = 0;
  if (ReadMPEGData(data, Block, position) != 0) return false;
  Format = MP3WaveFormat(data.SampleRate, data.Bitrate, data.ChannelMode, data.FrameLength);
  return true;
}

int32_t LoadMP3File(const std::string& FileName, TWAVSample& Sample) {
  TWAVSample fresh;
  CopyLoadOptions(Sample, fresh);
  int32_t result;
  try {
    result = Load(FileName, fresh);
  } catch (const std::exception&) {
    return MP3Failed;
  }
  if (result != MP3Loaded) return result;
  fresh.FileName = FileName;
  ReadTags(FileName, fresh);
  TakeLoadedSample(Sample, fresh);
  return MP3Loaded;
}
