// TDIB: geometry, sharing, the pixel routines, drawing, the palette cache and
// the packed Data of form files.
#include <gtest/gtest.h>

#include <cstring>

#include "DIBTestSupport.h"

namespace {

using DIB = DIBTest;

TEST_F(DIB, RowsAndScanLinesOverDepthsAndWidths) {
  for (int32_t bits : {1, 4, 8, 16, 24, 32})
    for (int32_t w = 1; w <= 33; ++w) {
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << w);
      TDIB d;
      if (bits == 16) d.PixelLayout = Layout555;
      d.SetSize(w, 3, bits);
      const int32_t stride = ((w * bits + 31) / 32) * 4;
      ASSERT_EQ(d.RowStride, stride);
      ASSERT_EQ(d.Size, int64_t{stride} * 3);
      ASSERT_EQ(d.ScanLine(0), d.Bits + 2 * stride);
      ASSERT_EQ(d.ScanLine(2), d.Bits);
      for (int64_t i = 0; i < d.Size; ++i) ASSERT_EQ(d.Bits[i], 0) << "new blocks are zeroed";
    }
  // Pixels[0, 0] is the bottom-left pixel.
  TDIB d(4, 3, 24, true);
  uint8_t* bottomLeft = d.Bits + 2 * d.RowStride;
  bottomLeft[0] = 0x11;  // blue
  bottomLeft[1] = 0x22;
  bottomLeft[2] = 0x33;  // red
  EXPECT_EQ(d.Pixels(0, 0), 0x112233u);
  EXPECT_EQ(d.Pixels(0, 2), 0u);
  EXPECT_EQ(d.Pixels(4, 0), clNone);
  EXPECT_EQ(d.Pixels(-1, 0), clNone);
  EXPECT_EQ(d.Pixels(0, 3), clNone);
}

TEST_F(DIB, CopyOnWrite) {
  TDIB a(8, 8, 24, false);
  FillPattern(a, 1);
  const std::vector<uint8_t> original(a.Bits, a.Bits + a.Size);
  TDIB b;
  b.Assign(&a);
  EXPECT_EQ(b.Bits, a.Bits);
  // Drawing on b's canvas makes b private and leaves a alone.
  b.Canvas().Brush.SetColor(clRed);
  b.Canvas().FillRect({0, 0, 8, 8});
  EXPECT_NE(b.Bits, a.Bits);
  EXPECT_EQ(std::vector<uint8_t>(a.Bits, a.Bits + a.Size), original);
  EXPECT_EQ(b.GetPixel(3, 3), 0xFF0000u);
  // Unshare(True) on the sole owner of a memory-only image keeps its block.
  TDIB m(5, 5, 32, true);
  uint8_t* bits = m.Bits;
  m.Unshare(true);
  EXPECT_EQ(m.Bits, bits);
  // A canvas on a memory-only image makes it a section.
  m.Canvas();
  EXPECT_FALSE(m.MemoryOnly());
  EXPECT_NE(m.Handle(), 0u);
}

