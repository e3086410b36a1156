// Rectangle operations on TDIB images: fills, colour shifts, copies, borders,
// compositing, resizing, warps and box blurs, most of them one call of the
// signal-processing library's image entry points.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DIBmp.h"
#include "dsp/DSP_IPP.h"

namespace {

int32_t RectWidth(const TRect& r) { return r.Right - r.Left; }
int32_t RectHeight(const TRect& r) { return r.Bottom - r.Top; }
IppiSize SizeOf(const TRect& r) { return {RectWidth(r), RectHeight(r)}; }

// R cut to (0, 0, Width, Height); false when nothing is left.
bool CutToImage(TRect& r, const TDIB& d) {
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, d.Width());
  r.Bottom = std::min(r.Bottom, d.Height());
  return r.Left < r.Right && r.Top < r.Bottom;
}

// Src cut to Source and its copy at (X, Y) cut to Dest, both moved together.
bool CutCopy(const TDIB& source, TRect& src, const TDIB& dest, int32_t& x, int32_t& y) {
  if (!CutToImage(src, source)) return false;
  if (x < 0) {
    src.Left -= x;
    x = 0;
  }
  if (y < 0) {
    src.Top -= y;
    y = 0;
  }
  src.Right = std::min(src.Right, src.Left + dest.Width() - x);
  src.Bottom = std::min(src.Bottom, src.Top + dest.Height() - y);
  return src.Left < src.Right && src.Top < src.Bottom;
}

// The pixels of an image made private before writing (copy on write).
void Own(TDIB& d) { d.Unshare(d.MemoryOnly()); }

void ColorBytes(uint32_t color, Ipp8u out[4]) { std::memcpy(out, &color, 4); }

// The translucent fill of one row of N-byte pixels: per channel
// p := Min(255, floor(p (256 - a) / 256) + floor(c a / 256)), two 24-bit or
// four 32-bit pixels at a time, the tail pixel by pixel.
template <int N>
void FillRowAlpha(uint8_t* p, int32_t pixels, const int32_t scaled[4], int32_t alpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(256 - alpha));
  constexpr int kPerBlock = N == 4 ? 4 : 2;
  constexpr int kBytes = N * kPerBlock;
  alignas(16) int16_t lanes[16];
  for (int i = 0; i < 16; ++i) lanes[i] = static_cast<int16_t>(i < kBytes ? scaled[i % N] : 0);
  const __m128i colorLo = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
  const __m128i colorHi = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 8));
  int32_t x = 0;
  for (; x + kPerBlock <= pixels; x += kPerBlock, p += kBytes) {
    alignas(16) uint8_t block[16] = {};
    std::memcpy(block, p, kBytes);
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    // Bytes as high halves of 16-bit lanes: the multiply-high is p (256 - a) >> 8.
    const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, v), keep), colorLo);
    const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, v), keep), colorHi);
    _mm_store_si128(reinterpret_cast<__m128i*>(block), _mm_packus_epi16(lo, hi));
    std::memcpy(p, block, kBytes);
  }
  for (; x < pixels; ++x, p += N)
    for (int c = 0; c < N; ++c) p[c] = static_cast<uint8_t>(std::min(255, ((p[c] * (256 - alpha)) >> 8) + scaled[c]));
}

uint8_t* Addr(const TDIB& d, int32_t x, int32_t y) {
  return d.Bits + static_cast<intptr_t>(y) * d.RowStride + static_cast<intptr_t>(x) * (d.BitCount / 8);
}

IppiRect IppRect(const TRect& r) { return {r.Left, r.Top, RectWidth(r), RectHeight(r)}; }

}  // namespace

// ---- Fills and colour changes ------------------------------------------------------------

