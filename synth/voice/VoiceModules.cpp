// The voice modules: one sub-block of one voice through its operators, the
// fold of oscillator-only unison copies, DC removal, attack softening, the
// three filter modules with their waveshapers, and the panned, ramped mix of
// every output and send module; for voices rendered side by side, the
// biquad stages of their first filter in SIMD lanes between the voices' own
// work before and after it. Every block is an engine work block and all
// state lives in the voice record, so nothing here allocates or locks.
#include <algorithm>

#include "dsp/DSP_Mixing.h"
#include "dsp/SignalShaping.h"
#include "engine/TestPlug.h"
#include "OpOscillator.h"

namespace {

// Work block of the waveshaper's output.
constexpr int32_t ShapedBlock = 9;
// Bank of the operator blocks of a voice that folds into blocks 0..5.
constexpr int32_t UnisonBank = 6;
// Articulators of a filter module: volume and waveshaper mix.
constexpr int32_t VolumeArt = 1;
constexpr int32_t ShaperMixArt = 7;

// Over the first n samples (n := N, fewer when the softening ends inside the
// block) a one-pole low pass whose coefficient climbs from 0 to 1.
void SoftenAttack(TOpParam& Op, float* Block, int32_t N) {
  Op.SoftCount -= N;
  const int32_t n = Op.SoftCount < 0 ? N + Op.SoftCount : N;
  float g = Op.SoftCoef;
  float p = Op.SoftPrev;
  for (int32_t i = 0; i < n; ++i) {
    p = (Block[i] - p) * g + p;
    Block[i] = p;
    g += Op.SoftStep;
  }
  Op.SoftPrev = p;
  Op.SoftCoef += static_cast<float>(n) * Op.SoftStep;
}

}  // namespace

// The parts of FinishVoiceModules, used only in this file: built into their
// two callers, so that the one-voice path keeps its single body.
#define ALWAYS_INLINE [[gnu::always_inline]] inline

void TTestPlug::RenderVoiceModules(TPlugVoice& Voice, int32_t N) {
  if (!ControlWork || N <= 0) return;
  N = std::min(N, ControlBlock);

  // 1. Operators, into bank 0 or 6.
  RenderVoiceOperators(Voice, N);
  FinishVoiceModules(Voice, N, false);
}

bool TTestPlug::RemoveLanesDC(TPlugVoice* const* Voices, int32_t Count, int32_t N) {
  const TPlugVoice& first = *Voices[0];
  const int32_t channels = first.DCList.Count;
  const int32_t w = VoiceLaneWidth;
  // Each channel's lanes four at a time.
  TTwoPoleHPState* filters[4 * 2 * VoiceOperatorCount] = {};
  float* blocks[2 * VoiceOperatorCount];
  if (channels > VoiceOperatorCount) return false;
  for (int32_t c = 0; c < channels; ++c) {
    // Only operators of the per-sample group have their blocks in the lanes.
    int32_t at = 0;
    while (at <= first.PerSampleHigh && first.ProcessList.Items[at]->Index != first.DCList.Items[c]->Index) ++at;
    if (at > first.PerSampleHigh) return false;
    for (int32_t h = 0; h < w / 4; ++h)
      blocks[c * w / 4 + h] = VoiceLanesBlock() + static_cast<size_t>(at) * w * ControlBlock + 4 * h;
    for (int32_t l = 0; l < Count; ++l) {
      TPlugVoice& v = *Voices[l];
      if (v.DCList.Count != channels || v.DCList.Items[c]->Index != first.DCList.Items[c]->Index) return false;
      filters[c * w + l] = &v.DCList.Items[c]->DCRecord;
    }
  }
  TwoPoleHPLanes(filters, blocks, channels * w / 4, w, N);
  return true;
}

void TTestPlug::FinishVoiceModules(TPlugVoice& Voice, int32_t N, bool DCRemoved) {
  if (!PrepareVoiceModules(Voice, N, DCRemoved)) return;
  for (int32_t k = 0; k < VoiceFilterCount; ++k) RenderVoiceFilter(Voice, k, N);
  MixVoiceOutputs(Voice, N);
}

ALWAYS_INLINE bool TTestPlug::PrepareVoiceModules(TPlugVoice& Voice, int32_t N, bool DCRemoved) {
  // 2. Unison fold: this voice's operator blocks join the shared ones.
  if (Voice.BufferBank > 0) {
    for (const TOpParam* p : Voice.ProcessList)
      AddBlockGain(WorkBuf(p->Index + UnisonBank), WorkBuf(p->Index), N, Voice.UnisonGainSaved, 0.0f);
  }

  // 3. A copy of an oscillator-only group leaves its output in blocks 0..5
  // for the group's main voice, which is rendered after it.
  if (Voice.OscUnisonRole > 0) {
    if (Voice.BufferBank == 0) {
      for (const TOpParam* p : Voice.ProcessList) {
        float* b = WorkBuf(p->Index);
        CopyBlockGain(b, b, N, Voice.UnisonGainSaved, 0.0f);
      }
    }
    return false;
  }

  // 4.1 DC removal and 4.2 attack softening, both before the filters.
  if (!DCRemoved) {
    TTwoPoleHPState* filters[VoiceMixModules];
    float* blocks[VoiceMixModules];
    int32_t count = 0;
    for (TOpParam* p : Voice.DCList) {
      filters[count] = &p->DCRecord;
      blocks[count++] = WorkBuf(p->Index);
    }
    TwoPoleHPBlocks(filters, blocks, count, N);
  }
  for (TOpParam* p : Voice.SoftList)
    if (p->SoftCount > 0) SoftenAttack(*p, WorkBuf(p->Index), N);
  return true;
}

