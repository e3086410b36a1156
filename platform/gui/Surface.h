#pragma once
// A pixel surface in the bitmap layout every drawing routine shares: rows
// top-down (row 0 is the top), each Stride bytes long, pixels stored as B, G,
// R (and A at 32 bits), so a 32-bit pixel read as uint32_t is 0xAARRGGBB.
// A surface either owns its bytes or views memory that someone else owns.
#include <cstdint>
#include <vector>

class TSurface {
 public:
  TSurface() = default;
  // An owning surface, every byte zero. BitCount is 24 or 32.
  TSurface(int32_t width, int32_t height, int32_t bitCount);
  // A view of Bits (Height rows of Stride bytes); nothing is copied.
  static TSurface View(uint8_t* bits, int32_t width, int32_t height, int32_t bitCount,
                       int32_t stride);
  static TSurface View(uint8_t* bits, int32_t width, int32_t height, int32_t bitCount) {
    return View(bits, width, height, bitCount, StrideFor(width, bitCount));
  }

  // An owning copy is a deep copy; a copied view views the same memory.
  TSurface(const TSurface& other);
  TSurface& operator=(const TSurface& other);
  TSurface(TSurface&& other) noexcept;
  TSurface& operator=(TSurface&& other) noexcept;

  // ((Width * BitCount + 31) div 32) * 4.
  static int32_t StrideFor(int32_t width, int32_t bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
  }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t BitCount() const { return bitCount_; }
  int32_t Stride() const { return stride_; }
  int32_t BytesPerPixel() const { return bitCount_ / 8; }
  bool OwnsBits() const { return !owned_.empty() || bits_ == nullptr; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }
  uint8_t* Bits() { return bits_; }
  const uint8_t* Bits() const { return bits_; }
  uint8_t* Row(int32_t y) { return bits_ + static_cast<intptr_t>(y) * stride_; }
  const uint8_t* Row(int32_t y) const { return bits_ + static_cast<intptr_t>(y) * stride_; }
  bool Contains(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }

  // 0xAARRGGBB (alpha 0 at 24 bits); the caller keeps (x, y) inside.
  uint32_t Pixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, uint32_t pixel);
  // Every pixel := Pixel (alpha ignored at 24 bits).
  void Fill(uint32_t pixel);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bitCount_ = 32;
  int32_t stride_ = 0;
  uint8_t* bits_ = nullptr;
  std::vector<uint8_t> owned_;
};
