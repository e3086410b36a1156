#pragma once
// The description of device-independent bitmap data handed to the DC's DIB
// blits: size (a negative height means top-down rows), depth, compression,
// channel masks and colour table. Rows are padded to 32 bits.
#include <cstdint>
#include <vector>

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

struct TDIBDesc {
  int32_t Width = 0;
  int32_t Height = 0;  // > 0 bottom-up, < 0 top-down
  uint16_t BitCount = 24;  // 1, 4, 8, 16, 24 or 32
  uint32_t Compression = BI_RGB;
  // BI_BITFIELDS masks; BI_RGB means 5-5-5 at 16 bits and 8-8-8 at 32 bits.
  uint32_t RedMask = 0;
  uint32_t GreenMask = 0;
  uint32_t BlueMask = 0;
  std::vector<uint32_t> ColorTable;  // 0x00RRGGBB entries for 1, 4 and 8 bits
};

// Reads DIB pixels by row counted from the bottom edge, as the DIB blits
// address them. Valid only when Ok().
class TDIBReader {
 public:
  TDIBReader(const TDIBDesc& desc, const void* bits);
  bool Ok() const { return ok_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool HasAlpha() const { return alpha_; }
  // 0xAARRGGBB; alpha 0 for every source but 32-bit BI_RGB.
  uint32_t Pixel(int32_t x, int32_t rowFromBottom) const;

 private:
  struct TChannel {
    uint32_t Mask = 0;
    int32_t Shift = 0;
    int32_t Bits = 0;
  };
  static TChannel ChannelOf(uint32_t mask);
  static uint32_t Expand(const TChannel& c, uint32_t v);

  const uint8_t* bits_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  bool topDown_ = false;
  int32_t bitCount_ = 0;
  bool alpha_ = false;
  bool ok_ = false;
  TChannel red_, green_, blue_;
  const std::vector<uint32_t>* table_;
};
