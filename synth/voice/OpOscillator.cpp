// The operator oscillator: each operator reads its band-limited pitch table
// with linear interpolation, or runs a plucked string excited by its shape.
// Operators that modulate one another, mix in noise or pluck form the
// per-sample group, with the results of a sample-by-sample interleave; when
// no loop runs across them, they render one block after the other, each
// after its sources. The others take the vector path, one phase-step kernel
// call and one interpolation loop per block.
#include "OpOscillator.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <emmintrin.h>

#include "dsp/DSP_IPP.h"
#include "Rounding.h"
#include "dsp/SignalShaping.h"
#include "engine/TestPlug.h"
#include "VoiceLanes.h"

TOscPhaseStepProc OscPhaseStep = OscPhaseStepX87;
TVoiceLanesProc RenderVoiceLanesProc = RenderVoiceLanesSSE;
int32_t VoiceLaneWidth = 4;
float Sqrt2 = 0.0f;
std::atomic<uint32_t> NoiseSeed{0};

namespace {

constexpr double TwoPow32 = 4294967296.0;
constexpr float TwoPowMinus32 = 1.0f / 4294967296.0f;
constexpr float TwoPowMinus18 = 1.0f / 262144.0f;
constexpr double Ln2Over1200 = 0.69314718055994530942 / 1200.0;
// One period of a string at this many samples per second.
constexpr double PluckResolution = 88200.0;

// What an operator without a shape plays.
alignas(16) const float Silence[ShapeTableSize + 1] = {};

// Every FM record of the voice that feeds Op has its amount scaled.
void ScaleFMInto(TPlugVoice& Voice, const TOpParam& Op, float Factor) {
  for (int32_t m = 0; m < VoiceOperatorCount; ++m) {
    TOpParam& source = Voice.Modules[m];
    for (int32_t t = 0; t < source.FMCount; ++t)
      if (source.FMTargets[t].Target == &Op.PMInput) source.FMTargets[t].Amount *= Factor;
  }
}

// The next sample of a plucked string.
float PluckSample(TOpParam& p) {
  const uint64_t frac = uint64_t{p.PluckFrac} + p.SpeedFrac;
  p.PluckFrac = static_cast<uint32_t>(frac);
  const int32_t steps = p.PendingSteps + p.SpeedInt + static_cast<int32_t>(frac >> 32);
  if (steps > 0) {
    float current = p.PluckCur;
    float* ptr = p.PluckPtr;
    for (int32_t i = 0; i < steps; ++i) {
      p.PluckPrev = current;
      const float x = *ptr;
      const float y = x * p.PluckC + p.PluckLast * p.PluckG;
      *ptr = y;
      p.PluckLast = y;
      if (++ptr == p.PluckEnd) ptr = p.PluckBuffer;
      current = x;
    }
    p.PluckPtr = ptr;
    p.PluckCur = current;
    p.PendingSteps = 0;
  }
  return p.PluckPrev + static_cast<float>(p.PluckFrac) * TwoPowMinus32 * (p.PluckCur - p.PluckPrev);
}

// The table at position Q, interpolated: the index rounded from Q - 0.5.
[[gnu::always_inline]] inline float TableSample(const float* Table, int32_t Mask, double Q) {
  const int32_t i = Round(Q - 0.5);
  const float frac = static_cast<float>(Q - i);
  const int32_t j = i & Mask;
  return Table[j] + (Table[j + 1] - Table[j]) * frac;
}

// One sample of an operator of the per-sample group.
inline void RenderSample(TOpParam& p) {
  float s;
  if (p.PluckPtr) {
    s = PluckSample(p);
  } else {
    const double q = p.Phase + static_cast<double>(p.PMInput * p.ArtValue[2]);
    p.Phase += p.Step;
    p.PMInput = 0.0f;
    s = TableSample(p.Table, p.Mask, q);
    if (p.NoiseAmount != 0.0f) s = s * p.NoiseKeep + (NextNoise() * p.NoiseAmount - p.NoiseOffset);
  }

  // Ring modulation in: the sources have multiplied RMAcc since the last
  // sample; with none it equals the input-modulation depth and s stays.
  const float r = p.RMAcc;
  const float a = p.ArtValue[2];
  p.RMAcc = a;
  p.ArtValue[2] = a + p.ArtStep[2];
  s *= 1.0f + r - a;
  for (int32_t t = 0; t < p.RMCount; ++t) {
    const TRMTarget& rm = p.RMTargets[t];
    *rm.Target = (rm.Amount * s + rm.Rest) * *rm.Target;
  }
  const float v = p.ArtValue[1] + p.ArtStep[1];
  p.ArtValue[1] = v;
  s *= v;
  *p.OutPtr++ = s;
  for (int32_t t = 0; t < p.FMCount; ++t) *p.FMTargets[t].Target += p.FMTargets[t].Amount * s;
}

// The gathered phase-modulation inputs of an operator for one sub-block:
// each input's amount and its source's output block.
struct TGathered {
  const float* Late[VoiceOperatorCount];  // sources that reach it a sample later
  float LateAmount[VoiceOperatorCount];
  const float* Now[VoiceOperatorCount];  // sources of the same sample
  float NowAmount[VoiceOperatorCount];
  int32_t LateCount, NowCount;
  float SelfAmount;
  bool Self;
};

// An operator's running state while its group renders, held in registers.
struct TLane {
  TOpParam* Op;
  float* Out;
  const float* Table;
  double Phase, Step;
  int32_t Mask;
  float R, Depth, DepthStep, V, VolumeStep;
  float Prev;  // the last output sample
  bool Plucked, Noise;
};

TLane StartLane(TOpParam& p) {
  return {&p,          p.OutPtr,   p.Table,      p.Phase,      p.Step, p.Mask, p.RMAcc, p.ArtValue[2],
          p.ArtStep[2], p.ArtValue[1], p.ArtStep[1], 0.0f, p.PluckPtr != nullptr, p.NoiseAmount != 0.0f};
}

// What the interleave collects for the lane's next sample before the
// sources of that sample add theirs: its own last sample, then the later
// sources' samples at N. The leading 0 + of the interleave can only turn a
// -0 into +0, which adds nothing to the phase.
[[gnu::always_inline]] inline float LateInput(const TGathered& In, float Own, int32_t N) {
  float pm = In.Self ? In.SelfAmount * Own : 0.0f;
  for (int32_t k = 0; k < In.LateCount; ++k) pm += In.LateAmount[k] * In.Late[k][N];
  return pm;
}

// One sample of a lane with its phase-modulation input Pm: the
// interleave's sample without ring modulation.
[[gnu::always_inline]] inline float LaneSample(TLane& L, float Pm) {
  float s;
  if (L.Plucked) {
    s = PluckSample(*L.Op);
  } else {
    const double q = L.Phase + static_cast<double>(Pm * L.Depth);
    L.Phase += L.Step;
    s = TableSample(L.Table, L.Mask, q);
    if (L.Noise) s = s * L.Op->NoiseKeep + (NextNoise() * L.Op->NoiseAmount - L.Op->NoiseOffset);
  }
  const float a = L.Depth;
  L.Depth = a + L.DepthStep;
  s *= 1.0f + L.R - a;
  L.R = a;
  L.V += L.VolumeStep;
  s *= L.V;
  return s;
}

[[gnu::always_inline]] inline void RenderLane(TLane& L, const TGathered& In, int32_t N, float Pm) {
  for (int32_t k = 0; k < In.NowCount; ++k) Pm += In.NowAmount[k] * In.Now[k][N];
  const float s = LaneSample(L, Pm);
  L.Out[N] = s;
  L.Prev = s;
}

// N samples of the per-sample group of K operators, sample by sample in
// list order as the interleave runs them, each operator gathering its
// inputs.
template <int32_t K>
void RenderGatheredGroup(TOpParam* const* List, const TGathered* Inputs, int32_t N) {
  // Local copies: no output store can alias them, so they stay in registers.
  TGathered In[K];
#pragma GCC unroll 6
  for (int32_t k = 0; k < K; ++k) In[k] = Inputs[k];
  TLane lanes[K];
#pragma GCC unroll 6
  for (int32_t k = 0; k < K; ++k) lanes[k] = StartLane(*List[k]);
#pragma GCC unroll 6
  for (int32_t k = 0; k < K; ++k) RenderLane(lanes[k], In[k], 0, List[k]->PMInput);
  for (int32_t n = 1; n < N; ++n) {
#pragma GCC unroll 6
    for (int32_t k = 0; k < K; ++k) RenderLane(lanes[k], In[k], n, LateInput(In[k], lanes[k].Prev, n - 1));
  }
#pragma GCC unroll 6
  for (int32_t k = 0; k < K; ++k) {
    TLane& l = lanes[k];
    TOpParam& p = *l.Op;
    p.Phase = l.Phase;
    p.RMAcc = l.R;
    p.ArtValue[2] = l.Depth;
    p.ArtValue[1] = l.V;
    p.OutPtr = l.Out + N;
    if (!l.Plucked) p.PMInput = LateInput(In[k], l.Prev, N - 1);
  }
}

// RenderGatheredGroup for Count operators.
void RenderGathered(TOpParam* const* List, const TGathered* In, int32_t Count, int32_t N) {
  switch (Count) {
    case 0: break;
    case 1: RenderGatheredGroup<1>(List, In, N); break;
    case 2: RenderGatheredGroup<2>(List, In, N); break;
    case 3: RenderGatheredGroup<3>(List, In, N); break;
    case 4: RenderGatheredGroup<4>(List, In, N); break;
    case 5: RenderGatheredGroup<5>(List, In, N); break;
    default: RenderGatheredGroup<6>(List, In, N); break;
  }
}

// The running values of a table operator at the start of a block.
[[gnu::always_inline]] inline void LoadRunning(const TOpParam& P, double& Phase, double& Step, float& R, float& Depth,
                                               float& DepthStep, float& V, float& VolumeStep) {
  Phase = P.Phase;
  Step = P.Step;
  R = P.RMAcc;
  Depth = P.ArtValue[2];
  DepthStep = P.ArtStep[2];
  V = P.ArtValue[1];
  VolumeStep = P.ArtStep[1];
}

// The running values of four table operators in the lanes of SSE2 vectors;
// each lane takes the very operations of LaneSample. An unused lane reads
// silence.
struct TLaneRunning {
  __m128d PhaseLo, PhaseHi, StepLo, StepHi;
  __m128 R, Depth, DepthStep, V, VolumeStep;
  __m128i Mask;
  const float* Table[4];
};

// Ops[l] is lane l's operator, nil for an unused lane.
void LoadLanes(TLaneRunning& L, const TOpParam* const* Ops) {
  const TLaneValues<4> x(Ops, Silence);
  L.PhaseLo = _mm_load_pd(x.Phase);
  L.PhaseHi = _mm_load_pd(x.Phase + 2);
  L.StepLo = _mm_load_pd(x.Step);
  L.StepHi = _mm_load_pd(x.Step + 2);
  L.R = _mm_load_ps(x.R);
  L.Depth = _mm_load_ps(x.Depth);
  L.DepthStep = _mm_load_ps(x.DepthStep);
  L.V = _mm_load_ps(x.V);
  L.VolumeStep = _mm_load_ps(x.VolumeStep);
  L.Mask = _mm_load_si128(reinterpret_cast<const __m128i*>(x.Mask));
  for (int32_t l = 0; l < 4; ++l) L.Table[l] = x.Table[l];
}

void StoreLanes(const TLaneRunning& L, TOpParam* const* Ops) {
  TLaneValues<4> x;
  _mm_store_pd(x.Phase, L.PhaseLo);
  _mm_store_pd(x.Phase + 2, L.PhaseHi);
  _mm_store_ps(x.R, L.R);
  _mm_store_ps(x.Depth, L.Depth);
  _mm_store_ps(x.V, L.V);
  x.Store(Ops);
}

// The next sample of the lanes with their phase-modulation inputs Pm.
[[gnu::always_inline]] inline __m128 LanesSample(TLaneRunning& L, __m128 Pm) {
  const __m128 pmDepth = _mm_mul_ps(Pm, L.Depth);
  const __m128d qLo = _mm_add_pd(L.PhaseLo, _mm_cvtps_pd(pmDepth));
  const __m128d qHi = _mm_add_pd(L.PhaseHi, _mm_cvtps_pd(_mm_movehl_ps(pmDepth, pmDepth)));
  L.PhaseLo = _mm_add_pd(L.PhaseLo, L.StepLo);
  L.PhaseHi = _mm_add_pd(L.PhaseHi, L.StepHi);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128i iLo = _mm_cvtpd_epi32(_mm_sub_pd(qLo, half)), iHi = _mm_cvtpd_epi32(_mm_sub_pd(qHi, half));
  const __m128 frac = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(qLo, _mm_cvtepi32_pd(iLo))),
                                    _mm_cvtpd_ps(_mm_sub_pd(qHi, _mm_cvtepi32_pd(iHi))));
  alignas(16) int32_t j[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(j), _mm_and_si128(_mm_unpacklo_epi64(iLo, iHi), L.Mask));
  __m128 t0, t1;
  TablePairs(L.Table, j, t0, t1);
  __m128 s = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), frac));
  const __m128 a = L.Depth;
  L.Depth = _mm_add_ps(a, L.DepthStep);
  s = _mm_mul_ps(s, _mm_sub_ps(_mm_add_ps(_mm_set1_ps(1.0f), L.R), a));
  L.R = a;
  L.V = _mm_add_ps(L.V, L.VolumeStep);
  return _mm_mul_ps(s, L.V);
}

