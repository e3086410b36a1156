// Anti-aliased curve columns, thick lines, discs, rings, pies and masked
// sectors. Coverage is computed in floats, for whole boxes with the vector
// routines, and becomes an alpha of 0..256 (the alpha rule: 256 or more sets
// the pixel, 1..255 blends it, less leaves it).
#include "DIBAntiAlias.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <vector>

#include "DIBmp.h"
#include "Rounding.h"
#include "dsp/DSP_IPP.h"

int32_t PowerCurveTables[4][257];
const float AACoverageLimits[2] = {256.0f, 1.0f};

void InitPowerCurveTables() {
  const double exponents[4] = {1.0, 5.0 / 6.0, 2.0 / 3.0, 0.5};
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t i = 0; i <= 256; ++i) PowerCurveTables[k][i] = Round(std::pow(i / 256.0, exponents[k]) * 256.0);
}

void UpdateAASpan(TAASpan& Span, int8_t Weight, uint8_t Flags, float Y1, float Y2) {
  if (Y1 > Y2) std::swap(Y1, Y2);
  if (!(Flags & 1)) {
    Span.PrevTop = Span.Top;
    Span.PrevBottom = Span.Bottom;
    if (!(Flags & 2)) {
      Span.Top = std::min(Span.LastY1, Y1);
      Span.Bottom = std::max(Span.LastY2, Y2);
    }
  }
  if (Flags & 3) {
    Span.Top = Y1;
    Span.Bottom = Y2;
  }
  static const float widths[5] = {-0.25f, -0.125f, 0.0f, 0.125f, 0.25f};
  float w = widths[std::clamp<int32_t>(Weight + 1, 0, 4)];
  if (w < 0) w = Span.Bottom > Span.Top ? std::max(w, (Span.Top - Span.Bottom) / 2) : 0.0f;
  Span.Top -= w;
  Span.Bottom += w;
  if (Flags & 1) {
    Span.PrevTop = Span.Top;
    Span.PrevBottom = Span.Bottom;
  }
  Span.LastY1 = Y1;
  Span.LastY2 = Y2;
}

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
constexpr float TwoPi = 2 * Pi;

// The image's clip rectangle, inside its bounds.
TRect DrawableClip(const TDIB& d) {
  return {std::max(d.ClipRect.Left, 0), std::max(d.ClipRect.Top, 0), std::min(d.ClipRect.Right, d.Width()),
          std::min(d.ClipRect.Bottom, d.Height())};
}

// A float edge as a pixel index, limited far outside any image.
int32_t Edge(double v) {
  if (!(v == v)) return 0;  // NaN: the caller's box is empty anyway
  return static_cast<int32_t>(Round64(std::clamp(v, -1e9, 1e9)));
}

// The box (Left, Top, Right, Bottom) cut to the clip; false when empty or
// not a number.
bool CutBox(const TDIB& d, double l, double t, double r, double b, TRect& out) {
  if (!(l <= r && t <= b)) return false;  // also NaN
  const TRect clip = DrawableClip(d);
  out = {std::max(Edge(l), clip.Left), std::max(Edge(t), clip.Top), std::min(Edge(r), clip.Right),
         std::min(Edge(b), clip.Bottom)};
  return out.Left < out.Right && out.Top < out.Bottom;
}

void Own(TDIB& d) { d.Unshare(d.MemoryOnly()); }

// The alpha rule for one pixel.
inline void Put(TDIB& d, int32_t x, int32_t y, uint32_t color, int32_t a) {
  if (a >= 256) d.SetPixel(x, y, color);
  else if (a > 0) d.BlendPixel(x, y, color, a);
}

// The pixel's angle around a reference point, counter-clockwise with Y up.
float PixelAngle(float dx, float dy) {
  if (dy == 0) return dx >= 0 ? 0.0f : Pi;
  const float a = std::atan(dx / dy);
  return dy < 0 ? Pi / 2 + a : 3 * Pi / 2 + a;
}

