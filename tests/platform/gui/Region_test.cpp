#include "gui/Region.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TRegion Rects(std::initializer_list<TRect> rects) {
  TRegion r;
  for (const TRect& rect : rects) r.Or(rect);
  return r;
}

// Every band has spans, bands go down without overlap, spans go right
// without touching, and touching bands differ.
void ExpectNormal(const TRegion& r) {
  const auto& bands = r.Bands();
  for (size_t i = 0; i < bands.size(); ++i) {
    ASSERT_LT(bands[i].Top, bands[i].Bottom);
    ASSERT_FALSE(bands[i].Spans.empty());
    for (size_t k = 0; k < bands[i].Spans.size(); ++k) {
      ASSERT_LT(bands[i].Spans[k].Left, bands[i].Spans[k].Right);
      if (k) {
        ASSERT_LT(bands[i].Spans[k - 1].Right, bands[i].Spans[k].Left);
      }
    }
    if (i) {
      ASSERT_LE(bands[i - 1].Bottom, bands[i].Top);
      if (bands[i - 1].Bottom == bands[i].Top) {
        ASSERT_NE(bands[i - 1].Spans, bands[i].Spans);
      }
    }
  }
}

}  // namespace

TEST(Region, OperationTable) {
  struct Case {
    const char* name;
    TRegion result;
    int32_t complexity;
    TRect box;
  };
  const TRect a{0, 0, 10, 10}, b{5, 5, 15, 15}, far{20, 20, 30, 30};
  auto op = [](TRegion r, void (TRegion::*f)(const TRect&), const TRect& x) {
    (r.*f)(x);
    return r;
  };
  TRegion offset = Rects({a, far});
  offset.Offset(-3, 4);
  const Case cases[] = {
      {"and overlapping", op(TRegion(a), &TRegion::And, b), SIMPLEREGION, {5, 5, 10, 10}},
      {"and disjoint", op(TRegion(a), &TRegion::And, far), NULLREGION, {}},
      {"or overlapping", op(TRegion(a), &TRegion::Or, b), COMPLEXREGION, {0, 0, 15, 15}},
      {"or adjacent merges", op(TRegion(a), &TRegion::Or, {10, 0, 20, 10}), SIMPLEREGION, {0, 0, 20, 10}},
      {"or stacked merges", op(TRegion(a), &TRegion::Or, {0, 10, 10, 12}), SIMPLEREGION, {0, 0, 10, 12}},
      {"diff corner", op(TRegion(a), &TRegion::Diff, b), COMPLEXREGION, {0, 0, 10, 10}},
      {"diff all", op(TRegion(a), &TRegion::Diff, {-1, -1, 11, 11}), NULLREGION, {}},
      {"diff strip", op(TRegion(a), &TRegion::Diff, {0, 0, 10, 3}), SIMPLEREGION, {0, 3, 10, 10}},
      {"diff hole", op(TRegion(a), &TRegion::Diff, {4, 4, 6, 6}), COMPLEXREGION, {0, 0, 10, 10}},
      {"offset", offset, COMPLEXREGION, {-3, 4, 27, 34}},
      {"empty rect", TRegion(TRect{5, 5, 5, 9}), NULLREGION, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNormal(c.result);
    EXPECT_EQ(c.result.Complexity(), c.complexity);
    EXPECT_EQ(c.result.Box(), c.box);
  }
  // The same pixels in any order of building give the same bands.
  EXPECT_EQ(Rects({a, b}), Rects({b, a}));
  EXPECT_EQ(op(TRegion(a), &TRegion::Diff, {4, 4, 6, 6}).Rects().size(), 4u);
  EXPECT_TRUE(TRegion(a).Contains(9, 9));
  EXPECT_FALSE(TRegion(a).Contains(10, 9));
}

TEST(Region, RandomOperationsAgreeWithABitGrid) {
  constexpr int N = 64;
  using Grid = std::vector<char>;
  std::mt19937 rng(29);
  auto randomRect = [&] {
    int x0 = rng() % N, x1 = rng() % (N + 1), y0 = rng() % N, y1 = rng() % (N + 1);
    return TRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  };
  auto gridOf = [&](const TRegion& r) {
    Grid g(N * N);
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) g[y * N + x] = r.Contains(x, y);
    return g;
  };
  TRegion region;
  Grid oracle(N * N, 0);
  for (int step = 0; step < 2000; ++step) {
    const TRect r = randomRect();
    const int op = rng() % 4;
    if (step % 97 == 0) {  // now and then start again from a rectangle
      region.SetRect(r);
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) oracle[y * N + x] = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
      continue;
    }
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const bool in = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
        char& cell = oracle[y * N + x];
        cell = op == 0 ? (cell && in) : op == 1 ? (cell || in) : op == 2 ? (cell && !in) : cell;
      }
    if (op == 0) region.And(r);
    else if (op == 1) region.Or(r);
    else if (op == 2) region.Diff(r);
    else {
      region.Offset(3, -2);
      region.Offset(-3, 2);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNormal(region)) << "step " << step;
    ASSERT_EQ(gridOf(region), oracle) << "step " << step;
    // The box holds every pixel and is tight.
    const TRect box = region.Box();
    int minX = N, minY = N, maxX = -1, maxY = -1;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if (oracle[y * N + x]) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    if (maxX < 0) {
      ASSERT_EQ(region.Complexity(), NULLREGION);
    } else {
      ASSERT_EQ(box, (TRect{minX, minY, maxX + 1, maxY + 1})) << "step " << step;
    }
  }
}
