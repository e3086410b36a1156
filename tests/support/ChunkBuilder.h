#pragma once
// Builds RIFF-style file images in tests: fields little-endian (or
// big-endian, for AIFF), chunks whose sizes are filled in when they end (or
// set wrong on purpose), pad bytes after odd bodies. Shared by the tests of
// every chunk-based reader.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TChunkBuilder {
 public:
  std::vector<uint8_t> Bytes;

  explicit TChunkBuilder(bool bigEndian = false) : bigEndian_(bigEndian) {}

  TChunkBuilder& U8(uint8_t v) { return Raw(&v, 1); }
  TChunkBuilder& U16(uint16_t v) { return Field(v); }
  TChunkBuilder& U32(uint32_t v) { return Field(v); }
  TChunkBuilder& I32(int32_t v) { return Field(v); }
  TChunkBuilder& I64(int64_t v) { return Raw(&v, 8); }
  TChunkBuilder& F32(float v) { return Raw(&v, 4); }
  TChunkBuilder& ID(const char* id) { return Raw(id, 4); }
  TChunkBuilder& Zeros(size_t n) {
    Bytes.insert(Bytes.end(), n, 0);
    return *this;
  }
  // Text and its terminating zero.
  TChunkBuilder& Text(const std::string& s) { return Raw(s.data(), s.size()).U8(0); }
  TChunkBuilder& Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    Bytes.insert(Bytes.end(), b, b + n);
    return *this;
  }

  // A chunk: its identifier and a size filled in by End.
  TChunkBuilder& Begin(const char* id) {
    ID(id);
    open_.push_back(Bytes.size());
    return U32(0);
  }
  // Ends the innermost chunk: its size is the body written, or Size when
  // given; a zero byte pads an odd body.
  TChunkBuilder& End(int64_t size = -1) {
    const size_t at = open_.back();
    open_.pop_back();
    uint32_t body = size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(Bytes.size() - at - 4);
    if (bigEndian_) body = __builtin_bswap32(body);
    std::memcpy(Bytes.data() + at, &body, 4);
    if ((Bytes.size() - at - 4) & 1) U8(0);
    return *this;
  }

  // "FORM" size "AIFF" (big-endian builders; end it with End).
  TChunkBuilder& BeginAIFF(const char* type = "AIFF") { return Begin("FORM").ID(type); }
  // The 80-bit extended form of a rate, big-endian.
  TChunkBuilder& Extended(double v) {
    int exponent = 0;
    const double m = std::frexp(v, &exponent);  // v = m * 2^exponent, 0.5 <= m < 1
    const uint64_t mantissa = v == 0.0 ? 0 : static_cast<uint64_t>(std::ldexp(m, 64));
    const uint16_t top = v == 0.0 ? 0 : static_cast<uint16_t>(exponent - 1 + 16383);
    U8(static_cast<uint8_t>(top >> 8)).U8(static_cast<uint8_t>(top));
    for (int k = 7; k >= 0; --k) U8(static_cast<uint8_t>(mantissa >> (8 * k)));
    return *this;
  }
  // An AIFF "COMM" chunk.
  TChunkBuilder& Comm(uint16_t channels, uint32_t frames, uint16_t bits, double rate) {
    return Begin("COMM").U16(channels).U32(frames).U16(bits).Extended(rate).End();
  }

  // "RIFF" size "WAVE" (end it with End).
  TChunkBuilder& BeginWAVE() { return Begin("RIFF").ID("WAVE"); }
  // A 16-byte "fmt " chunk.
  TChunkBuilder& Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return Begin("fmt ").U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits).End();
  }
  // A 40-byte extensible "fmt " chunk with the PCM (1) or float (3) sub-format.
  TChunkBuilder& FormatExtensible(uint16_t subFormat, uint16_t channels, uint32_t rate, uint16_t bits,
                                  uint16_t container) {
    const uint16_t align = static_cast<uint16_t>(channels * container / 8);
    static const uint8_t tail[12] = {0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    Begin("fmt ").U16(0xFFFE).U16(channels).U32(rate).U32(rate * align).U16(align).U16(container);
    U16(22).U16(bits).U32(channels == 2 ? 3 : 4).U32(subFormat).Raw(tail, sizeof tail);
    return End();
  }
  template <typename T>
  TChunkBuilder& Data(const std::vector<T>& values) {
    return Begin("data").Raw(values.data(), values.size() * sizeof(T)).End();
  }

  std::string String() const { return std::string(Bytes.begin(), Bytes.end()); }

 private:
  template <typename T>
  TChunkBuilder& Field(T v) {
    if (bigEndian_) {
      uint8_t b[sizeof(T)];
      for (size_t k = 0; k < sizeof(T); ++k) b[k] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * (sizeof(T) - 1 - k)));
      return Raw(b, sizeof(T));
    }
    return Raw(&v, sizeof(T));
  }
  bool bigEndian_ = false;
  std::vector<size_t> open_;
};
