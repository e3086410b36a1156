// Anti-aliased primitives: the edge cases by formula, random primitives
// against the clip, the line's band against its whole box, and the angular
// conventions of pies and sectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "DIBAntiAlias.h"
#include "DIBTestSupport.h"
#include "Rounding.h"
#include "FrameStyles.h"

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
constexpr uint32_t White = 0xFFFFFF;

using AA = DIBTest;

std::vector<uint32_t> Blank41() {
  TDIB d(41, 41, 24, true);
  return AllPixels(d);
}

uint32_t Red(TDIB& d, int32_t x, int32_t y) { return d.GetPixel(x, y) >> 16 & 0xFF; }

TEST_F(AA, PowerCurveTables) {
  for (int32_t i = 0; i <= 256; ++i) EXPECT_EQ(PowerCurveTables[0][i], i);
  EXPECT_EQ(PowerCurveTables[3][64], 128);
  for (const auto& row : PowerCurveTables) {
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[256], 256);
  }
}

TEST_F(AA, DiscEdges) {
  TDIB d(24, 24, 24, true);
  d.FillAADisc(White, 10, 10, 0, 3.5f, 1);
  EXPECT_EQ(d.GetPixel(10, 10), White);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const double r = std::hypot(x - 10, y - 10);
      const uint32_t v = Red(d, x, y);
      if (r <= 2.5) EXPECT_EQ(v, 255u) << x << "," << y;
      else if (r < 3.5) EXPECT_TRUE(v > 0 && v < 255) << x << "," << y << " " << v;
      else EXPECT_EQ(v, 0u) << x << "," << y;
    }
  EXPECT_EQ(d.GetPixel(10, 14), 0u);
  // A ring leaves its centre.
  TDIB ring(24, 24, 24, true);
  ring.FillAADisc(White, 10, 10, 2, 3.5f, 1);
  EXPECT_EQ(ring.GetPixel(10, 10), 0u);
  EXPECT_EQ(ring.GetPixel(12, 10), White);
  EXPECT_EQ(Red(ring, 13, 10), 127u) << "half a pixel inside the rim";
}

TEST_F(AA, LineTrimMovesTheEnds) {
  TDIB trimmed(16, 6, 24, true), moved(16, 6, 24, true), plain(16, 6, 24, true), untrimmed(16, 6, 24, true);
  trimmed.DrawAALine(White, 0xFF00FF00u, 2, 3, 12, 3, 1, 1);
  moved.DrawAALine(White, 0, 3, 3, 11, 3, 1, 1);
  EXPECT_EQ(AllPixels(trimmed), AllPixels(moved));
  // Bytes 0 and 2 do nothing.
  plain.DrawAALine(White, 0x00FF00FFu, 2, 3, 12, 3, 1, 1);
  untrimmed.DrawAALine(White, 0, 2, 3, 12, 3, 1, 1);
  EXPECT_EQ(AllPixels(plain), AllPixels(untrimmed));
  EXPECT_NE(AllPixels(plain), AllPixels(moved));
}

TEST_F(AA, SpanWeights) {
  TAASpan s;
  UpdateAASpan(s, 3, 1, 5, 6);
  EXPECT_FLOAT_EQ(s.Top, 4.75f);
  EXPECT_FLOAT_EQ(s.Bottom, 6.25f);
  EXPECT_FLOAT_EQ(s.PrevTop, 4.75f);
  UpdateAASpan(s, -1, 1, 5.2f, 5.0f);
  EXPECT_NEAR(s.Top, 5.1f, 1e-6);
  EXPECT_NEAR(s.Bottom, 5.1f, 1e-6);
  // The next column joins the last one's range.
  UpdateAASpan(s, 1, 0, 8, 9);
  EXPECT_NEAR(s.PrevTop, 5.1f, 1e-6);
  EXPECT_FLOAT_EQ(s.Top, 5.0f);
  EXPECT_FLOAT_EQ(s.Bottom, 9.0f);
  UpdateAASpan(s, 1, 2, 1, 2);
  EXPECT_FLOAT_EQ(s.Top, 1.0f);
  EXPECT_FLOAT_EQ(s.Bottom, 2.0f);
}

