// The rectangle operations and row routines of TDIB images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "DIBTestSupport.h"
#include "core/AllTools.h"
#include "dsp/DSP_IPP.h"

namespace {

using DIBOps = DIBTest;

uint8_t* Px(TDIB& d, int32_t x, int32_t y) { return d.Bits + y * d.RowStride + x * (d.BitCount / 8); }

void FillAll(TDIB& d, uint32_t color) {
  for (int32_t y = 0; y < d.Height(); ++y)
    for (int32_t x = 0; x < d.Width(); ++x) std::memcpy(Px(d, x, y), &color, static_cast<size_t>(d.BitCount / 8));
}

TEST_F(DIBOps, EdgeCasesOfTheOperations) {
  TDIB d(8, 8, 32, true);
  d.FillRectAlpha({1, 1, 4, 4}, 0x11223344u, 256);
  uint32_t v;
  std::memcpy(&v, Px(d, 2, 2), 4);
  EXPECT_EQ(v, 0x11223344u);
  TDIB black(8, 8, 32, true);
  black.FillRectAlpha({0, 0, 8, 8}, 0x00FF0000u, 128);
  EXPECT_EQ(Px(black, 3, 3)[2], 127);
  EXPECT_EQ(Px(black, 3, 3)[3], 0);
  black.SetPixelMode(1);
  black.FillRectAlpha({0, 0, 8, 8}, 0xFFFFFFFFu, 256);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Px(black, 7, 7)[c], 255);

  TDIB grey(4, 4, 24, true);
  FillAll(grey, 0x202020);
  Px(grey, 1, 1)[0] = 240;
  grey.ShiftRectColor({0, 0, 4, 4}, 0x404040, 0x202020);
  EXPECT_EQ(Px(grey, 0, 0)[0], 64);
  EXPECT_EQ(Px(grey, 0, 0)[2], 64);
  EXPECT_EQ(Px(grey, 1, 1)[0], 255) << "saturates";

  TDIB a(1, 1, 24, true), b(1, 1, 24, true), out(1, 1, 24, true);
  FillAll(a, 0xFFFFFF);
  BlendDIB24(a, {0, 0, 1, 1}, b, {0, 0}, out, {0, 0}, 1);
  EXPECT_EQ(Px(out, 0, 0)[0], 0);
  BlendDIB24(a, {0, 0, 1, 1}, b, {0, 0}, out, {0, 0}, 255);
  EXPECT_EQ(Px(out, 0, 0)[0], 254);
  BlendDIB24(a, {0, 0, 1, 1}, b, {0, 0}, out, {0, 0}, 256);
  EXPECT_EQ(Px(out, 0, 0)[0], 255);

  TDIB src(3, 2, 24, true), rotated(5, 5, 24, true);
  FillPattern(src, 2);
  RotateDIB24Rect(src, {0, 0, 3, 2}, rotated, 1, 1);
  EXPECT_EQ(std::memcmp(Px(rotated, 2, 1), Px(src, 0, 0), 3), 0) << "top-right is the source's top-left";
  EXPECT_EQ(std::memcmp(Px(rotated, 1, 3), Px(src, 2, 1), 3), 0);

