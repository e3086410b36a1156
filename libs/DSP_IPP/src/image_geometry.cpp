// Resizing and quadrilateral warps: each destination pixel maps to a source
// point, which is sampled by nearest pixel, bilinear or cubic convolution.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "image_common.h"

using dsp_ipp::RowAt;

namespace {

// The readable part of a source image: pixels [x0, x1) x [y0, y1). Taps
// outside it repeat its edge pixels.
struct TSource {
  const Ipp8u* Base;
  int Step;
  int Channels;
  int X0, Y0, X1, Y1;

  const Ipp8u* Pixel(int x, int y) const {
    x = x < X0 ? X0 : (x >= X1 ? X1 - 1 : x);
    y = y < Y0 ? Y0 : (y >= Y1 ? Y1 - 1 : y);
    return RowAt(Base, Step, y) + static_cast<ptrdiff_t>(x) * Channels;
  }
};

bool ValidInterpolation(int code) {
  return code == IPPI_INTER_NN || code == IPPI_INTER_LINEAR || code == IPPI_INTER_CUBIC;
}

// Cubic convolution weights (a = -0.5) of the taps at -1, 0, 1, 2 for the
// fraction f.
void CubicWeights(double f, double w[4]) {
  const double a = -0.5;
  auto far = [a](double t) { return ((a * t - 5.0 * a) * t + 8.0 * a) * t - 4.0 * a; };  // 1 <= t < 2
  auto near = [a](double t) { return ((a + 2.0) * t - (a + 3.0)) * t * t + 1.0; };      // t < 1
  w[0] = far(1.0 + f);
  w[1] = near(f);
  w[2] = near(1.0 - f);
  w[3] = far(2.0 - f);
}

// Writes the source's value at point (u, v) (pixel i at point i) to out.
void SampleAt(const TSource& src, double u, double v, int interpolation, Ipp8u* out) {
  const int n = src.Channels;
  if (interpolation == IPPI_INTER_NN) {
    std::memcpy(out, src.Pixel(static_cast<int>(std::floor(u + 0.5)), static_cast<int>(std::floor(v + 0.5))), n);
    return;
  }
  const double fu = std::floor(u), fv = std::floor(v);
  const int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
  const double tx = u - fu, ty = v - fv;
  double acc[4] = {0, 0, 0, 0};
  if (interpolation == IPPI_INTER_LINEAR) {
    const double wx[2] = {1.0 - tx, tx}, wy[2] = {1.0 - ty, ty};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const double w = wx[i] * wy[j];
        if (w == 0.0) continue;
        const Ipp8u* p = src.Pixel(iu + i, iv + j);
        for (int c = 0; c < n; ++c) acc[c] += w * p[c];
      }
  } else {
    double wx[4], wy[4];
    CubicWeights(tx, wx);
    CubicWeights(ty, wy);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const double w = wx[i] * wy[j];
        if (w == 0.0) continue;
        const Ipp8u* p = src.Pixel(iu + i - 1, iv + j - 1);
        for (int c = 0; c < n; ++c) acc[c] += w * p[c];
      }
  }
  for (int c = 0; c < n; ++c) out[c] = dsp_ipp::RoundToByte(acc[c]);
}

// srcRoi cut to the image; false when nothing is left.
bool CutSource(const Ipp8u* base, IppiSize size, int step, IppiRect roi, int channels, TSource& out) {
  out.Base = base;
  out.Step = step;
  out.Channels = channels;
  out.X0 = roi.x < 0 ? 0 : roi.x;
  out.Y0 = roi.y < 0 ? 0 : roi.y;
  const int64_t x1 = int64_t{roi.x} + roi.width, y1 = int64_t{roi.y} + roi.height;
  out.X1 = static_cast<int>(x1 > size.width ? size.width : x1);
  out.Y1 = static_cast<int>(y1 > size.height ? size.height : y1);
  return out.X0 < out.X1 && out.Y0 < out.Y1;
}

// The destination region from the image's origin on.
void CutDestination(IppiRect roi, int& x0, int& y0, int& x1, int& y1) {
  x0 = roi.x < 0 ? 0 : roi.x;
  y0 = roi.y < 0 ? 0 : roi.y;
  x1 = roi.x + roi.width;
  y1 = roi.y + roi.height;
}

