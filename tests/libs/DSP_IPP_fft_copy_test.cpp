// The forms of the Pack copies: SSE2 and AVX give the bits of the plain
// loop dst[i] = src[i] * scale (a copy at scale 1) for every length, start
// and alignment side, and write nothing outside dst[0..count).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DspIppTestBlocks.h"
#include "fft_copy.h"

namespace {

template <class T>
using Form = void (*)(const T*, T*, size_t, T, bool);

template <class T>
std::vector<std::pair<const char*, Form<T>>> Forms() {
  std::vector<std::pair<const char*, Form<T>>> forms = {{"sse2", dsp_ipp::CopyScaledSse2}};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx")) forms.push_back({"avx", dsp_ipp::CopyScaledAvx});
  return forms;
}

template <class T>
class DspIppFftCopy : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DspIppFftCopy, Precisions);

TYPED_TEST(DspIppFftCopy, FormsGiveThePlainLoopsBits) {
  using T = TypeParam;
  const T guard = static_cast<T>(-123.25);
  for (const auto& [name, form] : Forms<T>())
    for (int count : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 62, 63, 64, 65, 1000})
      for (T scale : {T(1), T(0.5), static_cast<T>(1.0 / 3), static_cast<T>(1.0 / 1024)})
        for (int srcOff = 0; srcOff < 8; ++srcOff)
          for (int dstOff : {0, 1, 3, 4})
            for (bool alignSrc : {false, true}) {
              SCOPED_TRACE(testing::Message() << name << " count " << count << " scale " << scale << " src +"
                                              << srcOff << " dst +" << dstOff << (alignSrc ? " src side" : " dst side"));
              Block<T> src(count + 8, 0), dst(count + 16, 0);
              FillRandom(src, count + srcOff);
              if (count > 2) {  // payloads a multiply would change
                src[srcOff] = std::numeric_limits<T>::signaling_NaN();
                src[srcOff + 1] = std::numeric_limits<T>::denorm_min();
              }
              for (int i = 0; i < dst.size(); ++i) dst[i] = guard;
              std::vector<T> want = dst.Copy();
              for (int i = 0; i < count; ++i) want[dstOff + i] = scale == T(1) ? src[srcOff + i] : src[srcOff + i] * scale;
              form(src.data() + srcOff, dst.data() + dstOff, count, scale, alignSrc);
              ExpectSameBits(dst.data(), want, dst.size());
            }
}

}  // namespace
