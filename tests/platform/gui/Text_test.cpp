#include "gui/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SurfaceText.h"

namespace {

// Every pixel test draws with the built-in font.
class TestFontText : public testing::Test {
 protected:
  void SetUp() override { UseTestFont(true); }
  void TearDown() override { UseTestFont(false); }

  // Draws Text black on white into a W x H surface and answers the rows.
  std::string Draw(const std::string& text, int32_t w, int32_t h, uint32_t flags, int32_t* answer = nullptr) {
    surface_ = TSurface(w, h, 24);
    surface_.Fill(0xFFFFFF);
    TDC dc(surface_);
    dc.SetBkMode(TBkMode::Transparent);
    dc.SetTextColor(0);
    TRect r{0, 0, w, h};
    const int32_t height = DrawText(dc, text, r, flags);
    if (answer) *answer = height;
    return SurfaceRows(surface_, 0);
  }
  // The text a row of cells shows, read back through the font's own glyphs.
  std::string Rows(const std::string& text) {
    TSurface s(7 * static_cast<int32_t>(text.size()), 13, 24);
    s.Fill(0xFFFFFF);
    TDC dc(s);
    dc.SetBkMode(TBkMode::Transparent);
    TextOut(dc, 0, 0, text);
    return SurfaceRows(s, 0);
  }
  TSurface surface_;
};

std::string Golden(std::initializer_list<const char*> rows) {
  std::string s;
  for (const char* r : rows) s += std::string(r) + "\n";
  return s;
}

}  // namespace

TEST_F(TestFontText, MetricsOfTheTestCell) {
  TSurface s(1, 1, 24);
  TDC dc(s);
  for (const char* family : {"Tahoma", "Arial", "No Such Family"}) {
    dc.SelectFont(TFont{family, -11});
    const TTextMetrics m = GetTextMetrics(dc);
    EXPECT_EQ(m.Ascent, 10);
    EXPECT_EQ(m.Descent, 3);
    EXPECT_EQ(m.Height, 13);
    EXPECT_EQ(m.InternalLeading, 2);
    EXPECT_EQ(m.AveCharWidth, 7);
    EXPECT_EQ(GetTextExtent(dc, "abc"), (TPoint{21, 13}));
  }
  TFont bold{"Tahoma", -11, true};
  dc.SelectFont(bold);
  EXPECT_EQ(GetTextExtent(dc, "abc").X, 24);
  dc.SelectFont(TFont{"Tahoma", -26});
  EXPECT_EQ(GetTextMetrics(dc).Height, 26);  // scaled by 26 div 13
  EXPECT_EQ(GetTextExtent(dc, "a").X, 14);
  dc.SelectFont(TFont{"Tahoma", -25});
  EXPECT_EQ(GetTextMetrics(dc).Height, 13);
}

TEST_F(TestFontText, AgAtTheOrigin) {
  EXPECT_EQ(Draw("Ag", 14, 13, DT_NOPREFIX), Golden({
      "..............",
      "..............",
      "..............",
      "..###.........",
      ".#...#........",
      ".#...#...####.",
      ".#...#..#...#.",
      ".#####..#...#.",
      ".#...#...####.",
      ".#...#......#.",
      "........#...#.",
      ".........###..",
      "..............",
  }));
}

TEST_F(TestFontText, PrefixesUnderlineAndEscape) {
  // "&Open" shows "Open" with O underlined one row below the baseline,
  // across its advance.
  std::string underlined = Rows("Open");
  for (int x = 0; x < 7; ++x) underlined[11 * 29 + x] = '#';
  EXPECT_EQ(Draw("&Open", 28, 13, DT_SINGLELINE), underlined);
  EXPECT_EQ(Draw("A&&B", 21, 13, DT_SINGLELINE), Rows("A&B"));
  EXPECT_EQ(Draw("&Open", 35, 13, DT_SINGLELINE | DT_NOPREFIX), Rows("&Open"));
  EXPECT_EQ(Draw("AB&", 14, 13, DT_SINGLELINE), Rows("AB"));
}