// Operators of one depth (none reads another's sample of the same step)
// render side by side in the lanes, their inputs summed lane by lane as the
// interleave sums them. Table operators only (no string, no noise).
struct TDepthGroup {
  int32_t Count;
  int32_t At[4];  // list positions
  float* Out[4];
  TLaneRunning Lanes;
  __m128 Prev;  // the last output samples
  const TGathered* In[4];
  TOpParam* Ops[4];  // nil for an unused lane
};

template <int32_t L>
[[gnu::always_inline]] inline float LaneOf(__m128 V) {
  return _mm_cvtss_f32(_mm_shuffle_ps(V, V, _MM_SHUFFLE(L, L, L, L)));
}

// Nothing reaches an unused lane.
const TGathered NoInputs = {};

void StartDepthGroup(TDepthGroup& G, TOpParam* const* List, const TGathered* In) {
  G.Prev = _mm_setzero_ps();
  for (int32_t l = 0; l < 4; ++l) {
    const bool used = l < G.Count;
    G.Ops[l] = used ? List[G.At[l]] : nullptr;
    G.Out[l] = used ? G.Ops[l]->OutPtr : nullptr;
    G.In[l] = used ? &In[G.At[l]] : &NoInputs;
  }
  LoadLanes(G.Lanes, G.Ops);
}

