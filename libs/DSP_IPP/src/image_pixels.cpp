// Pointwise image entry points: copies, fills, constant arithmetic, grey
// conversion, premultiplication and constant-alpha composition.
#include <cstring>
#include <initializer_list>

#include "image_common.h"

using dsp_ipp::CheckImage;
using dsp_ipp::RowAt;

namespace {

IppStatus CopyRows(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int bytesPerPixel) {
  if (IppStatus s = CheckImage(roi, {srcStep, dstStep}, src, dst)) return s;
  const size_t rowBytes = static_cast<size_t>(roi.width) * bytesPerPixel;
  for (int y = 0; y < roi.height; ++y) std::memmove(RowAt(dst, dstStep, y), RowAt(src, srcStep, y), rowBytes);
  return ippStsNoErr;
}

// dst channel c of each pixel := op(src channel c, c) for n channels of
// pixels srcPixel and dstPixel bytes apart.
template <class Op>
IppStatus MapPixels(const Ipp8u* src, int srcStep, int srcPixel, Ipp8u* dst, int dstStep, int dstPixel,
                    int channels, IppiSize roi, Op op) {
  if (IppStatus s = CheckImage(roi, {srcStep, dstStep}, src, dst)) return s;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* s = RowAt(src, srcStep, y);
    Ipp8u* d = RowAt(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < channels; ++c) d[x * dstPixel + c] = op(s[x * srcPixel + c], c);
  }
  return ippStsNoErr;
}

template <int N>
IppStatus SetPixels(const Ipp8u* value, Ipp8u* dst, int dstStep, IppiSize roi) {
  if (value == nullptr) return ippStsNullPtrErr;
  return MapPixels(dst, dstStep, N, dst, dstStep, N, N, roi, [value](Ipp8u, int c) { return value[c]; });
}

template <int N, int Sign>
IppStatus AddConstant(const Ipp8u* value, Ipp8u* pSrcDst, int step, IppiSize roi, int scale) {
  if (value == nullptr) return ippStsNullPtrErr;
  return MapPixels(pSrcDst, step, N, pSrcDst, step, N, N, roi, [value, scale](Ipp8u p, int c) {
    return dsp_ipp::ScaleToByte(int64_t{p} + Sign * int64_t{value[c]}, scale);
  });
}

template <int N>
IppStatus CopyWithBorder(const Ipp8u* src, int srcStep, IppiSize srcRoi, Ipp8u* dst, int dstStep, IppiSize dstRoi,
                         int top, int left, const Ipp8u* value) {
  if (IppStatus s = CheckImage(srcRoi, {srcStep, dstStep}, src, dst)) return s;
  if (dstRoi.width <= 0 || dstRoi.height <= 0 || top < 0 || left < 0 || dstRoi.width < srcRoi.width + left ||
      dstRoi.height < srcRoi.height + top)
    return ippStsSizeErr;
  auto clampTo = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
  for (int y = 0; y < dstRoi.height; ++y) {
    const int sy = y - top;
    const bool rowInside = sy >= 0 && sy < srcRoi.height;
    const Ipp8u* s = RowAt(src, srcStep, clampTo(sy, srcRoi.height));
    Ipp8u* d = RowAt(dst, dstStep, y);
    for (int x = 0; x < dstRoi.width; ++x) {
      const int sx = x - left;
      const bool inside = rowInside && sx >= 0 && sx < srcRoi.width;
      const Ipp8u* from = (inside || value == nullptr) ? s + clampTo(sx, srcRoi.width) * N : value;
      std::memcpy(d + x * N, from, N);
    }
  }
  return ippStsNoErr;
}

// One channel of the composition table, in units of 0..255 values.
double Compose(double a, double b, double alphaA, double alphaB, int type) {
  switch (type) {
    case ippAlphaOver: return alphaA * a + (1.0 - alphaA) * alphaB * b;
    case ippAlphaIn: return alphaA * a * alphaB;
    case ippAlphaOut: return alphaA * a * (1.0 - alphaB);
    case ippAlphaATop: return alphaA * a * alphaB + (1.0 - alphaA) * alphaB * b;
    case ippAlphaXor: return alphaA * a * (1.0 - alphaB) + (1.0 - alphaA) * alphaB * b;
    case ippAlphaPlus: return alphaA * a + alphaB * b;
    case ippAlphaOverPremul: return a + (1.0 - alphaA) * b;
    case ippAlphaInPremul: return a * alphaB;
    case ippAlphaOutPremul: return a * (1.0 - alphaB);
    case ippAlphaATopPremul: return a * alphaB + (1.0 - alphaA) * b;
    case ippAlphaXorPremul: return a * (1.0 - alphaB) + (1.0 - alphaA) * b;
    default: return a + b;  // ippAlphaPlusPremul
  }
}