IppStatus CheckRegions(IppiSize srcSize, IppiRect srcRoi, IppiRect dstRoi, int srcStep, int dstStep) {
  if (srcStep <= 0 || dstStep <= 0) return ippStsStepErr;
  if (srcSize.width <= 0 || srcSize.height <= 0 || srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 ||
      dstRoi.height <= 0)
    return ippStsSizeErr;
  return ippStsNoErr;
}

// The taps of one axis for a source point u (pixel i at point i): up to four
// source indices, clamped into [lo, hi), and their weights.
struct TTaps {
  int32_t Index[4];
  float Weight[4];
};

int TapCount(int interpolation) {
  return interpolation == IPPI_INTER_NN ? 1 : interpolation == IPPI_INTER_LINEAR ? 2 : 4;
}

TTaps TapsAt(double u, int interpolation, int lo, int hi) {
  TTaps t{};
  auto clampTo = [lo, hi](int64_t i) { return static_cast<int32_t>(i < lo ? lo : (i >= hi ? hi - 1 : i)); };
  if (interpolation == IPPI_INTER_NN) {
    t.Index[0] = clampTo(static_cast<int64_t>(std::floor(u + 0.5)));
    t.Weight[0] = 1.0f;
    return t;
  }
  const double f = std::floor(u);
  const int64_t i0 = static_cast<int64_t>(f);
  const double frac = u - f;
  if (interpolation == IPPI_INTER_LINEAR) {
    t.Index[0] = clampTo(i0);
    t.Index[1] = clampTo(i0 + 1);
    t.Weight[0] = static_cast<float>(1.0 - frac);
    t.Weight[1] = static_cast<float>(frac);
    return t;
  }
  double w[4];
  CubicWeights(frac, w);
  for (int k = 0; k < 4; ++k) {
    t.Index[k] = clampTo(i0 + k - 1);
    t.Weight[k] = static_cast<float>(w[k]);
  }
  return t;
}

IppStatus Resize(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                 IppiRect dstRoi, double xFactor, double yFactor, double xShift, double yShift, int interpolation,
                 Ipp8u* pBuffer, int channels) {
  if (pSrc == nullptr || pDst == nullptr || pBuffer == nullptr) return ippStsNullPtrErr;
  if (IppStatus s = CheckRegions(srcSize, srcRoi, dstRoi, srcStep, dstStep)) return s;
  if (!(xFactor > 0.0) || !(yFactor > 0.0)) return ippStsResizeFactorErr;
  if (!ValidInterpolation(interpolation)) return ippStsInterpolationErr;
  TSource src;
  if (!CutSource(pSrc, srcSize, srcStep, srcRoi, channels, src)) return ippStsWrongIntersectROI;
  int x0, y0, x1, y1;
  CutDestination(dstRoi, x0, y0, x1, y1);
  const int taps = TapCount(interpolation);
  // The work buffer holds the taps of every destination column, and a flag
  // for the columns whose point lies outside srcRoi.
  auto* columns = reinterpret_cast<TTaps*>(pBuffer + (-reinterpret_cast<uintptr_t>(pBuffer) & 15));
  auto* inside = reinterpret_cast<uint8_t*>(columns + (x1 - x0));
  for (int x = x0; x < x1; ++x) {
    const double sx = (x + 0.5 - xShift) / xFactor;
    inside[x - x0] = sx >= src.X0 && sx < src.X1;
    columns[x - x0] = TapsAt(sx - 0.5, interpolation, src.X0, src.X1);
  }
  for (int y = y0; y < y1; ++y) {
    const double sy = (y + 0.5 - yShift) / yFactor;
    if (!(sy >= src.Y0 && sy < src.Y1)) continue;
    const TTaps rows = TapsAt(sy - 0.5, interpolation, src.Y0, src.Y1);
    const Ipp8u* rowAt[4];
    for (int j = 0; j < taps; ++j) rowAt[j] = RowAt(pSrc, srcStep, rows.Index[j]);
    Ipp8u* out = RowAt(pDst, dstStep, y) + static_cast<ptrdiff_t>(x0) * channels;
    for (int x = x0; x < x1; ++x, out += channels) {
      if (!inside[x - x0]) continue;
      const TTaps& col = columns[x - x0];
      if (taps == 1) {
        std::memcpy(out, rowAt[0] + static_cast<ptrdiff_t>(col.Index[0]) * channels, static_cast<size_t>(channels));
        continue;
      }
      float acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < taps; ++j)
        for (int i = 0; i < taps; ++i) {
          const float w = rows.Weight[j] * col.Weight[i];
          const Ipp8u* p = rowAt[j] + static_cast<ptrdiff_t>(col.Index[i]) * channels;
          for (int c = 0; c < channels; ++c) acc[c] += w * p[c];
        }
      for (int c = 0; c < channels; ++c) out[c] = dsp_ipp::RoundToByte(acc[c]);
    }
  }
  return ippStsNoErr;
}