// Sample N of the group's lanes, with their phase-modulation inputs Pm.
[[gnu::always_inline]] inline void DepthGroupSample(TDepthGroup& G, __m128 Pm, int32_t N) {
  const __m128 s = LanesSample(G.Lanes, Pm);
  G.Prev = s;
  _mm_store_ss(G.Out[0] + N, s);
  if (G.Count > 1) G.Out[1][N] = LaneOf<1>(s);
  if (G.Count > 2) G.Out[2][N] = LaneOf<2>(s);
  if (G.Count > 3) G.Out[3][N] = LaneOf<3>(s);
}

// The phase-modulation input of lane L at sample N > 0, summed as the
// interleave sums it.
template <int32_t L>
[[gnu::always_inline]] inline float LanePm(const TDepthGroup& G, int32_t N) {
  const TGathered& in = *G.In[L];
  float x = LateInput(in, LaneOf<L>(G.Prev), N - 1);
  for (int32_t k = 0; k < in.NowCount; ++k) x += in.NowAmount[k] * in.Now[k][N];
  return x;
}

void FinishDepthGroup(const TDepthGroup& G, const TGathered* In, int32_t N) {
  StoreLanes(G.Lanes, G.Ops);
  alignas(16) float prev[4];
  _mm_store_ps(prev, G.Prev);
  for (int32_t l = 0; l < G.Count; ++l) {
    TOpParam& p = *G.Ops[l];
    p.OutPtr = G.Out[l] + N;
    p.PMInput = LateInput(In[G.At[l]], prev[l], N - 1);
  }
}

// N samples of the per-sample group by depth: at each sample the D groups
// of depth 0, 1, ... in turn. Depth[i] is list operator i's depth.
template <int32_t D>
void RenderDepthGroups(TOpParam* const* List, const TGathered* In, const int32_t* Depth, int32_t Count, int32_t N) {
  TDepthGroup groups[D];
#pragma GCC unroll 6
  for (int32_t d = 0; d < D; ++d) {
    TDepthGroup& g = groups[d];
    g.Count = 0;
    for (int32_t i = 0; i < Count; ++i)
      if (Depth[i] == d) g.At[g.Count++] = i;
    StartDepthGroup(g, List, In);
  }
  // Sample 0 starts from what the last block left; the unused lanes' inputs
  // stay 0.
#pragma GCC unroll 6
  for (int32_t d = 0; d < D; ++d) {
    TDepthGroup& g = groups[d];
    alignas(16) float pm[4] = {};
    for (int32_t l = 0; l < g.Count; ++l) {
      const TGathered& in = *g.In[l];
      float x = List[g.At[l]]->PMInput;
      for (int32_t k = 0; k < in.NowCount; ++k) x += in.NowAmount[k] * in.Now[k][0];
      pm[l] = x;
    }
    DepthGroupSample(g, _mm_load_ps(pm), 0);
  }
  for (int32_t n = 1; n < N; ++n) {
#pragma GCC unroll 6
    for (int32_t d = 0; d < D; ++d) {
      TDepthGroup& g = groups[d];
      DepthGroupSample(g, _mm_setr_ps(LanePm<0>(g, n), LanePm<1>(g, n), LanePm<2>(g, n), LanePm<3>(g, n)), n);
    }
  }
#pragma GCC unroll 6
  for (int32_t d = 0; d < D; ++d) FinishDepthGroup(groups[d], In, N);
}