// The angular factor: the soft edge of the range's complement, one pixel
// wide at distance D.
float AngularFactor(float theta, float angle1, float angle2, float d) {
  const float mid = (angle1 + angle2) / 2;
  const float delta = std::remainder(mid - theta, TwoPi);  // in [-pi, pi]
  return std::min(1.0f, (std::fabs(delta) + (angle1 - angle2) / 2) * d + 0.5f);
}

bool Finite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Work arrays of one box: distances and coverage in floats, alphas.
struct TBoxWork {
  explicit TBoxWork(size_t n) : D(n), U(n), A(n) {}
  std::vector<Ipp32f> D, U;
  std::vector<Ipp32s> A;
  int Len() const { return static_cast<int>(D.size()); }
};

// Squared distances from (X, Y) over the box, row by row: one row of dx^2,
// then dy^2 added for each row.
void DiscDistances(TBoxWork& w, const TRect& box, float x, float y) {
  const int32_t bw = box.Right - box.Left;
  ippsVectorSlope_32f(w.U.data(), bw, static_cast<float>(box.Left) - x, 1.0f);
  ippsSqr_32f(w.U.data(), w.U.data(), bw);
  for (int32_t r = 0; r < box.Bottom - box.Top; ++r) {
    const float dy = static_cast<float>(box.Top + r) - y;
    ippsAddC_32f(w.U.data(), dy * dy, w.D.data() + static_cast<size_t>(r) * bw, bw);
  }
  ippsSqrt_32f_A11(w.D.data(), w.D.data(), w.Len());
}

// a = Min(A, A (Radius - d)) over the distances, to integers.
void SolidEdgeAlphas(TBoxWork& w, float radius, float A) {
  ippsMulC_32f(w.D.data(), -A, w.U.data(), w.Len());
  ippsAddC_32f(w.U.data(), A * radius, w.U.data(), w.Len());
  ippsThreshold_GT_32f_I(w.U.data(), w.Len(), A);
  ippsConvert_32f32s_Sfs(w.U.data(), w.A.data(), w.Len(), ippRndNear, 0);
}

void PutBox(TDIB& d, const TRect& box, const TBoxWork& w, uint32_t color) {
  const int32_t bw = box.Right - box.Left;
  for (int32_t r = 0; r < box.Bottom - box.Top; ++r)
    for (int32_t c = 0; c < bw; ++c) Put(d, box.Left + c, box.Top + r, color, w.A[static_cast<size_t>(r) * bw + c]);
}

// The disc box of algorithm: Round(X - R - 0.5) + 1 .. Round(X + R + 0.5).
bool DiscBox(const TDIB& d, float x, float y, float radius, TRect& box) {
  if (!Finite({x, y, radius})) return false;
  const double r = radius;
  return CutBox(d, std::nearbyint(x - r - 0.5) + 1, std::nearbyint(y - r - 0.5) + 1, std::nearbyint(x + r + 0.5),
                std::nearbyint(y + r + 0.5), box);
}

bool Drawable(const TDIB& d) { return (d.BitCount == 24 || d.BitCount == 32) && !d.Empty(); }

}  // namespace

