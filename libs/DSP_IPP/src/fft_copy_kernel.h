// The copy loop of fft_copy.h for one vector width V. The first vector is
// copied where the arrays start, the following ones from the first V::kBytes
// boundary of the aligned side on (the first may overlap the second: it
// writes the same values twice, as src and dst never overlap), the tail one
// value at a time, so that no vector reaches across the end of the half
// spectrum's last complex value. Included by each form's file after its
// target pragma; everything here has internal linkage.
#pragma once

namespace dsp_ipp {
namespace {

template <class V, bool Scaled, class T>
void CopyWith(const T* src, T* dst, size_t count, T scale, const T* aligned) {
  constexpr size_t kLane = V::kBytes / sizeof(T);
  if (count < kLane) {
    for (size_t i = 0; i < count; ++i) dst[i] = Scaled ? src[i] * scale : src[i];
    return;
  }
  const auto k = V::Splat(scale);
  auto at = [&](size_t i) {
    const auto v = V::Load(src + i);
    V::Store(dst + i, Scaled ? V::Mul(v, k) : v);
  };
  at(0);
  size_t i = (V::kBytes - reinterpret_cast<uintptr_t>(aligned) % V::kBytes) % V::kBytes / sizeof(T);
  for (; i + kLane <= count; i += kLane) at(i);
  for (; i < count; ++i) dst[i] = Scaled ? src[i] * scale : src[i];
}

template <class V, class T>
void CopyScaledWith(const T* src, T* dst, size_t count, T scale, bool alignSrc) {
  const T* aligned = alignSrc ? src : dst;
  if (scale == T(1)) CopyWith<V, false>(src, dst, count, scale, aligned);
  else CopyWith<V, true>(src, dst, count, scale, aligned);
}

}  // namespace
}  // namespace dsp_ipp