void RenderDepthGroups(TOpParam* const* List, const TGathered* In, const int32_t* Depth, int32_t Deepest,
                       int32_t Count, int32_t N) {
  switch (Deepest) {
    case 0: RenderDepthGroups<1>(List, In, Depth, Count, N); break;
    case 1: RenderDepthGroups<2>(List, In, Depth, Count, N); break;
    case 2: RenderDepthGroups<3>(List, In, Depth, Count, N); break;
    case 3: RenderDepthGroups<4>(List, In, Depth, Count, N); break;
    case 4: RenderDepthGroups<5>(List, In, Depth, Count, N); break;
    default: RenderDepthGroups<6>(List, In, Depth, Count, N); break;
  }
}

// The phase-modulation input of each of N samples of an operator without
// self-modulation, summed in the interleave's order: what the last block
// left (First), then the later sources' previous samples, then the earlier
// sources' samples.
void SumInputs(const TGathered& In, float First, int32_t N, float* Pm) {
  Pm[0] = First;
  for (int32_t n = 1; n < N; ++n) Pm[n] = 0.0f;
  for (int32_t k = 0; k < In.LateCount; ++k) {
    const float a = In.LateAmount[k];
    const float* src = In.Late[k];
    for (int32_t n = 1; n < N; ++n) Pm[n] += a * src[n - 1];
  }
  for (int32_t k = 0; k < In.NowCount; ++k) {
    const float a = In.NowAmount[k];
    const float* src = In.Now[k];
    for (int32_t n = 0; n < N; ++n) Pm[n] += a * src[n];
  }
}

// A table operator without noise renders in two passes over the block: the
// running values (phase, input depth, volume) one sample after the other,
// then the table reads four samples at a time, with the same operations per
// sample as the interleave. The first pass runs K operators side by side,
// their chains of additions overlapping: Pm[k] holds operator k's inputs and
// gets its ring factors, Q[k] (N doubles) its table positions, and its
// output block its volumes.
template <int32_t K>
void RunningValues(TOpParam* const* Ops, float* const* Pm, double* const* Q, int32_t N) {
  double phase[K], step[K];
  float r[K], depth[K], v[K], depthStep[K], volumeStep[K];
#pragma GCC unroll 6
  for (int32_t k = 0; k < K; ++k) {
    LoadRunning(*Ops[k], phase[k], step[k], r[k], depth[k], depthStep[k], v[k], volumeStep[k]);
  }
  for (int32_t n = 0; n < N; ++n) {
#pragma GCC unroll 6
    for (int32_t k = 0; k < K; ++k) {
      Q[k][n] = phase[k] + static_cast<double>(Pm[k][n] * depth[k]);
      phase[k] += step[k];
      const float a = depth[k];
      depth[k] = a + depthStep[k];
      Pm[k][n] = 1.0f + r[k] - a;
      r[k] = a;
      v[k] += volumeStep[k];
      Ops[k]->OutPtr[n] = v[k];
    }
  }
#pragma GCC unroll 6
  for (int32_t k = 0; k < K; ++k) {
    TOpParam& p = *Ops[k];
    p.Phase = phase[k];
    p.RMAcc = r[k];
    p.ArtValue[2] = depth[k];
    p.ArtValue[1] = v[k];
  }
}

void RunningValues(TOpParam* const* Ops, float* const* Pm, double* const* Q, int32_t Count, int32_t N) {
  switch (Count) {
    case 0: break;
    case 1: RunningValues<1>(Ops, Pm, Q, N); break;
    case 2: RunningValues<2>(Ops, Pm, Q, N); break;
    case 3: RunningValues<3>(Ops, Pm, Q, N); break;
    case 4: RunningValues<4>(Ops, Pm, Q, N); break;
    case 5: RunningValues<5>(Ops, Pm, Q, N); break;
    default: RunningValues<6>(Ops, Pm, Q, N); break;
  }
}

// The second pass: the table read at each position Q, times the ring
// factor F and the volume the output block holds.
void TableReads(TOpParam& p, const double* Q, const float* F, int32_t N) {
  const float* table = p.Table;
  const int32_t mask = p.Mask;
  float* out = p.OutPtr;
  int32_t n = 0;
  const __m128d half = _mm_set1_pd(0.5);
  const __m128i maskV = _mm_set1_epi32(mask);
  for (; n + 4 <= N; n += 4) {
    const __m128d q0 = _mm_loadu_pd(Q + n), q1 = _mm_loadu_pd(Q + n + 2);
    const __m128i i0 = _mm_cvtpd_epi32(_mm_sub_pd(q0, half)), i1 = _mm_cvtpd_epi32(_mm_sub_pd(q1, half));
    const __m128 f0 = _mm_cvtpd_ps(_mm_sub_pd(q0, _mm_cvtepi32_pd(i0)));
    const __m128 f1 = _mm_cvtpd_ps(_mm_sub_pd(q1, _mm_cvtepi32_pd(i1)));
    const __m128 frac = _mm_movelh_ps(f0, f1);
    alignas(16) int32_t j[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(j), _mm_and_si128(_mm_unpacklo_epi64(i0, i1), maskV));
    const __m128 t0 = _mm_setr_ps(table[j[0]], table[j[1]], table[j[2]], table[j[3]]);
    const __m128 t1 = _mm_setr_ps(table[j[0] + 1], table[j[1] + 1], table[j[2] + 1], table[j[3] + 1]);
    __m128 x = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), frac));
    x = _mm_mul_ps(x, _mm_loadu_ps(F + n));
    x = _mm_mul_ps(x, _mm_loadu_ps(out + n));
    _mm_storeu_ps(out + n, x);
  }
  for (; n < N; ++n) out[n] = TableSample(table, mask, Q[n]) * F[n] * out[n];
  p.OutPtr = out + N;
}