void TDIB::FillRectAlpha(const TRect& R, uint32_t Color, int32_t Alpha) {
  TRect r = R;
  if ((BitCount != 24 && BitCount != 32) || !IntersectClip(r)) return;
  Own(*this);
  const int n = BitCount / 8;
  uint8_t* p = Addr(*this, r.Left, r.Top);
  Ipp8u value[4];
  if (PixelMode == 0 && Alpha >= 256) {
    ColorBytes(Color, value);
    (n == 3 ? ippiSet_8u_C3R : ippiSet_8u_C4R)(value, p, RowStride, SizeOf(r));
    return;
  }
  const int32_t alpha = std::max(0, Alpha);
  int32_t scaled[4];
  for (int c = 0; c < 4; ++c) scaled[c] = std::min(255, static_cast<int32_t>(((Color >> (8 * c)) & 0xFF) * alpha >> 8));
  if (PixelMode == 0) {
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      uint8_t* row = Addr(*this, r.Left, y);
      if (n == 3)
        FillRowAlpha<3>(row, RectWidth(r), scaled, alpha);
      else
        FillRowAlpha<4>(row, RectWidth(r), scaled, alpha);
    }
    return;
  }
  for (int c = 0; c < 4; ++c) value[c] = static_cast<Ipp8u>(scaled[c]);
  if (PixelMode == 1)
    (n == 3 ? ippiAddC_8u_C3IRSfs : ippiAddC_8u_C4IRSfs)(value, p, RowStride, SizeOf(r), 0);
  else
    (n == 3 ? ippiSubC_8u_C3IRSfs : ippiSubC_8u_C4IRSfs)(value, p, RowStride, SizeOf(r), 0);
}

void TDIB::ShiftRectColor(const TRect& R, uint32_t ToColor, uint32_t FromColor) {
  TRect r = R;
  if ((BitCount != 24 && BitCount != 32) || !IntersectClip(r)) return;
  Own(*this);
  const int n = BitCount / 8;
  Ipp8u up[4] = {}, down[4] = {};
  bool anyUp = false, anyDown = false;
  for (int c = 0; c < n; ++c) {
    const int32_t d = static_cast<int32_t>((ToColor >> (8 * c)) & 0xFF) - static_cast<int32_t>((FromColor >> (8 * c)) & 0xFF);
    up[c] = static_cast<Ipp8u>(std::max(d, 0));
    down[c] = static_cast<Ipp8u>(std::max(-d, 0));
    anyUp |= d > 0;
    anyDown |= d < 0;
  }
  uint8_t* p = Addr(*this, r.Left, r.Top);
  if (anyUp) (n == 3 ? ippiAddC_8u_C3IRSfs : ippiAddC_8u_C4IRSfs)(up, p, RowStride, SizeOf(r), 0);
  if (anyDown) (n == 3 ? ippiSubC_8u_C3IRSfs : ippiSubC_8u_C4IRSfs)(down, p, RowStride, SizeOf(r), 0);
}

void TDIB::TintRect32(const TRect& R, int32_t X, int32_t Y, uint32_t Color) {
  TRect r = R;
  if (BitCount != 32 || !IntersectClip(r)) return;
  X += r.Left - R.Left;
  Y += r.Top - R.Top;
  if (!CutCopy(*this, r, *this, X, Y)) return;
  Own(*this);
  Ipp8u value[4];
  ColorBytes((Color & 0x00FFFFFF) | 0xFF000000u, value);
  ippiMulC_8u_C4RSfs(Addr(*this, r.Left, r.Top), RowStride, value, Addr(*this, X, Y), RowStride, SizeOf(r), 8);
}

void TDIB::PremultiplyAlpha(const TRect& R) {
  TRect r = R;
  if (BitCount != 32 || !CutToImage(r, *this)) return;
  Own(*this);
  ippiAlphaPremul_8u_AC4IR(Addr(*this, r.Left, r.Top), RowStride, SizeOf(r));
}

// ---- Copies -------------------------------------------------------------------------------

