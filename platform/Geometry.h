#pragma once
// The plain point and rectangle records of the window system, 32-bit signed
// coordinates each. A rectangle with Left >= Right or Top >= Bottom is empty.
#include <cstdint>

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};