TEST_F(AA, ColumnGammaLiftsCoverage) {
  // Row 4 has top-ramp coverage 64 and full bottom coverage.
  for (uint8_t gamma : {0, 3}) {
    TDIB d(3, 30, 24, true);
    d.DrawAAColumn(1, White, 4.75f, 4.75f, 20, 20, gamma, 256);
    EXPECT_EQ(Red(d, 1, 4), gamma == 3 ? 127u : 63u);
    EXPECT_EQ(Red(d, 1, 10), 255u);
    EXPECT_EQ(Red(d, 0, 10), 0u);
    // Alpha scales after the table.
    TDIB half(3, 30, 24, true);
    half.DrawAAColumn(1, White, 4.75f, 4.75f, 20, 20, gamma, 128);
    EXPECT_EQ(Red(half, 1, 4), (255u * ((PowerCurveTables[gamma][64] * 128) >> 8)) >> 8);
  }
  // Not-a-number edges draw coverage 0, never read outside the table.
  TDIB d(3, 30, 24, true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  d.DrawAAColumn(1, White, 2, nan, 10, 12, 0, 256);
  d.DrawAAColumn(1, White, nan, nan, nan, nan, 0, 256);
}

// Draws one random primitive; NaN and infinities now and then.
void RandomPrimitive(TDIB& d, TDIB& mask, std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-20, 80), rad(-2, 30), ang(-10, 10), unit(0, 1.2f);
  auto f = [&](std::uniform_real_distribution<float>& dist) {
    const int r = int(rng() % 40);
    if (r == 0) return std::numeric_limits<float>::quiet_NaN();
    if (r == 1) return std::numeric_limits<float>::infinity();
    if (r == 2) return -std::numeric_limits<float>::infinity();
    if (r == 3) return 1e30f;
    return dist(rng);
  };
  const uint32_t color = rng() & 0xFFFFFF;
  switch (rng() % 8) {
    case 0: {
      const float a = f(pos), b = f(pos);
      d.DrawAAColumn(int32_t(rng() % 80) - 10, color, a, f(pos), b, f(pos), uint8_t(rng() % 4), int32_t(rng() % 300));
      break;
    }
    case 1: d.DrawAALine(color, rng(), f(pos), f(pos), f(pos), f(pos), f(rad), f(unit)); break;
    case 2: d.FillAADisc(color, f(pos), f(pos), f(rad), f(rad), f(unit)); break;
    case 3: d.FillAARingRamp(color, f(pos), f(pos), f(rad), f(rad), f(unit)); break;
    case 4:
      d.FillAAPie(color, f(pos), f(pos), f(rad), f(unit), f(pos), f(pos), f(rad), f(unit), f(ang), f(ang), f(pos),
                  f(pos), f(unit));
      break;
    case 5:
      d.FillAASectorMasked(mask, int32_t(rng() % 80) - 20, int32_t(rng() % 80) - 20, f(pos), f(pos), f(ang), f(ang),
                           color, f(rad) * 10);
      break;
    case 6: mask.AddSectorToMask(mask, f(pos), f(pos), f(ang), f(ang)); break;
    default: d.SetPixelMode(uint8_t(rng() % 3)); break;
  }
}

TEST_F(AA, RandomPrimitivesStayInsideTheClip) {
  for (int32_t bits : {24, 32}) {
    SCOPED_TRACE(bits);
    TDIB d(64, 48, bits, true);
    FillPattern(d, 7);
    const std::vector<uint8_t> before(d.Bits, d.Bits + d.Size);
    TDIB mask(30, 30, 8, true);
    FillPattern(mask, 3);
    d.ClipRect = {9, 7, 50, 40};
    mask.ClipRect = {2, 2, 28, 28};
    std::mt19937 rng(1234 + bits);
    for (int32_t i = 0; i < 2000; ++i) RandomPrimitive(d, mask, rng);
    const int32_t bpp = bits / 8;
    bool changedInside = false;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const bool inside = x >= 9 && x < 50 && y >= 7 && y < 40;
        const size_t at = size_t(y) * d.RowStride + size_t(x) * bpp;
        const bool same = std::equal(d.Bits + at, d.Bits + at + bpp, before.begin() + at);
        if (!inside) ASSERT_TRUE(same) << x << "," << y;
        else changedInside |= !same;
      }
    EXPECT_TRUE(changedInside);
  }
}

