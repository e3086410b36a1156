#pragma once
// The per-sample operators of several voices of one structure side by side,
// a voice in each lane of a vector: per sample the operators in list order,
// each lane with the interleave's operations, its inputs summed as the
// interleave sums them. Shared by the SSE2 form (OpOscillator.cpp) and the
// AVX form (VoiceLanesAVX.cpp), each with its own vector traits V:
//  - V::W lanes; V::F a vector of W floats with Load, Store, Add, Mul, Zero;
//  - V::TRunning, the running values of W operators, with Load(Ops) and
//    Store(Ops) (Ops[l] nil for an unused lane) and Sample(Pm), the next
//    sample of the lanes with their phase-modulation inputs Pm.
// The includer provides TOpParam and VoiceOperatorCount; everything here has
// internal linkage, so each form keeps its own code.

// What every voice's operator at one list position gathers: the list
// positions of the sources that reach it a sample later and of those of the
// same sample, and whether it modulates itself.
struct TVoiceLanesShape {
  int32_t LateFrom[VoiceOperatorCount], NowFrom[VoiceOperatorCount];
  int32_t LateCount, NowCount;
  bool Self;
};

// N samples of K operators of the voices in the lanes; Ops[i][l] is lane
// l's operator at list position i (nil for an unused lane), Shape[i] what it
// gathers. Operator i's lanes go to Lanes + i x W x Stride, W the form's
// lane count.
using TVoiceLanesProc = void (*)(TOpParam* const (*Ops)[8], const TVoiceLanesShape* Shape, int32_t K, float* Lanes,
                                 int32_t Stride, int32_t N);
void RenderVoiceLanesSSE(TOpParam* const (*Ops)[8], const TVoiceLanesShape* Shape, int32_t K, float* Lanes,
                         int32_t Stride, int32_t N);  // four lanes
void RenderVoiceLanesAVX(TOpParam* const (*Ops)[8], const TVoiceLanesShape* Shape, int32_t K, float* Lanes,
                         int32_t Stride, int32_t N);  // eight lanes, AVX processors only

namespace {

// The table values at J[l] and J[l] + 1 of lanes 0..3, each pair read at
// once: T0 and T1 as four separate reads would give them.
[[gnu::always_inline]] inline void TablePairs(const float* const* T, const int32_t* J, __m128& T0, __m128& T1) {
  auto pair = [](const float* P) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P))); };
  const __m128 a = _mm_movelh_ps(pair(T[0] + J[0]), pair(T[1] + J[1]));
  const __m128 b = _mm_movelh_ps(pair(T[2] + J[2]), pair(T[3] + J[3]));
  T0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  T1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// The running values of W lane operators one lane after the other, as the
// vector forms load and store them; an unused lane (nil) stays 0 and reads
// Silence with mask 0.
template <int32_t W>
struct TLaneValues {
  alignas(32) double Phase[W] = {}, Step[W] = {};
  alignas(32) float R[W] = {}, Depth[W] = {}, DepthStep[W] = {}, V[W] = {}, VolumeStep[W] = {};
  alignas(32) int32_t Mask[W] = {};
  const float* Table[W];

  TLaneValues() = default;
  TLaneValues(const TOpParam* const* Ops, const float* Silence) {
    for (int32_t l = 0; l < W; ++l) {
      Table[l] = Silence;
      if (!Ops[l]) continue;
      const TOpParam& p = *Ops[l];
      Table[l] = p.Table;
      Mask[l] = p.Mask;
      Phase[l] = p.Phase;
      Step[l] = p.Step;
      R[l] = p.RMAcc;
      Depth[l] = p.ArtValue[2];
      DepthStep[l] = p.ArtStep[2];
      V[l] = p.ArtValue[1];
      VolumeStep[l] = p.ArtStep[1];
    }
  }
  // Phase, R, Depth and V back into the operators.
  void Store(TOpParam* const* Ops) const {
    for (int32_t l = 0; l < W; ++l) {
      if (!Ops[l]) continue;
      TOpParam& p = *Ops[l];
      p.Phase = Phase[l];
      p.RMAcc = R[l];
      p.ArtValue[2] = Depth[l];
      p.ArtValue[1] = V[l];
    }
  }
};

