#include "gui/DC.h"

#include <gtest/gtest.h>

#include <vector>

#include "RecordingDC.h"

namespace {

constexpr TColorRef Red = RGB(255, 0, 0);
constexpr TColorRef Blue = RGB(0, 0, 255);

// The set of pixels of S that hold Pixel, as a region.
TRegion PixelsOf(const TSurface& s, uint32_t pixel) {
  TRegion r;
  for (int32_t y = 0; y < s.Height(); ++y)
    for (int32_t x = 0; x < s.Width(); ++x)
      if (s.Pixel(x, y) == pixel) r.Or(TRect{x, y, x + 1, y + 1});
  return r;
}

}  // namespace

TEST(DC, ClipRectsFollowTheOriginInForceAtTheCall) {
  TSurface s(40, 40, 24);
  TDC dc(s);
  dc.OffsetViewportOrg(-10, -20);
  EXPECT_EQ(dc.IntersectClipRect({15, 25, 30, 40}), SIMPLEREGION);
  dc.SetViewportOrg(0, 0);  // a later origin moves drawing, not the clip
  dc.FillRect({0, 0, 40, 40}, TBrush::Solid(Red));
  EXPECT_EQ(PixelsOf(s, 0xFF0000), TRegion(TRect{5, 5, 20, 20}));
  TRect box;
  dc.OffsetViewportOrg(5, 5);
  EXPECT_EQ(dc.GetClipBox(box), SIMPLEREGION);
  EXPECT_EQ(box, (TRect{0, 0, 15, 15}));  // logical
  EXPECT_TRUE(dc.RectVisible({14, 14, 20, 20}));
  EXPECT_FALSE(dc.RectVisible({15, 0, 20, 20}));
}

TEST(DC, NestedSaveAndRestore) {
  TSurface s(20, 20, 32);
  TDC dc(s);
  const uint8_t rows[8] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  const int32_t outer = dc.SaveDC();
  dc.SetViewportOrg(2, 3);
  dc.IntersectClipRect({0, 0, 10, 10});
  dc.SetBkColor(Red);
  dc.SetTextColor(Blue);
  dc.SetBkMode(TBkMode::Transparent);
  dc.SelectBrush(TBrush::FromPattern(rows));
  dc.SetBrushOrg(1, 1);
  const int32_t inner = dc.SaveDC();
  EXPECT_EQ(inner, outer + 1);
  dc.SetViewportOrg(7, 7);
  dc.ExcludeClipRect({0, 0, 5, 5});
  dc.SetBkColor(0);
  dc.SelectBrush(TBrush::Solid(0x123456));
  dc.SetBrushOrg(4, 4);
  dc.UnrealizeObject();
  EXPECT_EQ(dc.BrushOrg(), (TPoint{0, 0}));

  ASSERT_TRUE(dc.RestoreDC(-1));
  TRect box;
  EXPECT_EQ(dc.ViewportOrg(), (TPoint{2, 3}));
  EXPECT_EQ(dc.GetClipBox(box), SIMPLEREGION);
  EXPECT_EQ(box, (TRect{0, 0, 10, 10}));
  EXPECT_EQ(dc.BkColor(), Red);
  EXPECT_EQ(dc.TextColor(), Blue);
  EXPECT_EQ(dc.BkMode(), TBkMode::Transparent);
  EXPECT_EQ(dc.Brush().Style, TBrushStyle::Pattern);
  EXPECT_EQ(dc.BrushOrg(), (TPoint{1, 1}));

  ASSERT_TRUE(dc.RestoreDC(outer));
  EXPECT_EQ(dc.ViewportOrg(), (TPoint{0, 0}));
  EXPECT_EQ(dc.GetClipBox(box), SIMPLEREGION);
  EXPECT_EQ(box, (TRect{0, 0, 20, 20}));
  EXPECT_EQ(dc.BkColor(), 0xFFFFFFu);
  EXPECT_EQ(dc.BkMode(), TBkMode::Opaque);
  EXPECT_FALSE(dc.RestoreDC(outer));  // gone
}

TEST(DC, ExcludedAreasGiveNullAndComplexClips) {
  TSurface s(10, 10, 24);
  TDC dc(s);
  EXPECT_EQ(dc.ExcludeClipRect({2, 2, 4, 4}), COMPLEXREGION);
  EXPECT_EQ(dc.ExcludeClipRect({-5, -5, 50, 50}), NULLREGION);
  TRect box{1, 1, 1, 1};
  EXPECT_EQ(dc.GetClipBox(box), NULLREGION);
  EXPECT_EQ(box, TRect{});
  dc.SelectClipRgn(nullptr);
  dc.ExcludeClipRect({0, 0, 3, 3});
  EXPECT_EQ(dc.ExcludeClipRect({7, 7, 10, 10}), COMPLEXREGION);
  EXPECT_EQ(dc.GetClipBox(box), COMPLEXREGION);
  EXPECT_EQ(box, (TRect{0, 0, 10, 10}));
}