TEST_F(AA, LineBandMatchesTheWholeBox) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> pos(-5, 45), rad(0.2f, 6), tiny(-1e-5f, 1e-5f);
  for (int32_t i = 0; i < 500; ++i) {
    float x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
    if (i % 5 == 1) y2 = y1 + tiny(rng);  // near-horizontal
    if (i % 5 == 2) x2 = x1 + tiny(rng);  // near-vertical
    if (i % 5 == 3) y2 = y1 + 0.01f;
    const float r = rad(rng);
    TDIB band(40, 40, 24, true), whole(40, 40, 24, true);
    DrawAALineScan(band, White, 0, x1, y1, x2, y2, r, 1, false);
    DrawAALineScan(whole, White, 0, x1, y1, x2, y2, r, 1, true);
    ASSERT_EQ(AllPixels(band), AllPixels(whole)) << x1 << "," << y1 << " " << x2 << "," << y2 << " r " << r;
  }
}

TEST_F(AA, PieLightsOutsideItsRange) {
  TDIB d(41, 41, 24, true);
  d.FillAAPie(White, 20, 20, 0, 1, 20, 20, 18, 1, 5 * Pi / 4, 7 * Pi / 4, 20, 20, 1);
  EXPECT_EQ(d.GetPixel(20, 5), White) << "straight up";
  EXPECT_EQ(d.GetPixel(20, 35), 0u) << "straight down";
  for (int32_t y = 0; y < 41; ++y)
    for (int32_t x = 0; x < 20; ++x) EXPECT_NEAR(int(Red(d, x, y)), int(Red(d, 40 - x, y)), 1) << x << "," << y;
  // A wedge of 2 pi - 5.5124 radians, opposite the mid angle.
  const float a = 1.0f, mid = a + 5.5124f / 2;
  TDIB w(81, 81, 24, true);
  w.FillAAPie(White, 40, 40, 0, 1, 40, 40, 38, 1, a, a + 5.5124f, 40, 40, 1);
  auto at = [&](float angle, float r) {
    return Red(w, Round(40 + r * std::cos(angle)), Round(40 - r * std::sin(angle)));
  };
  EXPECT_EQ(at(mid + Pi, 30), 255u);
  EXPECT_EQ(at(mid + Pi + 0.3f, 30), 255u);
  EXPECT_EQ(at(mid + Pi - 0.3f, 30), 255u);
  EXPECT_EQ(at(mid + Pi + 0.5f, 30), 0u);
  EXPECT_EQ(at(mid + Pi - 0.5f, 30), 0u);
  EXPECT_EQ(at(mid, 30), 0u);
  // Far angles reduce by a remainder; non-finite ones light nothing.
  TDIB far(41, 41, 24, true), near(41, 41, 24, true), none(41, 41, 24, true);
  far.FillAAPie(White, 20, 20, 0, 1, 20, 20, 18, 1, 5 * Pi / 4 + 20 * Pi, 7 * Pi / 4 + 20 * Pi, 20, 20, 1);
  near.FillAAPie(White, 20, 20, 0, 1, 20, 20, 18, 1, 5 * Pi / 4, 7 * Pi / 4, 20, 20, 1);
  int32_t differ = 0;
  for (int32_t y = 0; y < 41; ++y)
    for (int32_t x = 0; x < 41; ++x) differ += std::abs(int(Red(far, x, y)) - int(Red(near, x, y))) > 8;
  EXPECT_LT(differ, 4);
  none.FillAAPie(White, 20, 20, 0, 1, 20, 20, 18, 1, std::numeric_limits<float>::infinity(), 1, 20, 20, 1);
  none.FillAAPie(White, 20, 20, 0, 1, 20, 20, std::numeric_limits<float>::quiet_NaN(), 1, 0, 1, 20, 20, 1);
  EXPECT_EQ(AllPixels(none), Blank41());
}