  TDIB wide(6, 2, 32, true);
  FillPattern(wide, 3);
  const uint32_t third = *reinterpret_cast<uint32_t*>(Px(wide, 2, 1));
  wide.GrowBorders({-2, 0, 0, 0}, 0, 0);
  EXPECT_EQ(wide.Width(), 4);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(Px(wide, 0, 1)), third);
  // Growing repeats the edges in mode 1 and fills in mode 0.
  TDIB grown(2, 2, 32, true);
  FillAll(grown, 0x01020304u);
  *reinterpret_cast<uint32_t*>(Px(grown, 1, 1)) = 0x0A0B0C0Du;
  grown.GrowBorders({1, 1, 2, 1}, 1, 0);
  ASSERT_EQ(grown.Width(), 5);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(Px(grown, 4, 3)), 0x0A0B0C0Du);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(Px(grown, 0, 0)), 0x01020304u);
  grown.GrowBorders({1, 0, 0, 0}, 0, 0xFFEEDDCCu);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(Px(grown, 0, 2)), 0xFFEEDDCCu);

  TDIB narrow(10, 10, 24, true);
  FillPattern(narrow, 4);
  const std::vector<uint8_t> before(narrow.Bits, narrow.Bits + narrow.Size);
  narrow.BoxBlur8({2, 2, 4, 8}, {3, 3}, {1, 1});  // 2 wide, mask 3
  EXPECT_EQ(std::vector<uint8_t>(narrow.Bits, narrow.Bits + narrow.Size), before);
  // A region past the image is cut to it first.
  narrow.BoxBlur24({5, 5, 40, 40}, {3, 3}, {1, 1});
}

TEST_F(DIBOps, TranslucentFillMatchesItsFormula) {
  for (int32_t bits : {24, 32})
    for (int32_t alpha : {0, 1, 77, 128, 255}) {
      TDIB d(9, 3, bits, true);  // odd widths exercise the tails
      FillPattern(d, static_cast<uint32_t>(alpha));
      const std::vector<uint8_t> before(d.Bits, d.Bits + d.Size);
      const uint32_t color = 0x80FF4010u;
      d.FillRectAlpha({0, 0, 9, 3}, color, alpha);
      const int n = bits / 8;
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 9; ++x)
          for (int c = 0; c < n; ++c) {
            const int p = before[y * d.RowStride + x * n + c], k = (color >> (8 * c)) & 0xFF;
            ASSERT_EQ(Px(d, x, y)[c], std::min(255, p * (256 - alpha) / 256 + k * alpha / 256))
                << bits << " bits, alpha " << alpha << " at " << x << "," << y;
          }
    }
}

TEST_F(DIBOps, AlphaBlendToIsTheCoreFormula) {
  TDIB src(16, 16, 32, true), dst(16, 16, 32, true);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint8_t a = static_cast<uint8_t>(17 * x);
      const uint8_t colour = static_cast<uint8_t>(std::min<int>(a, 16 * y));  // premultiplied
      const uint32_t s = (uint32_t{a} << 24) | colour * 0x010101u;
      std::memcpy(Px(src, x, y), &s, 4);
      const uint32_t d = static_cast<uint8_t>(13 * y + 5 * x) * 0x01010101u;
      std::memcpy(Px(dst, x, y), &d, 4);
    }
  for (int k : {255, 128}) {
    TDIB target;
    target.Assign(&dst);
    src.AlphaBlendTo(target, 0, static_cast<uint8_t>(k), {0, 0, 16, 16}, 0);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const uint8_t* s = Px(src, x, y);
        const uint8_t* d = Px(dst, x, y);
        // x / 255 rounded (it never ends in one half).
        auto div255 = [](double x) { return static_cast<long>(std::floor(x / 255.0 + 0.5)); };
        const long a = div255(s[3] * k);
        const long want = std::min<long>(255, div255(s[0] * k) + div255(d[0] * (255 - a)));
        ASSERT_EQ(Px(target, x, y)[0], want) << "k " << k << " at " << x << "," << y;
      }
  }
  EXPECT_EQ(std::memcmp(Px(dst, 3, 3), Px(dst, 3, 3), 4), 0);
}

