// Skin strips: cell geometry, cell and digit drawing, drawing by mode into a
// device context or an image; the shared scratch image; glow text.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "DIBmp.h"
#include "FrameStyles.h"
#include "dsp/DSP_IPP.h"
#include "gui/Text.h"

namespace {

int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Left, Top, Width, Height to Left, Top, Right, Bottom, saturated.
TRect ToEdges(const TRect& r) {
  return {r.Left, r.Top, Saturate32(int64_t{r.Left} + r.Right), Saturate32(int64_t{r.Top} + r.Bottom)};
}

// Cuts Src (edges) to Bounds and moves Dest's corner by what was cut.
bool CutSource(TRect& Src, TPoint& Dest, const TRect& Bounds) { return ClipBlitRect(Src, Dest, Bounds); }

// A source rectangle (Left, Top, Width, Height) that starts past the image
// draws nothing; the blit is not asked, whose source arithmetic is 32-bit.
bool StartsPast(const TDIB& d, const TRect& src) { return src.Left >= d.Width() || src.Top >= d.Height(); }

// Freed by the library's shut-down, never by a static destructor, which
// could run after the image unit's own shut-down.
TDIB* gScratch = nullptr;
bool gScratchInUse = false;

}  // namespace

// ---- Strips -------------------------------------------------------------------------------------

void TDIBmp::Assign(const TPersistent* Source) {
  if (const auto* strip = dynamic_cast<const TDIBmp*>(Source)) {
    SetILCount(strip->ILCount);
    DrawMode = strip->DrawMode;
  }
  TDIB::Assign(Source);
}

void TDIBmp::SetILCount(int32_t Value) {
  ILCount = Value;
  Changed();
}

int32_t TDIBmp::CellWidth() const { return ILCount >= 1 ? Width() / ILCount : Saturate32(-int64_t{ILCount}); }

int32_t TDIBmp::CellCount() const {
  if (ILCount >= 0) return ILCount;
  return Saturate32(Width() / -int64_t{ILCount});
}

void TDIBmp::GetCellRect(int32_t Index, TRect& R) const {
  const int64_t left = Index >= 1 ? int64_t{Index} * CellWidth() : -int64_t{Index};
  R = {Saturate32(left), 0, CellWidth(), Height()};
}

void TDIBmp::DrawCell(TDC& DC, int32_t X, int32_t Y, int32_t Index) {
  TRect r;
  GetCellRect(Index, r);
  if (!StartsPast(*this, r)) DrawToDC(DC, X, Y, r);
}

void TDIBmp::DrawNumber(TDC& DC, int32_t X, int32_t Y, int32_t Value, int32_t NumDigits) {
  int64_t n = Value < 0 ? -int64_t{Value} : int64_t{Value};
  const bool allMinus = n == std::numeric_limits<int32_t>::max();
  const int32_t w = CellWidth();
  for (int32_t p = 1; p <= NumDigits; ++p) {
    int32_t cell;
    if (allMinus) {
      cell = 11;
    } else if (n > 0) {
      cell = static_cast<int32_t>(n % 10) + 1;
      n /= 10;
    } else if (p == 1) {
      cell = 1;
    } else {
      cell = p == NumDigits && Value < 0 ? 11 : 0;
    }
    DrawCell(DC, Saturate32(X + int64_t{NumDigits - p} * w), Y, cell);
  }
}

void TDIBmp::DrawToDCMode(TDC& DC, int32_t X, int32_t Y, const TRect& Src) {
  if (StartsPast(*this, Src)) return;
  if (BitCount == 32 && DrawMode == dmAlphaBlend) AlphaBlendToDC(DC, X, 255, ToEdges(Src), Y);
  else DrawToDC(DC, X, Y, Src);
}

void TDIBmp::DrawToDIB(TDIB& Dest, int32_t X, int32_t Y, const TRect& Src) {
  TRect dest = ToEdges({X, Y, Src.Right, Src.Bottom});
  TPoint from{Src.Left, Src.Top};
  if (!ClipBlitRect(dest, from, Dest.ClipRect)) return;
  const bool transparent = DrawMode == dmTransparent && BitCount == 8 && Dest.BitCount == 24;
  const bool alpha = DrawMode == dmAlphaBlend && BitCount == 32;
  if (transparent || alpha) {
    // A cell past the strip draws only what lies inside the strip.
    TRect src = ToEdges({from.X, from.Y, dest.Right - dest.Left, dest.Bottom - dest.Top});
    TPoint at{dest.Left, dest.Top};
    if (!CutSource(src, at, {0, 0, Width(), Height()})) return;
    if (transparent) DrawTransparent8To24(*this, src, Dest, at);
    else AlphaBlendTo(Dest, at.X, 255, src, at.Y);
    return;
  }
  if (StartsPast(*this, Src)) return;
  TCanvas& canvas = Dest.GetCanvas();
  Dest.Unshare(false);
  if (TDC* dc = canvas.Handle()) DrawToDC(*dc, X, Y, Src);
}