TEST_F(TestFontText, Ellipses) {
  EXPECT_EQ(Draw("Hello world", 40, 13, DT_SINGLELINE | DT_END_ELLIPSIS), Draw("He...", 40, 13, DT_SINGLELINE));
  EXPECT_EQ(Draw("/a/bb/ccc/file.wav", 100, 13, DT_SINGLELINE | DT_PATH_ELLIPSIS),
            Draw("/a.../file.wav", 100, 13, DT_SINGLELINE));
  EXPECT_EQ(Draw("Hello", 40, 13, DT_SINGLELINE | DT_END_ELLIPSIS), Draw("Hello", 40, 13, DT_SINGLELINE));
  // The three periods themselves, at the end of the cut line.
  EXPECT_EQ(Rows("...").substr(9 * 22, 22), "..##.....##.....##...\n");
}

TEST_F(TestFontText, WordBreakAndCalcRect) {
  TSurface s(1, 1, 24);
  TDC dc(s);
  // One word's width: two lines.
  TRect r{10, 20, 10 + 5 * 7, 1000};
  EXPECT_EQ(DrawText(dc, "Hello world", r, DT_WORDBREAK | DT_CALCRECT), 26);
  EXPECT_EQ(r, (TRect{10, 20, 10 + 35, 20 + 26}));
  // A word wider than the rectangle overflows unsplit.
  r = TRect{0, 0, 20, 0};
  EXPECT_EQ(DrawText(dc, "Hi extraordinary", r, DT_WORDBREAK | DT_CALCRECT), 26);
  EXPECT_EQ(r.Right, 13 * 7);
  r = TRect{0, 0, 100, 0};
  EXPECT_EQ(DrawText(dc, "one\ntwo three", r, DT_CALCRECT), 26);
  EXPECT_EQ(r.Right, 9 * 7);
  int32_t height = 0;
  const std::string drawn = Draw("Hello world", 35, 26, DT_WORDBREAK, &height);
  EXPECT_EQ(height, 26);
  EXPECT_EQ(drawn.substr(0, 13 * 36), Draw("Hello", 35, 13, DT_SINGLELINE));
}

TEST_F(TestFontText, PlacementInTheRectangle) {
  int32_t answer = 0;
  // Vertically centred in 20 pixels: the cell top at (0 + 20 - 13) div 2 = 3.
  const std::string centred = Draw("A", 7, 20, DT_SINGLELINE | DT_VCENTER, &answer);
  EXPECT_EQ(answer, 3 + 13);
  EXPECT_EQ(centred.substr(0, 3 * 8), std::string(3 * 8, '.').replace(7, 1, "\n").replace(15, 1, "\n").replace(23, 1, "\n"));
  EXPECT_EQ(centred.substr(3 * 8, 13 * 8), Rows("A"));
  // Centre: left + (30 - 7) div 2 = 11; right: 30 - 7 = 23.
  auto column = [](const std::string& rows, int width) {
    const size_t first = rows.find('#');
    return static_cast<int>(first % (width + 1));
  };
  EXPECT_EQ(column(Draw("I", 30, 13, DT_SINGLELINE | DT_CENTER), 30), 11 + 2);  // 'I' starts at cell column 2
  EXPECT_EQ(column(Draw("I", 30, 13, DT_SINGLELINE | DT_RIGHT), 30), 23 + 2);
  // A tab advances to the next stop of 8 average widths.
  EXPECT_EQ(column(Draw("\tI", 80, 13, DT_SINGLELINE | DT_EXPANDTABS), 80), 56 + 2);
  // Clipped to the rectangle unless DT_NOCLIP.
  surface_ = TSurface(20, 13, 24);
  surface_.Fill(0xFFFFFF);
  TDC dc(surface_);
  dc.SetBkMode(TBkMode::Transparent);
  TRect narrow{0, 0, 4, 13};
  DrawText(dc, "W", narrow, DT_SINGLELINE);
  EXPECT_EQ(SurfaceRows(surface_, 0).find('#', 0) % 21 < 4, true);
  for (int y = 0; y < 13; ++y) EXPECT_NE(surface_.Pixel(5, y), 0u);
  DrawText(dc, "W", narrow, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_EQ(surface_.Pixel(5, 3), 0u);
}

TEST_F(TestFontText, OpaqueModeFillsTheTextBoxFirst) {
  TSurface s(30, 20, 32);
  s.Fill(0xFF00FF00);
  TDC dc(s);
  dc.SetBkMode(TBkMode::Opaque);
  dc.SetBkColor(RGB(0, 0, 255));
  dc.SetTextColor(RGB(255, 0, 0));
  TRect r{0, 0, 30, 20};
  DrawText(dc, "ab", r, DT_SINGLELINE);
  const std::string ink = SurfaceRows(s, 0xFF0000);
  const std::string back = SurfaceRows(s, 0x0000FF);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const bool inBox = x < 14 && y < 13;
      const size_t at = static_cast<size_t>(y) * 31 + x;
      EXPECT_EQ(ink[at] == '#' || back[at] == '#', inBox) << x << "," << y;
      if (inBox) {
        EXPECT_EQ(s.Pixel(x, y) >> 24, 0u);  // text writes alpha 0
      }
    }
}

