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

// The coefficients and delays of a group's four lanes; a nil filter gives
// zeros, so that its lane computes zeros.
struct TGroup {
  alignas(32) double B0[4], B1[4], B2[4], A1[4], A2[4], X1[4], X2[4], Y1[4], Y2[4];

  explicit TGroup(TBiquadCoefs* const* Filters) {
    for (int32_t l = 0; l < 4; ++l) {
      const TBiquadCoefs* f = Filters[l];
      B0[l] = f ? f->B0 : 0.0;
      B1[l] = f ? f->B1 : 0.0;
      B2[l] = f ? f->B2 : 0.0;
      A1[l] = f ? f->A1 : 0.0;
      A2[l] = f ? f->A2 : 0.0;
      X1[l] = f ? f->State[0] : 0.0;
      X2[l] = f ? f->State[2] : 0.0;
      Y1[l] = f ? f->State[4] : 0.0;
      Y2[l] = f ? f->State[6] : 0.0;
    }
  }

  // The delays back into the lanes' filters, through the one-channel flush.
  void Store(TBiquadCoefs* const* Filters) const {
    for (int32_t l = 0; l < 4; ++l) {
      if (!Filters[l]) continue;
      double* s = Filters[l]->State;
      s[0] = X1[l];
      s[2] = X2[l];
      s[4] = Y1[l];
      s[6] = Y2[l];
      FlushTinyDoubles(s, 8);
    }
  }
};

// A group's delays in the form's vectors V::D; the coefficients are read
// from the group at every frame, which leaves the registers to the delays
// and the frames in flight.
template <typename V>
struct TRunning {
  const TGroup* Group;
  typename V::D X1, X2, Y1, Y2;

  void Load(const TGroup& G) {
    Group = &G;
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
    const TGroup& g = *Group;
    const typename V::D x = V::FromSingles(In);
    typename V::D y = V::Add(V::Mul(V::Load(g.B0), x), V::Mul(V::Load(g.B1), X1));
    y = V::Add(y, V::Mul(V::Load(g.B2), X2));
    y = V::Sub(y, V::Mul(V::Load(g.A1), Y1));
    y = V::Sub(y, V::Mul(V::Load(g.A2), Y2));
    X2 = X1;
    X1 = x;
    Y2 = Y1;
    Y1 = y;
    return V::ToSingles(y);
  }
};

// G groups in one loop, so that their chains of operations overlap. The
// loops over groups, lanes and frames unroll fully, so that the running
// values stay in registers.
template <typename V, int32_t G>
void Groups(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Count) {
  TGroup g0(Filters);
  TGroup g1(G > 1 ? Filters + 4 : Filters);
  TGroup* groups[2] = {&g0, &g1};
  TRunning<V> r[G];
  float* at[4 * G];
#pragma GCC unroll 2
  for (int32_t g = 0; g < G; ++g) r[g].Load(*groups[g]);
#pragma GCC unroll 8
  for (int32_t l = 0; l < 4 * G; ++l) at[l] = Blocks[l];
  const size_t n = Count > 0 ? static_cast<size_t>(Count) : 0;
  size_t i = 0;
  // Four frames of every lane at a time, transposed into four frames of
  // four lanes and back.
  for (; i + 4 <= n; i += 4) {
    __m128 x[G][4];
#pragma GCC unroll 2
    for (int32_t g = 0; g < G; ++g) {
#pragma GCC unroll 4
      for (int32_t l = 0; l < 4; ++l) x[g][l] = _mm_loadu_ps(at[4 * g + l] + i);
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
      for (int32_t l = 0; l < 4; ++l) _mm_storeu_ps(at[4 * g + l] + i, x[g][l]);
    }
  }
  for (; i < n; ++i) {
#pragma GCC unroll 2
    for (int32_t g = 0; g < G; ++g) {
      const float* const* b = at + 4 * g;
      alignas(16) float y[4];
      _mm_store_ps(y, r[g].Step(_mm_set_ps(b[3][i], b[2][i], b[1][i], b[0][i])));
      for (int32_t l = 0; l < 4; ++l) at[4 * g + l][i] = y[l];
    }
  }
#pragma GCC unroll 2
  for (int32_t g = 0; g < G; ++g) {
    r[g].Save(*groups[g]);
    groups[g]->Store(Filters + 4 * g);
  }
}

// Any number of groups, two at a time.
template <typename V>
void Lanes(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Groups, int32_t Count) {
  int32_t g = 0;
  for (; g + 2 <= Groups; g += 2) biquad_lanes::Groups<V, 2>(Filters + 4 * g, Blocks + 4 * g, Count);
  if (g < Groups) biquad_lanes::Groups<V, 1>(Filters + 4 * g, Blocks + 4 * g, Count);
}

}  // namespace biquad_lanes
}  // namespace
