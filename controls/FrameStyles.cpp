// Frame styles, borders, fills, arrows and gauges.
#include "FrameStyles.h"

#include <algorithm>
#include <memory>

#include "Rounding.h"

namespace {

TBrush SolidOf(TColor c) { return TBrush::Solid(ColorRefOf(c)); }

void Inset(TRect& r) { InflateRectBy(r, -1, -1); }

void Pixel(TDC& dc, int32_t x, int32_t y, TColor c) { FillRectColor(dc, {x, y, x + 1, y + 1}, c); }

// The left column and the top row of R in C.
void LeftTop(TDC& dc, const TRect& r, TColor c) {
  FillRectColor(dc, {r.Left, r.Top, r.Left + 1, r.Bottom}, c);
  FillRectColor(dc, {r.Left, r.Top, r.Right, r.Top + 1}, c);
}

void BlackFrame(TDC& dc, const TRect& r) { dc.FrameRect(r, SolidOf(clBlack)); }

TColor S(const TColorShade& s, float f) { return ShadeColor(s, f); }

// Rows from the top in Top..Bottom: the top colour at row 0 to the bottom
// colour at the last row.
void Gradient(TDC& dc, const TRect& r, TColor top, TColor bottom) {
  const int32_t h = r.Bottom - r.Top;
  if (h <= 1) return;
  for (int32_t i = 0; i < h; ++i)
    FillRectColor(dc, {r.Left, r.Top + i, r.Right, r.Top + i + 1}, BlendColors(bottom, top, (i * 256) / (h - 1)));
}

// The two-tone face: M rows light, one split row, the rest darker. Given is
// the rectangle the style routine started from.
void TwoTone(TDC& dc, const TRect& r, const TRect& given, const TColorShade& sh, bool down) {
  const int32_t m = Round((given.Bottom - given.Top - 3) * 0.5) + (down ? 1 : 0);
  const int32_t split = std::clamp(r.Top + m, r.Top, r.Bottom);
  FillRectColor(dc, {r.Left, r.Top, r.Right, split}, ShiftColor(sh.Color, down ? 4 : 5));
  if (split < r.Bottom) FillRectColor(dc, {r.Left, split, r.Right, split + 1}, ShiftColor(sh.Color, -2));
  if (split + 1 < r.Bottom) FillRectColor(dc, {r.Left, split + 1, r.Right, r.Bottom}, ShiftColor(sh.Color, -4));
}

void RaxFlat2(TDC& dc, const TRect& given, const TColorShade& sh, bool down) {
  TRect r = given;
  if (down) {
    LeftTop(dc, r, sh.Dark);
    ++r.Left;
    ++r.Top;
    FillRectColor(dc, {r.Right - 1, r.Top, r.Right, r.Bottom}, S(sh, -0.72f));
    FillRectColor(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, S(sh, -0.72f));
    --r.Right;
    --r.Bottom;
    TwoTone(dc, r, given, sh, true);
    return;
  }
  Frame3DDC(dc, r, sh.Light, sh.Dark);
  Pixel(dc, r.Left, r.Top, S(sh, 1.65f));
  Inset(r);
  if (r.Left >= r.Right) return;
  Frame3DDC(dc, r, clBlack, S(sh, 0.25f));
  Inset(r);
  Pixel(dc, r.Right, r.Bottom, S(sh, 0.55f));
  --r.Left;
  if (r.Left >= r.Right) return;
  --r.Top;
  TwoTone(dc, r, given, sh, false);
}

void RaxFlatUp(TDC& dc, TRect r, const TColorShade& sh) {
  Frame3DDC(dc, r, sh.Light, sh.Dark);
  Pixel(dc, r.Left, r.Top, S(sh, 1.75f));
  Inset(r);
  Frame3DDC(dc, r, S(sh, -0.3f), S(sh, 0.25f));
  Inset(r);
  FillRectColor(dc, r, sh.Color);
  Pixel(dc, r.Right, r.Bottom, S(sh, 0.55f));
}

using TFrameRoutine = void (*)(TDC&, TRect, const TColorShade&, bool);

void DrawNothing(TDC&, TRect, const TColorShade&, bool) {}

void DrawRax3D(TDC& dc, TRect r, const TColorShade& sh, bool down) {
  BlackFrame(dc, r);
  if (down) {
    RaxFlat2(dc, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, sh, true);
  } else {
    RaxFlat2(dc, {r.Left, r.Top, r.Right - 1, r.Bottom - 1}, sh, false);
  }
}

void DrawRaxFlat(TDC& dc, TRect r, const TColorShade& sh, bool down) {
  if (!down) return RaxFlatUp(dc, r, sh);
  LeftTop(dc, r, clBlack);
  FrameFillRect(dc, {r.Left + 1, r.Top + 1, r.Right, r.Bottom}, sh.Dark, sh.Color);
}

void DrawRaxFlatOld(TDC& dc, TRect r, const TColorShade& sh, bool down) {
  if (!down) return RaxFlatUp(dc, r, sh);
  LeftTop(dc, r, sh.Dark);
  FillRectColor(dc, {r.Left + 1, r.Top + 1, r.Right, r.Bottom}, sh.Color);
}

void DrawRaxFlat2(TDC& dc, TRect r, const TColorShade& sh, bool down) { RaxFlat2(dc, r, sh, down); }

void DrawRaxGradient(TDC& dc, TRect r, const TColorShade& sh, bool down) {
  if (down) {
    BlackFrame(dc, r);
    LeftTop(dc, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, sh.Dark);
    Gradient(dc, {r.Left + 2, r.Top + 2, r.Right - 1, r.Bottom - 1}, S(sh, 0.5f), S(sh, -0.5f));
    return;
  }
  FillRectColor(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, clBlack);
  FillRectColor(dc, {r.Right - 1, r.Top, r.Right, r.Bottom}, clBlack);
  --r.Right;
  --r.Bottom;
  Frame3DDC(dc, r, sh.Light, sh.Dark);
  Inset(r);
  Frame3DDC(dc, r, S(sh, -0.3f), S(sh, 0.25f));
  Inset(r);
  Gradient(dc, r, S(sh, 0.55f), S(sh, -0.1f));
  Pixel(dc, r.Right, r.Bottom, S(sh, 0.5f));
}

void DrawRaised(TDC& dc, TRect r, const TColorShade& sh, bool down) {
  Frame3DDC(dc, r, down ? sh.Dark : sh.Light, down ? sh.Light : sh.Dark);
  Inset(r);
  FillRectColor(dc, r, sh.Color);
}

void DrawEngraved(TDC& dc, TRect r, const TColorShade& sh, bool down) {
  Frame3DDC(dc, r, sh.Dark, sh.Light);
  Inset(r);
  if (down) {
    LeftTop(dc, r, clBlack);
    ++r.Left;
    ++r.Top;
  } else {
    Frame3DDC(dc, r, sh.Light, sh.Dark);
    Inset(r);
  }
  FillRectColor(dc, r, sh.Color);
}

void DrawPlain(TDC& dc, TRect r, const TColorShade& sh, bool) { FillRectColor(dc, r, sh.Color); }

void DrawFlatBorder(TDC& dc, TRect r, const TColorShade& sh, bool down) {
  BlackFrame(dc, r);
  if (down) {
    const TRect face{r.Left + 2, r.Top + 2, r.Right - 1, r.Bottom - 1};
    FillRectColor(dc, face, sh.Color);
    LeftTop(dc, {face.Left - 1, face.Top - 1, face.Right, face.Bottom}, sh.Dark);
    return;
  }
  Inset(r);
  if (r.Right - r.Left >= 3 && r.Bottom - r.Top >= 3) FrameFillRect(dc, r, S(sh, 1.4f), sh.Color);
  else FillRectColor(dc, r, S(sh, 1.4f));
}

void DrawGlass(TDC& dc, TRect r, const TColorShade& sh, bool down) {
  const int32_t n = r.Bottom - r.Top - 1;
  const int32_t p = down ? 1 : 0;
  const TColor base = ShiftColor(sh.Color, 16 * p);
  for (int32_t i = 0; i <= n; ++i) {
    const float v = n == 0 ? 1.0f : 1.0f - static_cast<float>(i) / (1.6f * static_cast<float>(n));
    const TColor row = ShiftColor(base, -(Round((1.0f - v * v) * 14.0f) + 16));
    const bool rim = i == 0 || i == n;
    const int32_t edge = 16 - 6 * p + (rim ? 12 : 0);
    const int32_t inner = -18 - 6 * p + (rim ? 34 : 0) + (i == 1 || i == n - 1 ? 10 : 0) + (i < 3 ? 2 : 0);
    const int32_t y = r.Top + i;
    FillRectColor(dc, {r.Left, y, r.Right, y + 1}, ShiftColor(row, edge));
    FillRectColor(dc, {r.Left + 1, y, r.Right - 1, y + 1}, ShiftColor(row, inner));
  }
}

void DrawGlass2(TDC& dc, TRect r, const TColorShade& sh, bool) {
  Frame3DDC(dc, r, S(sh, 0.7f), clBlack);
  Pixel(dc, r.Left, r.Top, S(sh, 2.0f));
  Inset(r);
  Frame3DDC(dc, r, clBlack, S(sh, -0.7f));
  Inset(r);
  Pixel(dc, r.Right, r.Bottom, sh.Color);
  FillRectColor(dc, r, clBlack);
}

constexpr TFrameRoutine FrameRoutines[BtnFrameStyleCount] = {
    DrawNothing,  DrawNothing,    DrawRax3D,   DrawRax3D,       DrawRaxFlat,    DrawRaxFlat2, DrawRaxGradient,
    DrawRaised,   DrawEngraved,   DrawPlain,   DrawFlatBorder,  DrawGlass,      DrawGlass2,   DrawRaxFlatOld};

std::unique_ptr<TBrush> gRows, gColumns, gSolid;

}  // namespace

