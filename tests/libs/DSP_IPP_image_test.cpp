// The image entry points: exact ones against scalar references, the others
// against their properties, each region framed by guard pixels and rows
// whose step is longer than the region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "dsp_ipp.h"

namespace {

const std::vector<int> kWidths = {1, 3, 4, 15, 17, 100};

// A region of W x H pixels of C bytes at (M, M) of a larger buffer, the rest
// a guard value.
struct TImage {
  int W, H, C, M, Step;
  std::vector<uint8_t> Buf;
  TImage(int w, int h, int c, uint32_t seed, int margin = 3)
      : W(w), H(h), C(c), M(margin), Step((w + 2 * margin) * c + 5),
        Buf(static_cast<size_t>(Step) * (h + 2 * margin), 0xA5) {
    std::mt19937 rng(seed);
    for (int y = 0; y < H; ++y)
      for (int i = 0; i < W * C; ++i) At(0, y)[i] = static_cast<uint8_t>(rng());
  }
  uint8_t* At(int x, int y) { return Buf.data() + static_cast<ptrdiff_t>(y + M) * Step + (x + M) * C; }
  uint8_t Get(int x, int y, int c) { return At(x, y)[c]; }
  IppiSize Size() const { return {W, H}; }
  // Asserts that no byte outside the region differs from Before.
  void ExpectFrameKept(const std::vector<uint8_t>& before) {
    for (size_t i = 0; i < Buf.size(); ++i) {
      const int y = static_cast<int>(i / Step) - M, x = static_cast<int>(i % Step) / C - M;
      const bool inside = y >= 0 && y < H && x >= 0 && x < W && static_cast<int>(i % Step) < (W + M) * C;
      if (!inside) ASSERT_EQ(Buf[i], before[i]) << "byte " << i << " outside the region changed";
    }
  }
};

uint8_t RefScale(double v, int scale) {
  const double r = std::nearbyint(std::ldexp(v, -scale));  // ties to even
  return static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, r)));
}

TEST(DspIppImage, CopiesAndFillsAreExact) {
  for (int w : kWidths) {
    SCOPED_TRACE(testing::Message() << "width " << w);
    for (int c : {3, 4}) {
      TImage src(w, 3, c, w * 7 + c), dst(w, 3, c, 99);
      const auto before = dst.Buf;
      ASSERT_EQ((c == 3 ? ippiCopy_8u_C3R : ippiCopy_8u_C4R)(src.At(0, 0), src.Step, dst.At(0, 0), dst.Step,
                                                             src.Size()),
                ippStsNoErr);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < c; ++k) ASSERT_EQ(dst.Get(x, y, k), src.Get(x, y, k));
      dst.ExpectFrameKept(before);

      const Ipp8u value[4] = {1, 2, 3, 4};
      ASSERT_EQ((c == 3 ? ippiSet_8u_C3R : ippiSet_8u_C4R)(value, dst.At(0, 0), dst.Step, dst.Size()), ippStsNoErr);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < c; ++k) ASSERT_EQ(dst.Get(x, y, k), value[k]);
      dst.ExpectFrameKept(before);
    }
    TImage rgb(w, 2, 3, w), grey(w, 2, 1, w + 1), rgba(w, 2, 4, w + 2);
    const TImage keep = rgba;
    const auto before = rgba.Buf;
    ASSERT_EQ(ippiCopy_8u_C3AC4R(rgb.At(0, 0), rgb.Step, rgba.At(0, 0), rgba.Step, rgb.Size()), ippStsNoErr);
    rgba.ExpectFrameKept(before);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k) ASSERT_EQ(rgba.Get(x, y, k), rgb.Get(x, y, k));
        ASSERT_EQ(rgba.Get(x, y, 3), const_cast<TImage&>(keep).Get(x, y, 3)) << "byte 3 must stay";
      }
    // One byte per pixel into the alpha channel: pDst addresses byte 3.
    ASSERT_EQ(ippiCopy_8u_C1C4R(grey.At(0, 0), grey.Step, rgba.At(0, 0) + 3, rgba.Step, grey.Size()), ippStsNoErr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(rgba.Get(x, y, 3), grey.Get(x, y, 0));
        ASSERT_EQ(rgba.Get(x, y, 0), rgb.Get(x, y, 0));
      }
  }
}