template <int N>
IppStatus AlphaComposeConst(const Ipp8u* src1, int step1, Ipp8u alpha1, const Ipp8u* src2, int step2, Ipp8u alpha2,
                            Ipp8u* dst, int dstStep, IppiSize roi, IppiAlphaType type) {
  if (IppStatus s = CheckImage(roi, {step1, step2, dstStep}, src1, src2, dst)) return s;
  const int code = static_cast<int>(type);
  if (code < ippAlphaOver || code > ippAlphaPlusPremul) return ippStsAlphaTypeErr;
  const double alphaA = alpha1 / 255.0, alphaB = alpha2 / 255.0;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* a = RowAt(src1, step1, y);
    const Ipp8u* b = RowAt(src2, step2, y);
    Ipp8u* d = RowAt(dst, dstStep, y);
    for (int i = 0; i < roi.width * N; ++i) d[i] = dsp_ipp::RoundToByte(Compose(a[i], b[i], alphaA, alphaB, code));
  }
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiCopy_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return CopyRows(pSrc, srcStep, pDst, dstStep, roiSize, 3);
}
IppStatus ippiCopy_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return CopyRows(pSrc, srcStep, pDst, dstStep, roiSize, 4);
}
IppStatus ippiCopy_8u_C3AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return MapPixels(pSrc, srcStep, 3, pDst, dstStep, 4, 3, roiSize, [](Ipp8u v, int) { return v; });
}
IppStatus ippiCopy_8u_C1C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return MapPixels(pSrc, srcStep, 1, pDst, dstStep, 4, 1, roiSize, [](Ipp8u v, int) { return v; });
}

IppStatus ippiSet_8u_C3R(const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return SetPixels<3>(value, pDst, dstStep, roiSize);
}
IppStatus ippiSet_8u_C4R(const Ipp8u value[4], Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return SetPixels<4>(value, pDst, dstStep, roiSize);
}

IppStatus ippiAddC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor) {
  return AddConstant<3, 1>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus ippiAddC_8u_C4IRSfs(const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor) {
  return AddConstant<4, 1>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus ippiSubC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor) {
  return AddConstant<3, -1>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus ippiSubC_8u_C4IRSfs(const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor) {
  return AddConstant<4, -1>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus ippiMulC_8u_C4RSfs(const Ipp8u* pSrc, int srcStep, const Ipp8u value[4], Ipp8u* pDst, int dstStep,
                             IppiSize roiSize, int scaleFactor) {
  if (value == nullptr) return ippStsNullPtrErr;
  return MapPixels(pSrc, srcStep, 4, pDst, dstStep, 4, 4, roiSize, [value, scaleFactor](Ipp8u p, int c) {
    return dsp_ipp::ScaleToByte(int64_t{p} * value[c], scaleFactor);
  });
}

IppStatus ippiCopyReplicateBorder_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                         IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
  return CopyWithBorder<3>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight, leftBorderWidth,
                           nullptr);
}
IppStatus ippiCopyReplicateBorder_8u_C4R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                         IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
  return CopyWithBorder<4>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight, leftBorderWidth,
                           nullptr);
}
IppStatus ippiCopyConstBorder_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                     IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth,
                                     const Ipp8u value[3]) {
  if (value == nullptr) return ippStsNullPtrErr;
  return CopyWithBorder<3>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight, leftBorderWidth,
                           value);
}
IppStatus ippiCopyConstBorder_8u_C4R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                     IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth,
                                     const Ipp8u value[4]) {
  if (value == nullptr) return ippStsNullPtrErr;
  return CopyWithBorder<4>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight, leftBorderWidth,
                           value);
}

IppStatus ippiColorToGray_8u_C3C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                   const Ipp32f coeffs[3]) {
  if (IppStatus s = CheckImage(roiSize, {srcStep, dstStep}, pSrc, pDst, coeffs)) return s;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* s = RowAt(pSrc, srcStep, y);
    Ipp8u* d = RowAt(pDst, dstStep, y);
    for (int x = 0; x < roiSize.width; ++x)
      d[x] = dsp_ipp::RoundToByte(double{coeffs[0]} * s[3 * x] + double{coeffs[1]} * s[3 * x + 1] +
                                  double{coeffs[2]} * s[3 * x + 2]);
  }
  return ippStsNoErr;
}

IppStatus ippiAlphaPremul_8u_AC4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  if (IppStatus s = CheckImage(roiSize, {srcDstStep}, pSrcDst)) return s;
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp8u* p = RowAt(pSrcDst, srcDstStep, y);
    for (int x = 0; x < roiSize.width; ++x, p += 4)
      for (int c = 0; c < 3; ++c) p[c] = static_cast<Ipp8u>((p[c] * p[3] + 127) / 255);
  }
  return ippStsNoErr;
}

IppStatus ippiAlphaCompC_8u_C3R(const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1, const Ipp8u* pSrc2, int src2Step,
                                Ipp8u alpha2, Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType) {
  return AlphaComposeConst<3>(pSrc1, src1Step, alpha1, pSrc2, src2Step, alpha2, pDst, dstStep, roiSize, alphaType);
}
IppStatus ippiAlphaCompC_8u_C4R(const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1, const Ipp8u* pSrc2, int src2Step,
                                Ipp8u alpha2, Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType) {
  return AlphaComposeConst<4>(pSrc1, src1Step, alpha1, pSrc2, src2Step, alpha2, pDst, dstStep, roiSize, alphaType);
}