// N samples of one operator of the block order that needs the sample by
// sample form, its sources' blocks all rendered. Pm has room for N values.
void RenderBlockOperator(TOpParam& p, const TGathered& In, int32_t N, float* Pm) {
  TLane l = StartLane(p);
  if (!In.Self) {
    SumInputs(In, p.PMInput, N, Pm);
    for (int32_t n = 0; n < N; ++n) l.Out[n] = LaneSample(l, Pm[n]);
    l.Prev = l.Out[N - 1];
  } else if (In.LateCount + In.NowCount == 0) {
    float pm = p.PMInput;
    for (int32_t n = 0; n < N; ++n) {
      const float s = LaneSample(l, pm);
      l.Out[n] = s;
      pm = In.SelfAmount * s;
    }
    l.Prev = l.Out[N - 1];
  } else {
    RenderLane(l, In, 0, p.PMInput);
    for (int32_t n = 1; n < N; ++n) RenderLane(l, In, n, LateInput(In, l.Prev, n - 1));
  }
  p.Phase = l.Phase;
  p.RMAcc = l.R;
  p.ArtValue[2] = l.Depth;
  p.ArtValue[1] = l.V;
  p.OutPtr = l.Out + N;
  if (!l.Plucked) p.PMInput = LateInput(In, l.Prev, N - 1);
}

// The SSE2 vector traits of the voice lanes (VoiceLanes.h).
struct TSseLanes {
  static constexpr int32_t W = 4;
  using F = __m128;
  [[gnu::always_inline]] static F Load(const float* P) { return _mm_load_ps(P); }
  [[gnu::always_inline]] static void Store(float* P, F X) { _mm_store_ps(P, X); }
  [[gnu::always_inline]] static F Add(F A, F B) { return _mm_add_ps(A, B); }
  [[gnu::always_inline]] static F Mul(F A, F B) { return _mm_mul_ps(A, B); }
  [[gnu::always_inline]] static F Zero() { return _mm_setzero_ps(); }
  struct TRunning {
    TLaneRunning Lanes;
    void Load(const TOpParam* const* Ops) { LoadLanes(Lanes, Ops); }
    void Store(TOpParam* const* Ops) const { StoreLanes(Lanes, Ops); }
    [[gnu::always_inline]] F Sample(F Pm) { return LanesSample(Lanes, Pm); }
  };
};

// The list position of Op in List.
int32_t ListPosition(TOpParam* const* List, const TOpParam* Op) {
  int32_t at = 0;
  while (List[at] != Op) ++at;
  return at;
}

// N samples of an operator of the vector group.
void RenderVector(TOpParam& p, int32_t N, int32_t* Index, float* Frac) {
  if (std::bit_cast<uint32_t>(p.ArtValue[1]) == 0 && std::bit_cast<uint32_t>(p.ArtStep[1]) == 0) {
    ippsZero_32f(p.OutPtr, N);
    p.Phase += static_cast<double>(N) * p.Step;
    return;
  }
  OscPhaseStep(Index, Frac, N, p);
  const float* table = p.Table;
  const float step = p.ArtStep[1];
  float v = p.ArtValue[1];
  float* out = p.OutPtr;
  for (int32_t k = 0; k < N; ++k) {
    v += step;
    const int32_t i = Index[k];
    out[k] = (table[i] + (table[i + 1] - table[i]) * Frac[k]) * v;
  }
  p.ArtValue[1] = v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Phase-step kernels

void OscPhaseStepX87(int32_t* Index, float* Frac, int32_t Count, TOpParam& Op) {
  double phase = Op.Phase;
  const double step = Op.Step;
  const int32_t mask = Op.Mask;
  for (int32_t k = 0; k < Count; ++k) {
    const int32_t i = Round(phase - 0.5);
    Frac[k] = static_cast<float>(phase - i);
    Index[k] = i & mask;
    phase += step;
  }
  Op.Phase = phase;
}

void OscPhaseStepSSE(int32_t* Index, float* Frac, int32_t Count, TOpParam& Op) {
  const float step = Op.Step;
  __m128 p = _mm_add_ps(_mm_set1_ps(static_cast<float>(Op.Phase)),
                        _mm_mul_ps(_mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f), _mm_set1_ps(step)));
  const __m128 advance = _mm_set1_ps(4.0f * step);
  const __m128i mask = _mm_set1_epi32(Op.Mask);
  for (int32_t k = 0; k < Count; k += 4) {
    const __m128i i = _mm_cvttps_epi32(p);
    _mm_store_ps(Frac + k, _mm_sub_ps(p, _mm_cvtepi32_ps(i)));
    _mm_store_si128(reinterpret_cast<__m128i*>(Index + k), _mm_and_si128(i, mask));
    p = _mm_add_ps(p, advance);
  }
  Op.Phase += static_cast<double>(Count) * step;
}

void RenderVoiceLanesSSE(TOpParam* const (*Ops)[8], const TVoiceLanesShape* Shape, int32_t K, float* Lanes,
                         int32_t Stride, int32_t N) {
  RenderVoiceLanesWith<TSseLanes>(Ops, Shape, K, Lanes, Stride, N);
}

void InitOscillatorKernels(const TCpuFeatures& Cpu) {
  Sqrt2 = std::sqrt(2.0f);
  OscPhaseStep = Cpu.SSE2 ? OscPhaseStepSSE : OscPhaseStepX87;
  RenderVoiceLanesProc = Cpu.AVX ? RenderVoiceLanesAVX : RenderVoiceLanesSSE;
  VoiceLaneWidth = Cpu.AVX ? 8 : 4;
}