TEST(DspIppImage, ConstantArithmeticRoundsAndSaturates) {
  const Ipp8u value[4] = {0, 77, 200, 255};
  for (int w : kWidths)
    for (int c : {3, 4})
      for (int scale : {0, 1, 8}) {
        SCOPED_TRACE(testing::Message() << "width " << w << " channels " << c << " scale " << scale);
        TImage src(w, 2, c, w + c + scale);
        auto run = [&](auto fn, auto ref) {
          TImage img = src;
          const auto before = img.Buf;
          ASSERT_EQ(fn(value, img.At(0, 0), img.Step, img.Size(), scale), ippStsNoErr);
          img.ExpectFrameKept(before);
          for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w; ++x)
              for (int k = 0; k < c; ++k) ASSERT_EQ(img.Get(x, y, k), ref(src.Get(x, y, k), value[k]));
        };
        auto add = [&](int p, int v) { return RefScale(p + v, scale); };
        auto sub = [&](int p, int v) { return RefScale(p - v, scale); };
        run(c == 3 ? ippiAddC_8u_C3IRSfs : ippiAddC_8u_C4IRSfs, add);
        run(c == 3 ? ippiSubC_8u_C3IRSfs : ippiSubC_8u_C4IRSfs, sub);
        if (c == 4) {
          TImage dst(w, 2, 4, 5);
          const auto before = dst.Buf;
          ASSERT_EQ(ippiMulC_8u_C4RSfs(src.At(0, 0), src.Step, value, dst.At(0, 0), dst.Step, src.Size(), scale),
                    ippStsNoErr);
          dst.ExpectFrameKept(before);
          for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w; ++x)
              for (int k = 0; k < 4; ++k) ASSERT_EQ(dst.Get(x, y, k), RefScale(src.Get(x, y, k) * value[k], scale));
        }
      }
}

TEST(DspIppImage, BordersReplicateOrTakeTheValue) {
  const Ipp8u value[4] = {9, 8, 7, 6};
  for (int w : kWidths)
    for (int c : {3, 4})
      for (bool replicate : {true, false}) {
        SCOPED_TRACE(testing::Message() << "width " << w << " channels " << c << " replicate " << replicate);
        const int top = 2, left = 3;
        TImage src(w, 3, c, w), dst(w + left + 1, 3 + top + 2, c, 1);
        const auto before = dst.Buf;
        IppStatus s;
        if (replicate)
          s = (c == 3 ? ippiCopyReplicateBorder_8u_C3R : ippiCopyReplicateBorder_8u_C4R)(
              src.At(0, 0), src.Step, src.Size(), dst.At(0, 0), dst.Step, dst.Size(), top, left);
        else
          s = (c == 3 ? ippiCopyConstBorder_8u_C3R : ippiCopyConstBorder_8u_C4R)(
              src.At(0, 0), src.Step, src.Size(), dst.At(0, 0), dst.Step, dst.Size(), top, left, value);
        ASSERT_EQ(s, ippStsNoErr);
        dst.ExpectFrameKept(before);
        for (int y = 0; y < dst.H; ++y)
          for (int x = 0; x < dst.W; ++x) {
            const int sx = x - left, sy = y - top;
            const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < 3;
            for (int k = 0; k < c; ++k) {
              const int want = inside || replicate
                                   ? src.Get(std::clamp(sx, 0, w - 1), std::clamp(sy, 0, 2), k)
                                   : value[k];
              ASSERT_EQ(dst.Get(x, y, k), want) << x << "," << y;
            }
          }
        EXPECT_EQ(ippiCopyReplicateBorder_8u_C4R(src.At(0, 0), src.Step, src.Size(), dst.At(0, 0), dst.Step,
                                                 {w + left - 1, 5}, top, left),
                  ippStsSizeErr);
      }
}