const TBrush* GaugeBrushRows = nullptr;
const TBrush* GaugeBrushColumns = nullptr;
const TBrush* GaugeBrushSolid = nullptr;

void DrawFrameStyle(TBtnFrameStyle Style, TCanvas& Canvas, const TRect& R, const TColorShade& Shade, int32_t State) {
  if (Style >= BtnFrameStyleCount) return;
  if (TDC* dc = Canvas.Handle()) FrameRoutines[Style](*dc, R, Shade, State == 1);
}

void DrawQuickBorder(TQuickBorderStyle Style, TCanvas& Canvas, const TRect& R, const TColorShade& Shade) {
  TDC* dc = Canvas.Handle();
  if (dc == nullptr) return;
  switch (Style) {
    case bsSingle:
    case bsDouble:
      Frame3DDC(*dc, R, Shade.Dark, Shade.Light);
      Pixel(*dc, R.Right - 1, R.Bottom - 1, S(Shade, 1.75f));
      break;
    case bsFlatSingle:
    case bsFlatDouble: Frame3DDC(*dc, R, Shade.Light, Shade.Light); break;
    case bsRaised:
      Frame3DDC(*dc, R, Shade.Light, Shade.Dark);
      Pixel(*dc, R.Left, R.Top, S(Shade, 1.75f));
      break;
    default: break;
  }
  if (Style == bsBlack) BlackFrame(*dc, R);
  if (Style == bsDouble || Style == bsFlatDouble) BlackFrame(*dc, {R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1});
}

