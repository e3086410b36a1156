#include "gui/Surface.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Surface, StrideIsTheBitmapRowPadding) {
  struct Case {
    int32_t width, bits, stride;
  };
  for (const Case& c : {Case{1, 24, 4}, Case{2, 24, 8}, Case{3, 24, 12}, Case{5, 24, 16},
                        Case{1, 32, 4}, Case{2, 32, 8}, Case{3, 32, 12}, Case{5, 32, 20}}) {
    EXPECT_EQ(TSurface::StrideFor(c.width, c.bits), c.stride) << c.width << "x" << c.bits;
    EXPECT_EQ(TSurface(c.width, 2, c.bits).Stride(), c.stride);
  }
}

TEST(Surface, PixelsAreBGRAInTopDownRows) {
  TSurface s(3, 2, 32);
  s.SetPixel(1, 1, 0x80112233);
  const uint8_t* p = s.Row(1) + 4;
  EXPECT_EQ(p[0], 0x33);  // blue first
  EXPECT_EQ(p[1], 0x22);
  EXPECT_EQ(p[2], 0x11);
  EXPECT_EQ(p[3], 0x80);
  EXPECT_EQ(s.Row(1), s.Bits() + s.Stride());
}

TEST(Surface, AViewWritesThroughAndACopyOfItStillViews) {
  std::vector<uint8_t> memory(TSurface::StrideFor(5, 24) * 3, 0);
  TSurface view = TSurface::View(memory.data(), 5, 3, 24);
  EXPECT_FALSE(view.OwnsBits());
  view.SetPixel(4, 2, 0xABCDEF);
  const size_t at = 2 * TSurface::StrideFor(5, 24) + 4 * 3;
  EXPECT_EQ(memory[at], 0xEF);
  EXPECT_EQ(memory[at + 2], 0xAB);
  TSurface again = view;
  again.SetPixel(0, 0, 0x010203);
  EXPECT_EQ(memory[0], 0x03);

  TSurface owned(2, 2, 32);
  TSurface copy = owned;
  copy.SetPixel(0, 0, 0xFFFFFFFF);
  EXPECT_EQ(owned.Pixel(0, 0), 0u);  // an owning copy is deep
}