TEST(DspIppImage, GreyAndPremultiplication) {
  const Ipp32f coeffs[3] = {0.114f, 0.587f, 0.299f};
  for (int w : kWidths) {
    TImage rgb(w, 2, 3, w), grey(w, 2, 1, 3);
    const auto before = grey.Buf;
    ASSERT_EQ(ippiColorToGray_8u_C3C1R(rgb.At(0, 0), rgb.Step, grey.At(0, 0), grey.Step, rgb.Size(), coeffs),
              ippStsNoErr);
    grey.ExpectFrameKept(before);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) {
        const double ref = 0.114 * rgb.Get(x, y, 0) + 0.587 * rgb.Get(x, y, 1) + 0.299 * rgb.Get(x, y, 2);
        ASSERT_NEAR(grey.Get(x, y, 0), ref, 1.0);
      }

    TImage img(w, 2, 4, w + 9);
    img.At(0, 0)[3] = 0;
    if (w > 1) img.At(1, 0)[3] = 255;
    const TImage src = img;
    const auto frame = img.Buf;
    ASSERT_EQ(ippiAlphaPremul_8u_AC4IR(img.At(0, 0), img.Step, img.Size()), ippStsNoErr);
    img.ExpectFrameKept(frame);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) {
        const int a = img.Get(x, y, 3);
        ASSERT_EQ(a, const_cast<TImage&>(src).Get(x, y, 3));
        for (int k = 0; k < 3; ++k) {
          const int s = const_cast<TImage&>(src).Get(x, y, k), p = img.Get(x, y, k);
          ASSERT_LE(p, a);
          ASSERT_NEAR(p, s * a / 255.0, 1.0);
          if (a == 0) ASSERT_EQ(p, 0);
          if (a == 255) ASSERT_EQ(p, s);
        }
      }
  }
}

double RefCompose(double a, double b, double aA, double aB, int code) {
  const bool premul = code >= 6;
  const double A = premul ? a : aA * a, B = premul ? b : aB * b;
  switch (code % 6) {
    case 0: return A + (1 - aA) * B;
    case 1: return A * aB;
    case 2: return A * (1 - aB);
    case 3: return A * aB + (1 - aA) * B;
    case 4: return A * (1 - aB) + (1 - aA) * B;
    default: return A + B;
  }
}

TEST(DspIppImage, AlphaCompositionFollowsTheTable) {
  const int alphas[] = {0, 1, 64, 128, 200, 255};
  for (int code = 0; code < 12; ++code)
    for (int c : {3, 4})
      for (int alpha1 : alphas)
        for (int alpha2 : alphas) {
          SCOPED_TRACE(testing::Message() << "code " << code << " channels " << c << " alphas " << alpha1 << "/"
                                          << alpha2);
          const int w = 17;
          TImage a(w, 2, c, 1), b(w, 2, c, 2), d(w, 2, c, 3);
          const auto before = d.Buf;
          ASSERT_EQ((c == 3 ? ippiAlphaCompC_8u_C3R : ippiAlphaCompC_8u_C4R)(
                        a.At(0, 0), a.Step, static_cast<Ipp8u>(alpha1), b.At(0, 0), b.Step,
                        static_cast<Ipp8u>(alpha2), d.At(0, 0), d.Step, a.Size(), static_cast<IppiAlphaType>(code)),
                    ippStsNoErr);
          d.ExpectFrameKept(before);
          for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w; ++x)
              for (int k = 0; k < c; ++k) {
                const double ref =
                    std::fmin(255.0, RefCompose(a.Get(x, y, k), b.Get(x, y, k), alpha1 / 255.0, alpha2 / 255.0, code));
                ASSERT_NEAR(d.Get(x, y, k), ref, 1.0);
                if (code == ippAlphaOver && alpha1 == 255) ASSERT_EQ(d.Get(x, y, k), a.Get(x, y, k));
                if (code == ippAlphaPlus && alpha1 == 255 && alpha2 == 255)
                  ASSERT_EQ(d.Get(x, y, k), std::min(255, a.Get(x, y, k) + b.Get(x, y, k)));
              }
        }
}