// ---------------------------------------------------------------------------
// Frequency and pitch tables


void TTestPlug::SetOpBaseFreq(const TPlugVoice& Voice, TOpParam& Op) {
  const TOperator& m = Modules[Op.Index];
  const double step =
      std::exp(Voice.Pitch * Ln2Over1200) * m.FreqFactor * Voice.UnisonRatio + m.FixedStep;
  // Below 0 (and for anything that is not a number) the operator holds its phase.
  Op.BaseStep = static_cast<float>(std::max(0.0, step));
}

void TTestPlug::PickOpTable(TPlugVoice& Voice, int32_t OpIndex) {
  TOpParam& p = Voice.Modules[OpIndex];
  const TOperator& m = Modules[OpIndex];
  TTavmirShape* shape = m.Shape;
  int32_t first = ShapeBaseTableFade, last = ShapeBaseTableFade;
  // A running string plays the shape's base table only at its start, and
  // needs no pitch table whatever the switches say now.
  const bool bandLimit = LoadOption(m.BandLimit) && !LoadOption(m.Pluck) && !p.PluckPtr;
  if (bandLimit) {
    const double rate = Renderer->Rate;
    ShapeFadeLimits(rate, rate * p.ArtValue[3], shape && shape->Options.AttenuateRinging, first, last);
  }
  p.FirstFade = first;
  p.LastFade = last;
  int32_t size = 0;
  float* table = nullptr;
  p.TableRec = GetShapeTable(shape, first, last, size, table, *TableWork);
  p.Table = table ? table : Silence;
  p.Size = table ? size : ShapeTableSize;
  p.Mask = p.Size - 1;
  p.InvSize = 1.0f / static_cast<float>(p.Size);
  // Cycles become table samples, for the phase and for what modulates it.
  p.Phase *= p.Size;
  ScaleFMInto(Voice, p, static_cast<float>(p.Size));
}

void TTestPlug::DropOpTables(TPlugVoice& Voice) {
  for (int32_t op = 0; op < OperatorCount; ++op) {
    TOpParam& p = Voice.Modules[op];
    if (!p.Table) continue;
    p.Phase *= p.InvSize;
    ScaleFMInto(Voice, p, p.InvSize);
    ReleaseShapeTable(Modules[op].Shape, p.TableRec);
    p.TableRec = nullptr;
    p.Table = nullptr;
  }
}

void TTestPlug::RefreshVoicePitch() {
  THostLock lock(Host);
  for (int32_t i = 0; i < VoiceList.Count(); ++i) {
    auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i));
    v->Pitch = PitchRefresh;
    DropOpTables(*v);
  }
}

void TTestPlug::RefreshVoiceTables() {
  THostLock lock(Host);
  for (int32_t i = 0; i < VoiceList.Count(); ++i) DropOpTables(*static_cast<TPlugVoice*>(VoiceList.Items(i)));
}

// ---------------------------------------------------------------------------
// Plucked string

void TTestPlug::StartPluck(TOpParam& Op) {
  const TOperator& m = Modules[Op.Index];
  const TTavmirShape* shape = m.Shape;
  const int32_t order = shape && shape->FFT ? shape->FFT->Order() : ShapeSmallOrder;
  // The line lives in the operator slot's table block: 2 .. 2^P samples,
  // held as a Double so that a standing operator (BaseStep 0) or a very
  // low one gets the longest line instead of an undefined length.
  double length = PluckResolution / (static_cast<double>(Renderer->Rate) * Op.BaseStep);
  if (std::isnan(length)) length = 2.0;
  length = std::clamp(length, 2.0, static_cast<double>(int32_t{1} << order));
  Op.PluckLength = std::max(Round(length), 2);
  Op.PluckFeedbackCache = 2147483648.0f;
  RetunePluck(Op);

  Op.PluckBlock = TakeShapeTableBlock(order);
  float* buffer = Op.PluckBlock->Samples;
  Op.PluckBuffer = buffer;
  Op.PluckEnd = buffer + Op.PluckLength;

  float keep = 1.0f, share = 0.0f;
  if (m.Noise != 0) {
    const double x = m.Noise / 128.0;
    const double n = x == 1.0 ? 1.0 : (std::pow(11.0, x) - 1.0) / 10.0;
    keep = static_cast<float>(1.0 - n);
    share = static_cast<float>(1.5 * n);
  }

  // One period of the shape over PluckDelayComp samples, from the phase.
  uint32_t pos = static_cast<uint32_t>(Round64(Op.Phase * TwoPow32));
  const uint32_t inc = static_cast<uint32_t>(Round64(TwoPow32 / Op.PluckDelayComp));
  if (share != 0.0f) {
    unsigned int seed = pos;
    ippsRandUniform_Direct_32f(buffer, Op.PluckLength, -1.0f, 1.0f, &seed);
  }
  const float* base = shape ? shape->BaseTable.get() : Silence;
  double sum = 0.0;
  for (int32_t i = 0; i < Op.PluckLength; ++i) {
    const uint32_t k = pos >> 18;
    const uint32_t k1 = (pos + 262144u) >> 18;
    float s = base[k] + (base[k1] - base[k]) * static_cast<float>(pos & 0x3FFFFu) * TwoPowMinus18;
    if (share != 0.0f) s = s * keep + buffer[i] * share;
    buffer[i] = s;
    sum += s;
    pos += inc;
  }
  const float mean = static_cast<float>(sum / Op.PluckLength);
  for (int32_t i = 0; i < Op.PluckLength; ++i) buffer[i] -= mean;
  Op.PluckLast = buffer[Op.PluckLength - 1];
  Op.PluckFrac = 0;
  Op.PendingSteps = 1;
  Op.PluckCur = 0.0f;
  Op.PluckPrev = 0.0f;
}