template <class V>
struct TVoiceLanesOp {
  typename V::TRunning Running;
  typename V::F SelfAmount, First;
  float* Out;  // sample n of lane l at Out[W n + l]
  typename V::F LateAmount[VoiceOperatorCount], NowAmount[VoiceOperatorCount];
  const float* LateOut[VoiceOperatorCount];
  const float* NowOut[VoiceOperatorCount];
  int32_t LateCount, NowCount;
  bool Self;
};

// What reaches the operator's next sample from sample N: its own sample, then
// the later sources'.
template <class V>
[[gnu::always_inline]] inline typename V::F VoiceLanesLate(const TVoiceLanesOp<V>& O, int32_t N) {
  typename V::F pm = O.Self ? V::Mul(O.SelfAmount, V::Load(O.Out + V::W * N)) : V::Zero();
  for (int32_t k = 0; k < O.LateCount; ++k)
    pm = V::Add(pm, V::Mul(O.LateAmount[k], V::Load(O.LateOut[k] + V::W * N)));
  return pm;
}

template <class V, int32_t K>
[[gnu::always_inline]] inline void RunVoiceLanes(TVoiceLanesOp<V>* Ops, int32_t N) {
  for (int32_t n = 0; n < N; ++n) {
#pragma GCC unroll 6
    for (int32_t i = 0; i < K; ++i) {
      TVoiceLanesOp<V>& o = Ops[i];
      typename V::F pm = n == 0 ? o.First : VoiceLanesLate(o, n - 1);
      for (int32_t k = 0; k < o.NowCount; ++k)
        pm = V::Add(pm, V::Mul(o.NowAmount[k], V::Load(o.NowOut[k] + V::W * n)));
      V::Store(o.Out + V::W * n, o.Running.Sample(pm));
    }
  }
}

// A form of TVoiceLanesProc.
template <class V>
[[gnu::always_inline]] inline void RenderVoiceLanesWith(TOpParam* const (*Ops)[8], const TVoiceLanesShape* Shape,
                                                        int32_t K, float* Lanes, int32_t Stride, int32_t N) {
  TVoiceLanesOp<V> ops[VoiceOperatorCount];
  for (int32_t i = 0; i < K; ++i) {
    TVoiceLanesOp<V>& o = ops[i];
    const TVoiceLanesShape& shape = Shape[i];
    alignas(32) float self[V::W] = {}, pm[V::W] = {};
    alignas(32) float amount[VoiceOperatorCount][V::W] = {};
    for (int32_t l = 0; l < V::W; ++l) {
      const TOpParam* p = Ops[i][l];
      if (!p) continue;
      if (p->SelfFM >= 0) self[l] = p->FMTargets[p->SelfFM].Amount;
      pm[l] = p->PMInput;
      for (int32_t m = 0; m < p->FMInputCount; ++m)
        amount[m][l] = p->FMInputs[m].Source->FMTargets[p->FMInputs[m].Record].Amount;
    }
    o.Running.Load(Ops[i]);
    o.SelfAmount = V::Load(self);
    o.First = V::Load(pm);
    o.Out = Lanes + static_cast<size_t>(i) * V::W * Stride;
    o.Self = shape.Self;
    o.LateCount = shape.LateCount;
    o.NowCount = shape.NowCount;
    for (int32_t m = 0; m < shape.LateCount; ++m) {
      o.LateAmount[m] = V::Load(amount[m]);
      o.LateOut[m] = Lanes + static_cast<size_t>(shape.LateFrom[m]) * V::W * Stride;
    }
    for (int32_t m = 0; m < shape.NowCount; ++m) {
      o.NowAmount[m] = V::Load(amount[shape.LateCount + m]);
      o.NowOut[m] = Lanes + static_cast<size_t>(shape.NowFrom[m]) * V::W * Stride;
    }
  }

  switch (K) {
    case 1: RunVoiceLanes<V, 1>(ops, N); break;
    case 2: RunVoiceLanes<V, 2>(ops, N); break;
    case 3: RunVoiceLanes<V, 3>(ops, N); break;
    case 4: RunVoiceLanes<V, 4>(ops, N); break;
    case 5: RunVoiceLanes<V, 5>(ops, N); break;
    default: RunVoiceLanes<V, 6>(ops, N); break;
  }

  for (int32_t i = 0; i < K; ++i) {
    ops[i].Running.Store(Ops[i]);
    alignas(32) float pm[V::W];
    V::Store(pm, VoiceLanesLate(ops[i], N - 1));
    for (int32_t l = 0; l < V::W; ++l)
      if (TOpParam* p = Ops[i][l]) p->PMInput = pm[l];
  }
}

}  // namespace