// ---- Argument table ------------------------------------------------------

TEST(DspIppImage, BadArgumentsAnswerTheirStatusAndWriteNothing) {
  TImage img(8, 8, 4, 1), other(8, 8, 4, 2);
  Ipp8u buffer[4096];
  const Ipp8u value[4] = {1, 2, 3, 4};
  const IppiSize size{8, 8}, empty{0, 8};
  const IppiRect rect{0, 0, 8, 8};
  const double quad[4][2] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
  const double line[4][2] = {{0, 0}, {3, 3}, {5, 5}, {7, 7}};
  const IppiSize mask{3, 3};
  Ipp8u* p = img.At(0, 0);
  const Ipp8u* q = other.At(0, 0);
  const int st = img.Step;
  int bufSize = 0;
  struct TCase {
    const char* Name;
    IppStatus Want;
    std::function<IppStatus()> Call;
  };
  const std::vector<TCase> cases = {
      {"copy empty", ippStsSizeErr, [&] { return ippiCopy_8u_C4R(q, st, p, st, empty); }},
      {"copy null", ippStsNullPtrErr, [&] { return ippiCopy_8u_C3R(nullptr, st, p, st, size); }},
      {"copy step 0", ippStsStepErr, [&] { return ippiCopy_8u_C3AC4R(q, 0, p, st, size); }},
      {"copy step -4", ippStsStepErr, [&] { return ippiCopy_8u_C1C4R(q, st, p, -4, size); }},
      {"set null value", ippStsNullPtrErr, [&] { return ippiSet_8u_C4R(nullptr, p, st, size); }},
      {"add empty", ippStsSizeErr, [&] { return ippiAddC_8u_C3IRSfs(value, p, st, {4, -1}, 0); }},
      {"sub step", ippStsStepErr, [&] { return ippiSubC_8u_C4IRSfs(value, p, 0, size, 0); }},
      {"mul null", ippStsNullPtrErr, [&] { return ippiMulC_8u_C4RSfs(q, st, value, nullptr, st, size, 8); }},
      {"premul step", ippStsStepErr, [&] { return ippiAlphaPremul_8u_AC4IR(p, 0, size); }},
      {"compose code 12", ippStsAlphaTypeErr,
       [&] { return ippiAlphaCompC_8u_C4R(q, st, 255, q, st, 255, p, st, size, static_cast<IppiAlphaType>(12)); }},
      {"compose code -1", ippStsAlphaTypeErr,
       [&] { return ippiAlphaCompC_8u_C3R(q, st, 255, q, st, 255, p, st, size, static_cast<IppiAlphaType>(-1)); }},
      {"bufsize channels 2", ippStsNumChannelsErr, [&] { return ippiResizeGetBufSize(rect, rect, 2, 2, &bufSize); }},
      {"bufsize code 3", ippStsInterpolationErr, [&] { return ippiResizeGetBufSize(rect, rect, 4, 3, &bufSize); }},
      {"bufsize empty", ippStsSizeErr, [&] { return ippiResizeGetBufSize(rect, {0, 0, 0, 8}, 4, 2, &bufSize); }},
      {"bufsize null", ippStsNullPtrErr, [&] { return ippiResizeGetBufSize(rect, rect, 4, 2, nullptr); }},
      {"resize factor 0", ippStsResizeFactorErr,
       [&] { return ippiResizeSqrPixel_8u_C4R(q, size, st, rect, p, st, rect, 0.0, 1.0, 0, 0, 2, buffer); }},
      {"resize code 3", ippStsInterpolationErr,
       [&] { return ippiResizeSqrPixel_8u_C3R(q, size, st, rect, p, st, rect, 1.0, 1.0, 0, 0, 3, buffer); }},
      {"resize null buffer", ippStsNullPtrErr,
       [&] { return ippiResizeSqrPixel_8u_C4R(q, size, st, rect, p, st, rect, 1.0, 1.0, 0, 0, 2, nullptr); }},
      {"resize step", ippStsStepErr,
       [&] { return ippiResizeSqrPixel_8u_C4R(q, size, 0, rect, p, st, rect, 1.0, 1.0, 0, 0, 2, buffer); }},
      {"warp degenerate", ippStsQuadErr,
       [&] { return ippiWarpPerspectiveQuad_8u_C4R(q, size, st, rect, quad, p, st, rect, line, 1); }},
      {"warp affine degenerate", ippStsQuadErr,
       [&] { return ippiWarpAffineQuad_8u_C4R(q, size, st, rect, line, p, st, rect, quad, 1); }},
      {"warp code 3", ippStsInterpolationErr,
       [&] { return ippiWarpAffineQuad_8u_C4R(q, size, st, rect, quad, p, st, rect, quad, 3); }},
      {"warp empty", ippStsSizeErr,
       [&] { return ippiWarpAffineQuad_8u_C4R(q, size, st, {0, 0, 0, 0}, quad, p, st, rect, quad, 1); }},
      {"box mask 0", ippStsMaskSizeErr, [&] { return ippiFilterBox_8u_C4IR(p, st, {4, 4}, {0, 3}, {0, 0}); }},
      {"box anchor outside", ippStsAnchorErr, [&] { return ippiFilterBox_8u_C1IR(p, st, {4, 4}, mask, {3, 1}); }},
      {"box anchor negative", ippStsAnchorErr, [&] { return ippiFilterBox_8u_C3IR(p, st, {4, 4}, mask, {1, -1}); }},
      {"box empty", ippStsSizeErr, [&] { return ippiFilterBox_8u_C4IR(p, st, {0, 4}, mask, {1, 1}); }},
  };
  for (const TCase& c : cases) {
    const auto before = img.Buf;
    EXPECT_EQ(c.Call(), c.Want) << c.Name;
    EXPECT_EQ(img.Buf, before) << c.Name << " wrote";
  }
}