TEST(DC, PatternBrushUsesTheBitRuleAtTheBrushOrigin) {
  // A pattern with a different value in every row and column.
  const uint8_t rows[8] = {0x80, 0x41, 0x22, 0x14, 0x0F, 0xF0, 0x55, 0x3C};
  for (TPoint org : {TPoint{0, 0}, TPoint{3, 5}}) {
    TSurface s(16, 16, 32);
    s.Fill(0xFF777777);
    TDC dc(s);
    dc.SetTextColor(Red);   // clear bits
    dc.SetBkColor(Blue);    // set bits
    dc.SetBrushOrg(org.X, org.Y);
    dc.FillRect({0, 0, 16, 16}, TBrush::FromPattern(rows));
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const int32_t row = ((y - org.Y) % 8 + 8) % 8, col = ((x - org.X) % 8 + 8) % 8;
        const bool set = (rows[row] >> (7 - col)) & 1;
        ASSERT_EQ(s.Pixel(x, y), set ? 0x0000FFu : 0xFF0000u) << x << "," << y;  // alpha 0
      }
  }
}

TEST(DC, FramesAndOpaqueFills) {
  struct Case {
    TRect r;
    int32_t pixels;
  };
  for (const Case& c : {Case{{1, 1, 2, 2}, 1}, Case{{1, 1, 3, 3}, 4}, Case{{1, 1, 6, 4}, 12}}) {
    TSurface s(8, 8, 24);
    TDC dc(s);
    dc.FrameRect(c.r, TBrush::Solid(Red));
    TRegion expect(c.r);
    expect.Diff(TRect{c.r.Left + 1, c.r.Top + 1, c.r.Right - 1, c.r.Bottom - 1});
    EXPECT_EQ(PixelsOf(s, 0xFF0000), expect);
    int32_t count = 0;
    for (const TRect& r : expect.Rects()) count += (r.Right - r.Left) * (r.Bottom - r.Top);
    EXPECT_EQ(count, c.pixels);
  }
  TSurface s(8, 8, 32);
  s.Fill(0xFFFFFFFF);
  TRecordingDC dc(s);
  dc.SetBkColor(RGB(1, 2, 3));
  const TRect r{2, 2, 5, 6};
  dc.ExtTextOut(0, 0, ETO_OPAQUE, &r);
  EXPECT_EQ(PixelsOf(s, 0x00010203), TRegion(r));
  EXPECT_TRUE(dc.Filled(RGB(1, 2, 3)));
  // A palette-relative reference draws as its RGB.
  dc.SetPixel(0, 0, 0x02000000 | RGB(9, 8, 7));
  EXPECT_EQ(s.Pixel(0, 0), 0x00090807u);
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(9, 8, 7));
}

TEST(DC, BitBltConvertsDepthsAndClips) {
  TSurface src24(4, 4, 24), src32(4, 4, 32);
  src24.Fill(0x00ABCDEF);
  src32.Fill(0x80ABCDEF);
  TDC s24(src24), s32(src32);
  TSurface dst(8, 8, 32);
  dst.Fill(0xFF000000);
  TDC dc(dst);
  dc.BitBlt(0, 0, 4, 4, s24, 0, 0);
  EXPECT_EQ(dst.Pixel(0, 0), 0x00ABCDEFu);  // from 24 bits: alpha 0
  dc.BitBlt(4, 4, 4, 4, s32, 0, 0);
  EXPECT_EQ(dst.Pixel(5, 5), 0x80ABCDEFu);  // 32 -> 32 keeps alpha

  TSurface target(8, 8, 24);
  TDC clipped(target);
  TRegion clip(TRect{0, 0, 3, 3});
  clip.Or(TRect{5, 5, 8, 8});
  clipped.SelectClipRgn(&clip);
  TSurface big(8, 8, 32);
  big.Fill(0xFF112233);
  TDC from(big);
  clipped.BitBlt(0, 0, 8, 8, from, 0, 0);
  EXPECT_EQ(PixelsOf(target, 0x112233), clip);
}

TEST(DC, BlitsFromCornersNearTheLimitsDrawNothing) {
  TSurface src(4, 4, 32);
  src.Fill(0x00FFFFFF);
  TDC from(src);
  TSurface dst(8, 8, 32);
  dst.Fill(0);
  TDC dc(dst);
  for (const TPoint corner : {TPoint{INT32_MAX - 2, 0}, TPoint{0, INT32_MAX}, TPoint{INT32_MIN, INT32_MIN}}) {
    dc.BitBlt(0, 0, 8, 8, from, corner.X, corner.Y);
    dc.AlphaBlend(0, 0, 8, 8, from, corner.X, corner.Y, 8, 8, 255, false);
  }
  EXPECT_TRUE(PixelsOf(dst, 0x00FFFFFF).Rects().empty());
}

