#pragma once
// A checked reader over bytes that come from outside (a file image, the
// clipboard): every getter tests that its field lies inside the span and
// answers false, leaving the value alone, when it does not. Offsets and
// sizes are 64-bit, so no sum of a field's offset and size can wrap.
#include <cstdint>
#include <cstring>
#include <string>

class TSpanReader {
 public:
  TSpanReader() = default;
  TSpanReader(const uint8_t* data, int64_t size) : data_(data), size_(size > 0 && data ? size : 0) {}

  const uint8_t* Data() const { return data_; }
  int64_t Size() const { return size_; }

  // True when Count bytes from Offset lie inside the span.
  bool Has(int64_t offset, int64_t count) const {
    return offset >= 0 && count >= 0 && offset <= size_ && count <= size_ - offset;
  }

  // The part from Offset of at most Count bytes (cut to the span; empty
  // when Offset lies outside).
  TSpanReader Sub(int64_t offset, int64_t count) const {
    if (offset < 0 || offset > size_ || count <= 0) return {};
    if (count > size_ - offset) count = size_ - offset;
    return {data_ + offset, count};
  }

  bool GetU8(int64_t offset, uint8_t& v) const { return Get(offset, v); }
  bool GetI8(int64_t offset, int8_t& v) const { return Get(offset, v); }
  bool GetU16LE(int64_t offset, uint16_t& v) const { return Get(offset, v); }
  bool GetU32LE(int64_t offset, uint32_t& v) const { return Get(offset, v); }
  bool GetI32LE(int64_t offset, int32_t& v) const { return Get(offset, v); }
  bool GetI64LE(int64_t offset, int64_t& v) const { return Get(offset, v); }
  bool GetF32LE(int64_t offset, float& v) const { return Get(offset, v); }

  // Big-endian fields (AIFF, MPEG and ID3 headers).
  bool GetU16BE(int64_t offset, uint16_t& v) const { return GetBE(offset, v); }
  bool GetI16BE(int64_t offset, int16_t& v) const { return GetBE(offset, v); }
  bool GetU32BE(int64_t offset, uint32_t& v) const { return GetBE(offset, v); }
  bool GetI32BE(int64_t offset, int32_t& v) const { return GetBE(offset, v); }

  // True when the four bytes at Offset are the characters of Id.
  bool HasID(int64_t offset, const char* id) const {
    return Has(offset, 4) && std::memcmp(data_ + offset, id, 4) == 0;
  }

  // The bytes from Offset up to the first zero or the end of the span, as
  // UTF-8: kept when they are valid UTF-8, else read as Windows-1252.
  std::string Text(int64_t offset) const;

 private:
  // The machine is little-endian (x86-64), so a field is its bytes.
  template <typename T>
  bool Get(int64_t offset, T& v) const {
    if (!Has(offset, sizeof(T))) return false;
    std::memcpy(&v, data_ + offset, sizeof(T));
    return true;
  }

  template <typename T>
  bool GetBE(int64_t offset, T& v) const {
    if (!Has(offset, sizeof(T))) return false;
    uint64_t x = 0;
    for (size_t k = 0; k < sizeof(T); ++k) x = x << 8 | data_[offset + static_cast<int64_t>(k)];
    v = static_cast<T>(x);
    return true;
  }

  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
};

// Bytes as UTF-8: valid UTF-8 stays as it is, anything else is taken as
// Windows-1252 text.
std::string BytesToUTF8(const uint8_t* bytes, int64_t count);
