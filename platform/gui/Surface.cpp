#include "Surface.h"

#include <cstring>
#include <stdexcept>

TSurface::TSurface(int32_t width, int32_t height, int32_t bitCount)
    : width_(width), height_(height), bitCount_(bitCount) {
  if (bitCount != 24 && bitCount != 32) throw std::invalid_argument("surface depth must be 24 or 32");
  if (width < 0 || height < 0) throw std::invalid_argument("negative surface size");
  stride_ = StrideFor(width, bitCount);
  owned_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(height), 0);
  bits_ = owned_.empty() ? nullptr : owned_.data();
}

TSurface TSurface::View(uint8_t* bits, int32_t width, int32_t height, int32_t bitCount,
                        int32_t stride) {
  if (bitCount != 24 && bitCount != 32) throw std::invalid_argument("surface depth must be 24 or 32");
  TSurface s;
  s.width_ = width;
  s.height_ = height;
  s.bitCount_ = bitCount;
  s.stride_ = stride;
  s.bits_ = bits;
  return s;
}

TSurface::TSurface(const TSurface& other)
    : width_(other.width_), height_(other.height_), bitCount_(other.bitCount_),
      stride_(other.stride_), bits_(other.bits_), owned_(other.owned_) {
  if (!owned_.empty()) bits_ = owned_.data();
}

TSurface& TSurface::operator=(const TSurface& other) {
  if (this != &other) *this = TSurface(other);
  return *this;
}

TSurface::TSurface(TSurface&& other) noexcept
    : width_(other.width_), height_(other.height_), bitCount_(other.bitCount_),
      stride_(other.stride_), bits_(other.bits_), owned_(std::move(other.owned_)) {
  other = TSurface();
}

TSurface& TSurface::operator=(TSurface&& other) noexcept {
  if (this == &other) return *this;
  width_ = other.width_;
  height_ = other.height_;
  bitCount_ = other.bitCount_;
  stride_ = other.stride_;
  bits_ = other.bits_;
  owned_ = std::move(other.owned_);  // a moved vector keeps its buffer, so bits_ stays valid
  other.width_ = other.height_ = other.stride_ = 0;
  other.bits_ = nullptr;
  other.owned_.clear();
  return *this;
}

uint32_t TSurface::Pixel(int32_t x, int32_t y) const {
  const uint8_t* p = Row(y) + x * BytesPerPixel();
  uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  if (bitCount_ == 32) v |= static_cast<uint32_t>(p[3]) << 24;
  return v;
}

void TSurface::SetPixel(int32_t x, int32_t y, uint32_t pixel) {
  uint8_t* p = Row(y) + x * BytesPerPixel();
  p[0] = static_cast<uint8_t>(pixel);
  p[1] = static_cast<uint8_t>(pixel >> 8);
  p[2] = static_cast<uint8_t>(pixel >> 16);
  if (bitCount_ == 32) p[3] = static_cast<uint8_t>(pixel >> 24);
}

void TSurface::Fill(uint32_t pixel) {
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) SetPixel(x, y, pixel);
}