void DrawTransparent8To24(TDIBmp& Src, const TRect& SrcRect, TDIB& Dest, const TPoint& DestPos) {
  assert(Src.BitCount == 8 && Dest.BitCount == 24);
  if (Src.BitCount != 8 || Dest.BitCount != 24) return;
  Dest.Unshare(Dest.MemoryOnly());
  const TRGBQuad* table = Src.ColorTable;
  for (int32_t y = SrcRect.Top; y < SrcRect.Bottom; ++y) {
    const uint8_t* s = Src.PixelAddr8(SrcRect.Left, y);
    uint8_t* d = Dest.PixelAddr24(DestPos.X, DestPos.Y + y - SrcRect.Top);
    for (int32_t x = SrcRect.Left; x < SrcRect.Right; ++x, ++s, d += 3) {
      if (*s == Src.TransparentIndex) continue;
      d[0] = table[*s].Blue;
      d[1] = table[*s].Green;
      d[2] = table[*s].Red;
    }
  }
}

// ---- Scratch image ------------------------------------------------------------------------------

TDIB* BorrowScratchDIB(int32_t Width, int32_t Height) {
  if (gScratchInUse) return new TDIB(Width, Height, 24, false);
  gScratchInUse = true;
  if (!gScratch) gScratch = new TDIB(Width, Height, 24, false);
  else if (gScratch->Width() < Width || gScratch->Height() < Height) gScratch->SetSize(Width, Height, 24);
  return gScratch;
}

void ReleaseScratchDIB(TDIB* DIB) {
  if (DIB != nullptr && DIB == gScratch) gScratchInUse = false;
  else delete DIB;
}

void FreeScratchDIB() {
  delete gScratch;
  gScratch = nullptr;
  gScratchInUse = false;
}

// ---- Glow text ----------------------------------------------------------------------------------

namespace {

// Where the W x H box goes in R by Flags (bits: 1 centre, 2 right, 4 middle,
// 8 bottom).
TRect PlaceBox(const TRect& R, int32_t W, int32_t H, uint8_t Flags) {
  int32_t top = R.Top, left = R.Left;
  if (Flags & 8) top = R.Bottom - H;
  else if (Flags & 4) top = (R.Top + R.Bottom - H) / 2;
  if (Flags & 2) left = R.Right - W;
  else if (Flags & 1) left = (R.Left + R.Right - W) / 2;
  return {left, top, left + W, top + H};
}

void DrawLayerText(TDIB& Scratch, const TFontObject& Font, TColor Color, const std::string& Text, int32_t W,
                   int32_t H, int32_t TW, int32_t TH) {
  TDC& dc = *Scratch.Canvas().Handle();
  FillRectColor(dc, {0, 0, W, H}, clBlack);
  dc.SelectFont(Font.Logical());
  dc.SetTextColor(ColorRefOf(Color));
  dc.SetBkMode(TBkMode::Transparent);
  TRect box{6, 3, 6 + TW, 3 + TH};
  DrawText(dc, Text, box, DT_NOCLIP);
}

}  // namespace

void TDIB::RenderGlowText(const std::string& Text, TRect& R, uint8_t Flags, TColor TextColor, int32_t Alpha,
                          int32_t Gain) {
  if (Alpha <= 0) return;
  TFontObject& font = Canvas().Font;
  TSurface measureSurface(1, 1, 24);
  TDC measure(measureSurface);
  measure.SelectFont(font.Logical());
  TRect text{};
  DrawText(measure, Text, text, DT_CALCRECT);
  const int32_t TW = text.Right - text.Left, TH = text.Bottom - text.Top;
  const int32_t W = TW + 12, H = TH + 6;
  if (W < 1 || H < 1) return;
  ResizeKeep(W, H);

  TScratchDIB scratch(W, 2 * H);
  DrawLayerText(*scratch, font, clWhite, Text, W, H, TW, TH);

  const TRect placed = PlaceBox(R, W, H, Flags);
  TRect inR = placed;
  TPoint unused;
  const bool insideR = ClipBlitRect(inR, unused, R);
  TRect box = inR;
  if (insideR && IntersectClip(box)) {
    const int32_t sx = box.Left - placed.Left, sy = box.Top - placed.Top;
    const int32_t bw = box.Right - box.Left, bh = box.Bottom - box.Top;
    TDIB& s = *scratch;
    static const Ipp32f weights[3] = {0.114f, 0.587f, 0.299f};
    ippiColorToGray_8u_C3C1R(s.PixelAddr24(sx, sy), s.RowStride, s.PixelAddr8(0, H), s.RowStride, {bw, bh},
                             weights);
    const TRect grey{0, H, bw, H + bh};
    s.BoxBlur8(grey, {3, 3}, {1, 1});
    s.BoxBlur8(grey, {3, 3}, {1, 1});
    ScaleBytes32(s, grey, Gain);
    DrawLayerText(s, font, TextColor, Text, W, H, TW, TH);

    FillRectAlpha({0, 0, Width(), Height()}, 0, 256);
    for (int32_t y = 0; y < bh; ++y) {
      const uint8_t* m = s.PixelAddr8(0, H + y);
      for (int32_t x = 0; x < bw; ++x) {
        if (m[x] == 0) continue;
        const uint32_t c = s.GetPixel(sx + x, sy + y) | 0xFF000000u;
        BlendPixel(box.Left + x, box.Top + y, c, (m[x] * Alpha) >> 8);
      }
    }
  }
  R = {inR.Left + 6, inR.Top + 3, inR.Right - 6, inR.Bottom - 3};
}
