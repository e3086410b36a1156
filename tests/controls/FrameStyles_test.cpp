// Frame styles, borders, arrows and gauges: goldens of every face, and the
// recipes' exact pixels where the rules give them.
#include <gtest/gtest.h>

#include <cmath>

#include "DIBTestSupport.h"
#include "FrameStyles.h"
#include "GoldenDIB.h"
#include "Rounding.h"

namespace {

constexpr uint32_t Sentinel = 0x00FF00FF;  // memory order; no recipe draws it

class Faces : public DIBTest {
 protected:
  void SetUp() override {
    DIBTest::SetUp();
    InitShade(shade, 0x6A8CA4, 86);
  }
  // A fresh 24-bit image filled with the sentinel.
  void Reset(int32_t w, int32_t h) {
    img.SetSize(w, h, 24);
    img.FillRectAlpha({0, 0, w, h}, Sentinel, 256);
  }
  TDC& DC() { return *img.Canvas().Handle(); }
  // The pixel as a TColor.
  TColor At(int32_t x, int32_t y) { return SwapRB(img.GetPixel(x, y)); }
  TColor S(float f) { return ShadeColor(shade, f); }
  // Every pixel outside R still holds the sentinel.
  void ExpectUntouchedOutside(const TRect& r) {
    for (int32_t y = 0; y < img.Height(); ++y)
      for (int32_t x = 0; x < img.Width(); ++x)
        if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom)
          ASSERT_EQ(img.GetPixel(x, y), Sentinel) << x << "," << y;
  }
  TColorShade shade;
  TDIB img;
};

TEST_F(Faces, GoldenFrameStyles) {
  for (TPoint size : {TPoint{40, 20}, TPoint{8, 6}}) {
    Reset(BtnFrameStyleCount * (size.X + 2), 2 * (size.Y + 2));
    for (int32_t style = 0; style < BtnFrameStyleCount; ++style)
      for (int32_t state = 0; state < 2; ++state) {
        const TRect r{1 + style * (size.X + 2), 1 + state * (size.Y + 2), 0, 0};
        DrawFrameStyle(TBtnFrameStyle(style), img.Canvas(), {r.Left, r.Top, r.Left + size.X, r.Top + size.Y}, shade,
                       state);
      }
    ExpectGolden(img, "frame_styles_" + std::to_string(size.X) + "x" + std::to_string(size.Y));
  }
}

TEST_F(Faces, GoldenBorders) {
  Reset(QuickBorderStyleCount * 22, 14);
  for (int32_t style = 0; style < QuickBorderStyleCount; ++style)
    DrawQuickBorder(TQuickBorderStyle(style), img.Canvas(), {1 + 22 * style, 1, 21 + 22 * style, 13}, shade);
  ExpectGolden(img, "borders");
}

TEST_F(Faces, BitmapAndTransparentDrawNothing) {
  for (TBtnFrameStyle style : {FS_Bitmap, FS_Transparent})
    for (int32_t state : {0, 1}) {
      Reset(10, 10);
      DrawFrameStyle(style, img.Canvas(), {0, 0, 10, 10}, shade, state);
      ExpectUntouchedOutside({0, 0, 0, 0});
    }
}

