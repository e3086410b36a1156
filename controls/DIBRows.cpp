// Row routines on 24-bit images (and 32-bit where named). They do not clip:
// callers clip first; debug builds assert the rectangles.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "DIBmp.h"
#include "Rounding.h"
#include "core/AllTools.h"

namespace {

uint8_t* Row(TDIB& d, int32_t y) { return d.Bits + static_cast<intptr_t>(y) * d.RowStride; }

[[maybe_unused]] bool Inside(const TDIB& d, int32_t x, int32_t y, int32_t w, int32_t h) {
  return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= d.Width() && y + h <= d.Height();
}

}  // namespace

void BlendDIB24(TDIB& A, const TRect& RectA, TDIB& B, const TPoint& PosB, TDIB& Dest, const TPoint& PosDest,
                int32_t Alpha) {
  const int32_t w = RectA.Right - RectA.Left, h = RectA.Bottom - RectA.Top;
  assert(Inside(A, RectA.Left, RectA.Top, w, h) && Inside(B, PosB.X, PosB.Y, w, h) &&
         Inside(Dest, PosDest.X, PosDest.Y, w, h));
  // t(d) for d = -255..255 at index d + 255, rounded toward B.
  int32_t table[511];
  table[255] = 0;
  for (int32_t k = 0; k < 255; ++k) {
    const int32_t step = (Alpha * (k + 1)) >> 8;
    table[256 + k] = step;
    table[254 - k] = -step;
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* a = Row(A, RectA.Top + y) + 3 * RectA.Left;
    const uint8_t* b = Row(B, PosB.Y + y) + 3 * PosB.X;
    uint8_t* d = Row(Dest, PosDest.Y + y) + 3 * PosDest.X;
    for (int32_t i = 0; i < 3 * w; ++i) d[i] = static_cast<uint8_t>(b[i] + table[a[i] - b[i] + 255]);
  }
}

void MapDIB24Rect(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y, const uint8_t Table[256]) {
  const int32_t w = SrcRect.Right - SrcRect.Left, h = SrcRect.Bottom - SrcRect.Top;
  assert(Inside(Src, SrcRect.Left, SrcRect.Top, w, h) && Inside(Dest, X, Y, w, h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(Src, SrcRect.Top + y) + 3 * SrcRect.Left;
    uint8_t* d = Row(Dest, Y + y) + 3 * X;
    for (int32_t i = 0; i < 3 * w; ++i) d[i] = Table[s[i]];
  }
}

void CopyDIB24Scaled(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y, float Factor) {
  uint8_t table[256];
  for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::min(255, Round(static_cast<float>(i) * Factor)));
  MapDIB24Rect(Src, SrcRect, Dest, X, Y, table);
}

void CopyDIB24Rect(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y) {
  const int32_t w = SrcRect.Right - SrcRect.Left, h = SrcRect.Bottom - SrcRect.Top;
  assert(Inside(Src, SrcRect.Left, SrcRect.Top, w, h) && Inside(Dest, X, Y, w, h));
  for (int32_t y = 0; y < h; ++y)
    MoveBlocks16(Row(Src, SrcRect.Top + y) + 3 * SrcRect.Left, Row(Dest, Y + y) + 3 * X, 3 * w);
}

void RotateDIB24Rect(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y) {
  const int32_t w = SrcRect.Right - SrcRect.Left, h = SrcRect.Bottom - SrcRect.Top;
  assert(Inside(Src, SrcRect.Left, SrcRect.Top, w, h) && Inside(Dest, X, Y, h, w));
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* s = Row(Src, SrcRect.Top + r) + 3 * SrcRect.Left;
    for (int32_t c = 0; c < w; ++c) {
      uint8_t* d = Row(Dest, Y + c) + 3 * (X + h - 1 - r);
      d[0] = s[3 * c];
      d[1] = s[3 * c + 1];
      d[2] = s[3 * c + 2];
    }
  }
}

void ApplyMaskTable24(TDIB& Dest, const TRect& R, TDIB& Mask, const uint8_t* Table, const TPoint& MaskPos) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  assert(Inside(Dest, R.Left, R.Top, w, h));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = Row(Dest, R.Top + y) + 3 * R.Left;
    const uint8_t* m = Mask.PixelAddr8(MaskPos.X, MaskPos.Y + y);
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) d[3 * x + c] = Table[d[3 * x + c] + m[x]];
  }
}

void BrightenDIB24(TDIB& DIB, const TRect& R, int32_t Amount) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  assert(Inside(DIB, R.Left, R.Top, w, h));
  // Beyond this reach the table gives the same clamped values.
  const int32_t amount = std::clamp(Amount, ClampTableLow, ClampTableHigh - 255);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = Row(DIB, R.Top + y) + 3 * R.Left;
    for (int32_t i = 0; i < 3 * w; ++i) d[i] = ClampTable[d[i] + amount];
  }
}

void DrawPremul32Over24(TDIB& Src, const TRect& SrcRect, TDIB& Dest, const TPoint& DestPos) {
  const int32_t w = SrcRect.Right - SrcRect.Left, h = SrcRect.Bottom - SrcRect.Top;
  assert(Inside(Src, SrcRect.Left, SrcRect.Top, w, h) && Inside(Dest, DestPos.X, DestPos.Y, w, h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(Src, SrcRect.Top + y) + 4 * SrcRect.Left;
    uint8_t* d = Row(Dest, DestPos.Y + y) + 3 * DestPos.X;
    for (int32_t x = 0; x < w; ++x, s += 4, d += 3)
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255, ((d[c] * (256 - s[3])) >> 8) + s[c]));
  }
}

void ScaleDIB32Rect(TDIB& DIB, const TRect& R, int32_t Factor) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  assert(Inside(DIB, R.Left, R.Top, w, h));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = Row(DIB, R.Top + y) + 4 * R.Left;
    for (int32_t i = 0; i < 4 * w; ++i) d[i] = static_cast<uint8_t>(std::min(255, (d[i] * Factor) >> 8));
  }
}

void ScaleBytes32(TDIB& DIB, const TRect& R, int32_t Gain) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  assert(Inside(DIB, R.Left, R.Top, 0, h));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = DIB.PixelAddr32(R.Left, R.Top + y);
    for (int32_t i = 0; i < w; ++i) d[i] = static_cast<uint8_t>(std::min(255, (d[i] * Gain) >> 8));
  }
}

bool ClipBlitRect(TRect& DestRect, TPoint& SrcPos, const TRect& Clip) {
  if (DestRect.Left < Clip.Left) {
    SrcPos.X += Clip.Left - DestRect.Left;
    DestRect.Left = Clip.Left;
  }
  if (DestRect.Top < Clip.Top) {
    SrcPos.Y += Clip.Top - DestRect.Top;
    DestRect.Top = Clip.Top;
  }
  DestRect.Right = std::min(DestRect.Right, Clip.Right);
  DestRect.Bottom = std::min(DestRect.Bottom, Clip.Bottom);
  return DestRect.Left < DestRect.Right && DestRect.Top < DestRect.Bottom;
}
