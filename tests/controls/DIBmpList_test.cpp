// The bitmap list: the cell size follows the glyph, and the list keeps its
// own copy of the strip.
#include <gtest/gtest.h>

#include "DIBTestSupport.h"
#include "DIBmpList.h"

namespace {

using BitmapList = DIBTest;

TEST_F(BitmapList, CellSizeFollowsTheGlyph) {
  TDIBmpList list(nullptr);
  TDIBmp strip(100, 17, 24, true);
  strip.SetILCount(4);
  list.SetGlyph(strip);
  EXPECT_EQ(list.DefaultWidth, 25);
  EXPECT_EQ(list.DefaultHeight, 17);
  list.Glyph().Clear();
  EXPECT_EQ(list.DefaultWidth, 25);
  EXPECT_EQ(list.DefaultHeight, 17);
  TDIBmp knob(1403, 23, 24, true);
  knob.SetILCount(61);
  list.SetGlyph(knob);
  EXPECT_EQ(list.DefaultWidth, 23);
  EXPECT_EQ(list.DefaultHeight, 23);
  // Changing the glyph in place recomputes too.
  list.Glyph().SetILCount(-50);
  EXPECT_EQ(list.DefaultWidth, 50);
}

TEST_F(BitmapList, TheListKeepsItsOwnStrip) {
  TDIBmpList list(nullptr);
  TDIBmp strip(8, 4, 24, true);
  strip.SetPixel(1, 1, 0x123456);
  list.SetGlyph(strip);
  strip.Canvas().Brush.SetColor(clRed);
  strip.Canvas().FillRect({0, 0, 8, 4});
  EXPECT_EQ(strip.GetPixel(1, 1), 0xFF0000u);
  EXPECT_EQ(list.Glyph().GetPixel(1, 1), 0x123456u);
  strip.SetSize(16, 4, 24);
  strip.SetILCount(2);
  EXPECT_EQ(list.Glyph().Width(), 8);
  EXPECT_EQ(list.Glyph().ILCount, 1);
  EXPECT_EQ(list.Glyph().GetPixel(1, 1), 0x123456u);
}

}  // namespace
