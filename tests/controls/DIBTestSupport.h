#pragma once
// Start-up of the image code for the controls' tests, and small helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ControlsUnit.h"
#include "DIBmp.h"
#include "Streams.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"

inline void StartImageCode() {
  static const bool started = [] {
    StartFoundation();
    IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
    return StartControls();
  }();
  ASSERT_TRUE(started) << "DSP_IPP.so did not bind completely";
}

class DIBTest : public testing::Test {
 protected:
  void SetUp() override { StartImageCode(); }
};

inline TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

inline std::vector<uint8_t> BytesOf(TMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

// Every pixel in Pixels numbering (row 0 the bottom), as TColor values.
inline std::vector<uint32_t> AllPixels(TDIB& d) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < d.Height(); ++y)
    for (int32_t x = 0; x < d.Width(); ++x) out.push_back(d.Pixels(x, y));
  return out;
}

// Fills the image's pixel bytes with a pattern of its seed.
inline void FillPattern(TDIB& d, uint32_t seed) {
  uint32_t v = seed * 2654435761u + 1;
  for (int64_t i = 0; i < d.Size; ++i) {
    v = v * 1103515245u + 12345u;
    d.Bits[i] = static_cast<uint8_t>(v >> 16);
  }
}