TEST_F(DIB, PixelRoutinesFollowTheirFormulas) {
  const int32_t alphas[] = {0, 1, 128, 255, 256};
  const uint8_t values[] = {0, 1, 100, 200, 255};
  for (int32_t bits : {24, 32})
    for (uint8_t mode : {0, 1, 2})
      for (int32_t a : alphas)
        for (uint8_t p : values)
          for (uint8_t c : values) {
            SCOPED_TRACE(testing::Message() << bits << " bits, mode " << int{mode} << ", a " << a << ", p " << int{p}
                                            << ", c " << int{c});
            TDIB d(2, 1, bits, true);
            d.SetPixelMode(mode);
            const int n = bits / 8;
            std::memset(d.Bits, p, static_cast<size_t>(n));
            const uint32_t color = c * 0x01010101u;
            d.BlendPixel(0, 0, color, a);
            int want;
            if (mode == 0) {
              const int diff = (c - p) * a;
              want = p + (diff >= 0 ? diff / 256 : -((-diff + 255) / 256));  // floor
            } else if (mode == 1) {
              want = std::min(255, p + c * a / 256);
            } else {
              want = std::max(0, p - c * a / 256);
            }
            for (int k = 0; k < n; ++k) ASSERT_EQ(d.Bits[k], want) << "channel " << k;
            ASSERT_EQ(d.Bits[n], 0) << "the next pixel";
            std::memset(d.Bits, p, static_cast<size_t>(n));
            d.SetPixel(0, 0, color);
            const int set = mode == 0 ? c : mode == 1 ? std::min(255, p + c) : std::max(0, p - c);
            for (int k = 0; k < n; ++k) ASSERT_EQ(d.Bits[k], set);
          }
  TDIB d(1, 1, 24, true);
  d.Bits[0] = 200;
  d.BlendPixel(0, 0, 0, 1);
  EXPECT_EQ(d.Bits[0], 199);
  TDIB q(1, 1, 32, true);
  q.SetPixel(0, 0, 0x10203040u);
  EXPECT_EQ(q.GetPixel(0, 0), 0x10203040u);
  q.BlendPixel(0, 0, 0xFF000000u, 128);
  EXPECT_EQ(q.Bits[3], 0x10 + (0xFF - 0x10) / 2) << "mode 0 moves the alpha byte";
  TDIB t(1, 1, 24, true);
  t.SetPixel(0, 0, 0xAA123456u);
  EXPECT_EQ(t.GetPixel(0, 0), 0x123456u);
  // Other depths: inert.
  TDIB e(4, 4, 8, true);
  e.SetPixel(0, 0, 0xFFFFFFFFu);
  e.BlendPixel(0, 0, 0xFFFFFFFFu, 256);
  EXPECT_EQ(e.GetPixel(0, 0), 0u);
  EXPECT_EQ(e.Bits[0], 0);
}

TEST_F(DIB, SizeErrorsAndEmptyImages) {
  try {
    TDIB bad(10, 10, 16, false);
    FAIL() << "16 bits with the 8-8-8 layout";
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "PixelFormat in invalid");
  }
  try {
    TDIB bad(10, 10, 7, true);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "Bitcount in invalid (7)");
  }
  TDIB d(4, 4, 24, true);
  d.SetSize(0, 5, 24);
  EXPECT_TRUE(d.Empty());
  EXPECT_EQ(d.Width(), 0);
  TMemoryStream empty;
  EXPECT_NO_THROW(d.ReadData(empty));
  EXPECT_TRUE(d.Empty());
  // Width on an empty image makes an 8-bit one; SetBitCount on an empty one
  // sizes it.
  d.SetWidth(3);
  EXPECT_EQ(d.BitCount, 8);
  EXPECT_EQ(d.Height(), 1);
  TDIB f;
  f.SetBitCount(32);
  EXPECT_EQ(f.Width(), 1);
  EXPECT_EQ(f.BitCount, 32);
  // A canvas needs 24 or 32 bits.
  TDIB g(4, 4, 8, false);
  EXPECT_TRUE(g.MemoryOnly());
  EXPECT_THROW(g.Canvas(), EInvalidGraphicOperation);
}

TEST_F(DIB, PaletteCacheSharesByContent) {
  TRGBQuad colors[256] = {};
  colors[1] = {10, 20, 30, 0};
  TDIB a(2, 2, 8, true), b(3, 3, 8, true);
  a.SetColorTable(colors);
  b.SetColorTable(colors);
  const int32_t before = PaletteManager().ItemCount();
  HPALETTE pa = a.GetPalette();
  HPALETTE pb = b.GetPalette();
  EXPECT_NE(pa, nullptr);
  EXPECT_EQ(pa, pb);
  EXPECT_EQ(PaletteManager().ItemCount(), before + 1);
  a.Clear();
  EXPECT_EQ(PaletteManager().ItemCount(), before + 1);
  b.Clear();
  EXPECT_EQ(PaletteManager().ItemCount(), before) << "freed at the last release";
  TDIB c(2, 2, 24, true);
  EXPECT_EQ(c.GetPalette(), nullptr);
}