TEST_F(DIBOps, ComposeResizeAndMasks) {
  TDIB a(6, 4, 32, true), b(6, 4, 32, true);
  FillPattern(a, 1);
  FillPattern(b, 2);
  for (bool premultiplied : {true, false}) {
    TDIB other(6, 4, 32, true);
    std::memcpy(other.Bits, b.Bits, static_cast<size_t>(b.Size));
    a.PremultipliedAlpha = premultiplied;
    a.AlphaCompose(other, 0, 0, {0, 0, 6, 4}, ippAlphaOver, 100);
    std::vector<uint8_t> want(b.Bits, b.Bits + b.Size);
    ippiAlphaCompC_8u_C4R(a.Bits, a.RowStride, 100, want.data(), b.RowStride, 255, want.data(), b.RowStride, {6, 4},
                          premultiplied ? ippAlphaOver : ippAlphaOverPremul);
    EXPECT_EQ(std::vector<uint8_t>(other.Bits, other.Bits + other.Size), want) << premultiplied;
  }
  TDIB dest(6, 4, 32, true);
  EXPECT_EQ(a.ResizeTo(dest, {0, 0, 6, 4}, {0, 0, 6, 4}, 1, 1, 0, 0, 3), ippStsInterpolationErr);
  for (int64_t i = 0; i < dest.Size; ++i) ASSERT_EQ(dest.Bits[i], 0);
  EXPECT_EQ(a.ResizeTo(dest, {0, 0, 6, 4}, {0, 0, 6, 4}, 1, 1, 0, 0, 2), ippStsNoErr);
  EXPECT_EQ(std::memcmp(dest.Bits, a.Bits, static_cast<size_t>(a.Size)), 0);

  TDIB picture(3, 1, 24, true), mask(3, 1, 24, true);
  FillAll(picture, 0x646464);
  mask.Bits[0] = 128;
  mask.Bits[1] = 255;
  mask.Bits[2] = 0;
  ApplyMaskTable24(picture, {0, 0, 3, 1}, mask, ClampTable - 128, {0, 0});
  EXPECT_EQ(Px(picture, 0, 0)[0], 100);
  EXPECT_EQ(Px(picture, 1, 0)[0], 227);
  EXPECT_EQ(Px(picture, 2, 0)[0], 0);
  TDIB bright(2, 1, 24, true);
  FillAll(bright, 0x0A0A0A);
  BrightenDIB24(bright, {0, 0, 2, 1}, 100000);
  EXPECT_EQ(bright.Bits[0], 255);
  BrightenDIB24(bright, {0, 0, 2, 1}, -100000);
  EXPECT_EQ(bright.Bits[0], 0);
}

