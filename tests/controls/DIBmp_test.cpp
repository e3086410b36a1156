// Skin strips: cell geometry, digits, drawing by mode, the scratch image and
// glow text, on coded strips whose cell i is the colour (i, 0x40, 0x80).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "DIBTestSupport.h"
#include "GoldenDIB.h"
#include "gui/Text.h"
#include "gui/FontEngine.h"

namespace {

using Strip = DIBTest;

constexpr int32_t CellW = 3, CellH = 2;

// A 24-bit strip of Cells cells, cell i solid in the pixel (i, 0x40, 0x80).
void MakeCodedStrip(TDIBmp& s, int32_t cells, int32_t bits = 24) {
  s.SetSize(cells * CellW, CellH, bits);
  for (int32_t y = 0; y < CellH; ++y)
    for (int32_t x = 0; x < cells * CellW; ++x)
      s.SetPixel(x, y, (uint32_t(x / CellW) << 16) | 0x4080u | (bits == 32 ? 0xFF000000u : 0));
  s.SetILCount(cells);
}

// The cell drawn at each position: red channel, or -1 where the background
// 0x00FFFFFF stayed.
std::vector<int32_t> ReadCells(TDIB& d, int32_t positions) {
  std::vector<int32_t> out;
  for (int32_t p = 0; p < positions; ++p) {
    const uint32_t v = d.GetPixel(p * CellW, 0) & 0xFFFFFF;
    out.push_back(v == 0xFFFFFF ? -1 : int32_t(v >> 16));
  }
  return out;
}

struct ChangeCounter {
  int Count_ = 0;
  void Count(TObject*) { ++Count_; }
};

TEST_F(Strip, CellGeometry) {
  TDIBmp s(100, 10, 24, true);
  s.SetILCount(4);
  TRect r;
  s.GetCellRect(3, r);
  EXPECT_EQ(s.CellWidth(), 25);
  EXPECT_EQ(s.CellCount(), 4);
  EXPECT_EQ(r, (TRect{75, 0, 25, 10}));
  s.SetILCount(-30);
  EXPECT_EQ(s.CellWidth(), 30);
  EXPECT_EQ(s.CellCount(), 3);
  s.GetCellRect(-7, r);
  EXPECT_EQ(r.Left, 7);
  s.SetILCount(0);
  EXPECT_EQ(s.CellWidth(), 0);
  EXPECT_EQ(s.CellCount(), 0);
  // Far indices saturate outside the strip instead of wrapping.
  s.SetILCount(4);
  s.GetCellRect(INT_MAX, r);
  EXPECT_EQ(r.Left, INT_MAX);
  s.GetCellRect(INT_MIN, r);
  EXPECT_EQ(r.Left, INT_MAX);
  // The setter fires Changed; Assign passes ILCount and DrawMode.
  ChangeCounter changes;
  s.OnChange = TNotifyEvent::Of<&ChangeCounter::Count>(&changes);
  s.SetILCount(5);
  EXPECT_EQ(changes.Count_, 1);
  s.DrawMode = dmAlphaBlend;
  TDIBmp copy;
  copy.Assign(&s);
  EXPECT_EQ(copy.ILCount, 5);
  EXPECT_EQ(copy.DrawMode, dmAlphaBlend);
  EXPECT_EQ(copy.Width(), 100);
}

TEST_F(Strip, DrawNumberFillsPositionsFromTheRight) {
  TDIBmp digits;
  MakeCodedStrip(digits, 12);
  const int32_t blank = 0, minus = 11;
  auto d = [](int v) { return v + 1; };
  struct Case {
    int32_t value, cells;
    std::vector<int32_t> expect;
  };
  const std::vector<Case> cases = {
      {0, 3, {blank, blank, d(0)}},
      {-12, 4, {minus, blank, d(1), d(2)}},
      {-5, 3, {minus, blank, d(5)}},
      {1234, 3, {d(2), d(3), d(4)}},
      {INT_MAX, 3, {minus, minus, minus}},
      {INT_MIN, 10, {d(2), d(1), d(4), d(7), d(4), d(8), d(3), d(6), d(4), d(8)}},
      {INT_MIN, 11, {minus, d(2), d(1), d(4), d(7), d(4), d(8), d(3), d(6), d(4), d(8)}},
      {7, 0, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.cells);
    TDIB dest(CellW * 12 + 5, CellH, 24, false);
    dest.FillRectAlpha({0, 0, dest.Width(), dest.Height()}, 0xFFFFFF, 256);
    digits.DrawNumber(*dest.Canvas().Handle(), 0, 0, c.value, c.cells);
    EXPECT_EQ(ReadCells(dest, int32_t(c.expect.size())), c.expect);
  }
  // The positions sit at X + (NumDigits - p) * CellWidth.
  TDIB dest(40, CellH, 24, false);
  dest.FillRectAlpha({0, 0, 40, CellH}, 0xFFFFFF, 256);
  digits.DrawNumber(*dest.Canvas().Handle(), 4, 0, 89, 2);
  EXPECT_EQ(dest.GetPixel(3, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(dest.GetPixel(4, 0) >> 16 & 0xFF, uint32_t(d(8)));
  EXPECT_EQ(dest.GetPixel(4 + CellW, 0) >> 16 & 0xFF, uint32_t(d(9)));
  EXPECT_EQ(dest.GetPixel(4 + 2 * CellW, 0) & 0xFFFFFF, 0xFFFFFFu);
  // A far cell index draws nothing and reads nothing outside the strip.
  digits.DrawCell(*dest.Canvas().Handle(), 0, 0, INT_MIN);
  EXPECT_EQ(dest.GetPixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Strip, ThePictureClassMakesStripsForDIBFilesAndTheClipboard) {
  TDIB source(5, 3, 24, true);
  const std::string file = testing::TempDir() + "/strip.dib";
  source.SaveToFile(file);
  TPicture picture;
  picture.LoadFromFile(file);
  EXPECT_NE(dynamic_cast<TDIBmp*>(picture.Graphic()), nullptr);
  TClipboardFormat format = CF_DIB;
  std::vector<uint8_t> data;
  uintptr_t palette = 0;
  source.SaveToClipboardFormat(format, data, palette);
  TPicture pasted;
  pasted.LoadFromClipboardFormat(CF_DIB, data, palette);
  EXPECT_NE(dynamic_cast<TDIBmp*>(pasted.Graphic()), nullptr);
  EXPECT_EQ(pasted.Width(), 5);
}

TEST_F(Strip, CornerColorIsTheBottomLeftPixel) {
  TDIBmp s(4, 3, 24, true);
  s.SetPixel(0, 2, 0x112233);  // bottom row in top-down numbering
  EXPECT_EQ(s.CornerColor(), 0x332211u);
}

TEST_F(Strip, ScratchImage) {
  TDIB* first = BorrowScratchDIB(10, 10);
  TDIB* second = BorrowScratchDIB(10, 10);
  EXPECT_NE(first, second);
  EXPECT_EQ(second->Width(), 10);
  ReleaseScratchDIB(second);  // freed (AddressSanitizer watches)
  TDIB* third = BorrowScratchDIB(10, 10);
  EXPECT_NE(third, first);
  ReleaseScratchDIB(third);
  ReleaseScratchDIB(first);
  EXPECT_EQ(BorrowScratchDIB(5, 5), first) << "free again after its own release";
  ReleaseScratchDIB(first);

  TDIB* s = BorrowScratchDIB(200, 50);
  ReleaseScratchDIB(s);
  s = BorrowScratchDIB(100, 80);
  EXPECT_EQ(s->Width(), 100);
  EXPECT_EQ(s->Height(), 80);
  EXPECT_EQ(s->BitCount, 24);
  s->SetPixel(3, 4, 0x123456);
  ReleaseScratchDIB(s);
  {
    TScratchDIB small(20, 20);
    EXPECT_EQ(small->Width(), 100);
    EXPECT_EQ(small->Height(), 80);
    EXPECT_EQ(small->GetPixel(3, 4), 0x123456u);
  }
  TScratchDIB again(1, 1);
  EXPECT_EQ(&*again, s) << "the guard released it";
}

// A 4-cell 32-bit strip of premultiplied pixels with alpha by cell.
void MakeAlphaStrip(TDIBmp& s) {
  s.SetSize(4 * CellW, CellH, 32);
  for (int32_t y = 0; y < CellH; ++y)
    for (int32_t x = 0; x < 4 * CellW; ++x) {
      const uint32_t a = uint32_t(x / CellW) * 80, c = a / 2;
      s.SetPixel(x, y, (a << 24) | (c << 16) | (c << 8) | c);
    }
  s.SetILCount(4);
  s.DrawMode = dmAlphaBlend;
}

TEST_F(Strip, DrawToDIBAlphaBlendsOrOverwrites) {
  TDIBmp s;
  MakeAlphaStrip(s);
  TDIB dest(4 * CellW, CellH, 24, false);
  dest.FillRectAlpha({0, 0, dest.Width(), CellH}, 0x90A0B0, 256);
  s.DrawToDIB(dest, 0, 0, {0, 0, 4 * CellW, CellH});
  for (int32_t x = 0; x < 4 * CellW; ++x) {
    const int32_t a = (x / CellW) * 80, c = a / 2;
    const uint32_t p = dest.GetPixel(x, 1);
    for (int32_t ch = 0; ch < 3; ++ch) {
      const int32_t d = (0x90A0B0 >> (8 * ch)) & 0xFF;
      EXPECT_NEAR(int32_t(p >> (8 * ch) & 0xFF), c + d * (255 - a) / 255.0, 1.0) << x;
    }
  }
  s.DrawMode = dmNormal;
  s.DrawToDIB(dest, 0, 0, {0, 0, 4 * CellW, CellH});
  EXPECT_EQ(dest.GetPixel(CellW, 0), 0x282828u) << "overwritten";
}

TEST_F(Strip, DrawToDIBTransparentLeavesIndexZero) {
  TDIBmp s(6, 2, 8, true);
  TRGBQuad table[256] = {};
  for (int i = 0; i < 256; ++i) table[i] = {uint8_t(0x80), 0x40, uint8_t(i), 0};
  s.SetColorTable(table);
  for (int32_t x = 0; x < 6; ++x) *s.PixelAddr8(x, 0) = *s.PixelAddr8(x, 1) = uint8_t(x % 3);
  s.DrawMode = dmTransparent;
  s.SetILCount(2);
  TDIB dest(6, 2, 24, true);
  dest.FillRectAlpha({0, 0, 6, 2}, 0xFFFFFF, 256);
  s.DrawToDIB(dest, 0, 0, {0, 0, 6, 2});
  for (int32_t x = 0; x < 6; ++x)
    EXPECT_EQ(dest.GetPixel(x, 1), x % 3 == 0 ? 0xFFFFFFu : (uint32_t(x % 3) << 16) | 0x4080u) << x;
  // ClipRect cuts the transparent path.
  dest.FillRectAlpha({0, 0, 6, 2}, 0xFFFFFF, 256);
  dest.ClipRect = {2, 1, 5, 2};
  s.DrawToDIB(dest, 0, 0, {0, 0, 6, 2});
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const bool drawn = y == 1 && x >= 2 && x < 5 && x % 3 != 0;
      EXPECT_EQ(dest.GetPixel(x, y), drawn ? (uint32_t(x % 3) << 16) | 0x4080u : 0xFFFFFFu) << x << "," << y;
    }
}

TEST_F(Strip, DrawToDIBCutsToClipRectAndToTheStrip) {
  // The transparent and alpha paths cut to ClipRect.
  TDIBmp s;
  MakeCodedStrip(s, 4, 32);
  s.DrawMode = dmAlphaBlend;
  TDIB dest(12, 4, 24, false);
  dest.ClipRect = {2, 1, 5, 3};
  s.DrawToDIB(dest, 0, 0, {0, 0, 12, 2});
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 2;
      EXPECT_EQ(dest.GetPixel(x, y), inside ? (uint32_t(x / CellW) << 16 | 0x4080u) : 0u) << x << "," << y;
    }
  // A cell past the strip draws only its part inside the strip.
  TDIB wide(12, 2, 24, false);
  s.DrawToDIB(wide, 0, 0, {9, 0, 12, 2});
  for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(wide.GetPixel(x, 0), x < 3 ? 0x034080u : 0u) << x;
  s.DrawToDIB(wide, 0, 0, {INT_MAX, 0, CellW, CellH});
  s.DrawToDIB(wide, 0, 0, {-50, -50, 12, 2});
  // The plain path draws nothing when the cut leaves nothing, else the uncut
  // source clipped only to Dest's bounds.
  s.DrawMode = dmNormal;
  TDIB plain(12, 2, 24, false);
  plain.ClipRect = {20, 0, 30, 2};
  s.DrawToDIB(plain, 0, 0, {0, 0, 12, 2});
  EXPECT_EQ(plain.GetPixel(0, 0), 0u);
  plain.ClipRect = {0, 0, 12, 2};
  s.DrawToDIB(plain, 0, 0, {INT_MAX, 0, CellW, CellH});
  s.DrawToDCMode(*plain.Canvas().Handle(), 0, 0, {INT_MAX, 0, CellW, CellH});
  EXPECT_EQ(plain.GetPixel(0, 0), 0u);
  plain.ClipRect = {6, 0, 7, 1};
  s.DrawToDIB(plain, 0, 0, {0, 0, 12, 2});
  EXPECT_EQ(plain.GetPixel(0, 0), 0x004080u);
  EXPECT_EQ(plain.GetPixel(11, 1), 0x034080u);
}

class GlowText : public DIBTest {
 protected:
  void SetUp() override {
    DIBTest::SetUp();
    UseTestFont(true);
  }
  void TearDown() override { UseTestFont(false); }
  TDIB surface{4, 4, 32, false};
  void SetFont() {
    surface.Canvas().Font.SetName("Arial");
    surface.Canvas().Font.SetHeight(-13);
    surface.Canvas().Font.SetStyle(fsBold);
  }
  // The text's extent in the surface's font.
  TPoint Extent(const std::string& text) {
    TSurface one(1, 1, 24);
    TDC dc(one);
    dc.SelectFont(surface.Canvas().Font.Logical());
    return GetTextExtent(dc, text);
  }
};

TEST_F(GlowText, AlphaZeroChangesNothing) {
  surface.FillRectAlpha({0, 0, 4, 4}, 0x123456, 256);
  TRect r{0, 0, 100, 100};
  surface.RenderGlowText("Hi", r, 0, clWhite, 0, 1536);
  EXPECT_EQ(r, (TRect{0, 0, 100, 100}));
  EXPECT_EQ(surface.Width(), 4);
  EXPECT_EQ(surface.GetPixel(1, 1), 0x123456u);
}

TEST_F(GlowText, PremultipliedStrokesAndHalo) {
  SetFont();
  TRect r{0, 0, 10000, 10000};
  surface.RenderGlowText("Ab", r, 0, clWhite, 256, 1536);
  const TPoint text = Extent("Ab");
  EXPECT_EQ(surface.Width(), text.X + 12);
  EXPECT_EQ(surface.Height(), text.Y + 6);
  EXPECT_EQ(r, (TRect{6, 3, 6 + text.X, 3 + text.Y}));
  int32_t halo = 0, strokes = 0;
  for (int32_t y = 0; y < surface.Height(); ++y)
    for (int32_t x = 0; x < surface.Width(); ++x) {
      const uint32_t p = surface.GetPixel(x, y), a = p >> 24;
      for (int ch = 0; ch < 3; ++ch) ASSERT_LE(p >> (8 * ch) & 0xFF, a) << x << "," << y;
      if (a > 0 && (p & 0xFFFFFF) == 0) ++halo;
      if ((p & 0xFF) > 0) ++strokes;
    }
  EXPECT_GT(halo, 20);
  EXPECT_GT(strokes, 10);
  EXPECT_EQ(surface.GetPixel(0, 0), 0u) << "the corner is far from every stroke";
  ExpectGolden(surface, "glow_text");
}

TEST_F(GlowText, PlacementByFlags) {
  SetFont();
  const TPoint text = Extent("x");
  const int32_t W = text.X + 12, H = text.Y + 6;
  const TRect area{10, 20, 110, 220};
  for (uint8_t flags = 0; flags < 16; ++flags) {
    SCOPED_TRACE(int(flags));
    int32_t left = area.Left, top = area.Top;
    if (flags & 8) top = area.Bottom - H;
    else if (flags & 4) top = (area.Top + area.Bottom - H) / 2;
    if (flags & 2) left = area.Right - W;
    else if (flags & 1) left = (area.Left + area.Right - W) / 2;
    TRect r = area;
    surface.RenderGlowText("x", r, flags, clWhite, 256, 1536);
    EXPECT_EQ(r, (TRect{left + 6, top + 3, left + W - 6, top + H - 3}));
    // Cut to R: a box wider than R keeps only R.
    TRect narrow{10, 20, 15, 24};
    surface.RenderGlowText("x", narrow, flags, clWhite, 256, 1536);
    EXPECT_EQ(narrow, (TRect{16, 23, 9, 21}));
  }
}

TEST_F(GlowText, BoxOutsideTheSurfaceResizesAndDrawsNothing) {
  SetFont();
  surface.FillRectAlpha({0, 0, 4, 4}, 0x00777777, 256);
  TRect r{500, 500, 1000, 1000};
  surface.RenderGlowText("x", r, 0, clWhite, 256, 1536);
  EXPECT_GT(surface.Width(), 4);
  EXPECT_EQ(surface.GetPixel(1, 1), 0x00777777u) << "kept, not cleared";
  EXPECT_EQ(surface.GetPixel(surface.Width() - 1, 1), 0u);
  EXPECT_EQ(r.Left, 506);
}

}  // namespace