TEST_F(Faces, SmallRectangles) {
  // FS_RaxFlat2 at 2 x 2: the outer bevel and its corner pixel only.
  Reset(4, 4);
  DrawFrameStyle(FS_RaxFlat2, img.Canvas(), {1, 1, 3, 3}, shade, 0);
  EXPECT_EQ(At(1, 1), S(1.65f));
  EXPECT_EQ(At(2, 1), shade.Dark);
  EXPECT_EQ(At(1, 2), shade.Dark);
  EXPECT_EQ(At(2, 2), shade.Dark);
  ExpectUntouchedOutside({1, 1, 3, 3});
  // FS_FlatBorder up at 4 x 4: black frame, 2 x 2 of S(1.4).
  Reset(4, 4);
  DrawFrameStyle(FS_FlatBorder, img.Canvas(), {0, 0, 4, 4}, shade, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(At(x, y), (x == 1 || x == 2) && (y == 1 || y == 2) ? S(1.4f) : clBlack) << x << "," << y;
  // Frame3DDC at 1 x 1 leaves the bottom-right colour.
  Reset(3, 3);
  Frame3DDC(DC(), {1, 1, 2, 2}, clRed, clBlue);
  EXPECT_EQ(At(1, 1), clBlue);
  ExpectUntouchedOutside({1, 1, 2, 2});
  // FrameFillRect: an empty rectangle draws nothing.
  FrameFillRect(DC(), {2, 2, 2, 3}, clRed, clBlue);
  ExpectUntouchedOutside({1, 1, 2, 2});
}

TEST_F(Faces, TwoToneSplitAndGradientTop) {
  // FS_RaxFlat2 up on 20 x 14: the face starts at row 1 (one row back up
  // from the second inset), M = Round((14 - 3) / 2) = 6 (ties to even).
  Reset(20, 14);
  DrawFrameStyle(FS_RaxFlat2, img.Canvas(), {0, 0, 20, 14}, shade, 0);
  const int32_t m = Round((14 - 3) * 0.5);
  EXPECT_EQ(m, 6);
  EXPECT_EQ(At(5, 1 + m - 1), ShiftColor(shade.Color, 5));
  EXPECT_EQ(At(5, 1 + m), ShiftColor(shade.Color, -2));
  EXPECT_EQ(At(5, 1 + m + 1), ShiftColor(shade.Color, -4));
  // Pressed: the split one row lower, the top rows shifted by 4.
  Reset(20, 14);
  DrawFrameStyle(FS_RaxFlat2, img.Canvas(), {0, 0, 20, 14}, shade, 1);
  EXPECT_EQ(At(5, 1 + m), ShiftColor(shade.Color, 4));
  EXPECT_EQ(At(5, 1 + m + 1), ShiftColor(shade.Color, -2));
  // The gradient's row 0 has the top colour, its last row the bottom one.
  Reset(20, 14);
  DrawFrameStyle(FS_RaxGradient, img.Canvas(), {0, 0, 20, 14}, shade, 0);
  EXPECT_EQ(At(5, 2), S(0.55f));
  EXPECT_EQ(At(5, 10), S(-0.1f));
}

// FS_Glass by the formula, in floats.
TColor GlassRow(TColor color, int32_t i, int32_t n, bool down, bool edge) {
  const int32_t p = down ? 1 : 0;
  const double v = n == 0 ? 1.0 : 1.0 - i / (1.6 * n);
  const TColor row = ShiftColor(ShiftColor(color, 16 * p), -(int32_t(std::nearbyint((1 - v * v) * 14)) + 16));
  const bool rim = i == 0 || i == n;
  if (edge) return ShiftColor(row, 16 - 6 * p + (rim ? 12 : 0));
  return ShiftColor(row, -18 - 6 * p + (rim ? 34 : 0) + (i == 1 || i == n - 1 ? 10 : 0) + (i < 3 ? 2 : 0));
}

TEST_F(Faces, GlassMatchesTheFormulaAtHeightsOneAndTwo) {
  for (int32_t h : {1, 2, 9})
    for (bool down : {false, true}) {
      SCOPED_TRACE(testing::Message() << "height " << h << (down ? " down" : " up"));
      Reset(6, h);
      DrawFrameStyle(FS_Glass, img.Canvas(), {0, 0, 6, h}, shade, down ? 1 : 0);
      for (int32_t i = 0; i < h; ++i) {
        EXPECT_EQ(At(0, i), GlassRow(shade.Color, i, h - 1, down, true)) << i;
        EXPECT_EQ(At(5, i), GlassRow(shade.Color, i, h - 1, down, true)) << i;
        EXPECT_EQ(At(3, i), GlassRow(shade.Color, i, h - 1, down, false)) << i;
      }
    }
}

// The lit span of row or column K (horizontal lines by rows).
std::pair<int32_t, int32_t> Span(TDIB& img, int32_t k, bool rows) {
  int32_t first = -1, count = 0;
  const int32_t n = rows ? img.Width() : img.Height();
  for (int32_t i = 0; i < n; ++i)
    if ((rows ? img.GetPixel(i, k) : img.GetPixel(k, i)) == 0x0000FF) {
      if (first < 0) first = i;
      ++count;
    }
  return {first, count};
}

TEST_F(Faces, Arrows) {
  // Size 7 pointing down from (10, 10): lines of 1, 3, 5, 7 from the bottom
  // up, the first at Y + 2, spanning from X; flag bit 0 stops at 5.
  for (uint8_t flags : {0, 1}) {
    Reset(20, 20);
    DrawArrowDC(DC(), 10, 10, 7, 3, clBlue, flags);
    const std::vector<int32_t> lengths = flags ? std::vector<int32_t>{1, 3, 5, 5} : std::vector<int32_t>{1, 3, 5, 7};
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(Span(img, 12 - k, true), std::make_pair(10 - std::min(k, flags ? 2 : 3), lengths[k])) << k;
    }
    EXPECT_EQ(Span(img, 13, true).second, 0);
    EXPECT_EQ(Span(img, 8, true).second, 0);
  }
  // Where each direction starts: the shortest line at (Size + 1) div 4 from
  // the point, on the side the arrow points to.
  struct Case {
    uint8_t dir;
    int32_t size, line;
    bool rows;
    int32_t length;
  };
  for (const Case& c : {Case{0, 5, 10 - 1, false, 1}, Case{1, 5, 10 + 1, false, 1}, Case{2, 6, 10 - 1, true, 2},
                        Case{3, 8, 10 + 2, true, 2}, Case{0, 8, 10 - 2, false, 2}}) {
    SCOPED_TRACE(testing::Message() << "direction " << int(c.dir) << " size " << c.size);
    Reset(20, 20);
    DrawArrowDC(DC(), 10, 10, c.size, c.dir, clBlue, 0);
    EXPECT_EQ(Span(img, c.line, c.rows), std::make_pair(10, c.length));
  }
  // A negative colour draws in the DC's background colour.
  Reset(20, 20);
  DC().SetBkColor(0x00FF00);
  DrawArrowDC(DC(), 10, 10, 5, 2, TColor(-1), 0);
  EXPECT_EQ(img.GetPixel(10, 9), 0x00FF00u);
}