// ---- Resize ----------------------------------------------------------------

std::vector<Ipp8u> ResizeBuffer(IppiRect src, IppiRect dst, int channels, int code) {
  int size = 0;
  EXPECT_EQ(ippiResizeGetBufSize(src, dst, channels, code, &size), ippStsNoErr);
  return std::vector<Ipp8u>(static_cast<size_t>(size));
}

IppStatus Resize(TImage& src, TImage& dst, IppiRect srcRoi, IppiRect dstRoi, double xf, double yf, double xs,
                 double ys, int code) {
  auto buffer = ResizeBuffer(srcRoi, dstRoi, src.C, code);
  auto fn = src.C == 3 ? ippiResizeSqrPixel_8u_C3R : ippiResizeSqrPixel_8u_C4R;
  return fn(src.At(0, 0), src.Size(), src.Step, srcRoi, dst.At(0, 0), dst.Step, dstRoi, xf, yf, xs, ys, code,
            buffer.data());
}

// A plain bilinear reference with the same mapping and edges repeated.
double BilinearRef(TImage& src, double sx, double sy, int k) {
  const double u = sx - 0.5, v = sy - 0.5;
  const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
  const double fx = u - i, fy = v - j;
  auto px = [&](int x, int y) { return double{src.Get(std::clamp(x, 0, src.W - 1), std::clamp(y, 0, src.H - 1), k)}; };
  return (1 - fy) * ((1 - fx) * px(i, j) + fx * px(i + 1, j)) + fy * ((1 - fx) * px(i, j + 1) + fx * px(i + 1, j + 1));
}