void TDIB::DrawAAColumn(int32_t X, uint32_t Color, float PrevTop, float Top, float PrevBottom, float Bottom,
                        uint8_t Gamma, int32_t Alpha) {
  assert(Gamma <= 3);
  const TRect clip = DrawableClip(*this);
  if (!Drawable(*this) || X < clip.Left || X >= clip.Right) return;
  const float t0 = std::min(PrevTop, Top), t1 = std::max(PrevTop, Top);
  const float b0 = std::min(PrevBottom, Bottom), b1 = std::max(PrevBottom, Bottom);
  TRect rows;
  if (!CutBox(*this, X, std::nearbyint(double(t0) - 0.5), X + 1, std::nearbyint(double(b1) + 0.5) + 1, rows)) return;
  const int32_t* table = PowerCurveTables[std::min<uint8_t>(Gamma, 3)];
  const float s1 = AACoverageLimits[0] / (t1 - t0 + 1);
  const float s2 = AACoverageLimits[1] / (b0 - b1 - 1);
  Own(*this);
  for (int32_t y = rows.Top; y < rows.Bottom; ++y) {
    const float top = (static_cast<float>(y) - t0 + 1) * s1;
    const float bottom = (static_cast<float>(y) - b0) * s2 + 1;
    float c = std::clamp(top, 0.0f, AACoverageLimits[0]) * std::clamp(bottom, 0.0f, AACoverageLimits[1]);
    if (!(c >= 0)) c = 0;  // not a number
    const int32_t index = std::clamp(Round(std::min(c, 256.0f)), 0, 256);
    BlendPixel(X, y, Color, (table[index] * Alpha) >> 8);
  }
}

void DrawAALineScan(TDIB& DIB, uint32_t Color, uint32_t Trim, float X1, float Y1, float X2, float Y2, float Radius,
                    float Opacity, bool WholeBox) {
  if (!Drawable(DIB) || !Finite({X1, Y1, X2, Y2, Radius})) return;
  if (Trim != 0) {
    const double dx = X2 - X1, dy = Y2 - Y1, length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
      const double half = length / 2;
      const double start = std::min(half, ((Trim >> 8) & 0xFF) * double(Radius) / 255);
      const double end = std::min(half, ((Trim >> 24) & 0xFF) * double(Radius) / 255);
      const double ux = dx / length, uy = dy / length;
      const float x1 = static_cast<float>(X1 + ux * start), y1 = static_cast<float>(Y1 + uy * start);
      X2 = static_cast<float>(X2 - ux * end);
      Y2 = static_cast<float>(Y2 - uy * end);
      X1 = x1;
      Y1 = y1;
    }
  }
  const double grow = double(Radius) + 0.5;
  TRect box;
  if (!CutBox(DIB, std::floor(std::min(X1, X2) - grow), std::floor(std::min(Y1, Y2) - grow),
              std::ceil(std::max(X1, X2) + grow) + 1, std::ceil(std::max(Y1, Y2) + grow) + 1, box))
    return;
  // The scanned pixels, row by row: each row's span of columns.
  std::vector<TPoint> spans;  // (first column, column count) per row
  const double dx = X2 - X1, dy = Y2 - Y1;
  const bool slanted = !WholeBox && std::fabs(dy) > 1.0 / 65536;
  const double reach = slanted ? grow * std::sqrt(dx * dx + dy * dy) / std::fabs(dy) : 0;
  size_t count = 0;
  for (int32_t y = box.Top; y < box.Bottom; ++y) {
    int32_t from = box.Left, to = box.Right;
    if (slanted) {
      const double lineX = X1 + (y - Y1) * dx / dy;
      from = std::max<int32_t>(from, Edge(std::floor(lineX - reach)));
      to = std::min<int32_t>(to, Edge(std::ceil(lineX + reach)) + 1);
    }
    spans.push_back({from, std::max(0, to - from)});
    count += static_cast<size_t>(std::max(0, to - from));
  }
  if (count == 0) return;
  TBoxWork w(count);
  const double lengthSq = dx * dx + dy * dy;
  size_t i = 0;
  for (int32_t r = 0; r < box.Bottom - box.Top; ++r)
    for (int32_t c = 0; c < spans[r].Y; ++c, ++i) {
      const double px = spans[r].X + c - X1, py = box.Top + r - Y1;
      const double t = px * dx + py * dy;
      double d2;
      if (t <= 0 || t > lengthSq) {
        const double qx = spans[r].X + c - X2, qy = box.Top + r - Y2;
        d2 = std::min(px * px + py * py, qx * qx + qy * qy);
      } else {
        const double f = t / lengthSq, ex = px - f * dx, ey = py - f * dy;
        d2 = ex * ex + ey * ey;
      }
      w.D[i] = static_cast<float>(d2);
    }
  ippsSqrt_32f_A11(w.D.data(), w.D.data(), w.Len());
  SolidEdgeAlphas(w, Radius, Opacity * 256);
  Own(DIB);
  i = 0;
  for (int32_t r = 0; r < box.Bottom - box.Top; ++r)
    for (int32_t c = 0; c < spans[r].Y; ++c, ++i) Put(DIB, spans[r].X + c, box.Top + r, Color, w.A[i]);
}