TEST_F(Faces, GoldenArrows) {
  Reset(4 * 14, 4 * 14);
  for (int32_t size = 5; size <= 8; ++size)
    for (uint8_t dir = 0; dir < 4; ++dir)
      DrawArrowDC(DC(), 7 + 14 * dir, 7 + 14 * (size - 5), size, dir, 0x203040, 0);
  ExpectGolden(img, "arrows");
}

constexpr TColor Frame = 0x101010, Bar = 0x405060;
constexpr TColor Light = Bar + 0x202020;

TEST_F(Faces, GaugePatternsCountFromTheOrigin) {
  // 24 x 10 horizontal, half full: inner area (2, 2, 22, 8), L = 20.
  Reset(24, 10);
  DrawGauge(DC(), {0, 0, 24, 10}, 5, 10, Frame, Bar, goHorizontal);
  EXPECT_EQ(At(0, 0), Frame);
  EXPECT_EQ(img.GetPixel(1, 5), Sentinel) << "the one-pixel frame leaves a gap";
  for (int32_t x = 2; x < 22; ++x) {
    const TColor expect = x % 2 == 0 ? Bar : (x < 12 ? Frame : Light);
    EXPECT_EQ(At(x, 4), expect) << x;
  }
  // Vertical: rows alternate, the bar at the bottom.
  Reset(10, 24);
  DrawGauge(DC(), {0, 0, 10, 24}, 5, 10, Frame, Bar, 0);
  for (int32_t y = 2; y < 22; ++y) EXPECT_EQ(At(4, y), y % 2 == 0 ? Bar : (y >= 12 ? Frame : Light)) << y;
  // goPlain: a FrameColor bar and a Light rest.
  Reset(24, 10);
  DrawGauge(DC(), {0, 0, 24, 10}, 5, 10, Frame, Bar, goHorizontal | goPlain);
  for (int32_t x = 2; x < 22; ++x) EXPECT_EQ(At(x, 4), x < 12 ? Frame : Light) << x;
}

TEST_F(Faces, GaugeEnds) {
  struct Case {
    int32_t position, max;
    TGaugeOptions options;
    int32_t barFrom, barTo;  // inner columns of the bar
  };
  for (const Case& c : {Case{0, 10, goPlain, 0, 0}, Case{10, 10, goPlain, 0, 20}, Case{0, 0, goPlain, 0, 0},
                        Case{3, -5, goPlain, 0, 0}, Case{15, 10, goPlain | goCentered, 10, 20},
                        Case{5, 10, goPlain | goCentered, 10, 10}, Case{2, 10, goPlain | goCentered, 4, 10},
                        Case{0, 0, goPlain | goCentered, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.position << " of " << c.max << " options " << int(c.options));
    Reset(24, 10);
    DrawGauge(DC(), {0, 0, 24, 10}, c.position, c.max, Frame, Bar, c.options | goHorizontal);
    for (int32_t i = 0; i < 20; ++i)
      EXPECT_EQ(At(2 + i, 5), i >= c.barFrom && i < c.barTo ? Frame : Light) << i;
  }
}

TEST_F(Faces, GaugeBrushesOnFirstUseMatchExplicitOnes) {
  FreeGaugeBrushes();
  Reset(24, 10);
  DrawGauge(DC(), {0, 0, 24, 10}, 7, 10, Frame, Bar, goHorizontal);
  const auto first = AllPixels(img);
  CreateGaugeBrushes();
  CreateGaugeBrushes();
  Reset(24, 10);
  DrawGauge(DC(), {0, 0, 24, 10}, 7, 10, Frame, Bar, goHorizontal);
  EXPECT_EQ(AllPixels(img), first);
}

TEST_F(Faces, GoldenGauges) {
  Reset(4 * 32 + 2 * 16, 32);
  const TGaugeOptions sets[4] = {goHorizontal, goHorizontal | goCentered, goHorizontal | goPlain,
                                 goHorizontal | goCentered | goPlain};
  for (int32_t i = 0; i < 4; ++i) DrawGauge(DC(), {1 + 32 * i, 1, 31 + 32 * i, 15}, 3, 10, Frame, Bar, sets[i]);
  for (int32_t i = 0; i < 4; ++i)
    DrawGauge(DC(), {1 + 32 * i, 17, 31 + 32 * i, 31}, 8, 10, Frame, Bar, sets[i]);
  DrawGauge(DC(), {129, 1, 143, 31}, 3, 10, Frame, Bar, 0);
  DrawGauge(DC(), {145, 1, 159, 31}, 7, 10, Frame, Bar, goCentered);
  ExpectGolden(img, "gauges");
}

TEST_F(Faces, ReplaceSolidBrush) {
  std::optional<TBrush> brush;
  ReplaceSolidBrush(brush, clRed);
  ReplaceSolidBrush(brush, clBlue);
  ASSERT_TRUE(brush.has_value());
  EXPECT_EQ(brush->Color, ColorRefOf(clBlue));
}

}  // namespace