TEST_F(DIB, BothKindsDrawTheSamePixels) {
  for (int32_t bits : {24, 32}) {
    TDIB section(13, 9, bits, false), memory(13, 9, bits, true);
    FillPattern(section, 3);
    std::memcpy(memory.Bits, section.Bits, static_cast<size_t>(section.Size));
    const TRect sources[] = {{0, 0, 13, 9}, {2, 3, 5, 4}, {8, 5, 10, 10}, {-3, -2, 6, 6}};
    for (const TRect& src : sources) {
      SCOPED_TRACE(testing::Message() << bits << " bits, src " << src.Left << "," << src.Top);
      TSurface a(20, 20, 32), b(20, 20, 32);
      a.Fill(0x55555555u);
      b.Fill(0x55555555u);
      TDC da(a), db(b);
      section.DrawToDC(da, 3, 4, src);
      memory.DrawToDC(db, 3, 4, src);
      for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
      if (src.Left == 2) {
        // The source's top-left pixel lands at (3, 4).
        const uint8_t* p = section.PixelAddr24(0, 0) + section.RowStride * 3 + 2 * (bits / 8);
        EXPECT_EQ(a.Pixel(3, 4) & 0xFFFFFF, p[0] | (p[1] << 8) | (p[2] << 16));
      }
    }
  }
}

TEST_F(DIB, DataIsThePackedLayout) {
  for (int32_t bits : {4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    TDIB d(7, 5, bits, true);
    FillPattern(d, static_cast<uint32_t>(bits));
    TRGBQuad table[256] = {};
    for (int i = 0; i < 256; ++i) table[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
    if (bits <= 8) d.SetColorTable(table);
    TMemoryStream s;
    d.WriteData(s);
    const std::vector<uint8_t> bytes = BytesOf(s);
    const size_t palette = bits <= 8 ? 4u << bits : 0;
    const size_t masks = bits == 32 ? 12 : 0;
    ASSERT_EQ(bytes.size(), 40 + masks + palette + static_cast<size_t>(d.Size));
    uint32_t field;
    std::memcpy(&field, bytes.data() + 8, 4);
    EXPECT_EQ(static_cast<int32_t>(field), -5) << "height negated";
    std::memcpy(&field, bytes.data() + 16, 4);
    EXPECT_EQ(field, bits == 32 ? 3u : 0u);
    std::memcpy(&field, bytes.data() + 20, 4);
    EXPECT_EQ(field, static_cast<uint32_t>(d.Size));
    for (int i = 24; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << "resolution and counts";
    if (bits == 32) {
      uint32_t m[3];
      std::memcpy(m, bytes.data() + 40, 12);
      EXPECT_EQ(m[0], 0xFF0000u);
      EXPECT_EQ(m[1], 0xFF00u);
      EXPECT_EQ(m[2], 0xFFu);
    }
    EXPECT_EQ(std::memcmp(bytes.data() + 40 + masks + palette, d.Bits, static_cast<size_t>(d.Size)), 0);
    TDIB back;
    TMemoryStream in = StreamOf(bytes);
    back.ReadData(in);
    TMemoryStream again;
    back.WriteData(again);
    EXPECT_EQ(BytesOf(again), bytes);
    EXPECT_TRUE(back.MemoryOnly()) << "a new image reads memory-only";
  }
  TDIB glyph(28, 16, 8, true);
  TMemoryStream s;
  glyph.WriteData(s);
  EXPECT_EQ(s.Size(), 40 + 1024 + 448);
  // The binary property Data carries the same bytes.
  const TBinaryProperties props = WriteBinaryProperties(glyph);
  ASSERT_EQ(props.count("Data"), 1u);
  EXPECT_EQ(props.at("Data"), BytesOf(s));
  EXPECT_EQ(props.count("DIB"), 0u) << "DIB is read only";
}

}  // namespace