void FillRectBk(TDC& DC, const TRect& R) { DC.ExtTextOut(0, 0, ETO_OPAQUE, &R); }

void FillRectColor(TDC& DC, const TRect& R, TColor Color) {
  DC.SetBkColor(ColorRefOf(Color));
  FillRectBk(DC, R);
}

void FrameFillRect(TDC& DC, const TRect& R, TColor FrameColor, TColor FillColor) {
  if (RectIsEmpty(R)) return;
  DC.FrameRect(R, SolidOf(FrameColor));
  TRect inner = R;
  Inset(inner);
  if (!RectIsEmpty(inner)) FillRectColor(DC, inner, FillColor);
}

void FrameFillRectCanvas(TCanvas& Canvas, const TRect& R, TColor FrameColor, TColor FillColor) {
  if (TDC* dc = Canvas.Handle()) FrameFillRect(*dc, R, FrameColor, FillColor);
}

void Frame3DDC(TDC& DC, const TRect& R, TColor TopLeftColor, TColor BottomRightColor) {
  FillRectColor(DC, {R.Left, R.Top, R.Right, R.Top + 1}, TopLeftColor);
  FillRectColor(DC, {R.Left, R.Top, R.Left + 1, R.Bottom}, TopLeftColor);
  FillRectColor(DC, {R.Left, R.Bottom - 1, R.Right, R.Bottom}, BottomRightColor);
  FillRectColor(DC, {R.Right - 1, R.Top, R.Right, R.Bottom}, BottomRightColor);
}