// ---- Quadrilaterals ------------------------------------------------------

using TQuad = double[4][2];

double Cross(const double* o, const double* a, const double* b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// +1 or -1 for a convex quad of that turning sense, 0 for one that is not
// convex or has no area (including a corner on a straight edge).
int QuadOrientation(const TQuad q) {
  double extent = 0.0;
  for (int i = 0; i < 4; ++i) extent = std::fmax(extent, std::fmax(std::fabs(q[i][0]), std::fabs(q[i][1])));
  const double eps = 1e-9 * (extent * extent + 1.0);
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const double c = Cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]);
    if (!std::isfinite(c) || std::fabs(c) <= eps) return 0;
    const int s = c > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return 0;
    sign = s;
  }
  return sign;
}

bool InsideQuad(const TQuad q, int orientation, double x, double y) {
  const double p[2] = {x, y};
  for (int i = 0; i < 4; ++i)
    if (orientation * Cross(q[i], q[(i + 1) % 4], p) < -1e-7) return false;
  return true;
}

// Solves the n x n system a x = b (row-major a, n <= 8) in place by Gaussian
// elimination with partial pivoting; false when it is singular.
bool Solve(double* a, double* b, int n) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
    if (std::fabs(a[pivot * n + col]) < 1e-12) return false;
    if (pivot != col) {
      for (int k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
      std::swap(b[col], b[pivot]);
    }
    for (int r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      for (int k = col; k < n; ++k) a[r * n + k] -= f * a[col * n + k];
      b[r] -= f * b[col];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * b[k];
    b[r] = s / a[r * n + r];
  }
  return true;
}

// The projective map m (3 x 3, m[8] = 1) that takes from[i] to to[i]; an
// affine map uses the first three pairs only.
bool FitMap(const TQuad from, const TQuad to, bool affine, double m[9]) {
  if (affine) {
    for (int row = 0; row < 2; ++row) {
      double a[9], b[3];
      for (int i = 0; i < 3; ++i) {
        a[i * 3 + 0] = from[i][0];
        a[i * 3 + 1] = from[i][1];
        a[i * 3 + 2] = 1.0;
        b[i] = to[i][row];
      }
      if (!Solve(a, b, 3)) return false;
      for (int k = 0; k < 3; ++k) m[row * 3 + k] = b[k];
    }
    m[6] = m[7] = 0.0;
    m[8] = 1.0;
    return true;
  }
  double a[64], b[8];
  for (int i = 0; i < 4; ++i) {
    const double x = from[i][0], y = from[i][1], u = to[i][0], v = to[i][1];
    const double r0[8] = {x, y, 1, 0, 0, 0, -u * x, -u * y};
    const double r1[8] = {0, 0, 0, x, y, 1, -v * x, -v * y};
    std::memcpy(a + (2 * i) * 8, r0, sizeof r0);
    std::memcpy(a + (2 * i + 1) * 8, r1, sizeof r1);
    b[2 * i] = u;
    b[2 * i + 1] = v;
  }
  if (!Solve(a, b, 8)) return false;
  for (int k = 0; k < 8; ++k) m[k] = b[k];
  m[8] = 1.0;
  return true;
}

void Apply(const double m[9], double x, double y, double& u, double& v) {
  const double w = m[6] * x + m[7] * y + m[8];
  u = (m[0] * x + m[1] * y + m[2]) / w;
  v = (m[3] * x + m[4] * y + m[5]) / w;
}

