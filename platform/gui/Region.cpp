#include "Region.h"

#include <algorithm>

namespace {

enum class TOp { And, Or, Diff };

bool Keep(TOp op, bool a, bool b) {
  switch (op) {
    case TOp::And: return a && b;
    case TOp::Or: return a || b;
    case TOp::Diff: return a && !b;
  }
  return false;
}

bool Inside(const std::vector<TSpan>& spans, int32_t x) {
  for (const TSpan& s : spans)
    if (x >= s.Left && x < s.Right) return true;
  return false;
}

// One row's spans combined: the pixel set between two consecutive edges of
// either input is uniform, so each such piece is tested once.
std::vector<TSpan> CombineSpans(const std::vector<TSpan>& a, const std::vector<TSpan>& b, TOp op) {
  std::vector<int32_t> edges;
  for (const TSpan& s : a) edges.insert(edges.end(), {s.Left, s.Right});
  for (const TSpan& s : b) edges.insert(edges.end(), {s.Left, s.Right});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<TSpan> out;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    if (!Keep(op, Inside(a, edges[i]), Inside(b, edges[i]))) continue;
    if (!out.empty() && out.back().Right == edges[i])
      out.back().Right = edges[i + 1];
    else
      out.push_back({edges[i], edges[i + 1]});
  }
  return out;
}

const std::vector<TSpan>* SpansAt(const std::vector<TBand>& bands, int32_t y) {
  static const std::vector<TSpan> none;
  for (const TBand& band : bands)
    if (y >= band.Top && y < band.Bottom) return &band.Spans;
  return &none;
}

std::vector<TBand> Combine(const std::vector<TBand>& a, const std::vector<TBand>& b, TOp op) {
  std::vector<int32_t> edges;
  for (const TBand& band : a) edges.insert(edges.end(), {band.Top, band.Bottom});
  for (const TBand& band : b) edges.insert(edges.end(), {band.Top, band.Bottom});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<TBand> out;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    std::vector<TSpan> spans = CombineSpans(*SpansAt(a, edges[i]), *SpansAt(b, edges[i]), op);
    if (spans.empty()) continue;
    if (!out.empty() && out.back().Bottom == edges[i] && out.back().Spans == spans)
      out.back().Bottom = edges[i + 1];
    else
      out.push_back({edges[i], edges[i + 1], std::move(spans)});
  }
  return out;
}

}  // namespace

bool RectEmpty(const TRect& r) { return r.Left >= r.Right || r.Top >= r.Bottom; }

TRect IntersectRects(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  return RectEmpty(r) ? TRect{} : r;
}

void TRegion::SetRect(const TRect& r) {
  bands_.clear();
  if (!RectEmpty(r)) bands_.push_back({r.Top, r.Bottom, {{r.Left, r.Right}}});
}

void TRegion::And(const TRegion& other) { bands_ = Combine(bands_, other.bands_, TOp::And); }
void TRegion::Or(const TRegion& other) { bands_ = Combine(bands_, other.bands_, TOp::Or); }
void TRegion::Diff(const TRegion& other) { bands_ = Combine(bands_, other.bands_, TOp::Diff); }

void TRegion::Offset(int32_t dx, int32_t dy) {
  for (TBand& band : bands_) {
    band.Top += dy;
    band.Bottom += dy;
    for (TSpan& s : band.Spans) {
      s.Left += dx;
      s.Right += dx;
    }
  }
}

int32_t TRegion::Complexity() const {
  if (bands_.empty()) return NULLREGION;
  return bands_.size() == 1 && bands_[0].Spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

TRect TRegion::Box() const {
  if (bands_.empty()) return TRect{};
  TRect box{bands_.front().Spans.front().Left, bands_.front().Top,
            bands_.front().Spans.back().Right, bands_.back().Bottom};
  for (const TBand& band : bands_) {
    box.Left = std::min(box.Left, band.Spans.front().Left);
    box.Right = std::max(box.Right, band.Spans.back().Right);
  }
  return box;
}

bool TRegion::Contains(int32_t x, int32_t y) const { return Inside(*SpansAt(bands_, y), x); }

bool TRegion::Intersects(const TRect& r) const {
  for (const TBand& band : bands_) {
    if (band.Bottom <= r.Top || band.Top >= r.Bottom) continue;
    for (const TSpan& s : band.Spans)
      if (s.Right > r.Left && s.Left < r.Right) return true;
  }
  return false;
}

std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> rects;
  for (const TBand& band : bands_)
    for (const TSpan& s : band.Spans) rects.push_back({s.Left, band.Top, s.Right, band.Bottom});
  return rects;
}
