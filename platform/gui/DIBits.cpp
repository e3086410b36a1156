#include "DIBits.h"

#include <bit>

TDIBReader::TChannel TDIBReader::ChannelOf(uint32_t mask) {
  TChannel c;
  c.Mask = mask;
  if (mask == 0) return c;
  c.Shift = std::countr_zero(mask);
  c.Bits = std::countr_one(mask >> c.Shift);
  return c;
}

// A channel of fewer than 8 bits fills the low bits by repeating its top
// bits, so full scale maps to 255.
uint32_t TDIBReader::Expand(const TChannel& c, uint32_t v) {
  if (c.Bits == 0) return 0;
  uint32_t x = (v & c.Mask) >> c.Shift;
  if (c.Bits >= 8) return x >> (c.Bits - 8);
  x <<= 8 - c.Bits;
  return (x | (x >> c.Bits)) & 0xFF;
}

TDIBReader::TDIBReader(const TDIBDesc& desc, const void* bits)
    : bits_(static_cast<const uint8_t*>(bits)), table_(&desc.ColorTable) {
  width_ = desc.Width;
  height_ = desc.Height < 0 ? -desc.Height : desc.Height;
  topDown_ = desc.Height < 0;
  bitCount_ = desc.BitCount;
  if (!bits_ || width_ <= 0 || height_ <= 0) return;
  if (desc.Compression != BI_RGB && desc.Compression != BI_BITFIELDS) return;  // RLE is refused
  stride_ = ((width_ * bitCount_ + 31) / 32) * 4;
  switch (bitCount_) {
    case 1: case 4: case 8:
      if (desc.Compression != BI_RGB || table_->empty()) return;
      break;
    case 16:
      if (desc.Compression == BI_BITFIELDS) {
        red_ = ChannelOf(desc.RedMask), green_ = ChannelOf(desc.GreenMask), blue_ = ChannelOf(desc.BlueMask);
      } else {
        red_ = ChannelOf(0x7C00), green_ = ChannelOf(0x3E0), blue_ = ChannelOf(0x1F);
      }
      break;
    case 24:
      if (desc.Compression != BI_RGB) return;
      break;
    case 32:
      if (desc.Compression == BI_BITFIELDS) {
        red_ = ChannelOf(desc.RedMask), green_ = ChannelOf(desc.GreenMask), blue_ = ChannelOf(desc.BlueMask);
      } else {
        alpha_ = true;
      }
      break;
    default:
      return;
  }
  ok_ = true;
}

uint32_t TDIBReader::Pixel(int32_t x, int32_t rowFromBottom) const {
  const int32_t memoryRow = topDown_ ? height_ - 1 - rowFromBottom : rowFromBottom;
  const uint8_t* row = bits_ + static_cast<intptr_t>(memoryRow) * stride_;
  auto entry = [&](uint32_t index) {
    return index < table_->size() ? (*table_)[index] & 0xFFFFFF : 0u;
  };
  switch (bitCount_) {
    case 1: return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return entry((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
    case 8: return entry(row[x]);
    case 16: {
      const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
      return (Expand(red_, v) << 16) | (Expand(green_, v) << 8) | Expand(blue_, v);
    }
    case 24: {
      const uint8_t* p = row + 3 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    default: {
      const uint8_t* p = row + 4 * x;
      const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
      if (alpha_) return v;
      return (Expand(red_, v) << 16) | (Expand(green_, v) << 8) | Expand(blue_, v);
    }
  }
}