TEST_F(AA, RingRampRisesWithTheRadius) {
  TDIB d(41, 41, 24, true);
  d.FillAARingRamp(White, 20, 20, 5, 18, 1);
  EXPECT_EQ(Red(d, 20 + 4, 20), 0u);
  uint32_t last = 0;
  for (int32_t r = 6; r <= 16; ++r) {
    EXPECT_GE(Red(d, 20 + r, 20), last) << r;
    last = Red(d, 20 + r, 20);
  }
  EXPECT_GT(last, 200u);
  TDIB none(41, 41, 24, true);
  none.FillAARingRamp(White, 20, 20, 10, 10, 1);
  none.FillAARingRamp(White, 20, 20, 12, 10, 1);
  EXPECT_EQ(AllPixels(none), Blank41());
}

TEST_F(AA, MaskedSectors) {
  TDIB mask(20, 20, 8, true);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) *mask.PixelAddr8(x, y) = (x + y) % 3 == 0 ? 0 : 200;
  TDIB d(30, 30, 24, true);
  d.FillAASectorMasked(mask, 5, 5, 15, 15, 0.5f, 1.0f, White, 255);
  int32_t lit = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const bool masked = x < 5 || y < 5 || x >= 25 || y >= 25 || *mask.PixelAddr8(x - 5, y - 5) == 0;
      if (masked) EXPECT_EQ(d.GetPixel(x, y), 0u) << x << "," << y;
      lit += d.GetPixel(x, y) != 0;
    }
  EXPECT_GT(lit, 100);
  // Adding a sector twice to a 200-valued mask saturates at 255.
  TDIB acc(20, 20, 8, true);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) *acc.PixelAddr8(x, y) = 100;
  acc.AddSectorToMask(mask, 10, 10, 0.5f, 1.0f);
  acc.AddSectorToMask(mask, 10, 10, 0.5f, 1.0f);
  EXPECT_EQ(*acc.PixelAddr8(10, 3), 255) << "straight up is outside the range";
  EXPECT_EQ(*acc.PixelAddr8(1, 2), 100) << "mask byte 0";
}

TEST_F(AA, AddModeBrightensByCoverage) {
  TDIB cover(24, 24, 24, true), grey(24, 24, 24, true);
  cover.FillAADisc(White, 10, 10, 0, 5.3f, 1);
  grey.FillRectAlpha({0, 0, 24, 24}, 0x404040, 256);
  grey.SetPixelMode(1);
  grey.FillAADisc(White, 10, 10, 0, 5.3f, 1);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(Red(grey, x, y), std::min(255u, 0x40 + Red(cover, x, y))) << x << "," << y;
}

// The build-time artwork generator draws with these painters before any
// window system exists: this program never opens a backend.
TEST_F(AA, EveryPainterDrawsWithoutABackend) {
  TDIB faces(14 * 12, 12, 24, false);
  TColorShade shade;
  InitShade(shade, 0x808080, 86);
  for (int32_t style = 0; style < BtnFrameStyleCount; ++style)
    DrawFrameStyle(TBtnFrameStyle(style), faces.Canvas(), {12 * style, 0, 12 * style + 10, 10}, shade, style % 2);
  TDIB mask(20, 20, 8, true), source(20, 20, 8, true);
  FillPattern(source, 5);
  mask.AddSectorToMask(source, 10, 10, 0, 1);
  for (int32_t bits : {24, 32}) {
    TDIB d(40, 40, bits, true);
    d.DrawAAColumn(3, White, 2, 3, 10, 12, 1, 256);
    d.DrawAALine(White, 0, 5, 5, 30, 20, 2, 1);
    d.FillAADisc(White, 20, 20, 3, 8, 1);
    d.FillAARingRamp(White, 20, 20, 3, 8, 1);
    d.FillAAPie(White, 20, 20, 2, 1, 20, 20, 9, 0.8f, 1, 2, 20, 20, 1);
    d.FillAASectorMasked(mask, 0, 0, 10, 10, 0, 1, White, 255);
    EXPECT_NE(AllPixels(d), AllPixels(*std::make_unique<TDIB>(40, 40, bits, true)));
  }
  EXPECT_NE(AllPixels(faces), AllPixels(*std::make_unique<TDIB>(14 * 12, 12, 24, false)));
}

}  // namespace
