// The in-place box filter: each pixel becomes the rounded mean of its mask
// block, computed from a copy of the pixels the blocks cover.
#include <initializer_list>
#include <vector>

#include "image_common.h"

using dsp_ipp::RowAt;

namespace {

template <int N>
IppStatus FilterBox(Ipp8u* pSrcDst, int step, IppiSize roi, IppiSize mask, IppiPoint anchor) {
  if (IppStatus s = dsp_ipp::CheckImage(roi, {step}, pSrcDst)) return s;
  if (mask.width <= 0 || mask.height <= 0) return ippStsMaskSizeErr;
  if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height) return ippStsAnchorErr;
  // The block the masks read: (roi + mask - 1) pixels from (-anchor.x, -anchor.y),
  // kept as a summed-area table with one leading zero row and column.
  const int bw = roi.width + mask.width - 1, bh = roi.height + mask.height - 1;
  const size_t tw = static_cast<size_t>(bw + 1) * N;
  std::vector<uint32_t> sums(tw * static_cast<size_t>(bh + 1), 0);
  for (int y = 0; y < bh; ++y) {
    const Ipp8u* row = RowAt(pSrcDst, step, y - anchor.y) - static_cast<ptrdiff_t>(anchor.x) * N;
    uint32_t* above = sums.data() + tw * y;
    uint32_t* here = above + tw;
    uint32_t runs[N] = {};
    for (int x = 0; x < bw; ++x)
      for (int c = 0; c < N; ++c) {
        runs[c] += row[x * N + c];
        here[(x + 1) * N + c] = above[(x + 1) * N + c] + runs[c];
      }
  }
  const uint32_t count = static_cast<uint32_t>(mask.width) * static_cast<uint32_t>(mask.height);
  for (int y = 0; y < roi.height; ++y) {
    const uint32_t* top = sums.data() + tw * y;
    const uint32_t* bottom = sums.data() + tw * (y + mask.height);
    Ipp8u* out = RowAt(pSrcDst, step, y);
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < N; ++c) {
        const size_t l = static_cast<size_t>(x) * N + c, r = static_cast<size_t>(x + mask.width) * N + c;
        const uint32_t sum = bottom[r] - bottom[l] - top[r] + top[l];
        out[x * N + c] = static_cast<Ipp8u>((sum + count / 2) / count);
      }
  }
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiFilterBox_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize dstRoiSize, IppiSize maskSize,
                                IppiPoint anchor) {
  return FilterBox<1>(pSrcDst, srcDstStep, dstRoiSize, maskSize, anchor);
}
IppStatus ippiFilterBox_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize dstRoiSize, IppiSize maskSize,
                                IppiPoint anchor) {
  return FilterBox<3>(pSrcDst, srcDstStep, dstRoiSize, maskSize, anchor);
}
IppStatus ippiFilterBox_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize dstRoiSize, IppiSize maskSize,
                                IppiPoint anchor) {
  return FilterBox<4>(pSrcDst, srcDstStep, dstRoiSize, maskSize, anchor);
}
