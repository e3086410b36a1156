// The voice modules: filter input mix, attack softening, the waveshaper's
// crossfade, the zero-gain mix, and the fold of an oscillator-only unison
// group into one filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "AllocCounter.h"
#include "dsp/DSP_IPP.h"
#include "VoiceTestHost.h"

namespace {

constexpr int32_t Filter = 6;
constexpr int32_t N = 64;

class VoiceModules : public ::testing::Test {
 protected:
  void SetUp() override {
    plug = host.MakeEngine();
    ASSERT_TRUE(IPPLibraryComplete());
    ASSERT_GE(plug->ControlBlock, N);
    mix.assign(2 * N, 0.0f);
    send.assign(2 * N, 0.0f);
    plug->MixPos = mix.data();
    plug->SendPos = send.data();
  }
  void TearDown() override {
    plug->MixPos = plug->SendPos = nullptr;
    plug->DestroySelf();
  }

  // A voice without operators: the tests fill blocks 0..5 themselves.
  // Filter 6 takes its inputs as given, filters nothing (mode 0) at volume
  // 1 and is the voice's one output, at gains 1.
  TPlugVoice& HandVoice(int32_t FilterMode = 0, int32_t FilterType = 3) {
    voice = std::make_unique<TPlugVoice>();
    TPlugVoice& v = *voice;
    for (int32_t m = 0; m < ModuleCount; ++m) v.Modules[m].Index = m;
    v.PerSampleHigh = v.ProcessHigh = -1;
    v.UnisonGain = 1.0f;
    v.UnisonGainSaved = 1.0f;
    v.FirstBlock = 1;
    TOpParam& f = v.Modules[Filter];
    f.Active = 1;
    f.ArtStates[1].Value = 1.0f;
    f.ArtPrev[1] = 1.0f;
    for (int32_t a = 2; a < VoiceArticulators; ++a) f.ArtStates[a].Value = a >= 4 ? 1.0f : 0.0f;
    TOperator& m = plug->Modules[Filter];
    m.Params[0] = FilterMode;
    m.FilterType = static_cast<uint8_t>(FilterType);
    m.CutoffNow = 0.5f;
    m.ResonanceNow = 0.5f;
    plug->SetupFilterStage(f, m);
    Output(f);
    return v;
  }
  void Output(TOpParam& P) {
    P.OutL = P.OutR = P.CurOutL = P.CurOutR = 1.0f;
    voice->OutputList.Add(&P);
  }
  void Fill(int32_t Block, float Scale, float Rate) {
    float* b = plug->WorkBuf(Block);
    for (int32_t i = 0; i < N; ++i) b[i] = Scale * std::sin(Rate * static_cast<float>(i) + 0.3f);
  }
  std::vector<float> Block(int32_t Index) const {
    const float* b = plug->WorkBuf(Index);
    return {b, b + N};
  }
  // The waveshaper of filter 6 on, with its default curve.
  void ShaperOn(float Mix) {
    TOperator& m = plug->Modules[Filter];
    m.WaveshaperOn = 1;
    plug->BuildWaveshaperTable(Filter);
    ASSERT_NE(m.WaveshaperTable, nullptr);
    m.WSPreAmp = 1.0f;
    m.WSMix = Mix;
    voice->Modules[Filter].ArtStates[7].Value = 1.0f;
  }

  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
  std::unique_ptr<TPlugVoice> voice;
  std::vector<float> mix, send;
};

// The edge cases of one sub-block, as one table.
TEST_F(VoiceModules, SubBlockEdgeCases) {
  enum TCase { InputMix, ShaperDry, ShaperWet, ShaperRamp, ZeroGains };
  for (TCase c : {InputMix, ShaperDry, ShaperWet, ShaperRamp, ZeroGains}) {
    SCOPED_TRACE(c);
    TPlugVoice& v = HandVoice();
    TOpParam& op0 = v.Modules[0];
    TOpParam& op1 = v.Modules[1];
    TOpParam& f = v.Modules[Filter];
    op0.FilterAmount[0] = op1.FilterAmount[0] = 0.5f;
    v.FilterInputs[0].Add(&op0);
    v.FilterInputs[0].Add(&op1);
    Fill(0, 0.8f, 0.05f);
    Fill(1, 0.3f, 0.31f);
    std::vector<float> sum(N);
    for (int32_t i = 0; i < N; ++i) sum[i] = 0.5f * (plug->WorkBuf(0)[i] + plug->WorkBuf(1)[i]);
    std::fill(mix.begin(), mix.end(), 0.25f);

    if (c == ShaperDry) ShaperOn(0.0f);
    if (c == ShaperWet) ShaperOn(1.0f);
    if (c == ShaperRamp) {
      // A constant input gives a constant shaped value; the crossfade from
      // dry to shaped must pass every sample's gains summing to 1.
      ShaperOn(1.0f);
      v.FirstBlock = 0;
      f.ArtPrev[7] = 0.0f;
      std::fill_n(plug->WorkBuf(0), N, 0.6f);
      std::fill_n(plug->WorkBuf(1), N, 0.6f);
      std::fill(sum.begin(), sum.end(), 0.6f);
    }
    if (c == ZeroGains) f.OutL = f.OutR = f.CurOutL = f.CurOutR = 0.0f;

    plug->RenderVoiceModules(v, N);
    const std::vector<float> out = Block(Filter);
    const std::vector<float> shaped = Block(9);
    switch (c) {
      case InputMix:
        for (int32_t i = 0; i < N; ++i) {
          EXPECT_FLOAT_EQ(out[i], sum[i]) << i;
          EXPECT_FLOAT_EQ(mix[2 * i], 0.25f + sum[i]) << i;
          EXPECT_FLOAT_EQ(mix[2 * i + 1], 0.25f + sum[i]) << i;
        }
        break;
      case ShaperDry: {
        int32_t differ = 0;
        for (int32_t i = 0; i < N; ++i) {
          EXPECT_EQ(out[i], sum[i]) << i;
          differ += shaped[i] != sum[i];
        }
        EXPECT_GT(differ, N / 2);  // the shaper ran into block 9
        break;
      }
      case ShaperWet:
        for (int32_t i = 0; i < N; ++i) EXPECT_EQ(out[i], shaped[i]) << i;
        break;
      case ShaperRamp: {
        const float d = 0.6f, w = shaped[0];
        ASSERT_GT(std::fabs(w - d), 0.01f);
        const float step = plug->Renderer->MilliScale10;
        for (int32_t i = 0; i < N; ++i) {
          const float g = static_cast<float>(i) * step;
          EXPECT_NEAR(out[i], d * (1.0f - g) + w * g, 1e-5f) << i;
        }
        EXPECT_NEAR(f.ArtPrev[7], N * step, 1e-5f);
        break;
      }
      case ZeroGains:
        for (float x : mix) EXPECT_EQ(x, 0.25f);
        break;
    }
    for (float x : send) EXPECT_EQ(x, 0.0f);  // no send module
  }
}

// Attack softening of 100 samples in sub-blocks of 64: 64 samples, then 36,
// then none.
TEST_F(VoiceModules, AttackSofteningSpansSubBlocks) {
  TPlugVoice& v = HandVoice();
  TOpParam& op0 = v.Modules[0];
  v.SoftList.Add(&op0);
  op0.SoftCount = 100;
  op0.SoftCoef = 0.0f;
  op0.SoftStep = 0.01f;
  op0.SoftPrev = 0.0f;
  const int32_t expected[3] = {64, 36, 0};
  for (int32_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    Fill(0, 0.7f, 0.4f);
    plug->WorkBuf(0)[0] += 0.5f;  // no sample of the input is 0
    const std::vector<float> in = Block(0);
    plug->RenderVoiceModules(v, N);
    const std::vector<float> out = Block(0);
    int32_t softened = 0;
    for (int32_t i = 0; i < N; ++i) {
      if (i < expected[b])
        EXPECT_NE(out[i], in[i]) << i;
      else
        EXPECT_EQ(out[i], in[i]) << i;
      softened += out[i] != in[i];
    }
    EXPECT_EQ(softened, expected[b]);
  }
  EXPECT_NEAR(op0.SoftCoef, 1.0f, 1e-5f);
}

// An oscillator-only group of three: the copies leave their scaled output in
// blocks 0..5, the main voice adds its own and filters the sum once. Against
// the same voices rendered alone, summed with their gains and filtered.
TEST_F(VoiceModules, OscillatorOnlyGroupFiltersOnce) {
  std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
  plug->Settings.ModMatrix[0][0][8] = 256;  // operator 0 to the output
  plug->ApplyModMatrix();
  plug->Settings.MainParams[11] = 3;
  plug->OscUnisonOnly = 1;
  const intptr_t handle = plug->TriggerVoice(host.Note(57.0f), 7);
  ASSERT_NE(handle, 0);
  std::vector<TPlugVoice*> chain = VoicesOf(handle);
  ASSERT_EQ(chain.size(), 3u);
  TPlugVoice& main = *chain[0];
  ASSERT_LT(main.OscUnisonRole, 0);
  ASSERT_FALSE(main.ProcessList.Empty());
  const int32_t op = main.ProcessList[0]->Index;

  // The copies in render order (bank 0 first), then the main voice.
  std::vector<TPlugVoice*> order(chain.begin() + 1, chain.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const TPlugVoice* a, const TPlugVoice* b) { return a->BufferBank < b->BufferBank; });
  ASSERT_EQ(order[0]->BufferBank, 0);
  order.push_back(&main);