void TDIB::DrawAALine(uint32_t Color, uint32_t Trim, float X1, float Y1, float X2, float Y2, float Radius,
                      float Opacity) {
  DrawAALineScan(*this, Color, Trim, X1, Y1, X2, Y2, Radius, Opacity, false);
}

void TDIB::FillAADisc(uint32_t Color, float X, float Y, float InnerRadius, float Radius, float Opacity) {
  TRect box;
  if (!Drawable(*this) || !DiscBox(*this, X, Y, Radius, box)) return;
  TBoxWork w(static_cast<size_t>(box.Right - box.Left) * (box.Bottom - box.Top));
  DiscDistances(w, box, X, Y);
  const float A = Opacity * 256;
  if (InnerRadius <= 0) {
    SolidEdgeAlphas(w, Radius, A);
  } else {
    // A Min(Radius - d, 1) Min(d + 1 - InnerRadius, 1).
    ippsMulC_32f(w.D.data(), -1.0f, w.U.data(), w.Len());
    ippsAddC_32f(w.U.data(), Radius, w.U.data(), w.Len());
    ippsThreshold_GT_32f_I(w.U.data(), w.Len(), 1.0f);
    ippsAddC_32f(w.D.data(), 1.0f - InnerRadius, w.D.data(), w.Len());
    ippsThreshold_GT_32f_I(w.D.data(), w.Len(), 1.0f);
    ippsMul_32f(w.U.data(), w.D.data(), w.U.data(), w.Len());
    ippsMulC_32f(w.U.data(), A, w.U.data(), w.Len());
    ippsConvert_32f32s_Sfs(w.U.data(), w.A.data(), w.Len(), ippRndNear, 0);
  }
  Own(*this);
  PutBox(*this, box, w, Color);
}

void TDIB::FillAARingRamp(uint32_t Color, float X, float Y, float InnerRadius, float Radius, float Opacity) {
  TRect box;
  if (!(Radius - InnerRadius > 0) || !Drawable(*this) || !DiscBox(*this, X, Y, Radius, box)) return;
  TBoxWork w(static_cast<size_t>(box.Right - box.Left) * (box.Bottom - box.Top));
  DiscDistances(w, box, X, Y);
  // A Min(Radius - d, 1) (d - InnerRadius) / (Radius - InnerRadius).
  ippsMulC_32f(w.D.data(), -1.0f, w.U.data(), w.Len());
  ippsAddC_32f(w.U.data(), Radius, w.U.data(), w.Len());
  ippsThreshold_GT_32f_I(w.U.data(), w.Len(), 1.0f);
  ippsAddC_32f(w.D.data(), -InnerRadius, w.D.data(), w.Len());
  ippsMul_32f(w.U.data(), w.D.data(), w.U.data(), w.Len());
  ippsMulC_32f(w.U.data(), Opacity * 256 / (Radius - InnerRadius), w.U.data(), w.Len());
  ippsConvert_32f32s_Sfs(w.U.data(), w.A.data(), w.Len(), ippRndNear, 0);
  Own(*this);
  PutBox(*this, box, w, Color);
}

