#include "core/AllTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "AllocCounter.h"

namespace {

constexpr int32_t kIndef = INT32_MIN;

struct IntCase {
  const char* what;
  int64_t got, want;
};

void ExpectAll(std::initializer_list<IntCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(AllToolsIntegers, Table) {
  uint32_t rem7 = 0, remMax = 0;
  const uint32_t q7 = DivModU(7, 2, rem7);
  const uint32_t qMax = DivModU(0xFFFFFFFFu, 16, remMax);
  ExpectAll({
      {"Clamp(5,10,0): Hi wins", Clamp(5, 10, 0), 0},
      {"Clamp(-3,0,10)", Clamp(-3, 0, 10), 0},
      {"Clamp(12,0,10)", Clamp(12, 0, 10), 10},
      {"Min(3,3)", Min(3, 3), 3},
      {"Max(-1,2)", Max(-1, 2), 2},
      {"InRange(5,5,5)", InRange(5, 5, 5), 1},
      {"InRange(4,5,6)", InRange(4, 5, 6), 0},
      {"InRangeEither(5,10,0)", InRangeEither(5, 10, 0), 1},
      {"InRangeEither(11,10,0)", InRangeEither(11, 10, 0), 0},
      {"Sign(0)", Sign(0), 0},
      {"Sign(-7)", Sign(-7), -1},
      {"SignNZ(0)", SignNZ(0), 1},
      {"SignNZ(-1)", SignNZ(-1), -1},
      {"MulDiv64(-7,1,2) truncates", MulDiv64(-7, 1, 2), -3},
      {"MulDiv64 64-bit product", MulDiv64(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX},
      {"MulDiv64(INT32_MIN,1,1) in range", MulDiv64(INT32_MIN, 1, 1), INT32_MIN},
      {"MulDiv64 C = 0", MulDiv64(1, 1, 0), kIndef},
      {"MulDiv64 quotient 2^32", MulDiv64(65536, 65536, 1), kIndef},
      {"MulDiv64 quotient +2^31", MulDiv64(INT32_MIN, 1, -1), kIndef},
      {"MulDivRound(5,1,2) half up", MulDivRound(5, 1, 2), 3},
      {"MulDivRound(4,1,3)", MulDivRound(4, 1, 3), 1},
      {"MulDivRound(-5,1,2)", MulDivRound(-5, 1, 2), -2},
      {"MulDivRound C = 0", MulDivRound(5, 1, 0), kIndef},
      {"MulDivRound quotient too large", MulDivRound(INT32_MAX, 2, 1), kIndef},
      {"SarInt(-8,1)", SarInt(-8, 1), -4},
      {"SarInt(-1,31)", SarInt(-1, 31), -1},
      {"SarInt(256,33): N mod 32", SarInt(256, 33), 128},
      {"DivModU(7,2)", q7, 3},
      {"DivModU(7,2) remainder", rem7, 1},
      {"DivModU unsigned", qMax, 0x0FFFFFFF},
      {"DivModU unsigned remainder", remMax, 15},
  });
}

TEST(AllToolsFloats, Table) {
  ExpectAll({
      {"SignSingle(-0)", SignSingle(-0.0f), 0},
      {"SignSingle(+0)", SignSingle(0.0f), 0},
      {"SignSingle(-denormal)", SignSingle(-1e-45f), -1},
      {"SignSingle(3)", SignSingle(3.0f), 1},
      {"SignDouble(-0)", SignDouble(-0.0), 0},
      {"SignDouble(1e-315): upper bits zero", SignDouble(1e-315), 0},
      {"SignDouble(-1e-315)", SignDouble(-1e-315), 0},
      {"SignDouble(1e-300)", SignDouble(1e-300), 1},
      {"SignDouble(-2)", SignDouble(-2.0), -1},
      {"SignNZDouble(-0)", SignNZDouble(-0.0), -1},
      {"SignNZDouble(+0)", SignNZDouble(0.0), 1},
  });
  EXPECT_EQ(MinSingle(2.0f, 1.0f), 1.0f);
  // On equal values the later argument wins: visible with the two zeros.
  EXPECT_TRUE(std::signbit(Min3Single(0.0f, -0.0f, 5.0f)));
  EXPECT_FALSE(std::signbit(Min3Single(-0.0f, 0.0f, 1.0f)));
  EXPECT_TRUE(std::signbit(Max3Single(0.0f, -0.0f, -1.0f)));
  EXPECT_EQ(Min3Single(3.0f, 1.0f, 2.0f), 1.0f);
  EXPECT_EQ(Max3Single(3.0f, 1.0f, 2.0f), 3.0f);
  float s, c;
  SinCosSingle(s, c, HalfPi);
  EXPECT_NEAR(s, 1.0f, 1e-6f);
  EXPECT_NEAR(c, 0.0f, 1e-6f);
}

TEST(AllToolsColors, Table) {
  const uint64_t scaled16 = static_cast<uint64_t>(ScaleColor16(0x80FF1020, 512));
  ExpectAll({
      {"ShiftColor +16 saturates blue, keeps byte 3", ShiftColor(0x80FF1020, 16), 0x80FF2030},
      {"ShiftColor -300 gives black, keeps byte 3", ShiftColor(0x80FF1020, -300), 0x80000000},
      {"ShiftColor uses the low 16 bits of Amount", ShiftColor(0x80FF1020, 0x10010), 0x80FF2030},
      {"ShiftColor 0xFFFF is -1", ShiftColor(0x00102030, 0xFFFF), 0x000F1F2F},
      {"AddColors saturates, clears byte 3", AddColors(0xFF808080, 0x00908070), 0x00FFFFF0},
      {"MulColors by 0x808080 is identity", MulColors(0x7F123456, 0x808080), 0x00123456},
      {"MulColors saturates", MulColors(0x00FFFFFF, 0x00FF0080), 0x00FF00FF},
      {"ScaleColorRGB 1.0", ScaleColorRGB(0xFF804020, 256), 0x00804020},
      {"ScaleColorRGB 2.0 saturates", ScaleColorRGB(0x00804020, 512), 0x00FF8040},
      {"ScaleColorRGB 0.5", ScaleColorRGB(0x00804020, 128), 0x00402010},
      {"ScaleColorRGBA scales byte 3", ScaleColorRGBA(0x80804020, 512), 0xFFFF8040},
      {"ScaleColor16 unsaturated words", static_cast<int64_t>(scaled16), 0x010001FE00200040},
      {"BlendColors T=0 is B", BlendColors(0x00FFFFFF, 0x80123456, 0), 0x80123456},
      {"BlendColors T=256 is A with B's byte 3", BlendColors(0x11FFFFFF, 0x80000000, 256),
       0x80FFFFFF},
      {"BlendColors floors a negative difference", BlendColors(0x10, 0x20, 100), 0x19},
      {"BlendColors positive difference", BlendColors(0x20, 0x10, 100), 0x16},
      {"BlendColors saturates high", BlendColors(0xFF, 0x80, 512), 0xFF},
      {"BlendColors saturates low", BlendColors(0x00, 0x80, 512), 0x00},
      {"SwapRB clears byte 3", SwapRB(0x80112233), 0x00332211},
      {"HLSToColor red", HLSToColor(0.0f, 0.5f, 1.0f), 0x0000FF},
      {"HLSToColor green", HLSToColor(1.0f / 3.0f, 0.5f, 1.0f), 0x00FF00},
      {"HLSToColor blue", HLSToColor(2.0f / 3.0f, 0.5f, 1.0f), 0xFF0000},
      {"HLSToColor white", HLSToColor(0.0f, 1.0f, 0.0f), 0xFFFFFF},
  });
}

TEST(AllToolsColors, GreyHasNoHueOrSaturation) {
  float h = -1, l = -1, s = -1;
  ColorToHLS(0xFF7F7F7F, h, l, s);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_NEAR(l, 127.0f / 255.0f, 1e-6f);
}

TEST(AllToolsColors, HLSRoundTripWithinOnePerChannel) {
  for (int r = 0; r <= 255; r += 15)
    for (int g = 0; g <= 255; g += 15)
      for (int b = 0; b <= 255; b += 15) {
        const TColor c = static_cast<TColor>(r | (g << 8) | (b << 16));
        float h, l, s;
        ColorToHLS(c, h, l, s);
        const TColor back = HLSToColor(h, l, s);
        for (int ch = 0; ch < 3; ++ch) {
          const int want = (c >> (8 * ch)) & 0xFF;
          const int got = (back >> (8 * ch)) & 0xFF;
          ASSERT_LE(std::abs(got - want), 1) << std::hex << "colour " << c << " channel " << ch;
        }
        ASSERT_EQ(back >> 24, 0u);
      }
}

TEST(AllToolsColors, ColorizeTakesHueAndCappedSaturationFromTint) {
  const TColor tinted = ColorizeColor(0x00808080, 0x000000FF, 0.3f);
  float h, l, s;
  ColorToHLS(tinted, h, l, s);
  EXPECT_NEAR(h, 0.0f, 0.01f);
  EXPECT_NEAR(l, 128.0f / 255.0f, 0.01f);
  EXPECT_NEAR(s, 0.3f, 0.01f);
  EXPECT_EQ(tinted >> 24, 0u);
}

TEST(AllToolsColors, Shades) {
  TColor dark = 0, light = 0;
  // White with Amount 255: the product leaves 32 bits and must not wrap.
  float d = ColorShades(0x80FFFFFF, dark, light, 255);
  EXPECT_NEAR(d, 255.0f * 255.0f / 256.0f, 1e-3f);
  EXPECT_EQ(dark, 0x80010101u);
  EXPECT_EQ(light, 0x80FFFFFFu);

  d = ColorShades(0x00FFFFFF, dark, light, 86);
  EXPECT_NEAR(d, 255.0f * 86.0f / 256.0f, 1e-3f);
  EXPECT_EQ(dark, 0x00A9A9A9u);

  // 10 * 64 / 256 = 2.5: the shift rounds to even.
  d = ColorShades(0x000A0A0A, dark, light, 64);
  EXPECT_EQ(d, 2.5f);
  EXPECT_EQ(dark, 0x00080808u);
  EXPECT_EQ(light, 0x000C0C0Cu);

  ColorShades2(0x40FFFFFF, dark, light, 60, 86);
  EXPECT_EQ(dark, 0x40C3C3C3u);  // 255 - Round(60 * 255/256)
  EXPECT_EQ(light, 0x40FFFFFFu);

  TColorShade shade;
  InitShade(shade, 0x00404040, 86);
  EXPECT_EQ(shade.Color, 0x00404040u);
  EXPECT_EQ(shade.Lum, 21.5f);
  EXPECT_EQ(shade.Dark, 0x002A2A2Au);
  EXPECT_EQ(shade.Light, 0x00565656u);
  EXPECT_EQ(ShadeColor(shade, 2.0f), 0x006B6B6Bu);
  EXPECT_EQ(ShadeColor(shade, -0.5f), 0x00353535u);  // Round(-10.75) = -11
}

struct ChangeCase {
  const char* what;
  TRect a, b, dest;
  bool result;
};

TEST(AllToolsRects, GetRectChangeArea) {
  const ChangeCase cases[] = {
      {"right edge moves", {10, 0, 50, 20}, {10, 0, 80, 20}, {50, 0, 80, 20}, true},
      {"right edge moves back", {10, 0, 80, 20}, {10, 0, 50, 20}, {50, 0, 80, 20}, true},
      {"left edge moves", {10, 0, 80, 20}, {30, 0, 80, 20}, {10, 0, 30, 20}, true},
      {"bottom edge moves", {0, 10, 20, 50}, {0, 10, 20, 80}, {0, 50, 20, 80}, true},
      {"top edge moves", {0, 10, 20, 80}, {0, 40, 20, 80}, {0, 10, 20, 40}, true},
      {"equal: empty strip", {10, 0, 50, 20}, {10, 0, 50, 20}, {50, 0, 50, 20}, true},
      {"moved sideways: union", {0, 0, 10, 10}, {5, 0, 15, 10}, {0, 0, 15, 10}, false},
      {"two edges differ: union", {0, 0, 10, 10}, {5, 5, 20, 20}, {0, 0, 20, 20}, false},
      {"one empty: the other", {0, 0, 0, 0}, {10, 10, 20, 20}, {10, 10, 20, 20}, false},
      {"both empty: all zero", {5, 5, 5, 5}, {7, 7, 7, 9}, {0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    TRect dest{-1, -1, -1, -1};
    EXPECT_EQ(GetRectChangeArea(dest, c.a, c.b), c.result) << c.what;
    EXPECT_EQ(dest, c.dest) << c.what;
  }
}

TEST(AllToolsRects, PointRectDistance) {
  const TRect r{0, 0, 10, 10};
  EXPECT_EQ(PointRectDistance(10, 10, r), 0.0f);  // all four edges are inside
  EXPECT_EQ(PointRectDistance(0, 5, r), 0.0f);
  EXPECT_EQ(PointRectDistance(15, 5, r), 5.0f);
  EXPECT_EQ(PointRectDistance(5, -3, r), 3.0f);
  EXPECT_EQ(PointRectDistance(13, 14, r), 5.0f);
  EXPECT_EQ(PointRectDistance(-3, -4, r), 5.0f);
  EXPECT_EQ(PointRectDistance(INT32_MIN, 5, r), 2147483648.0f);
}

TEST(AllToolsRects, OffsetInflateAndEmpty) {
  TRect r{0, 0, 10, 10};
  OffsetRectBy(r, 5, -2);
  EXPECT_EQ(r, (TRect{5, -2, 15, 8}));
  InflateRectBy(r, -5, 1);
  EXPECT_EQ(r, (TRect{10, -3, 10, 9}));
  EXPECT_TRUE(RectIsEmpty(r));
  EXPECT_FALSE(RectIsEmpty(TRect{0, 0, 1, 1}));
}

TEST(AllToolsMemory, BlockCopyAndZeroTouchExactlyCountBytes) {
  for (int32_t count : {0, 1, 15, 16, 17, 37, -5}) {
    unsigned char src[48], dst[48];
    for (int i = 0; i < 48; ++i) {
      src[i] = static_cast<unsigned char>(i + 1);
      dst[i] = 0xEE;
    }
    MoveBlocks16(src, dst, count);
    for (int i = 0; i < 48; ++i)
      ASSERT_EQ(dst[i], i < count ? src[i] : 0xEE) << "count " << count << " byte " << i;
    ZeroBlocks16(src, count);
    for (int i = 0; i < 48; ++i)
      ASSERT_EQ(src[i], i < count ? 0 : i + 1) << "count " << count << " byte " << i;
  }
}

TEST(AllToolsMemory, GrowBuffer) {
  TGrowBuffer buf;
  void* p = GrowBuffer(buf, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, buf.Ptr);
  EXPECT_EQ(buf.Size, 612u);

  {
    AllocCountScope scope;
    EXPECT_EQ(GrowBuffer(buf, 612), p);  // equal size: nothing replaced
    EXPECT_EQ(GrowBuffer(buf, 10), p);
    const int64_t allocations = scope.Count();
    if (AllocCounterAvailable()) {
      EXPECT_EQ(allocations, 0);
    }
  }
  EXPECT_EQ(buf.Size, 612u);

  void* q = GrowBuffer(buf, 613);  // one larger: a new block of Needed + 512
  EXPECT_NE(q, p);
  EXPECT_EQ(buf.Ptr, q);
  EXPECT_EQ(buf.Size, 1125u);
  std::memset(q, 0x5A, buf.Size);  // the whole block is ours

  // A size whose slack does not fit throws and leaves the buffer alone.
  for (size_t needed : {std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max() - 511}) {
    EXPECT_THROW(GrowBuffer(buf, needed), std::bad_alloc);
    EXPECT_EQ(buf.Ptr, q);
    EXPECT_EQ(buf.Size, 1125u);
  }

  FreeGrowBuffer(buf);
  EXPECT_EQ(buf.Ptr, nullptr);
  EXPECT_EQ(buf.Size, 0u);
  FreeGrowBuffer(buf);  // an empty buffer frees nothing
}

struct TextCase {
  std::string got;
  const char* want;
};

TEST(AllToolsTexts, Table) {
  const std::vector<std::string> list{"a", "B", "a"};
  const TextCase cases[] = {
      {IntToStrPad(-5, 3, '0'), "0-5"},
      {IntToStrPad(1234, 2, '0'), "1234"},
      {IntToStrPad(7, 3, ' '), "  7"},
      {IntToStrPad(INT32_MIN, 12, '0'), "0-2147483648"},
      {SecondsToText(59.9999), "59:999"},
      {SecondsToText(60.0), "1:00:000"},
      {SecondsToText(0.0), "0:000"},
      {SecondsToText(75.5), "1:15:500"},
      {SecondsToText(5.25), "5:250"},
      {SecondsToText(3600.0), "60:00:000"},
      {SecondsToText(-5.25), "-5:250"},
      {StripHashSuffix("Loop #2"), "Loop"},
      {StripHashSuffix("Marker#3"), "Marker#3"},
      {StripHashSuffix("A #1 #2"), "A"},
      {ExtractFileBaseName("/x/y.d/take.1.wav"), "take.1"},
      {ExtractFileBaseName("/x/y.d/noext"), "noext"},
      {ExtractFileBaseName("plain.aif"), "plain"},
      {ExtractFileNameLower("/A/B/Take \xC3\x84.WAV"), "take \xC3\x84.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(IndexOfString("a", list), 0);
  EXPECT_EQ(IndexOfString("B", list), 1);
  EXPECT_EQ(IndexOfString("b", list), -1);  // case-sensitive
  EXPECT_EQ(IndexOfString("a", std::vector<std::string>{}), -1);
}

TEST(AllToolsTables, FilledByInit) {
  InitAllTools();
  EXPECT_EQ(InvSqrt2, 1.0 / std::sqrt(2.0));
  EXPECT_EQ(InvSqrt3, 1.0 / std::sqrt(3.0));
  EXPECT_EQ(LnOneThousandth, std::log(0.001));
  for (int32_t i = ClampTableLow; i <= ClampTableHigh; ++i)
    ASSERT_EQ(ClampTable[i], i < 0 ? 0 : (i > 255 ? 255 : i)) << i;
  EXPECT_EQ(ClampTableHigh - ClampTableLow + 1, 769);
  // The image code's mask table: entry p + m is p + m - 128, clamped.
  const uint8_t* mask = ClampTable - 128;
  EXPECT_EQ(mask[200 + 255], 255);
  EXPECT_EQ(mask[100 + 0], 0);
  EXPECT_EQ(mask[100 + 128], 100);
  EXPECT_STREQ(NoteNames[1], "C#");
  EXPECT_STREQ(NoteNames[11], "B");
}

}  // namespace
