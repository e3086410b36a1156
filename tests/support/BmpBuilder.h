#pragma once
// Builds BMP and TGA file images in tests, fields little-endian, with every
// header field settable so that hostile files can be made on purpose.
#include <cstdint>
#include <vector>

#include "ChunkBuilder.h"

struct TBmpSpec {
  bool Core = false;  // 12-byte header
  int32_t Width = 1;
  int32_t Height = 1;  // negative: top-down
  uint16_t BitCount = 24;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0;  // 0: the size of Pixels
  uint32_t ColorsUsed = 0;
  std::vector<uint32_t> Masks;    // written after the header when given
  std::vector<uint32_t> Palette;  // 0x00RRGGBB entries
  std::vector<uint8_t> Pixels;    // as stored in the file
  bool FileHeader = true;
};

inline std::vector<uint8_t> BuildBmp(const TBmpSpec& s) {
  TChunkBuilder info;
  if (s.Core) {
    info.U32(12).U16(static_cast<uint16_t>(s.Width)).U16(static_cast<uint16_t>(s.Height)).U16(1).U16(s.BitCount);
  } else {
    info.U32(40).I32(s.Width).I32(s.Height).U16(1).U16(s.BitCount).U32(s.Compression);
    info.U32(s.SizeImage != 0 ? s.SizeImage : static_cast<uint32_t>(s.Pixels.size()));
    info.U32(0).U32(0).U32(s.ColorsUsed).U32(0);
  }
  for (uint32_t m : s.Masks) info.U32(m);
  for (uint32_t c : s.Palette) {
    info.U8(static_cast<uint8_t>(c)).U8(static_cast<uint8_t>(c >> 8)).U8(static_cast<uint8_t>(c >> 16));
    if (!s.Core) info.U8(0);
  }
  const uint32_t offset = 14 + static_cast<uint32_t>(info.Bytes.size());
  TChunkBuilder file;
  if (s.FileHeader)
    file.Raw("BM", 2).U32(offset + static_cast<uint32_t>(s.Pixels.size())).U16(0).U16(0).U32(offset);
  file.Raw(info.Bytes.data(), info.Bytes.size()).Raw(s.Pixels.data(), s.Pixels.size());
  return file.Bytes;
}

struct TTgaSpec {
  uint8_t Type = 2;
  uint16_t Width = 1;
  uint16_t Height = 1;
  uint8_t Depth = 24;
  uint8_t Descriptor = 0;  // bit 5: rows top-down
  std::vector<uint8_t> Id;
  uint8_t MapType = 0;
  uint16_t MapLength = 0;
  uint8_t MapEntryBits = 0;
  std::vector<uint8_t> Map;
  std::vector<uint8_t> Pixels;
};

inline std::vector<uint8_t> BuildTga(const TTgaSpec& s) {
  TChunkBuilder b;
  b.U8(static_cast<uint8_t>(s.Id.size())).U8(s.MapType).U8(s.Type);
  b.U16(0).U16(s.MapLength).U8(s.MapEntryBits);
  b.U16(0).U16(0).U16(s.Width).U16(s.Height).U8(s.Depth).U8(s.Descriptor);
  b.Raw(s.Id.data(), s.Id.size()).Raw(s.Map.data(), s.Map.size()).Raw(s.Pixels.data(), s.Pixels.size());
  return b.Bytes;
}