void TDIB::CopyRectTo(TDIB& Dest, int32_t X, const TRect& SrcRect, int32_t Y) const {
  TRect r = SrcRect;
  if (!CutCopy(*this, r, Dest, X, Y)) return;
  const bool same = BitCount == Dest.BitCount;
  if (!((same && (BitCount == 24 || BitCount == 32)) || (BitCount == 24 && Dest.BitCount == 32))) return;
  Own(Dest);
  const uint8_t* s = Addr(*this, r.Left, r.Top);
  uint8_t* d = Addr(Dest, X, Y);
  if (same) {
    (BitCount == 24 ? ippiCopy_8u_C3R : ippiCopy_8u_C4R)(s, RowStride, d, Dest.RowStride, SizeOf(r));
    return;
  }
  for (int32_t y = 0; y < RectHeight(r); ++y, s += RowStride, d += Dest.RowStride)
    for (int32_t x = 0; x < RectWidth(r); ++x) {
      d[4 * x] = s[3 * x];
      d[4 * x + 1] = s[3 * x + 1];
      d[4 * x + 2] = s[3 * x + 2];
      d[4 * x + 3] = 255;
    }
}

void TDIB::CopyWithBorder(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect, const TRect& Border,
                          bool Replicate) const {
  const int32_t w = RectWidth(SrcRect), h = RectHeight(SrcRect);
  const int32_t dw = w + Border.Left + Border.Right, dh = h + Border.Top + Border.Bottom;
  // Both areas must lie inside their images, at one depth of 24 or 32 bits.
  if (BitCount != Dest.BitCount || (BitCount != 24 && BitCount != 32) || w <= 0 || h <= 0 || SrcRect.Left < 0 ||
      SrcRect.Top < 0 || SrcRect.Right > Width() || SrcRect.Bottom > Height() || X < 0 || Y < 0 ||
      X + dw > Dest.Width() || Y + dh > Dest.Height())
    return;
  Own(Dest);
  const uint8_t* s = Addr(*this, SrcRect.Left, SrcRect.Top);
  uint8_t* d = Addr(Dest, X, Y);
  const Ipp8u zero[4] = {0, 0, 0, 0};
  if (BitCount == 24) {
    if (Replicate)
      ippiCopyReplicateBorder_8u_C3R(s, RowStride, {w, h}, d, Dest.RowStride, {dw, dh}, Border.Top, Border.Left);
    else
      ippiCopyConstBorder_8u_C3R(s, RowStride, {w, h}, d, Dest.RowStride, {dw, dh}, Border.Top, Border.Left, zero);
  } else {
    if (Replicate)
      ippiCopyReplicateBorder_8u_C4R(s, RowStride, {w, h}, d, Dest.RowStride, {dw, dh}, Border.Top, Border.Left);
    else
      ippiCopyConstBorder_8u_C4R(s, RowStride, {w, h}, d, Dest.RowStride, {dw, dh}, Border.Top, Border.Left, zero);
  }
}

void TDIB::GrowBorders(const TRect& Margins, int32_t Mode, uint32_t Color) {
  if (Empty()) return;
  const int32_t cropL = std::max(0, -Margins.Left), cropT = std::max(0, -Margins.Top);
  const int32_t cropR = std::max(0, -Margins.Right), cropB = std::max(0, -Margins.Bottom);
  const TRect grow{std::max(0, Margins.Left), std::max(0, Margins.Top), std::max(0, Margins.Right),
                   std::max(0, Margins.Bottom)};
  TDIB old;
  old.Assign(this);
  SetSize(width_ - cropL - cropR + grow.Left + grow.Right, height_ - cropT - cropB + grow.Top + grow.Bottom, BitCount);
  if (Image == old.Image || Empty()) return;
  old.CopyRectTo(*this, grow.Left, {cropL, cropT, old.Width() - cropR, old.Height() - cropB}, grow.Top);
  FillBorders(grow, Mode, Color);
}