namespace {

std::string FcMatchFile(const std::string& family) {
  std::string out;
  FILE* pipe = popen(("fc-match -f '%{file}' '" + family + "'").c_str(), "r");
  if (!pipe) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  return out;
}

}  // namespace

TEST(FreeTypeText, FacesAreTheOnesFontconfigPicks) {
  UseTestFont(false);
  for (const char* family : {"Arial", "Tahoma", "Segoe UI"}) {
    const std::string expected = FcMatchFile(family);
    ASSERT_FALSE(expected.empty()) << family;
    EXPECT_EQ(MatchFontFile(TFont{family, -11}), expected) << family;
    EXPECT_EQ(RealizeFont(TFont{family, -11}).FaceFile(), expected) << family;
  }
  EXPECT_TRUE(FontInstalled("DejaVu Sans"));
  EXPECT_TRUE(FontInstalled("dejavu sans"));
  EXPECT_FALSE(FontInstalled("Segoe UI"));
  EXPECT_FALSE(FontInstalled("Tahoma"));
}

TEST(FreeTypeText, MetricsFromTheWindowsAscentAndDescent) {
  UseTestFont(false);
  struct Case {
    const char* family;
    int32_t ascent, descent, height, leading;
  };
  // 1901 / 483 and 1854 / 434 per 2048 units, at 11 pixels per em.
  for (const Case& c : {Case{"DejaVu Sans", 10, 3, 13, 2}, Case{"Arial", 10, 2, 12, 1}}) {
    const TTextMetrics m = RealizeFont(TFont{c.family, -11}).Metrics();
    EXPECT_EQ(m.Ascent, c.ascent) << c.family;
    EXPECT_EQ(m.Descent, c.descent) << c.family;
    EXPECT_EQ(m.Height, c.height) << c.family;
    EXPECT_EQ(m.InternalLeading, c.leading) << c.family;
    EXPECT_EQ(m.ExternalLeading, 0);
  }
  // A positive height is the whole cell.
  EXPECT_EQ(RealizeFont(TFont{"DejaVu Sans", 13}).Metrics().Height, 13);
}

TEST(FreeTypeText, BoldAndWidthScale) {
  UseTestFont(false);
  TSurface s(200, 30, 24);
  TDC dc(s);
  dc.SelectFont(TFont{"DejaVu Sans", -11});
  const int32_t regular = GetTextExtent(dc, "Wide text").X;
  dc.SelectFont(TFont{"DejaVu Sans", -11, true});
  EXPECT_GE(GetTextExtent(dc, "Wide text").X, regular);
  TFont narrow{"DejaVu Sans", -11};
  dc.SelectFont(narrow);
  const int32_t natural = GetTextExtent(dc, "WWWW").X;
  SetFontQualityAndWidth(narrow, CLEARTYPE_QUALITY, 0.4f);
  EXPECT_EQ(narrow.Width, 4);  // Round(|-11 * 0.4|)
  EXPECT_EQ(narrow.Quality, CLEARTYPE_QUALITY);
  dc.SelectFont(narrow);
  EXPECT_LT(GetTextExtent(dc, "WWWW").X, natural);
  // Grey-scale text really draws: some pixels between ink and paper.
  s.Fill(0xFFFFFF);
  dc.SelectFont(TFont{"DejaVu Sans", -11});
  dc.SetBkMode(TBkMode::Transparent);
  TextOut(dc, 2, 2, "Grey \u00e9\u2603");
  int grey = 0, ink = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const uint32_t p = s.Pixel(x, y) & 0xFF;
      grey += p > 0 && p < 255;
      ink += p == 0;
    }
  EXPECT_GT(grey, 10);
  EXPECT_GT(ink, 0);
}