TEST(DspIppImage, ResizeIdentityTranslationAndDoubling) {
  for (int w : kWidths)
    for (int c : {3, 4})
      for (int code : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "width " << w << " channels " << c << " code " << code);
        TImage src(w, 5, c, w), dst(w, 5, c, 1);
        const IppiRect all{0, 0, w, 5};
        auto before = dst.Buf;
        ASSERT_EQ(Resize(src, dst, all, all, 1.0, 1.0, 0, 0, code), ippStsNoErr);
        dst.ExpectFrameKept(before);
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k) ASSERT_EQ(dst.Get(x, y, k), src.Get(x, y, k));
        // An integer shift translates exactly; points outside srcRoi stay.
        TImage moved(w + 2, 6, c, 3);
        const TImage kept = moved;
        ASSERT_EQ(Resize(src, moved, all, {0, 0, w + 2, 6}, 1.0, 1.0, 2, 1, code), ippStsNoErr);
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < w + 2; ++x)
            for (int k = 0; k < c; ++k) {
              const bool mapped = x >= 2 && y >= 1;
              ASSERT_EQ(moved.Get(x, y, k), mapped ? src.Get(x - 2, y - 1, k) : const_cast<TImage&>(kept).Get(x, y, k));
            }
      }
  for (int c : {3, 4}) {
    TImage src(17, 4, c, 5), dst(34, 8, c, 6);
    ASSERT_EQ(Resize(src, dst, {0, 0, 17, 4}, {0, 0, 34, 8}, 2.0, 2.0, 0, 0, 1), ippStsNoErr);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 34; ++x)
        for (int k = 0; k < c; ++k) ASSERT_EQ(dst.Get(x, y, k), src.Get(x / 2, y / 2, k));
  }
}

TEST(DspIppImage, LinearResizeFollowsAPlainReference) {
  for (int c : {3, 4})
    for (double factor : {2.0, 0.7}) {
      SCOPED_TRACE(testing::Message() << "channels " << c << " factor " << factor);
      TImage src(23, 11, c, 7);
      const int dw = static_cast<int>(23 * factor), dh = static_cast<int>(11 * factor);
      TImage dst(dw, dh, c, 8);
      const auto before = dst.Buf;
      ASSERT_EQ(Resize(src, dst, {0, 0, 23, 11}, {0, 0, dw, dh}, factor, factor, 0, 0, 2), ippStsNoErr);
      dst.ExpectFrameKept(before);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
          for (int k = 0; k < c; ++k)
            ASSERT_NEAR(dst.Get(x, y, k), BilinearRef(src, (x + 0.5) / factor, (y + 0.5) / factor, k), 1.0);
    }
}

