// Test blocks for the DSP_IPP suites: arrays at a chosen byte offset from a
// 64-byte boundary, random fills, and bit-exact comparison.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "dsp_ipp.h"

// The lengths and byte offsets every vector entry point is checked at.
inline const std::vector<int> kLengths = {1, 3, 4, 15, 16, 17, 1000};
inline const std::vector<int> kOffsets = {0, 4};

// len values of T starting offsetBytes past a 64-byte boundary, with guard
// room after them. An offset that T's own alignment forbids (4 bytes for a
// double) becomes the next allowed one, still off every SIMD boundary.
template <class T>
class Block {
 public:
  Block(int len, int offsetBytes) : len_(len) {
    bytes_ = static_cast<size_t>(len + 16) * sizeof(T) + 128;
    raw_ = static_cast<unsigned char*>(std::aligned_alloc(64, (bytes_ + 63) / 64 * 64));
    std::memset(raw_, 0xA5, bytes_);
    const int step = static_cast<int>(alignof(T));
    data_ = reinterpret_cast<T*>(raw_ + (offsetBytes + step - 1) / step * step);
  }
  ~Block() { std::free(raw_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  T* data() const { return data_; }
  T& operator[](int i) const { return data_[i]; }
  int size() const { return len_; }
  std::vector<T> Copy() const { return std::vector<T>(data_, data_ + len_); }

 private:
  int len_;
  size_t bytes_;
  unsigned char* raw_;
  T* data_;
};

template <class T>
void FillRandom(const Block<T>& b, uint32_t seed, double lo = -2.0, double hi = 2.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  for (int i = 0; i < b.size(); ++i) b[i] = static_cast<T>(dist(rng));
}

template <class T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Asserts that got[0..n) has exactly the bits of want[0..n).
template <class T, class U>
void ExpectSameBits(const T* got, const U& want, int n) {
  for (int i = 0; i < n; ++i) {
    if (!SameBits<T>(got[i], want[i])) {
      ADD_FAILURE() << "element " << i << " of " << n << ": got " << got[i] << ", want " << want[i];
      return;
    }
  }
}
