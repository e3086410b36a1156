#pragma once
// A region: a set of pixels kept as y-x bands. Each band covers rows
// [Top, Bottom) and holds sorted, disjoint, non-touching spans [Left, Right);
// bands do not overlap, come top to bottom, and two bands that touch
// vertically never hold the same spans. Every operation leaves the region in
// this normal form, so equal pixel sets compare equal.
#include <cstdint>
#include <vector>

#include "Geometry.h"

// The complexity answers of clip and region queries.
constexpr int32_t NULLREGION = 1;
constexpr int32_t SIMPLEREGION = 2;
constexpr int32_t COMPLEXREGION = 3;

struct TSpan {
  int32_t Left = 0;
  int32_t Right = 0;
  bool operator==(const TSpan&) const = default;
};

struct TBand {
  int32_t Top = 0;
  int32_t Bottom = 0;
  std::vector<TSpan> Spans;
  bool operator==(const TBand&) const = default;
};

class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& r) { SetRect(r); }

  void SetEmpty() { bands_.clear(); }
  void SetRect(const TRect& r);

  // This := this op Other.
  void And(const TRegion& other);
  void Or(const TRegion& other);
  void Diff(const TRegion& other);
  void And(const TRect& r) { And(TRegion(r)); }
  void Or(const TRect& r) { Or(TRegion(r)); }
  void Diff(const TRect& r) { Diff(TRegion(r)); }
  void Offset(int32_t dx, int32_t dy);

  bool IsEmpty() const { return bands_.empty(); }
  // NULLREGION, SIMPLEREGION (one rectangle) or COMPLEXREGION.
  int32_t Complexity() const;
  TRect Box() const;  // (0, 0, 0, 0) when empty
  bool Contains(int32_t x, int32_t y) const;
  bool Intersects(const TRect& r) const;

  // The rectangles, band by band and left to right.
  std::vector<TRect> Rects() const;
  const std::vector<TBand>& Bands() const { return bands_; }

  bool operator==(const TRegion& other) const { return bands_ == other.bands_; }

 private:
  std::vector<TBand> bands_;
};

bool RectEmpty(const TRect& r);
TRect IntersectRects(const TRect& a, const TRect& b);