  // The main voice: operator op through a low pass into the mix, nothing
  // else.
  TOperator& m = plug->Modules[Filter];
  m.Params[0] = 1;
  m.FilterType = 3;
  m.CutoffNow = 0.3f;
  m.ResonanceNow = 0.5f;
  TOpParam& f = main.Modules[Filter];
  f.Index = Filter;
  f.Active = 1;
  f.ArtStates[1].Value = f.ArtPrev[1] = 1.0f;
  for (int32_t a = 2; a < VoiceArticulators; ++a) f.ArtStates[a].Value = a >= 4 ? 1.0f : 0.0f;
  plug->SetupFilterStage(f, m);
  for (auto& list : main.FilterInputs) list.Clear();
  main.Modules[op].FilterAmount[0] = 1.0f;
  main.FilterInputs[0].Add(&main.Modules[op]);
  main.OutputList.Clear();
  main.SendList.Clear();
  main.DCList.Clear();
  main.SoftList.Clear();
  main.UnisonGain = 1.0f;
  f.OutL = f.OutR = f.CurOutL = f.CurOutR = 1.0f;
  main.OutputList.Add(&f);
  for (int32_t k = 1; k < VoiceFilterCount; ++k) main.Modules[Filter + k].Active = 0;

  // Warm-up: every operator picks its pitch table.
  for (int32_t b = 0; b < 40; ++b)
    for (TPlugVoice* v : order) plug->RenderVoiceModules(*v, N);
  main.FirstBlock = 0;
  std::vector<TPlugVoice> saved;
  for (TPlugVoice* v : order) saved.push_back(*v);