void Frame3DCanvas(TCanvas& Canvas, const TRect& R, TColor TopLeftColor, TColor BottomRightColor) {
  if (TDC* dc = Canvas.Handle()) Frame3DDC(*dc, R, TopLeftColor, BottomRightColor);
}

void ReplaceSolidBrush(std::optional<TBrush>& Brush, TColor Color) { Brush = SolidOf(Color); }

void DrawArrowDC(TDC& DC, int32_t X, int32_t Y, int32_t Size, uint8_t Direction, TColor Color, uint8_t Flags) {
  if (static_cast<int32_t>(Color) >= 0) DC.SetBkColor(ColorRefOf(Color));
  const int32_t n = (Size + 1) / 2;
  const int32_t first = 2 - Size % 2;
  const int32_t steps = (Flags & 1) ? n - 2 : n - 1;
  const int32_t offset = (Size + 1) / 4;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t grow = std::clamp(k, 0, std::max(steps, 0));
    const int32_t from = -grow, to = first + grow;  // span relative to X or Y
    switch (Direction) {
      case 0: FillRectBk(DC, {X - offset + k, Y + from, X - offset + k + 1, Y + to}); break;
      case 1: FillRectBk(DC, {X + offset - k, Y + from, X + offset - k + 1, Y + to}); break;
      case 2: FillRectBk(DC, {X + from, Y - offset + k, X + to, Y - offset + k + 1}); break;
      case 3: FillRectBk(DC, {X + from, Y + offset - k, X + to, Y + offset - k + 1}); break;
      default: return;
    }
  }
}

void CreateGaugeBrushes() {
  if (gSolid) return;
  const uint8_t rows[8] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
  const uint8_t columns[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  const uint8_t solid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  gRows = std::make_unique<TBrush>(TBrush::FromPattern(rows));
  gColumns = std::make_unique<TBrush>(TBrush::FromPattern(columns));
  gSolid = std::make_unique<TBrush>(TBrush::FromPattern(solid));
  GaugeBrushRows = gRows.get();
  GaugeBrushColumns = gColumns.get();
  GaugeBrushSolid = gSolid.get();
}

void FreeGaugeBrushes() {
  GaugeBrushRows = GaugeBrushColumns = GaugeBrushSolid = nullptr;
  gRows.reset();
  gColumns.reset();
  gSolid.reset();
}

void DrawGauge(TDC& DC, const TRect& R, int32_t Position, int32_t Max, TColor FrameColor, TColor BarColor,
               TGaugeOptions Options) {
  CreateGaugeBrushes();
  DC.SetTextColor(ColorRefOf(FrameColor));
  DC.SetBkColor(ColorRefOf(FrameColor));
  DC.FrameRect(R, *GaugeBrushSolid);
  const TColor light = BarColor + 0x202020u;
  const bool horizontal = Options & goHorizontal;
  const TBrush& brush =
      (Options & goPlain) ? *GaugeBrushSolid : horizontal ? *GaugeBrushColumns : *GaugeBrushRows;
  DC.UnrealizeObject();
  TRect inner = R;
  InflateRectBy(inner, -2, -2);
  const int32_t length = horizontal ? R.Right - R.Left - 4 : R.Bottom - R.Top - 4;
  if (length <= 0) return;
  // The bar's end counted from the start edge, inside the inner area.
  const int32_t reach =
      Max <= 0 ? 0 : std::clamp(Round(static_cast<double>(Position) * length / Max), 0, length);
  const int32_t start = (Options & goCentered) && Max > 0 ? length / 2 : 0;
  const int32_t a = std::min(start, reach), b = std::max(start, reach);
  // Spans along the bar's axis, in offsets from the start edge.
  auto span = [&](int32_t from, int32_t to) {
    return horizontal ? TRect{inner.Left + from, inner.Top, inner.Left + to, inner.Bottom}
                      : TRect{inner.Left, inner.Bottom - to, inner.Right, inner.Bottom - from};
  };
  DC.SetTextColor(ColorRefOf(BarColor));
  if (a < b) DC.FillRect(span(a, b), brush);
  DC.SetBkColor(ColorRefOf(light));
  if (0 < a) DC.FillRect(span(0, a), brush);
  if (b < length) DC.FillRect(span(b, length), brush);
}