// 4.3 The filter modules in order: each one's input is final, so "To next
// filter" feeds the processed sound of the filter before.
ALWAYS_INLINE void TTestPlug::RenderVoiceFilter(TPlugVoice& Voice, int32_t K, int32_t N) {
  const int32_t fi = VoiceFirstFilter + K;
  TOpParam& f = Voice.Modules[fi];
  if (!f.Active) return;
  float* b = WorkBuf(fi);
  MixFilterInput(Voice, K, b, N);
  RenderFilterStage(Voice, f, b, N);
  ShapeFilterOutput(Voice, K, b, N);
}

ALWAYS_INLINE void TTestPlug::MixFilterInput(TPlugVoice& Voice, int32_t K, float* Buffer, int32_t N) {
  TOpParam& f = Voice.Modules[VoiceFirstFilter + K];
  float* b = Buffer;

  // Input mix. A filter without inputs filters silence rather than what
  // the block held before.
  const auto& inputs = Voice.FilterInputs[K];
  if (inputs.Empty()) {
    CopyBlockGain(b, b, N, 0.0f, 0.0f);
  } else {
    CopyBlockGain(WorkBuf(inputs[0]->Index), b, N, inputs[0]->FilterAmount[K], 0.0f);
    for (int32_t i = 1; i < inputs.Count; ++i)
      AddBlockGain(WorkBuf(inputs[i]->Index), b, N, inputs[i]->FilterAmount[K], 0.0f);
  }

  // Volume, ramped toward its articulator's value.
  const float target = f.ArtStates[VolumeArt].Value;
  InitGainRamp(f.ArtStep[VolumeArt], f.ArtPrev[VolumeArt], f.ArtValue[VolumeArt], target, Renderer->MilliScale10,
               N);
  CopyBlockGain(b, b, N, f.ArtValue[VolumeArt], f.ArtStep[VolumeArt]);
}

// Waveshaper and its dry/shaped crossfade; the two gains sum to 1 at every
// sample.
ALWAYS_INLINE void TTestPlug::ShapeFilterOutput(TPlugVoice& Voice, int32_t K, float* Buffer, int32_t N) {
  const int32_t fi = VoiceFirstFilter + K;
  const TOperator& module = Modules[fi];
  if (!module.WaveshaperTable) return;
  TOpParam& f = Voice.Modules[fi];
  float* b = Buffer;
  const float maxStep = Renderer->MilliScale10;
  float* shaped = WorkBuf(ShapedBlock);
  const bool bipolar = module.WaveshaperMap && module.WaveshaperMap->IsBipolar();
  const int16_t* table = module.WaveshaperTable;
  const int32_t size = module.WaveshaperLast;
  const float drive = module.WSPreAmp;
  if (bipolar) {
    if (RenderQuality)
      WaveShapeFullLin(b, shaped, N, table, size, 0.0f, 1.0f, drive);
    else
      WaveShapeFull(b, shaped, N, table, size, 0.0f, 1.0f, drive);
  } else {
    if (RenderQuality)
      WaveShapeOddLin(b, shaped, N, table, size, 0.0f, 1.0f, drive);
    else
      WaveShapeOdd(b, shaped, N, table, size, 0.0f, 1.0f, drive);
  }
  const float m = std::clamp(f.ArtStates[ShaperMixArt].Value * module.WSMix, 0.0f, 1.0f);
  f.ArtValue[ShaperMixArt] = m;
  if (Voice.FirstBlock) f.ArtPrev[ShaperMixArt] = m;
  InitGainRamp(f.ArtStep[ShaperMixArt], f.ArtPrev[ShaperMixArt], f.ArtValue[ShaperMixArt], m, maxStep, N);
  const float start = f.ArtValue[ShaperMixArt];
  const float step = f.ArtStep[ShaperMixArt];
  if (step == 0.0f && start == 1.0f) {
    CopyBlockGain(shaped, b, N, 1.0f, 0.0f);
  } else if (step != 0.0f || start != 0.0f) {
    CopyBlockGain(b, b, N, 1.0f - start, step == 0.0f ? 0.0f : -step);
    AddBlockGain(shaped, b, N, start, step);
  }
}