void TDIB::FillAAPie(uint32_t Color, float InnerCX, float InnerCY, float InnerRadius, float InnerYScale, float CX,
                     float CY, float Radius, float YScale, float Angle1, float Angle2, float RefX, float RefY,
                     float Opacity) {
  if (!Drawable(*this) ||
      !Finite({InnerCX, InnerCY, InnerRadius, CX, CY, Radius, Angle1, Angle2, RefX, RefY, YScale, InnerYScale}))
    return;
  const double hx = double(Radius) + 0.5, hy = double(Radius) * YScale + 0.5;
  TRect box;
  if (!CutBox(*this, std::floor(CX - std::fabs(hx)), std::floor(CY - std::fabs(hy)), std::ceil(CX + std::fabs(hx)) + 1,
              std::ceil(CY + std::fabs(hy)) + 1, box))
    return;
  const bool sameCircle = InnerCX == CX && InnerCY == CY && InnerYScale == YScale;
  Own(*this);
  for (int32_t y = box.Top; y < box.Bottom; ++y)
    for (int32_t x = box.Left; x < box.Right; ++x) {
      const float ox = static_cast<float>(x) - CX, oy = (static_cast<float>(y) - CY) / YScale;
      const float d = std::sqrt(ox * ox + oy * oy);
      const float outer = std::min(1.0f, Radius - d);
      if (!(outer > 0)) continue;
      float inner = d;
      if (!sameCircle) {
        const float ix = static_cast<float>(x) - InnerCX, iy = (static_cast<float>(y) - InnerCY) / InnerYScale;
        inner = std::sqrt(ix * ix + iy * iy);
      }
      const float f = outer * std::min(1.0f, inner - (InnerRadius - 1));
      if (!(f > 0)) continue;
      const float theta = PixelAngle(static_cast<float>(x) - RefX, static_cast<float>(y) - RefY);
      const float g = AngularFactor(theta, Angle1, Angle2, inner);
      const float a = f * g * Opacity * 256;
      if (a > 0) Put(*this, x, y, Color, Round(std::min(a, 65536.0f)));
    }
}

void TDIB::FillAASectorMasked(TDIB& Mask, int32_t X, int32_t Y, float CX, float CY, float Angle1, float Angle2,
                              uint32_t Color, float Alpha) {
  if (!Drawable(*this) || Mask.BitCount != 8 || Mask.Empty() || !Finite({CX, CY, Angle1, Angle2})) return;
  TRect box;
  if (!CutBox(*this, X, Y, double(X) + Mask.Width(), double(Y) + Mask.Height(), box)) return;
  Own(*this);
  for (int32_t y = box.Top; y < box.Bottom; ++y)
    for (int32_t x = box.Left; x < box.Right; ++x) {
      if (*Mask.PixelAddr8(x - X, y - Y) == 0) continue;
      const float dx = static_cast<float>(x) - CX, dy = static_cast<float>(y) - CY;
      const float g = AngularFactor(PixelAngle(dx, dy), Angle1, Angle2, std::sqrt(dx * dx + dy * dy));
      const float a = g * Alpha * 256 / 255;
      if (a > 0) Put(*this, x, y, Color, Round(std::min(a, 65536.0f)));
    }
}

void TDIB::AddSectorToMask(TDIB& Source, float CX, float CY, float Angle1, float Angle2) {
  if (BitCount != 8 || Source.BitCount != 8 || Empty() || Source.Empty() || !Finite({CX, CY, Angle1, Angle2})) return;
  TRect box;
  if (!CutBox(*this, 0, 0, Source.Width(), Source.Height(), box)) return;
  Own(*this);
  for (int32_t y = box.Top; y < box.Bottom; ++y)
    for (int32_t x = box.Left; x < box.Right; ++x) {
      const uint8_t s = *Source.PixelAddr8(x, y);
      if (s == 0) continue;
      const float dx = static_cast<float>(x) - CX, dy = static_cast<float>(y) - CY;
      const float g = AngularFactor(PixelAngle(dx, dy), Angle1, Angle2, std::sqrt(dx * dx + dy * dy));
      const int32_t v = Round(s * g);
      uint8_t* m = PixelAddr8(x, y);
      if (v > 0) *m = static_cast<uint8_t>(std::min(*m + v, 255));
    }
}