void TTestPlug::RetunePluck(TOpParam& Op) {
  Op.PluckC = 0.01f + 0.99f * Op.ArtValue[5];
  Op.PluckG = 1.0f - Op.PluckC;
  if (Op.PluckFeedbackCache != Op.PluckG) {
    Op.PluckFeedbackCache = Op.PluckG;
    // The damping filter delays the loop by about g / (1 - g) samples.
    const double w = 1.0 / Op.PluckLength;
    const double g = Op.PluckG;
    Op.PluckDelayComp = static_cast<float>(Op.PluckLength * (1.0 + g * std::sin(w) / (1.0 - g * std::cos(w))));
  }
  const double speed = static_cast<double>(Op.PluckDelayComp) * std::max(Op.ArtValue[3], 0.0f);
  FloatToFixed64(Op.SpeedInt, Op.SpeedFrac, speed);
}

// ---------------------------------------------------------------------------
// The operator stage

void TTestPlug::PrepareVoiceOperators(TPlugVoice& Voice) {
  const bool globalPitch = LoadOption(Settings.GlobalPitchArt) != 0;
  for (TOpParam* p : Voice.ProcessList) {
    float f = p->BaseStep * p->PitchFactor;
    if (globalPitch && p->Index != 0) f *= Voice.Modules[0].PitchFactor;
    if (p->ArtValue[3] != f) {
      p->ArtValue[3] = f;
      if (p->PluckPtr) RetunePluck(*p);
    }
    if (!p->Table) PickOpTable(Voice, p->Index);
    p->OutPtr = WorkBuf(Voice.BufferBank + p->Index);
    const float size = static_cast<float>(p->Size);
    // A moving phase articulator shifts the frequency for the block; the
    // step never exceeds half the table.
    p->Step = std::min(size * (p->ArtValue[3] + p->ArtStep[4]), size * 0.5f);
    // Whole cycles go; per-sample operators keep 64 of them, so phase
    // modulation never drives the index below 0.
    const int32_t keep = p->PerSample ? 64 : 1;
    p->Phase += static_cast<double>(keep - Round(p->Phase * p->InvSize)) * p->Size;
  }
}

void TTestPlug::RenderVoiceOperators(TPlugVoice& Voice, int32_t N) {
  if (!ControlWork || N <= 0) return;
  N = std::min(N, ControlBlock);
  PrepareVoiceOperators(Voice);

  // The per-sample group: an earlier operator of the list reaches a later
  // one in the same sample, a later one the earlier in the next. Where the
  // set-up allows it, each operator gathers its inputs from the sources'
  // blocks (in the block order, or sample by sample with its state in
  // registers); else the sources add into them sample by sample.
  const int32_t perSample = Voice.PerSampleHigh + 1;
  TOpParam* const* list = Voice.ProcessList.Items;
  if (Voice.GatherInputs && perSample > 0) {
    TGathered in[VoiceOperatorCount];
    for (int32_t i = 0; i < perSample; ++i) {
      const TOpParam& p = *list[i];
      TGathered& g = in[i];
      g.Self = p.SelfFM >= 0;
      g.SelfAmount = g.Self ? p.FMTargets[p.SelfFM].Amount : 0.0f;
      g.LateCount = p.FMLateCount;
      g.NowCount = p.FMInputCount - p.FMLateCount;
      for (int32_t k = 0; k < p.FMInputCount; ++k) {
        const TFMInput& input = p.FMInputs[k];
        const float* block = WorkBuf(Voice.BufferBank + input.Source->Index);
        const float amount = input.Source->FMTargets[input.Record].Amount;
        if (k < g.LateCount) {
          g.Late[k] = block;
          g.LateAmount[k] = amount;
        } else {
          g.Now[k - g.LateCount] = block;
          g.NowAmount[k - g.LateCount] = amount;
        }
      }
    }
    if (Voice.BlockOrder) {
      // The operators without inputs from others that need the sample by
      // sample form (self-modulation, noise, a string) first, side by side.
      // Then, by depth (an operator one deeper than its deepest source), the
      // others of that form one by one and the table operators side by side.
      auto bySample = [](const TOpParam& p) { return p.SelfFM >= 0 || p.PluckPtr || p.NoiseAmount != 0.0f; };
      TOpParam* first[VoiceOperatorCount];
      TGathered firstIn[VoiceOperatorCount];
      int32_t firstCount = 0;
      const int32_t* depth = Voice.ListDepth;
      const int32_t deepest = Voice.DeepestDepth;
      for (int32_t i = 0; i < perSample; ++i) {
        if (bySample(*list[i]) && list[i]->FMInputCount == 0) {
          first[firstCount] = list[i];
          firstIn[firstCount++] = in[i];
        }
      }
      RenderGathered(first, firstIn, firstCount, N);
      for (int32_t d = 0; d <= deepest; ++d) {
        TOpParam* ops[VoiceOperatorCount];
        float* pm[VoiceOperatorCount];
        double* q[VoiceOperatorCount];
        int32_t count = 0;
        for (int32_t i = 0; i < perSample; ++i) {
          if (depth[i] != d) continue;
          TOpParam& p = *list[i];
          if (bySample(p)) {
            if (p.FMInputCount > 0) RenderBlockOperator(p, in[i], N, WorkBuf(12));
            continue;
          }
          ops[count] = &p;
          pm[count] = WorkBuf(20 + count / 2) + (count % 2) * ControlBlock;
          q[count] = reinterpret_cast<double*>(WorkBuf(14 + count));
          SumInputs(in[i], p.PMInput, N, pm[count]);
          p.PMInput = in[i].LateCount > 0 ? LateInput(in[i], 0.0f, N - 1) : 0.0f;
          ++count;
        }
        RunningValues(ops, pm, q, count, N);
        for (int32_t k = 0; k < count; ++k) TableReads(*ops[k], q[k], pm[k], N);
      }
    } else {
      // With a block order, the operators of one depth side by side in
      // vector lanes (four at most, table operators only).
      const int32_t* depth = Voice.ListDepth;
      const int32_t deepest = Voice.DeepestDepth;
      int32_t widest = 0;
      bool lanes = Voice.BlockList.Count == perSample;
      for (int32_t i = 0; i < perSample && lanes; ++i)
        lanes = !list[i]->PluckPtr && list[i]->NoiseAmount == 0.0f;
      if (lanes) {
        for (int32_t d = 0; d <= deepest; ++d) {
          int32_t width = 0;
          for (int32_t i = 0; i < perSample; ++i) width += depth[i] == d ? 1 : 0;
          widest = std::max(widest, width);
        }
      }
      if (lanes && widest <= 4)
        RenderDepthGroups(list, in, depth, deepest, perSample, N);
      else
        RenderGathered(list, in, perSample, N);
    }
  } else if (perSample > 0) {
    for (int32_t n = 0; n < N; ++n)
      for (int32_t i = 0; i < perSample; ++i) RenderSample(*list[i]);
  }

  RenderVectorOperators(Voice, N);
}

