// The voice render, driven into the engine's mix and send blocks: sub-blocks
// cut at the voice's control ticks, the first block without a gain ramp, the
// pan and send gains, the fade and end report of a released voice, the pitch
// follow, the modulation index and the end report of an oscillator-only
// group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/DSP_IPP.h"
#include "VoiceTestHost.h"

namespace {

constexpr intptr_t Tag = 41;
const float CosQuarterPi = static_cast<float>(std::cos(3.14159265358979323846 / 4.0));

class VoiceRender : public ::testing::Test {
 protected:
  void SetUp() override {
    plug = host.MakeEngine();
    ASSERT_TRUE(IPPLibraryComplete());
    // Operator 1 straight to the output, nothing else in the matrix.
    std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
    plug->Settings.ModMatrix[0][0][MatrixOutputColumn] = 256;
    plug->ApplyModMatrix();
  }
  void TearDown() override {
    plug->KillAllVoices();
    plug->DestroySelf();
  }

  TPlugVoice& Start(float Note = 57.0f) {
    params = host.Note(Note);
    handle = plug->TriggerVoice(params, Tag);
    EXPECT_NE(handle, 0);
    return *reinterpret_cast<TPlugVoice*>(handle);
  }
  // One voice block into freshly cleared mix and send blocks.
  void Render(TPlugVoice& V, int32_t N) {
    std::fill_n(plug->MixBuf, 2 * N, 0.0f);
    std::fill_n(plug->SendBuf, 2 * N, 0.0f);
    plug->RenderVoice(V, N);
  }
  float MixPeak(int32_t N, int32_t Channel) const {
    float peak = 0.0f;
    for (int32_t i = 0; i < N; ++i) peak = std::max(peak, std::fabs(plug->MixBuf[2 * i + Channel]));
    return peak;
  }

  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
  TVanticVoiceParams* params = nullptr;
  intptr_t handle = 0;
};

// Sub-blocks end at every tick; each tick moves the smoothed modulation
// position once, so its value counts the ticks of a block.
TEST_F(VoiceRender, SubBlocksEndAtTheVoiceTicks) {
  struct TCase {
    int32_t Countdown, N, Expected, Ticks;
  };
  const TCase cases[] = {
      {20, 100, 48, 2},   // sub-blocks 20, 64, 16
      {-64, 100, 28, 2},  // a new voice ticks at once: 64, 36
      {64, 64, 0, 0},
      {0, 1, 63, 1},
  };
  plug->ControlBlock = 64;
  plug->Settings.ModSmooth = 1;
  plug->Settings.MainParams[18] = 0;
  const float k = plug->Settings.ModSmoothFactor;
  ASSERT_GT(k, 0.0f);
  ASSERT_LT(k, 1.0f);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Countdown);
    TPlugVoice& v = Start();
    v.ControlCountdown = c.Countdown;
    v.ModX = 512.0f;
    Render(v, c.N);
    EXPECT_EQ(v.ControlCountdown, c.Expected);
    EXPECT_FLOAT_EQ(v.ModX, 512.0f * std::pow(k, static_cast<float>(c.Ticks)));
    plug->KillVoice(handle);
  }
}

// The first block plays at the gains in force from its first frame; centre
// pan gives both channels Vol x cos(pi/4), and the send takes the effects
// module's volume.
TEST_F(VoiceRender, FirstBlockStartsAtItsGains) {
  plug->Settings.ModMatrix[0][0][MatrixEffectsColumn] = 256;
  plug->ApplyModMatrix();
  TPlugVoice& v = Start();
  params->Volume = 0.8f;
  v.Modules[EffectsModule].ArtStates[1].Value = 0.5f;
  ASSERT_EQ(v.OutputList.Count, 1);
  ASSERT_EQ(v.SendList.Count, 1);
  const TOpParam& op = *v.OutputList[0];
  const float gain = 0.8f * CosQuarterPi;

  Render(v, 96);  // about a whole period of 440 Hz
  EXPECT_NEAR(op.OutL, gain, 1e-6f);
  EXPECT_NEAR(op.OutR, gain, 1e-6f);
  EXPECT_EQ(op.CurOutL, op.OutL);
  EXPECT_EQ(op.CurOutR, op.OutR);
  EXPECT_NEAR(op.SendL, 0.5f * gain, 1e-6f);
  EXPECT_NEAR(op.SendR, 0.5f * gain, 1e-6f);
  // A ramp from 0 would reach only 96 x 0.001 by the end of the block.
  EXPECT_NEAR(MixPeak(96, 0), gain, 0.01f);
  EXPECT_NEAR(MixPeak(96, 1), gain, 0.01f);
  EXPECT_EQ(v.FirstBlock, 0);
}