TEST(DspIppImage, ResizeKeepsConstantsMirrorsAndReadsOnlySrcRoi) {
  for (int code : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    TImage flat(15, 9, 4, 1);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 15; ++x)
        for (int k = 0; k < 4; ++k) flat.At(x, y)[k] = static_cast<uint8_t>(40 + k * 50);
    TImage out(21, 13, 4, 2);
    ASSERT_EQ(Resize(flat, out, {0, 0, 15, 9}, {0, 0, 21, 13}, 1.4, 1.4, 0, 0, code), ippStsNoErr);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 21; ++x)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(out.Get(x, y, k), 40 + k * 50);

    // The mirrored source gives the mirrored result within 1 (a factor at
    // which no destination centre falls on a source pixel edge).
    TImage src(15, 6, 3, 3), mirror(15, 6, 3, 3);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 15; ++x)
        for (int k = 0; k < 3; ++k) mirror.At(14 - x, y)[k] = src.Get(x, y, k);
    TImage a(9, 3, 3, 0), b(9, 3, 3, 0);
    ASSERT_EQ(Resize(src, a, {0, 0, 15, 6}, {0, 0, 9, 3}, 0.6, 0.6, 0, 0, code), ippStsNoErr);
    ASSERT_EQ(Resize(mirror, b, {0, 0, 15, 6}, {0, 0, 9, 3}, 0.6, 0.6, 0, 0, code), ippStsNoErr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x)
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(a.Get(x, y, k), b.Get(8 - x, y, k), 1);

    // A poisoned margin around srcRoi never reaches the output, and only
    // dstRoi is written.
    TImage poisoned(20, 10, 4, 4);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
        for (int k = 0; k < 4; ++k)
          poisoned.At(x, y)[k] = (x >= 4 && x < 14 && y >= 2 && y < 8) ? static_cast<uint8_t>(100 + x + y) : 255;
    TImage dst(30, 20, 4, 5);
    const TImage kept = dst;
    const IppiRect dstRoi{3, 2, 20, 12};
    ASSERT_EQ(Resize(poisoned, dst, {4, 2, 10, 6}, dstRoi, 1.5, 1.5, 0, 0, code), ippStsNoErr);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x)
        for (int k = 0; k < 4; ++k) {
          const bool inRoi = x >= 3 && x < 23 && y >= 2 && y < 14;
          const int v = dst.Get(x, y, k);
          if (!inRoi) ASSERT_EQ(v, const_cast<TImage&>(kept).Get(x, y, k));
          const double sx = (x + 0.5) / 1.5, sy = (y + 0.5) / 1.5;
          const bool mapped = inRoi && sx >= 4 && sx < 14 && sy >= 2 && sy < 8;
          if (mapped) ASSERT_LE(v, 100 + 13 + 7) << x << "," << y;
          else ASSERT_EQ(v, const_cast<TImage&>(kept).Get(x, y, k)) << x << "," << y;
        }
  }
}

// ---- Warps -----------------------------------------------------------------

using TWarp = IppStatus (*)(const Ipp8u*, IppiSize, int, IppiRect, const double[4][2], Ipp8u*, int, IppiRect,
                            const double[4][2], int);

TEST(DspIppImage, WarpsReproduceMirrorAndAgree) {
  for (int w : {3, 4, 15, 17, 100})
    for (TWarp warp : {ippiWarpAffineQuad_8u_C4R, ippiWarpPerspectiveQuad_8u_C4R})
      for (int code : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "width " << w << " code " << code);
        TImage src(w, 6, 4, w);
        const IppiRect all{0, 0, w, 6};
        const double rect[4][2] = {{0, 0}, {w - 1.0, 0}, {w - 1.0, 5}, {0, 5}};
        TImage same(w, 6, 4, 1);
        const auto before = same.Buf;
        ASSERT_EQ(warp(src.At(0, 0), src.Size(), src.Step, all, rect, same.At(0, 0), same.Step, all, rect, code),
                  ippStsNoErr);
        same.ExpectFrameKept(before);
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(same.Get(x, y, k), src.Get(x, y, k));
        if (code != 1) continue;
        const double mirrored[4][2] = {{w - 1.0, 0}, {0, 0}, {0, 5}, {w - 1.0, 5}};
        TImage flip(w, 6, 4, 2);
        ASSERT_EQ(warp(src.At(0, 0), src.Size(), src.Step, all, rect, flip.At(0, 0), flip.Step, all, mirrored, code),
                  ippStsNoErr);
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(flip.Get(x, y, k), src.Get(w - 1 - x, y, k));
      }
  // A rectangle onto a smaller rectangle: both maps agree within 1, and only
  // pixels inside the destination quad change.
  TImage src(40, 30, 4, 9);
  const IppiRect all{0, 0, 40, 30};
  const double from[4][2] = {{0, 0}, {39, 0}, {39, 29}, {0, 29}};
  const double to[4][2] = {{5, 4}, {30, 4}, {30, 20}, {5, 20}};
  TImage a(40, 30, 4, 1), b = a;
  const TImage kept = a;
  ASSERT_EQ(ippiWarpAffineQuad_8u_C4R(src.At(0, 0), src.Size(), src.Step, all, from, a.At(0, 0), a.Step, all, to, 2),
            ippStsNoErr);
  ASSERT_EQ(
      ippiWarpPerspectiveQuad_8u_C4R(src.At(0, 0), src.Size(), src.Step, all, from, b.At(0, 0), b.Step, all, to, 2),
      ippStsNoErr);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      for (int k = 0; k < 4; ++k) {
        ASSERT_NEAR(a.Get(x, y, k), b.Get(x, y, k), 1);
        if (x < 5 || x > 30 || y < 4 || y > 20) ASSERT_EQ(a.Get(x, y, k), const_cast<TImage&>(kept).Get(x, y, k));
      }
  // An affine fourth corner that does not fit answers the warning.
  const double skew[4][2] = {{5, 4}, {30, 4}, {30, 20}, {9, 25}};
  EXPECT_EQ(ippiWarpAffineQuad_8u_C4R(src.At(0, 0), src.Size(), src.Step, all, from, a.At(0, 0), a.Step, all, skew, 2),
            ippStsAffineQuadChanged);
}