void TDIB::FillBorders(const TRect& Margins, int32_t Mode, uint32_t Color) {
  const int32_t l = std::max(0, Margins.Left), t = std::max(0, Margins.Top);
  const int32_t r = std::max(0, Margins.Right), b = std::max(0, Margins.Bottom);
  if (Mode == 0) {
    if (l > 0) FillRectAlpha({0, t, l, height_ - b}, Color, 256);
    if (r > 0) FillRectAlpha({width_ - r, t, width_, height_ - b}, Color, 256);
    if (t > 0) FillRectAlpha({0, 0, width_, t}, Color, 256);
    if (b > 0) FillRectAlpha({0, height_ - b, width_, height_}, Color, 256);
    return;
  }
  // Mode 1 repeats the picture's edge pixels; it serves 32-bit images.
  if (Mode != 1 || BitCount != 32 || l + r >= width_ || t + b >= height_) return;
  Own(*this);
  for (int32_t y = t; y < height_ - b; ++y) {
    auto* row = reinterpret_cast<Ipp32s*>(Addr(*this, 0, y));
    if (l > 0) ippsSet_32s(row[l], row, l);
    if (r > 0) ippsSet_32s(row[width_ - r - 1], row + width_ - r, r);
  }
  const auto* first = reinterpret_cast<const Ipp32s*>(Addr(*this, 0, t));
  const auto* last = reinterpret_cast<const Ipp32s*>(Addr(*this, 0, height_ - b - 1));
  for (int32_t y = 0; y < t; ++y) ippsCopy_32s(first, reinterpret_cast<Ipp32s*>(Addr(*this, 0, y)), width_);
  for (int32_t y = height_ - b; y < height_; ++y)
    ippsCopy_32s(last, reinterpret_cast<Ipp32s*>(Addr(*this, 0, y)), width_);
}

// ---- Compositing, scaling and warping ---------------------------------------------------------

void TDIB::AlphaBlendToDC(TDC& ADC, int32_t X, uint8_t ConstAlpha, const TRect& SrcRect, int32_t Y) {
  const int32_t w = RectWidth(SrcRect), h = RectHeight(SrcRect);
  if (w <= 0 || h <= 0 || Empty()) return;
  GetCanvas();  // the source needs a context
  if (!Image->DC) return;
  ADC.AlphaBlend(X, Y, w, h, *Image->DC, SrcRect.Left, SrcRect.Top, w, h, ConstAlpha, BitCount == 32);
}

void TDIB::AlphaBlendTo(TDIB& Dest, int32_t X, uint8_t ConstAlpha, const TRect& SrcRect, int32_t Y) {
  if (RectWidth(SrcRect) <= 0 || RectHeight(SrcRect) <= 0 || Empty() || Dest.Empty()) return;
  TCanvas& canvas = Dest.GetCanvas();
  Dest.Unshare(false);
  AlphaBlendToDC(*canvas.Handle(), X, ConstAlpha, SrcRect, Y);
}

void TDIB::AlphaCompose(TDIB& Other, int32_t X, int32_t Y, const TRect& R, int32_t AlphaType, uint8_t Alpha) const {
  TRect r = R;
  if (BitCount != Other.BitCount || (BitCount != 24 && BitCount != 32) || !CutCopy(*this, r, Other, X, Y)) return;
  Own(Other);
  const int32_t code = PremultipliedAlpha ? AlphaType : AlphaType + 6;
  uint8_t* o = Addr(Other, X, Y);
  (BitCount == 24 ? ippiAlphaCompC_8u_C3R : ippiAlphaCompC_8u_C4R)(Addr(*this, r.Left, r.Top), RowStride, Alpha, o,
                                                                   Other.RowStride, 255, o, Other.RowStride, SizeOf(r),
                                                                   static_cast<IppiAlphaType>(code));
}