// 4.4 Mixing into the dry mix and the effects send.
ALWAYS_INLINE void TTestPlug::MixVoiceOutputs(TPlugVoice& Voice, int32_t N) {
  const float mixStep = Renderer->MilliScale * Voice.UnisonGain;
  if (MixPos) {
    for (TOpParam* p : Voice.OutputList)
      MixMonoToStereoSmooth(WorkBuf(p->Index), MixPos, N, p->CurOutL, p->CurOutR, p->OutL, p->OutR, mixStep);
  }
  if (SendPos) {
    for (TOpParam* p : Voice.SendList)
      MixMonoToStereoSmooth(WorkBuf(p->Index), SendPos, N, p->CurSendL, p->CurSendR, p->SendL, p->SendR,
                            mixStep);
  }
}

int32_t TTestPlug::LaneBiquadFilter(TPlugVoice* const* Voices, int32_t Count) const {
  if (Count < 2) return -1;
  // The first active filter module of the first voice.
  const TPlugVoice& first = *Voices[0];
  int32_t k = 0;
  while (k < VoiceFilterCount && !first.Modules[VoiceFirstFilter + k].Active) ++k;
  if (k == VoiceFilterCount) return -1;
  const TOpParam& a = first.Modules[VoiceFirstFilter + k];
  // What runs after the side-by-side stages, voice by voice, reads no
  // operator block: the later voices have written theirs over it by then.
  auto afterFilters = [](const TFixedList<TOpParam*, VoiceMixModules>& List) {
    for (const TOpParam* p : List)
      if (p->Index < VoiceFirstFilter) return false;
    return true;
  };
  for (int32_t l = 0; l < Count; ++l) {
    const TPlugVoice& v = *Voices[l];
    if (v.OscUnisonRole != 0 || v.BufferBank != 0) return -1;
    for (int32_t j = 0; j < VoiceFilterCount; ++j) {
      const TOpParam& f = v.Modules[VoiceFirstFilter + j];
      if (j < k && f.Active) return -1;
      if (j == k && (!f.Active || !IsBiquadStage(f) || f.StageHigh != a.StageHigh ||
                     f.Oversample2 != a.Oversample2 || v.FilterInputs[j].Empty()))
        return -1;
      if (j > k && f.Active && !afterFilters(v.FilterInputs[j])) return -1;
    }
    if (!afterFilters(v.OutputList) || !afterFilters(v.SendList)) return -1;
  }
  return k;
}

void TTestPlug::FinishVoiceLanes(TPlugVoice* const* Voices, int32_t Count, int32_t N, bool DCRemoved,
                                 int32_t LaneFilter) {
  if (LaneFilter < 0) {
    for (int32_t l = 0; l < Count; ++l) {
      FinishVoiceLane(*Voices[l], l, N);
      FinishVoiceModules(*Voices[l], N, DCRemoved);
    }
    return;
  }
  const int32_t fi = VoiceFirstFilter + LaneFilter;

  // Each voice up to its filter's input, which goes to a block of its own,
  // and its coefficients.
  int32_t n = N;
  for (int32_t l = 0; l < Count; ++l) {
    TPlugVoice& v = *Voices[l];
    TOpParam& f = v.Modules[fi];
    FinishVoiceLane(v, l, N);
    PrepareVoiceModules(v, N, DCRemoved);
    MixFilterInput(v, LaneFilter, FilterLaneBlock(l), N);
    n = BeginFilterStage(f, FilterLaneBlock(l), N);
    UpdateBiquadStages(f);
  }

  // The stages of all the voices side by side, stage after stage, in
  // groups of four lanes; the lanes past the last voice filter nothing.
  static_assert(MaxVoiceLanes % 4 == 0);
  const int32_t groups = (Count + 3) / 4;
  float* blocks[MaxVoiceLanes];
  for (int32_t l = 0; l < 4 * groups; ++l) blocks[l] = FilterLaneBlock(l);
  for (int32_t s = 0; s <= Voices[0]->Modules[fi].StageHigh; ++s) {
    TBiquadCoefs* stages[MaxVoiceLanes] = {};
    for (int32_t l = 0; l < Count; ++l) stages[l] = &Voices[l]->Modules[fi].Stages[s];
    BiquadLanes(stages, blocks, groups, n);
  }

  // The rest voice after voice, in their order, from the filter's output
  // in its work block on.
  for (int32_t l = 0; l < Count; ++l) {
    TPlugVoice& v = *Voices[l];
    float* b = WorkBuf(fi);
    if (v.Modules[fi].Oversample2)
      StereoToMono(blocks[l], b, N);
    else
      std::copy_n(blocks[l], N, b);
    ShapeFilterOutput(v, LaneFilter, b, N);
    for (int32_t k = LaneFilter + 1; k < VoiceFilterCount; ++k) RenderVoiceFilter(v, k, N);
    MixVoiceOutputs(v, N);
  }
}

float* TTestPlug::FilterLaneBlock(int32_t Lane) const { return WorkBuf(FilterLanesBuffer + Lane); }