IppStatus WarpQuad(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const double srcQuad[4][2],
                   Ipp8u* pDst, int dstStep, IppiRect dstRoi, const double dstQuad[4][2], int interpolation,
                   bool affine) {
  if (pSrc == nullptr || pDst == nullptr || srcQuad == nullptr || dstQuad == nullptr) return ippStsNullPtrErr;
  if (IppStatus s = CheckRegions(srcSize, srcRoi, dstRoi, srcStep, dstStep)) return s;
  if (!ValidInterpolation(interpolation)) return ippStsInterpolationErr;
  IppStatus status = ippStsNoErr;
  TQuad quad;
  std::memcpy(quad, dstQuad, sizeof quad);
  double toSource[9];
  if (affine) {
    // The fourth destination corner follows from the first three pairs.
    double forward[9];
    if (!FitMap(srcQuad, dstQuad, true, forward)) return ippStsQuadErr;
    Apply(forward, srcQuad[3][0], srcQuad[3][1], quad[3][0], quad[3][1]);
    if (std::fabs(quad[3][0] - dstQuad[3][0]) > 1e-6 || std::fabs(quad[3][1] - dstQuad[3][1]) > 1e-6)
      status = ippStsAffineQuadChanged;
  }
  const int orientation = QuadOrientation(quad);
  if (orientation == 0 || QuadOrientation(srcQuad) == 0) return ippStsQuadErr;
  if (!FitMap(quad, srcQuad, affine, toSource)) return ippStsQuadErr;
  TSource src;
  if (!CutSource(pSrc, srcSize, srcStep, srcRoi, 4, src)) return ippStsWrongIntersectROI;
  int x0, y0, x1, y1;
  CutDestination(dstRoi, x0, y0, x1, y1);
  for (int y = y0; y < y1; ++y) {
    Ipp8u* row = RowAt(pDst, dstStep, y);
    for (int x = x0; x < x1; ++x) {
      if (!InsideQuad(quad, orientation, x, y)) continue;
      double u, v;
      Apply(toSource, x, y, u, v);
      // Source pixel i covers the points [i - 0.5, i + 0.5).
      if (!(u >= src.X0 - 0.5 && u < src.X1 - 0.5 && v >= src.Y0 - 0.5 && v < src.Y1 - 0.5)) continue;
      SampleAt(src, u, v, interpolation, row + static_cast<ptrdiff_t>(x) * 4);
    }
  }
  return status;
}

}  // namespace

IppStatus ippiResizeGetBufSize(IppiRect srcROI, IppiRect dstROI, int nChannel, int interpolation, int* pBufferSize) {
  if (pBufferSize == nullptr) return ippStsNullPtrErr;
  if (srcROI.width <= 0 || srcROI.height <= 0 || dstROI.width <= 0 || dstROI.height <= 0) return ippStsSizeErr;
  if (nChannel != 1 && nChannel != 3 && nChannel != 4) return ippStsNumChannelsErr;
  if (!ValidInterpolation(interpolation)) return ippStsInterpolationErr;
  // The taps and a flag per destination column, and room to align them.
  const int64_t bytes = int64_t{dstROI.x < 0 ? dstROI.width + dstROI.x : dstROI.width} *
                            (static_cast<int64_t>(sizeof(TTaps)) + 1) + 32;
  if (bytes > 0x7FFFFFFF) return ippStsSizeErr;
  *pBufferSize = static_cast<int>(std::max<int64_t>(bytes, 32));
  return ippStsNoErr;
}

IppStatus ippiResizeSqrPixel_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI, Ipp8u* pDst,
                                    int dstStep, IppiRect dstROI, double xFactor, double yFactor, double xShift,
                                    double yShift, int interpolation, Ipp8u* pBuffer) {
  return Resize(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, xFactor, yFactor, xShift, yShift,
                interpolation, pBuffer, 3);
}
IppStatus ippiResizeSqrPixel_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI, Ipp8u* pDst,
                                    int dstStep, IppiRect dstROI, double xFactor, double yFactor, double xShift,
                                    double yShift, int interpolation, Ipp8u* pBuffer) {
  return Resize(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, xFactor, yFactor, xShift, yShift,
                interpolation, pBuffer, 4);
}

IppStatus ippiWarpAffineQuad_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                    const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                    const double dstQuad[4][2], int interpolation) {
  return WarpQuad(pSrc, srcSize, srcStep, srcRoi, srcQuad, pDst, dstStep, dstRoi, dstQuad, interpolation, true);
}
IppStatus ippiWarpPerspectiveQuad_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                         const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                         const double dstQuad[4][2], int interpolation) {
  return WarpQuad(pSrc, srcSize, srcStep, srcRoi, srcQuad, pDst, dstStep, dstRoi, dstQuad, interpolation, false);
}
