// Copy, move, fill and reorder entry points against scalar references, at
// every test length, aligned and 4 bytes off.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "DspIppTestBlocks.h"

namespace {

TEST(DspIppCopy, CopyAndZeroMatchReference) {
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> src(len, off), dst(len, off ^ 4);
      FillRandom(src, len);
      ASSERT_EQ(ippsCopy_32f(src.data(), dst.data(), len), ippStsNoErr);
      ExpectSameBits(dst.data(), src.Copy(), len);
      EXPECT_EQ(dst[len], src[len]) << "wrote past the end";  // both still 0xA5 guard

      Block<Ipp8u> s8(len, off), d8(len, 0);
      for (int i = 0; i < len; ++i) s8[i] = static_cast<Ipp8u>(i * 7);
      ASSERT_EQ(ippsCopy_8u(s8.data(), d8.data(), len), ippStsNoErr);
      ExpectSameBits(d8.data(), s8.Copy(), len);

      Block<Ipp32s> s32(len, off), d32(len, 0);
      for (int i = 0; i < len; ++i) s32[i] = i * 100003 - 7;
      ASSERT_EQ(ippsCopy_32s(s32.data(), d32.data(), len), ippStsNoErr);
      ExpectSameBits(d32.data(), s32.Copy(), len);

      ASSERT_EQ(ippsZero_32f(dst.data(), len), ippStsNoErr);
      ExpectSameBits(dst.data(), std::vector<float>(len, 0.0f), len);
      ASSERT_EQ(ippsZero_8u(d8.data(), len), ippStsNoErr);
      ExpectSameBits(d8.data(), std::vector<Ipp8u>(len, 0), len);
      ASSERT_EQ(ippsZero_32s(d32.data(), len), ippStsNoErr);
      ExpectSameBits(d32.data(), std::vector<Ipp32s>(len, 0), len);
      Block<Ipp64s> d64(len, off);
      ASSERT_EQ(ippsZero_64s(d64.data(), len), ippStsNoErr);
      ExpectSameBits(d64.data(), std::vector<Ipp64s>(len, 0), len);
      EXPECT_NE(d64[len], 0) << "wrote past the end";
    }
}

TEST(DspIppCopy, SetTakesTheValueFirst) {
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> f(len, off);
      ASSERT_EQ(ippsSet_32f(-1.5f, f.data(), len), ippStsNoErr);
      ExpectSameBits(f.data(), std::vector<float>(len, -1.5f), len);
      Block<Ipp32s> s(len, off);
      ASSERT_EQ(ippsSet_32s(-77, s.data(), len), ippStsNoErr);
      ExpectSameBits(s.data(), std::vector<Ipp32s>(len, -77), len);
      Block<double> d(len, off);
      ASSERT_EQ(ippsSet_64f(0.1, d.data(), len), ippStsNoErr);
      ExpectSameBits(d.data(), std::vector<double>(len, 0.1), len);
    }
}

// Move within one array, the destination above and below the source, so
// that a forward or backward copy alone would corrupt one direction.
template <class T, class MoveFn>
void CheckOverlappingMove(MoveFn move) {
  for (int len : kLengths)
    for (int shift : {1, 3, -1, -3}) {
      SCOPED_TRACE(testing::Message() << "len " << len << " shift " << shift);
      std::vector<T> buffer(len + 8);
      std::iota(buffer.begin(), buffer.end(), T(1));
      std::vector<T> want = buffer;
      const int from = 4, to = 4 + shift;
      for (int i = 0; i < len; ++i) want[to + i] = buffer[from + i];
      ASSERT_EQ(move(buffer.data() + from, buffer.data() + to, len), ippStsNoErr);
      ExpectSameBits(buffer.data(), want, len + 8);
    }
}

TEST(DspIppCopy, MoveHandlesOverlapInBothDirections) {
  CheckOverlappingMove<Ipp8u>(ippsMove_8u);
  CheckOverlappingMove<float>(ippsMove_32f);
  CheckOverlappingMove<Ipp32s>(ippsMove_32s);
  CheckOverlappingMove<Ipp64s>(ippsMove_64s);
}

TEST(DspIppCopy, InterleaveAndDeinterleaveMatchReference) {
  for (int len : kLengths)
    for (int channels : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "len " << len << " channels " << channels);
      std::vector<std::vector<float>> planes(channels, std::vector<float>(len + 1));
      std::vector<std::vector<Ipp16s>> planes16(channels, std::vector<Ipp16s>(len + 1));
      std::vector<const float*> in;
      std::vector<const Ipp16s*> in16;
      for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < len; ++i) {
          planes[c][i] = static_cast<float>(c * 10000 + i);
          planes16[c][i] = static_cast<Ipp16s>(c * 1000 - i);
        }
        in.push_back(planes[c].data() + (c % 2));  // one channel 4 bytes off
        in16.push_back(planes16[c].data());
      }
      std::vector<float> mixed(static_cast<size_t>(len) * channels);
      std::vector<Ipp16s> mixed16(mixed.size());
      ASSERT_EQ(ippsInterleave_32f(in.data(), channels, len, mixed.data()), ippStsNoErr);
      ASSERT_EQ(ippsInterleave_16s(in16.data(), channels, len, mixed16.data()), ippStsNoErr);
      for (int i = 0; i < len; ++i)
        for (int c = 0; c < channels; ++c) {
          ASSERT_EQ(mixed[static_cast<size_t>(i) * channels + c], in[c][i]);
          ASSERT_EQ(mixed16[static_cast<size_t>(i) * channels + c], in16[c][i]);
        }

      std::vector<std::vector<float>> back(channels, std::vector<float>(len));
      std::vector<std::vector<Ipp16s>> back16(channels, std::vector<Ipp16s>(len));
      std::vector<float*> out;
      std::vector<Ipp16s*> out16;
      for (int c = 0; c < channels; ++c) {
        out.push_back(back[c].data());
        out16.push_back(back16[c].data());
      }
      ASSERT_EQ(ippsDeinterleave_32f(mixed.data(), channels, len, out.data()), ippStsNoErr);
      ASSERT_EQ(ippsDeinterleave_16s(mixed16.data(), channels, len, out16.data()), ippStsNoErr);
      for (int c = 0; c < channels; ++c) {
        ExpectSameBits(back[c].data(), in[c], len);
        ExpectSameBits(back16[c].data(), in16[c], len);
      }
    }
}

TEST(DspIppCopy, FlipReversesAndMovesComplexValuesAsPairs) {
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> f(len, off);
      Block<Ipp16u> u(len, off);
      Block<Ipp32fc> c(len, off);
      for (int i = 0; i < len; ++i) {
        f[i] = static_cast<float>(i);
        u[i] = static_cast<Ipp16u>(60000 + i);
        c[i] = {static_cast<float>(i), static_cast<float>(-i)};
      }
      ASSERT_EQ(ippsFlip_32f_I(f.data(), len), ippStsNoErr);
      ASSERT_EQ(ippsFlip_16u_I(u.data(), len), ippStsNoErr);
      ASSERT_EQ(ippsFlip_32fc_I(c.data(), len), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        const int j = len - 1 - i;
        ASSERT_EQ(f[i], static_cast<float>(j));
        ASSERT_EQ(u[i], static_cast<Ipp16u>(60000 + j));
        ASSERT_EQ(c[i].re, static_cast<float>(j));
        ASSERT_EQ(c[i].im, static_cast<float>(-j));
      }
    }
}

}  // namespace
