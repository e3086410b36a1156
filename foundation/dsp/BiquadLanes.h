#pragma once
// The lane biquad's loop, shared by its SSE2 form (DSP_FiltersEx.cpp) and
// its AVX form (BiquadLanesAVX.cpp, which includes this file inside its AVX
// region so that the loop is built for AVX there). Four lanes make a group:
// one vector of four doubles, or two of two. Every lane evaluates
//   y = B0 x + B1 x1 + B2 x2 - A1 y1 - A2 y2
// in the order of the one-channel kernels, so each gets their bits.
// The includer provides TBiquadCoefs, FlushTinyDoubles and the intrinsics.
// Everything is local to the includer: the two files build it for two
// targets, and neither may take the other's copy.

namespace {
namespace biquad_lanes {

// What a group's unused lane reads and writes: four frames of zeros, its
// coefficients and state zero, so it stays zero.
struct TGroup {
  alignas(32) double B0[4], B1[4], B2[4], A1[4], A2[4], X1[4], X2[4], Y1[4], Y2[4];
  float* Blocks[4];
  size_t Mask[4];  // all ones for a lane, 0 for an unused one (it reads Pad)
  alignas(16) float Pad[4];

  TGroup(TBiquadCoefs* const* Filters, float* const* Lanes, int32_t Count) {
    for (int32_t l = 0; l < 4; ++l) {
      Pad[l] = 0.0f;
      const TBiquadCoefs* f = l < Count ? Filters[l] : nullptr;
      B0[l] = f ? f->B0 : 0.0;
      B1[l] = f ? f->B1 : 0.0;
      B2[l] = f ? f->B2 : 0.0;
      A1[l] = f ? f->A1 : 0.0;
      A2[l] = f ? f->A2 : 0.0;
      X1[l] = f ? f->State[0] : 0.0;
      X2[l] = f ? f->State[2] : 0.0;
      Y1[l] = f ? f->State[4] : 0.0;
      Y2[l] = f ? f->State[6] : 0.0;
      Blocks[l] = f ? Lanes[l] : Pad;
      Mask[l] = f ? ~static_cast<size_t>(0) : 0;
    }
  }
  TGroup(const TGroup&) = delete;
  TGroup& operator=(const TGroup&) = delete;

  // The state back into the lanes' filters, through the one-channel flush.
  void Store(TBiquadCoefs* const* Filters, int32_t Count) const {
    for (int32_t l = 0; l < Count && l < 4; ++l) {
      double* s = Filters[l]->State;
      s[0] = X1[l];
      s[2] = X2[l];
      s[4] = Y1[l];
      s[6] = Y2[l];
      FlushTinyDoubles(s, 8);
    }
  }

  float* At(int32_t Lane, size_t I) const { return Blocks[Lane] + (I & Mask[Lane]); }

  // One frame of the four lanes.
  __m128 LoadFrame(size_t I) const { return _mm_set_ps(*At(3, I), *At(2, I), *At(1, I), *At(0, I)); }
  void StoreFrame(size_t I, __m128 R) const {
    alignas(16) float y[4];
    _mm_store_ps(y, R);
    for (int32_t l = 0; l < 4; ++l) *At(l, I) = y[l];
  }
};

// A group's coefficients and delays in the form's vectors V::D.
template <typename V>
struct TRunning {
  typename V::D B0, B1, B2, A1, A2, X1, X2, Y1, Y2;

  void Load(const TGroup& G) {
    B0 = V::Load(G.B0);
    B1 = V::Load(G.B1);
    B2 = V::Load(G.B2);
    A1 = V::Load(G.A1);
    A2 = V::Load(G.A2);
    X1 = V::Load(G.X1);
    X2 = V::Load(G.X2);
    Y1 = V::Load(G.Y1);
    Y2 = V::Load(G.Y2);
  }
  void Save(TGroup& G) const {
    V::Save(G.X1, X1);
    V::Save(G.X2, X2);
    V::Save(G.Y1, Y1);
    V::Save(G.Y2, Y2);
  }
  // One frame of four lanes.
  [[gnu::always_inline]] __m128 Step(__m128 In) {
    const typename V::D x = V::FromSingles(In);
    typename V::D y = V::Add(V::Mul(B0, x), V::Mul(B1, X1));
    y = V::Add(y, V::Mul(B2, X2));
    y = V::Sub(y, V::Mul(A1, Y1));
    y = V::Sub(y, V::Mul(A2, Y2));
    X2 = X1;
    X1 = x;
    Y2 = Y1;
    Y1 = y;
    return V::ToSingles(y);
  }
};

// G groups (4 (G - 1) < Count <= 4 G lanes) in one loop, so that their
// chains of operations overlap. The loops over the groups and frames unroll
// fully, so that the running values stay in registers.
template <typename V, int32_t G>
void Groups(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Lanes, int32_t Count) {
  TGroup g0(Filters, Blocks, Lanes);
  TGroup g1(G > 1 ? Filters + 4 : Filters, G > 1 ? Blocks + 4 : Blocks, G > 1 ? Lanes - 4 : 0);
  TGroup* groups[2] = {&g0, &g1};
  TRunning<V> r[G];
#pragma GCC unroll 2
  for (int32_t g = 0; g < G; ++g) r[g].Load(*groups[g]);
  // The lanes' blocks, outside the groups that a store may reach.
  float* at[4 * G];
  size_t mask[4 * G];
#pragma GCC unroll 8
  for (int32_t l = 0; l < 4 * G; ++l) {
    at[l] = groups[l / 4]->Blocks[l % 4];
    mask[l] = groups[l / 4]->Mask[l % 4];
  }
  const size_t n = Count > 0 ? static_cast<size_t>(Count) : 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 x[G][4];
#pragma GCC unroll 2
    for (int32_t g = 0; g < G; ++g) {
#pragma GCC unroll 4
      for (int32_t l = 0; l < 4; ++l) x[g][l] = _mm_loadu_ps(at[4 * g + l] + (i & mask[4 * g + l]));
      _MM_TRANSPOSE4_PS(x[g][0], x[g][1], x[g][2], x[g][3]);
    }
#pragma GCC unroll 4
    for (int32_t j = 0; j < 4; ++j)
#pragma GCC unroll 2
      for (int32_t g = 0; g < G; ++g) x[g][j] = r[g].Step(x[g][j]);
#pragma GCC unroll 2
    for (int32_t g = 0; g < G; ++g) {
      _MM_TRANSPOSE4_PS(x[g][0], x[g][1], x[g][2], x[g][3]);
#pragma GCC unroll 4
      for (int32_t l = 0; l < 4; ++l) _mm_storeu_ps(at[4 * g + l] + (i & mask[4 * g + l]), x[g][l]);
    }
  }
  for (; i < n; ++i)
#pragma GCC unroll 2
    for (int32_t g = 0; g < G; ++g) groups[g]->StoreFrame(i, r[g].Step(groups[g]->LoadFrame(i)));
#pragma GCC unroll 2
  for (int32_t g = 0; g < G; ++g) {
    r[g].Save(*groups[g]);
    groups[g]->Store(Filters + 4 * g, Lanes - 4 * g);
  }
}

// Any number of lanes, eight at a time.
template <typename V>
void Lanes(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Lanes, int32_t Count) {
  for (int32_t l = 0; l < Lanes; l += 8) {
    const int32_t left = Lanes - l;
    if (left > 4)
      Groups<V, 2>(Filters + l, Blocks + l, left > 8 ? 8 : left, Count);
    else
      Groups<V, 1>(Filters + l, Blocks + l, left, Count);
  }
}

}  // namespace biquad_lanes
}  // namespace