// ---- Box filter ---------------------------------------------------------------

TEST(DspIppImage, BoxFilterMeansFromTheOriginalValues) {
  struct TMask {
    IppiSize Size;
    IppiPoint Anchor;
  };
  for (TMask m : {TMask{{3, 3}, {1, 1}}, TMask{{5, 5}, {2, 2}}, TMask{{2, 2}, {0, 0}}})
    for (int c : {1, 3, 4})
      for (int w : kWidths) {
        SCOPED_TRACE(testing::Message() << "mask " << m.Size.width << " channels " << c << " width " << w);
        // The region sits inside the image with room for the mask around it.
        TImage img(w + m.Size.width - 1, 4 + m.Size.height - 1, c, w + c);
        const TImage src = img;
        const auto before = img.Buf;
        ASSERT_EQ((c == 1 ? ippiFilterBox_8u_C1IR : c == 3 ? ippiFilterBox_8u_C3IR : ippiFilterBox_8u_C4IR)(
                      img.At(m.Anchor.x, m.Anchor.y), img.Step, {w, 4}, m.Size, m.Anchor),
                  ippStsNoErr);
        for (int y = 0; y < img.H; ++y)
          for (int x = 0; x < img.W; ++x)
            for (int k = 0; k < c; ++k) {
              const bool inRoi = x >= m.Anchor.x && x < m.Anchor.x + w && y >= m.Anchor.y && y < m.Anchor.y + 4;
              if (!inRoi) {
                ASSERT_EQ(img.Get(x, y, k), const_cast<TImage&>(src).Get(x, y, k));
                continue;
              }
              double sum = 0;
              for (int j = 0; j < m.Size.height; ++j)
                for (int i = 0; i < m.Size.width; ++i)
                  sum += const_cast<TImage&>(src).Get(x - m.Anchor.x + i, y - m.Anchor.y + j, k);
              ASSERT_NEAR(img.Get(x, y, k), sum / (m.Size.width * m.Size.height), 1.0);
            }
        img.ExpectFrameKept(before);
      }
  // A single bright pixel spreads into an even 3 x 3 block; a constant stays.
  TImage dot(9, 9, 1, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) dot.At(x, y)[0] = (x == 4 && y == 4) ? 90 : 0;
  ASSERT_EQ(ippiFilterBox_8u_C1IR(dot.At(1, 1), dot.Step, {7, 7}, {3, 3}, {1, 1}), ippStsNoErr);
  for (int y = 1; y < 8; ++y)
    for (int x = 1; x < 8; ++x)
      ASSERT_EQ(dot.Get(x, y, 0), (std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1) ? 10 : 0) << x << "," << y;
  TImage flat(8, 8, 4, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 4; ++k) flat.At(x, y)[k] = 77;
  ASSERT_EQ(ippiFilterBox_8u_C4IR(flat.At(2, 2), flat.Step, {4, 4}, {5, 5}, {2, 2}), ippStsNoErr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(flat.Get(x, y, 3), 77);
}

}  // namespace