void TTestPlug::RenderVectorOperators(TPlugVoice& Voice, int32_t N) {
  auto* index = reinterpret_cast<int32_t*>(WorkBuf(12));
  float* frac = WorkBuf(13);
  TOpParam* const* list = Voice.ProcessList.Items;
  for (int32_t i = Voice.PerSampleHigh + 1; i < Voice.ProcessList.Count; ++i) RenderVector(*list[i], N, index, frac);
}

bool TTestPlug::OperatorsRenderTogether(const TPlugVoice& A, const TPlugVoice& B) {
  if (!A.GatherInputs || !B.GatherInputs || A.PerSampleHigh < 0 || A.PerSampleHigh != B.PerSampleHigh ||
      A.ProcessList.Count != B.ProcessList.Count)
    return false;
  for (int32_t i = 0; i < A.ProcessList.Count; ++i) {
    const TOpParam& a = *A.ProcessList.Items[i];
    const TOpParam& b = *B.ProcessList.Items[i];
    if (a.Index != b.Index) return false;
    if (i > A.PerSampleHigh) continue;
    if (a.PluckPtr || b.PluckPtr || a.NoiseAmount != 0.0f || b.NoiseAmount != 0.0f) return false;
    if ((a.SelfFM >= 0) != (b.SelfFM >= 0) || a.FMInputCount != b.FMInputCount || a.FMLateCount != b.FMLateCount)
      return false;
    for (int32_t k = 0; k < a.FMInputCount; ++k)
      if (a.FMInputs[k].Source->Index != b.FMInputs[k].Source->Index) return false;
  }
  return true;
}

float* TTestPlug::VoiceLanesBlock() const { return WorkBuf(VoiceLanesFirstBuffer); }

void TTestPlug::RenderVoiceLanes(TPlugVoice* const* Voices, int32_t Count, int32_t N) {
  for (int32_t l = 0; l < Count; ++l) PrepareVoiceOperators(*Voices[l]);
  const TPlugVoice& first = *Voices[0];
  const int32_t k = first.PerSampleHigh + 1;
  TOpParam* const* list = first.ProcessList.Items;
  TOpParam* ops[VoiceOperatorCount][8] = {};
  TVoiceLanesShape shapes[VoiceOperatorCount];
  for (int32_t i = 0; i < k; ++i) {
    const TOpParam& p = *list[i];
    TVoiceLanesShape& shape = shapes[i];
    shape.Self = p.SelfFM >= 0;
    shape.LateCount = p.FMLateCount;
    shape.NowCount = p.FMInputCount - p.FMLateCount;
    for (int32_t m = 0; m < p.FMInputCount; ++m) {
      const int32_t from = ListPosition(list, p.FMInputs[m].Source);
      if (m < shape.LateCount)
        shape.LateFrom[m] = from;
      else
        shape.NowFrom[m - shape.LateCount] = from;
    }
    for (int32_t l = 0; l < Count; ++l) ops[i][l] = Voices[l]->ProcessList.Items[i];
  }
  RenderVoiceLanesProc(ops, shapes, k, VoiceLanesBlock(), ControlBlock, N);
}

float* TTestPlug::VoiceLaneBlock(int32_t Op, int32_t Lane) const {
  return WorkBuf(VoiceLanesSplitBuffer) + static_cast<size_t>(Op * VoiceLaneWidth + Lane) * ControlBlock;
}

void TTestPlug::SplitVoiceLanes(const TPlugVoice& First, int32_t Count, int32_t N) {
  const int32_t w = VoiceLaneWidth;
  for (int32_t i = 0; i <= First.PerSampleHigh; ++i) {
    const float* src = VoiceLanesBlock() + static_cast<size_t>(i) * w * ControlBlock;
    for (int32_t g = 0; g * 4 < Count; ++g) {
      float* dst[4];
      for (int32_t l = 0; l < 4; ++l) dst[l] = VoiceLaneBlock(i, 4 * g + l);
      int32_t n = 0;
      // Four samples of four lanes at a time, transposed.
      for (; n + 4 <= N; n += 4) {
        const float* at = src + static_cast<size_t>(n) * w + 4 * g;
        __m128 r0 = _mm_load_ps(at), r1 = _mm_load_ps(at + w), r2 = _mm_load_ps(at + 2 * w),
               r3 = _mm_load_ps(at + 3 * w);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(dst[0] + n, r0);
        _mm_storeu_ps(dst[1] + n, r1);
        _mm_storeu_ps(dst[2] + n, r2);
        _mm_storeu_ps(dst[3] + n, r3);
      }
      for (; n < N; ++n)
        for (int32_t l = 0; l < 4; ++l) dst[l][n] = src[static_cast<size_t>(n) * w + 4 * g + l];
    }
  }
}

void TTestPlug::FinishVoiceLane(TPlugVoice& Voice, int32_t Lane, int32_t N) {
  for (int32_t i = 0; i <= Voice.PerSampleHigh; ++i) {
    TOpParam& p = *Voice.ProcessList.Items[i];
    std::copy_n(VoiceLaneBlock(i, Lane), N, p.OutPtr);
    p.OutPtr += N;
  }
  RenderVectorOperators(Voice, N);
}