// Every operation on a 20 x 20 image whose pixels around (5, 5)-(12, 11)
// hold a sentinel: only that rectangle may change.
TEST_F(DIBOps, NothingIsWrittenOutsideTheRectangle) {
  const TRect r{5, 5, 12, 11};
  const double rectQuad[4][2] = {{5, 5}, {11, 5}, {11, 10}, {5, 10}};
  struct TCase {
    const char* Name;
    int32_t Bits;
    std::function<void(TDIB&, TDIB&)> Run;  // target, a patterned helper of the same depth
  };
  const std::vector<TCase> cases = {
      {"fill 24", 24, [&](TDIB& d, TDIB&) { d.FillRectAlpha(r, 0x123456, 256); }},
      {"fill alpha 32", 32, [&](TDIB& d, TDIB&) { d.FillRectAlpha(r, 0x12345678, 100); }},
      {"fill alpha 24", 24, [&](TDIB& d, TDIB&) { d.FillRectAlpha(r, 0x123456, 100); }},
      {"add 32", 32, [&](TDIB& d, TDIB&) { d.SetPixelMode(1); d.FillRectAlpha(r, 0x12345678, 200); }},
      {"sub 24", 24, [&](TDIB& d, TDIB&) { d.SetPixelMode(2); d.FillRectAlpha(r, 0x123456, 200); }},
      {"shift", 32, [&](TDIB& d, TDIB&) { d.ShiftRectColor(r, 0x10FF0080, 0x80008010); }},
      {"tint", 32, [&](TDIB& d, TDIB&) { d.TintRect32({0, 0, 7, 6}, 5, 5, 0x808080); }},
      {"premultiply", 32, [&](TDIB& d, TDIB&) { d.PremultiplyAlpha(r); }},
      {"copy 32", 32, [&](TDIB& d, TDIB& h) { h.CopyRectTo(d, 5, {0, 0, 7, 6}, 5); }},
      {"copy 24 to 32", 32, [&](TDIB& d, TDIB&) {
         TDIB h(7, 6, 24, true);
         FillPattern(h, 5);
         h.CopyRectTo(d, 5, {0, 0, 7, 6}, 5);
       }},
      {"border", 24, [&](TDIB& d, TDIB& h) { h.CopyWithBorder(d, 5, 5, {2, 2, 5, 4}, {2, 1, 2, 3}, true); }},
      {"compose", 24, [&](TDIB& d, TDIB& h) { h.AlphaCompose(d, 5, 5, {0, 0, 7, 6}, ippAlphaOver, 90); }},
      {"resize", 32, [&](TDIB& d, TDIB& h) { h.ResizeTo(d, {0, 0, 20, 20}, r, 0.7, 0.7, 0, 0, 2); }},
      {"affine", 32,
       [&](TDIB& d, TDIB& h) { h.WarpAffineQuadTo(d, {0, 0, 20, 20}, r, rectQuad, rectQuad, 4); }},
      {"perspective", 32,
       [&](TDIB& d, TDIB& h) { h.WarpPerspectiveQuadTo(d, {0, 0, 20, 20}, r, rectQuad, rectQuad, 2); }},
      {"blur 32", 32, [&](TDIB& d, TDIB&) { d.BoxBlur32(r, {3, 3}, {1, 1}); }},
      {"blur 24", 24, [&](TDIB& d, TDIB&) { d.BoxBlur24(r, {5, 5}, {2, 2}); }},
      {"blur 8", 24, [&](TDIB& d, TDIB&) { d.BoxBlur8({15, 5, 36, 11}, {2, 2}, {0, 0}); }},
      {"blend rows", 24, [&](TDIB& d, TDIB& h) { BlendDIB24(h, {0, 0, 7, 6}, d, {5, 5}, d, {5, 5}, 100); }},
      {"map rows", 24, [&](TDIB& d, TDIB& h) { CopyDIB24Scaled(h, {0, 0, 7, 6}, d, 5, 5, 1.5f); }},
      {"copy rows", 24, [&](TDIB& d, TDIB& h) { CopyDIB24Rect(h, {0, 0, 7, 6}, d, 5, 5); }},
      {"rotate rows", 24, [&](TDIB& d, TDIB& h) { RotateDIB24Rect(h, {0, 0, 6, 7}, d, 5, 5); }},
      {"mask rows", 24, [&](TDIB& d, TDIB& h) { ApplyMaskTable24(d, r, h, ClampTable - 128, {0, 0}); }},
      {"brighten rows", 24, [&](TDIB& d, TDIB&) { BrightenDIB24(d, r, 40); }},
      {"premul over 24", 24, [&](TDIB& d, TDIB&) {
         TDIB h(7, 6, 32, true);
         FillPattern(h, 6);
         DrawPremul32Over24(h, {0, 0, 7, 6}, d, {5, 5});
       }},
      {"scale 32", 32, [&](TDIB& d, TDIB&) { ScaleDIB32Rect(d, r, 300); }},
      {"scale bytes", 32, [&](TDIB& d, TDIB&) { ScaleBytes32(d, {5, 5, 33, 11}, 300); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDIB target(20, 20, c.Bits, true), helper(20, 20, c.Bits, true);
    FillPattern(target, 11);
    FillPattern(helper, 12);
    const std::vector<uint8_t> before(target.Bits, target.Bits + target.Size);
    c.Run(target, helper);
    const int n = c.Bits / 8;
    bool changed = false;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t i = 0; i < target.RowStride; ++i) {
        const int32_t x = i / n;
        const uint8_t now = target.Bits[y * target.RowStride + i], was = before[y * target.RowStride + i];
        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
          changed |= now != was;
          continue;
        }
        ASSERT_EQ(now, was) << "byte " << i << " of row " << y;
      }
    EXPECT_TRUE(changed) << "the rectangle was not drawn";
  }
}

}  // namespace