// The first tick leaves the articulators where their start put them: an
// enabled volume envelope has not moved after the first frame.
TEST_F(VoiceRender, FirstTickDoesNotAdvance) {
  plug->Modules[0].Articulators[1]->Envelope->Enabled = 1;
  TPlugVoice& v = Start();
  ASSERT_GT(v.Modules[0].ActiveArts.Count, 0);
  const float start = v.Modules[0].ArtStates[1].Value;
  Render(v, 1);
  EXPECT_NEAR(v.Modules[0].ArtStates[1].Value, start, 1e-6f);
  Render(v, v.ControlCountdown + 1);  // the second tick moves a tick along the attack
  EXPECT_GT(std::fabs(v.Modules[0].ArtStates[1].Value - start), 1e-3f);
}

// A released voice without active articulators goes to 9 at the next tick,
// fades at MilliScale per frame and reports its end in the block whose
// gains reach 0, then at every render until the host kills it.
TEST_F(VoiceRender, ReleasedVoiceFadesAndReports) {
  TPlugVoice& v = Start();
  ASSERT_EQ(v.ArtList.Count, 0);
  Render(v, 200);
  const TOpParam& op = *v.OutputList[0];
  plug->ReleaseVoice(handle);
  ASSERT_EQ(v.State, VoiceReleased);
  Render(v, v.ControlCountdown);  // up to the tick, not past it
  EXPECT_EQ(v.State, VoiceReleased);
  Render(v, 1);
  EXPECT_EQ(v.State, VoiceEnding);
  EXPECT_EQ(op.OutL, 0.0f);

  int32_t frames = 1, reports = 0;
  while (reports == 0 && frames < 5000) {
    ASSERT_GT(op.CurOutL, 0.0f);  // still fading before the report
    Render(v, 64);
    frames += 64;
    reports = static_cast<int32_t>(host.TakeEnds().size());
  }
  EXPECT_EQ(v.State, VoiceEnded);
  EXPECT_EQ(op.CurOutL, 0.0f);
  EXPECT_EQ(op.CurOutR, 0.0f);
  // 0.7071 at 0.001 a frame: 708 frames, reported in the block that holds them.
  EXPECT_GE(frames, 708);
  EXPECT_LT(frames, 708 + 64);
  for (int32_t b = 0; b < 3; ++b) {
    Render(v, 64);
    const auto ends = host.TakeEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Tag, Tag);
    EXPECT_EQ(ends[0].ID, -1);
    EXPECT_EQ(MixPeak(64, 0), 0.0f);
  }
}

// A pitch bend reaches the operators at the voice's next render.
TEST_F(VoiceRender, PitchBendAtTheNextRender) {
  TPlugVoice& v = Start();
  Render(v, 64);
  const float step = v.Modules[0].BaseStep;
  params->RelPitch += 1200.0f;
  EXPECT_EQ(v.Modules[0].BaseStep, step);
  Render(v, 64);
  EXPECT_NEAR(v.Modules[0].BaseStep, 2.0f * step, 2e-6f * step);
}

// Without smoothing the position is the main parameter at every tick; the
// index adds the host's offset x 256 and stays within 0..512.
TEST_F(VoiceRender, ModulationIndexWithoutSmoothing) {
  struct TCase {
    int32_t Position;
    float HostOffset;
    int32_t Index;
  };
  const TCase cases[] = {{300, 0.0f, 300}, {100, 0.5f, 228}, {300, 5.0f, 512}, {300, -5.0f, 0}, {7, NAN, 7}};
  plug->Settings.ModSmooth = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Position);
    plug->Settings.MainParams[18] = c.Position;
    plug->Settings.MainParams[19] = 512 - c.Position;
    TPlugVoice& v = Start();
    params->ModX = c.HostOffset;
    for (int32_t b = 0; b < 3; ++b) {
      Render(v, plug->ControlBlock);
      EXPECT_EQ(v.ModX, static_cast<float>(c.Position));
      EXPECT_EQ(v.ModY, static_cast<float>(512 - c.Position));
      EXPECT_EQ(v.ModXIndex, c.Index);
      EXPECT_EQ(v.ModYIndex, 512 - c.Position);
    }
    plug->KillVoice(handle);
  }
}

// In an oscillator-only group only the main voice reports, once per render.
TEST_F(VoiceRender, OscillatorOnlyGroupReportsFromItsMainVoice) {
  plug->Settings.MainParams[11] = 3;
  plug->OscUnisonOnly = 1;
  TPlugVoice& v = Start();
  ASSERT_EQ(VoicesOf(handle).size(), 3u);
  std::vector<float> out(2 * 256);
  auto render = [&] {
    int32_t n = 256;
    plug->RenderGenerator(out.data(), &n);
    return host.TakeEnds();
  };
  render();
  plug->ReleaseVoice(handle);
  std::vector<TVoiceTestHost::TCall> ends;
  for (int32_t b = 0; b < 20 && ends.empty(); ++b) ends = render();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(v.State, VoiceEnded);
  EXPECT_EQ(render().size(), 1u);
}

}  // namespace