  constexpr int32_t Blocks = 8;
  std::vector<float> group, alone;
  group.reserve(Blocks * N);
  int64_t allocations = 0;
  {
    AllocCountScope scope;
    for (int32_t b = 0; b < Blocks; ++b) {
      std::fill(mix.begin(), mix.end(), 0.0f);
      for (TPlugVoice* v : order) plug->RenderVoiceModules(*v, N);
      for (int32_t i = 0; i < N; ++i) group.push_back(mix[2 * i]);
    }
    allocations = scope.Count();
  }
  if (AllocCounterAvailable()) {
    EXPECT_EQ(allocations, 0);
  }

  for (size_t k = 0; k < order.size(); ++k) *order[k] = saved[k];
  std::vector<float> sum(N);
  for (int32_t b = 0; b < Blocks; ++b) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (TPlugVoice* v : order) {
      plug->RenderVoiceOperators(*v, N);
      const float* out = plug->WorkBuf(v->BufferBank + op);
      for (int32_t i = 0; i < N; ++i) sum[i] += out[i] * v->UnisonGainSaved;
    }
    float* buf = plug->WorkBuf(Filter);
    std::copy(sum.begin(), sum.end(), buf);
    plug->RenderFilterStage(main, f, buf, N);
    alone.insert(alone.end(), buf, buf + N);
  }

  float peak = 0.0f;
  for (float x : alone) peak = std::max(peak, std::fabs(x));
  ASSERT_GT(peak, 0.01f);
  for (size_t i = 0; i < alone.size(); ++i) EXPECT_NEAR(group[i], alone[i], 1e-6f * peak) << i;
}

// Every filter type with the waveshaper on, DC removal and softening, over
// many sub-blocks: nothing is allocated.
TEST_F(VoiceModules, RenderAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  for (int32_t type = 0; type <= FilterTypeHigh; ++type) {
    SCOPED_TRACE(type);
    TPlugVoice& v = HandVoice(type % 2 ? 5 : 1, type);
    ShaperOn(0.5f);
    TOpParam& op0 = v.Modules[0];
    op0.FilterAmount[0] = 1.0f;
    v.FilterInputs[0].Add(&op0);
    v.DCList.Add(&op0);
    v.SoftList.Add(&op0);
    op0.SoftCount = 300;
    op0.SoftStep = 1.0f / 300.0f;
    op0.SendL = op0.SendR = 0.5f;
    v.SendList.Add(&op0);
    AllocCountScope scope;
    for (int32_t b = 0; b < 20; ++b) {
      Fill(0, 0.5f, 0.1f);
      plug->RenderVoiceModules(v, N);
      v.FirstBlock = 0;
    }
    EXPECT_EQ(scope.Count(), 0);
    for (float x : mix) EXPECT_TRUE(std::isfinite(x));
  }
}

}  // namespace