int32_t TDIB::ResizeTo(TDIB& Dest, const TRect& SrcRect, const TRect& DstRect, double XFactor, double YFactor,
                       double XShift, double YShift, int32_t Interpolation) const {
  int bufferSize = 0;
  const IppStatus query =
      ippiResizeGetBufSize(IppRect(SrcRect), IppRect(DstRect), BitCount / 8, Interpolation, &bufferSize);
  if (query != ippStsNoErr) return query;
  // Resizing serves 24 and 32 bits, from and to one depth.
  TRect dst = DstRect;
  if ((BitCount != 24 && BitCount != 32) || Dest.BitCount != BitCount || !CutToImage(dst, Dest)) return ippStsNoErr;
  Own(Dest);
  std::vector<Ipp8u> buffer(static_cast<size_t>(bufferSize));
  return (BitCount == 24 ? ippiResizeSqrPixel_8u_C3R : ippiResizeSqrPixel_8u_C4R)(
      Bits, {width_, height_}, RowStride, IppRect(SrcRect), Dest.Bits, Dest.RowStride, IppRect(dst), XFactor, YFactor,
      XShift, YShift, Interpolation, buffer.data());
}

template <class Warp>
void TDIB::WarpTo(TDIB& Dest, const TRect& SrcRect, const TRect& DstRect, const double SrcQuad[4][2],
                  const double DstQuad[4][2], int32_t Interpolation, Warp warp) const {
  TRect dst = DstRect;
  if (BitCount != 32 || Dest.BitCount != 32 || Empty() || !CutToImage(dst, Dest)) return;
  Own(Dest);
  warp(Bits, IppiSize{width_, height_}, RowStride, IppRect(SrcRect), SrcQuad, Dest.Bits, Dest.RowStride,
       IppRect(dst), DstQuad, Interpolation);
}

void TDIB::WarpAffineQuadTo(TDIB& Dest, const TRect& SrcRect, const TRect& DstRect, const double SrcQuad[4][2],
                            const double DstQuad[4][2], int32_t Interpolation) const {
  WarpTo(Dest, SrcRect, DstRect, SrcQuad, DstQuad, Interpolation, ippiWarpAffineQuad_8u_C4R);
}

void TDIB::WarpPerspectiveQuadTo(TDIB& Dest, const TRect& SrcRect, const TRect& DstRect, const double SrcQuad[4][2],
                                 const double DstQuad[4][2], int32_t Interpolation) const {
  WarpTo(Dest, SrcRect, DstRect, SrcQuad, DstQuad, Interpolation, ippiWarpPerspectiveQuad_8u_C4R);
}

void TDIB::BoxBlur(const TRect& R, const TPoint& MaskSize, const TPoint& Anchor, int32_t Channels) {
  TRect r = R;
  if (!CutToImage(r, *this)) return;
  if (r.Left + 2 * Anchor.X + MaskSize.X > width_ || r.Top + 2 * Anchor.Y + MaskSize.Y > height_) return;
  const IppiSize roi{RectWidth(r) - MaskSize.X + 1, RectHeight(r) - MaskSize.Y + 1};
  if (roi.width <= 0 || roi.height <= 0 || MaskSize.X <= 0 || MaskSize.Y <= 0) return;
  Own(*this);
  uint8_t* p = Bits + static_cast<intptr_t>(r.Top + Anchor.Y) * RowStride +
               static_cast<intptr_t>(r.Left + Anchor.X) * Channels;
  const IppiSize mask{MaskSize.X, MaskSize.Y};
  const IppiPoint anchor{Anchor.X, Anchor.Y};
  if (Channels == 4) ippiFilterBox_8u_C4IR(p, RowStride, roi, mask, anchor);
  else if (Channels == 3) ippiFilterBox_8u_C3IR(p, RowStride, roi, mask, anchor);
  else ippiFilterBox_8u_C1IR(p, RowStride, roi, mask, anchor);
}

void TDIB::BoxBlur32(const TRect& R, const TPoint& MaskSize, const TPoint& Anchor) {
  if (BitCount == 32) BoxBlur(R, MaskSize, Anchor, 4);
}
void TDIB::BoxBlur24(const TRect& R, const TPoint& MaskSize, const TPoint& Anchor) {
  if (BitCount == 24) BoxBlur(R, MaskSize, Anchor, 3);
}
void TDIB::BoxBlur8(const TRect& R, const TPoint& MaskSize, const TPoint& Anchor) {
  if (BitCount >= 8) BoxBlur(R, MaskSize, Anchor, 1);
}
