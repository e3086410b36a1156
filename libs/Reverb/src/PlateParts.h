// The building blocks of the plate: delay lines over the record's memory,
// Schroeder all-passes on them and the one-pole filters of the loop. Every
// value written into a line is flushed to 0 below 2^-24, so a tail that has
// decayed ends in exact zeros and never runs on denormals.
#pragma once

#include <cstdint>
#include <cstring>

namespace plate {

// |x| < 2^-24, by the bit pattern without the sign.
inline bool IsTiny(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7FFFFFFFu) < 0x33800000u;
}

inline float Flushed(float x) { return IsTiny(x) ? 0.0f : x; }

// A ring of Len samples. Buf[Pos] is the oldest sample (written Len samples
// ago) and the place of the next write.
struct TLine {
  float* Buf;
  int32_t Len;
  int32_t Pos;

  float Oldest() const { return Buf[Pos]; }

  void Write(float x) {
    Buf[Pos] = Flushed(x);
    if (++Pos == Len) Pos = 0;
  }

  // The sample written K samples ago, for 1 <= K <= Len, read after this
  // sample's write: K = 1 is the newest.
  float Tap(int32_t K) const {
    int32_t i = Pos - K;
    if (i < 0) i += Len;
    return Buf[i];
  }
};

// All-pass H(z) = (g + L z^-Len) / (1 + g L z^-Len) on a line whose delay
// loses the gain L (1 for the plain all-pass): w = x - g z, y = z + g w with
// z = L w[n - Len].
inline float AllPass(TLine& line, float x, float g, float loss = 1.0f) {
  const float z = loss * line.Oldest();
  const float w = x - g * z;
  line.Write(w);
  return z + g * w;
}

// The same all-pass with a delay shortened by M samples (0 <= M <= Len - 2),
// read with linear interpolation: the slowly moving delay of the tank's first
// all-passes, which keeps the tail from ringing at fixed mode frequencies.
inline float AllPassShortened(TLine& line, float x, float g, float loss, float M) {
  const int32_t whole = static_cast<int32_t>(M);
  const float frac = M - static_cast<float>(whole);
  int32_t i0 = line.Pos + whole;
  if (i0 >= line.Len) i0 -= line.Len;
  int32_t i1 = i0 + 1;
  if (i1 == line.Len) i1 = 0;
  const float z0 = line.Buf[i0];  // delay Len - whole
  const float z = loss * (z0 + frac * (line.Buf[i1] - z0));
  const float w = x - g * z;
  line.Write(w);
  return z + g * w;
}

// One-pole low-pass y += c (x - y); c = 1 passes x unchanged.
inline float OnePole(float& state, float x, float c) {
  state += c * (x - state);
  return state;
}

// First-order all-pass A(z) = (a + z^-1) / (1 + a z^-1), transposed form.
inline float FirstOrderAllPass(float& state, float x, float a) {
  const float y = a * x + state;
  state = x - a * y;
  return y;
}

// A small value left in a filter state would decay through the denormal
// range for a long time; below 2^-24 it is no longer audible.
inline void FlushState(float& s) { s = Flushed(s); }

}  // namespace plate