TEST(DC, StretchBltSamplesTheNearestPixel) {
  // Each source pixel encodes its column and row.
  TSurface src(4, 3, 32);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) src.SetPixel(x, y, 0x10 * x + y);
  TDC from(src);
  TSurface dst(8, 8, 32);
  TDC dc(dst);
  dc.StretchBlt(0, 0, 4, 3, from, 0, 0, 4, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.Pixel(x, y), 0x10u * x + y);
  dc.StretchBlt(0, 0, 4, 6, from, 1, 0, 2, 3);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.Pixel(x, y), 0x10u * (1 + x / 2) + y / 2) << x << "," << y;
  dc.StretchBlt(0, 0, 2, 1, from, 0, 0, 4, 1);
  EXPECT_EQ(dst.Pixel(0, 0), 0x10u);
  EXPECT_EQ(dst.Pixel(1, 0), 0x30u);
}

TEST(DC, AlphaBlendFollowsTheIntegerFormula) {
  const uint32_t values[] = {0, 1, 127, 128, 254, 255};
  auto div255 = [](uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
  TSurface src(1, 1, 32), dst(1, 1, 32);
  TDC from(src), dc(dst);
  for (uint32_t s : values)
    for (uint32_t d : values)
      for (uint32_t a : values)
        for (uint32_t k : values) {
          src.SetPixel(0, 0, (a << 24) | (s << 16) | (s << 8) | s);
          dst.SetPixel(0, 0, (d << 24) | (d << 16) | (d << 8) | d);
          dc.AlphaBlend(0, 0, 1, 1, from, 0, 0, 1, 1, static_cast<uint8_t>(k), true);
          const uint32_t a2 = div255(a * k);
          const uint32_t c = std::min<uint32_t>(255, div255(s * k) + div255(d * (255 - a2)));
          const uint32_t alpha = std::min<uint32_t>(255, a2 + div255(d * (255 - a2)));
          ASSERT_EQ(dst.Pixel(0, 0), (alpha << 24) | (c << 16) | (c << 8) | c)
              << "s " << s << " d " << d << " a " << a << " k " << k;
          dst.SetPixel(0, 0, (d << 24) | (d << 16) | (d << 8) | d);
          dc.AlphaBlend(0, 0, 1, 1, from, 0, 0, 1, 1, static_cast<uint8_t>(k), false);
          const uint32_t plain = std::min<uint32_t>(255, div255(s * k) + div255(d * (255 - k)));
          ASSERT_EQ(dst.Pixel(0, 0) & 0xFF, plain) << "s " << s << " d " << d << " k " << k;
        }
  // k = a = 255 copies; s = a = 0 keeps the destination.
  src.SetPixel(0, 0, 0xFF102030);
  dst.SetPixel(0, 0, 0x40506070);
  dc.AlphaBlend(0, 0, 1, 1, from, 0, 0, 1, 1, 255, true);
  EXPECT_EQ(dst.Pixel(0, 0), 0xFF102030u);
  src.SetPixel(0, 0, 0);
  dc.AlphaBlend(0, 0, 1, 1, from, 0, 0, 1, 1, 200, true);
  EXPECT_EQ(dst.Pixel(0, 0), 0xFF102030u);
}

TEST(DC, CoverageBlendStaysBetweenPaperAndInk) {
  for (int p = 0; p < 256; ++p)
    for (int t = 0; t < 256; ++t) {
      ASSERT_EQ(BlendCoverage(p, t, 255), t) << p << " " << t;
      ASSERT_EQ(BlendCoverage(p, t, 0), p) << p << " " << t;
      for (int c : {1, 64, 127, 128, 200, 254}) {
        const int v = BlendCoverage(p, t, c);
        ASSERT_GE(v, std::min(p, t)) << p << " " << t << " " << c;
        ASSERT_LE(v, std::max(p, t)) << p << " " << t << " " << c;
      }
    }
}

namespace {

// One 5 x 3 picture of four colours, written in every DIB format.
const uint32_t Palette[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
const int Picture[3][5] = {{0, 1, 2, 3, 1}, {3, 3, 0, 1, 2}, {2, 1, 3, 0, 0}};

struct TDIBData {
  TDIBDesc Desc;
  std::vector<uint8_t> Bits;
};

TDIBData Encode(int bits, bool topDown, uint32_t compression = BI_RGB, bool is565 = false) {
  TDIBData d;
  d.Desc.Width = 5;
  d.Desc.Height = topDown ? -3 : 3;
  d.Desc.BitCount = static_cast<uint16_t>(bits);
  d.Desc.Compression = compression;
  if (is565) d.Desc.RedMask = 0xF800, d.Desc.GreenMask = 0x7E0, d.Desc.BlueMask = 0x1F;
  if (bits <= 8) d.Desc.ColorTable.assign(Palette, Palette + 4);
  const int stride = ((5 * bits + 31) / 32) * 4;
  d.Bits.assign(stride * 3, 0);
  for (int row = 0; row < 3; ++row) {
    const int memoryRow = topDown ? row : 2 - row;
    uint8_t* p = d.Bits.data() + memoryRow * stride;
    for (int x = 0; x < 5; ++x) {
      const int index = Picture[row][x];
      const uint32_t c = Palette[index];
      const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      switch (bits) {
        case 1: p[x / 8] |= (index & 1) << (7 - x % 8); break;
        case 4: p[x / 2] |= index << (x % 2 ? 0 : 4); break;
        case 8: p[x] = static_cast<uint8_t>(index); break;
        case 16: {
          const uint32_t v = is565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                   : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
          p[2 * x] = v & 0xFF, p[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        case 24: p[3 * x] = b, p[3 * x + 1] = g, p[3 * x + 2] = r; break;
        case 32: p[4 * x] = b, p[4 * x + 1] = g, p[4 * x + 2] = r; break;
      }
    }
  }
  return d;
}

}  // namespace

TEST(DC, DIBitsOfEveryFormatDrawTheSamePixels) {
  TSurface reference(5, 3, 24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) reference.SetPixel(x, y, Palette[Picture[y][x]]);
  struct Format {
    int bits;
    uint32_t compression;
    bool is565;
  };
  for (const Format& f : {Format{4, BI_RGB, false}, Format{8, BI_RGB, false}, Format{16, BI_RGB, false},
                          Format{16, BI_BITFIELDS, true}, Format{24, BI_RGB, false}, Format{32, BI_RGB, false}})
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << f.bits << " bits" << (f.is565 ? " 565" : "") << (topDown ? " top-down" : ""));
      const TDIBData d = Encode(f.bits, topDown, f.compression, f.is565);
      TSurface out(5, 3, 24);
      TDC dc(out);
      ASSERT_TRUE(dc.SetDIBitsToDevice(0, 0, 5, 3, 0, 0, 0, 3, d.Bits.data(), d.Desc));
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(out.Pixel(x, y), reference.Pixel(x, y)) << x << "," << y;
      // StretchDIBits at 1:1 is the same; at 2:1 each pixel is repeated.
      TSurface same(5, 3, 24), twice(10, 6, 24);
      TDC sameDC(same), twiceDC(twice);
      ASSERT_TRUE(sameDC.StretchDIBits(0, 0, 5, 3, 0, 0, 5, 3, d.Bits.data(), d.Desc));
      ASSERT_TRUE(twiceDC.StretchDIBits(0, 0, 10, 6, 0, 0, 5, 3, d.Bits.data(), d.Desc));
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
          if (x < 5 && y < 3) {
            ASSERT_EQ(same.Pixel(x, y), reference.Pixel(x, y));
          }
          ASSERT_EQ(twice.Pixel(x, y), reference.Pixel(x / 2, y / 2));
        }
    }
  // 1 bit: the two-colour picture of the low index bits.
  const TDIBData mono = Encode(1, false);
  TSurface out(5, 3, 24);
  TDC dc(out);
  ASSERT_TRUE(dc.SetDIBitsToDevice(0, 0, 5, 3, 0, 0, 0, 3, mono.Bits.data(), mono.Desc));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out.Pixel(x, y), Palette[Picture[y][x] & 1]);
}

TEST(DC, DIBitsSubRectangleCountsSourceRowsFromTheBottom) {
  const TDIBData d = Encode(24, false);
  // Source (1, top 1) of size 3 x 2, as the image code passes it: the source
  // row is Height - Top - Height of the rectangle = 0.
  TSurface out(4, 4, 24);
  TDC dc(out);
  ASSERT_TRUE(dc.SetDIBitsToDevice(1, 1, 3, 2, 1, 3 - 1 - 2, 0, 3, d.Bits.data(), d.Desc));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out.Pixel(1 + x, 1 + y), Palette[Picture[1 + y][1 + x]]);
  EXPECT_EQ(out.Pixel(0, 0), 0u);

  TDIBData rle = d;
  rle.Desc.Compression = BI_RLE8;
  rle.Desc.BitCount = 8;
  EXPECT_FALSE(dc.SetDIBitsToDevice(0, 0, 5, 3, 0, 0, 0, 3, rle.Bits.data(), rle.Desc));
  EXPECT_FALSE(dc.StretchDIBits(0, 0, 5, 3, 0, 0, 5, 3, rle.Bits.data(), rle.Desc));
}
