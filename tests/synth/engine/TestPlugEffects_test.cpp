// The control side of the effects, the matrix and the modules: the level
// curve, the delay, reverb and chorus settings, the effects routing, the
// mixing equalizer's bands, soften and shapes, the module gains and which
// modules the matrix puts in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/LogConstants.h"
#include "MiniHost.h"
#include "plugin/SynthStartup.h"
#include "engine/TestPlug.h"

namespace {

class EngineEffects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartLibrary(); }

  void SetUp() override {
    plug = std::make_unique<TTestPlug>(1, host.Host());
    plug->Dispatcher(HPM_SetSampleRate, 0, 44100);
  }
  void TearDown() override { EXPECT_EQ(host.LockDepth, 0); }

  void Set(int32_t Index, int32_t Value) { plug->ProcessParam(Index, Value, 1); }
  void SetQuality(bool Render) { plug->Dispatcher(HPM_SetFlags, 0, Render ? HPM_FLAG_RENDER_QUALITY : 0); }

  TMiniHost host;
  std::unique_ptr<TTestPlug> plug;
};

TEST(ExpLevelCurve, EndsCentreAndMiddle) {
  EXPECT_EQ(ExpLevel(128, 128), 1.0f);
  EXPECT_EQ(ExpLevel(-128, 128), -1.0f);
  EXPECT_EQ(ExpLevel(256, 256), 1.0f);
  EXPECT_NEAR(ExpLevel(64, 128), (std::sqrt(11.0) - 1.0) / 10.0, 1e-7);
  EXPECT_NEAR(ExpLevel(-64, 128), -(std::sqrt(11.0) - 1.0) / 10.0, 1e-7);
  EXPECT_NEAR(ExpLevel(512, 256), 12.0, 1e-5);  // beyond the end the curve keeps rising
  const float zero = ExpLevel(0, 128);
  EXPECT_EQ(zero, 0.0f);
  EXPECT_FALSE(std::signbit(zero)) << "silence is +0.0";
}

TEST(ShapeTension, CurveEnds) {
  EXPECT_NEAR(ShapeTensionCurve(1.0f), 1.6384e-6 * 1e10, 0.05);
  EXPECT_NEAR(ShapeTensionCurve(-1.0f), 1.6384e-6 * (std::pow(10000000001.0, 0.3) - 1.0), 1e-9);
}

TEST_F(EngineEffects, DelayLengthsGainsAndOffsets) {
  TDelayRecord& d = plug->Delays[0];
  ASSERT_EQ(d.Time, 144);
  ASSERT_TRUE(d.TempoSync);
  // 16537.5 frames both ways, rounded to even.
  EXPECT_EQ(d.BaseLength, 16538);
  d.TempoSync = 0;
  plug->UpdateDelays();
  EXPECT_EQ(d.BaseLength, 16538);
  Set(557, 48);  // 5512.5 frames
  EXPECT_EQ(d.BaseLength, 5512);

  struct TCase {
    int32_t Offset;
    float Hundredths;
    int32_t Left, Right;  // extra frames of each channel
  };
  const TCase cases[] = {
      {0, 0.0f, 0, 0},
      {512, 50000.0f, 0, 22050},   // "right": the right channel echoes later
      {-512, -50000.0f, 22050, 0},
      {256, static_cast<float>((std::sqrt(1001.0) - 1) * 50), 0, 676},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Offset);
    Set(558, c.Offset);
    EXPECT_NEAR(d.StereoOffset, c.Hundredths, 0.01);
    EXPECT_EQ(d.LengthL, d.BaseLength + c.Left);
    EXPECT_EQ(d.LengthR, d.BaseLength + c.Right);
  }

  Set(556, 96);
  EXPECT_EQ(d.FeedbackGain, 0.75f);
  Set(559, -128);
  EXPECT_EQ(d.OutputGain, -1.0f);
  // Each unit has its own record.
  EXPECT_EQ(plug->Delays[1].BaseLength, 16538);
  EXPECT_EQ(plug->Delays[1].OutputGain, ExpLevel(64, 128));

  // At render quality the effects run at four times the rate.
  SetQuality(true);
  EXPECT_EQ(d.BaseLength, 22050);
  EXPECT_EQ(plug->Delays[1].BaseLength, 66150);
}

TEST_F(EngineEffects, EffectRoutingByLinesReverbAndSend) {
  struct TCase {
    uint8_t On[3], Routed[3], Reverb;
    int32_t Send;
    uint8_t InUse;
    int32_t Count;
    uint8_t Active[3];
  };
  const TCase cases[] = {
      {{0, 0, 0}, {1, 1, 1}, 0, -1, 0, -1, {0, 0, 0}},
      {{0, 0, 0}, {0, 0, 0}, 0, 0, 1, -1, {0, 0, 0}},    // a send track alone
      {{1, 1, 0}, {1, 1, 1}, 0, -1, 1, 1, {1, 0, 0}},    // the last line goes to the mix
      {{1, 1, 1}, {1, 0, 1}, 0, -1, 1, 2, {1, 0, 0}},
      {{1, 0, 0}, {1, 1, 1}, 1, -1, 1, 3, {1, 1, 1}},    // with the reverb every routed unit feeds on
      {{0, 0, 0}, {0, 1, 0}, 1, -1, 1, 3, {0, 1, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.On[0]) << int(c.On[1]) << int(c.On[2]) << " reverb "
                                    << int(c.Reverb) << " send " << c.Send);
    for (int32_t d = 0; d < 3; ++d) {
      plug->Delays[d].DelayOn = c.On[d];
      plug->Delays[d].DelayRouted = c.Routed[d];
    }
    plug->ReverbSettings.ReverbOn = c.Reverb;
    plug->Settings.SendTrack = c.Send;
    plug->UpdateDelays();
    EXPECT_EQ(plug->EffectsInUse, c.InUse);
    EXPECT_EQ(plug->DelayCount, c.Count);
    for (int32_t d = 0; d < 3; ++d) EXPECT_EQ(plug->Delays[d].Active, c.Active[d]) << d;
  }

  plug->Settings.SendTrack = -7;
  plug->UpdateEffectRouting();
  EXPECT_EQ(plug->Settings.SendTrack, -1);
}

TEST_F(EngineEffects, ReverbParameterSet) {
  TReverbSettings& s = plug->ReverbSettings;
  plug->UpdateReverb();
  const TReverbDerived& v = plug->ReverbValues;
  EXPECT_EQ(v.LowCut, 75);
  EXPECT_EQ(v.HighCut, 40);
  EXPECT_EQ(v.PreDelayFrames, 0);
  EXPECT_EQ(v.RoomSize, 40);
  EXPECT_EQ(v.Diffusion, 100);
  EXPECT_FLOAT_EQ(v.Decay, 15 * 44100 / 10.0f);
  EXPECT_EQ(v.HighDamping, 40);
  EXPECT_EQ(v.Colour, 2);
  EXPECT_FLOAT_EQ(v.WetGain, 25 / 256.0f);

  // The end settings of the cuts and the damping switch them off.
  s.R[0] = 19;
  s.R[1] = 221;
  s.R[6] = 221;
  s.R[2] = 100;
  plug->UpdateReverb();
  EXPECT_EQ(v.LowCut, 0);
  EXPECT_EQ(v.HighCut, 0);
  EXPECT_EQ(v.HighDamping, 0);
  EXPECT_EQ(v.PreDelayFrames, 11484);  // 11484.375 free
  s.R[0] = 20;
  s.R[1] = 220;
  s.R[6] = 220;
  s.PreDelaySync = 1;
  plug->UpdateReverb();
  EXPECT_EQ(v.LowCut, 20);
  EXPECT_EQ(v.HighCut, 220);
  EXPECT_EQ(v.HighDamping, 220);
  EXPECT_EQ(v.PreDelayFrames, 11484);  // synced at 120 bpm: the same length
  SetQuality(true);
  EXPECT_EQ(v.PreDelayFrames, 45938);  // 45937.5 at the effects rate 176400
  EXPECT_FLOAT_EQ(v.Decay, 15 * 176400 / 10.0f);
}

TEST_F(EngineEffects, ChorusValuesAndTail) {
  const TChorusDerived& c = plug->ChorusValues;
  plug->UpdateChorus();
  EXPECT_EQ(c.Order, 4);
  ASSERT_NE(plug->Flanger, nullptr);
  EXPECT_EQ(plug->EffectTailLength, 100 + plug->Flanger->LineLength);
  Set(548, 0);
  EXPECT_EQ(c.Order, 0) << "order 0 switches the chorus off";
  Set(549, 1024);
  Set(550, 256);
  Set(551, 64);
  Set(552, 32);
  Set(553, -128);
  Set(554, 96);
  Set(548, 4);
  EXPECT_EQ(c.Order, 4) << "back on with the stored settings";
  EXPECT_EQ(c.Depth, 1.0f);
  EXPECT_EQ(c.Speed, 0.25f);
  EXPECT_EQ(c.Delay, 0.5f);
  EXPECT_EQ(c.Spread, 0.25f);
  EXPECT_EQ(c.Cross, -1.0f);
  EXPECT_EQ(c.Volume, 0.75f);
  SetQuality(true);
  EXPECT_EQ(plug->EffectTailLength, 800 + plug->Flanger->LineLength);
}

// The ring a delay line or the chorus needs, in bytes: its delay plus the
// room of the longest slice (256 frames when no longer block is announced)
// plus the stereo offset, at the effects rate.
int32_t RingBytes(int32_t Delay, int32_t BlockLength, int32_t EffectsFactor, int32_t Offset = 0) {
  return (std::max(BlockLength, 256) * EffectsFactor + Offset + Delay) * 8;
}

TEST_F(EngineEffects, DelayLinesFollowTheirUnits) {
  TDelayRecord& d = plug->Delays[0];
  EXPECT_EQ(d.Line, nullptr);
  d.DelayOn = 1;
  Set(556, 96);
  Set(558, 512);  // the right channel half a second later
  ASSERT_NE(d.Line, nullptr);
  TDelay_32FS& line = *d.Line;
  EXPECT_EQ(line.Size, RingBytes(16538, 0, 1, 22050));
  EXPECT_EQ(line.WritePtr - line.ReadPtr, 16538 * 8);
  EXPECT_EQ(line.Feedback, 0.75f);
  EXPECT_EQ(d.OffsetL, 0);
  EXPECT_EQ(d.OffsetR, 22050 * 8);
  Set(558, -512);
  EXPECT_EQ(d.OffsetL, 22050 * 8);
  EXPECT_EQ(d.OffsetR, 0);

  // A change that keeps the length keeps the echoes; a new length starts
  // an empty ring.
  float* ring = reinterpret_cast<float*>(line.Buffer);
  ring[10] = 0.5f;
  Set(559, 100);
  Set(560, 2);
  EXPECT_EQ(d.Line.get(), &line);
  EXPECT_EQ(reinterpret_cast<float*>(line.Buffer)[10], 0.5f);
  Set(557, 48);
  EXPECT_EQ(line.Size, RingBytes(5512, 0, 1, 22050));
  EXPECT_EQ(reinterpret_cast<float*>(line.Buffer)[10], 0.0f);

  d.DelayOn = 0;
  plug->UpdateDelays();
  EXPECT_EQ(d.Line, nullptr);
  EXPECT_EQ(plug->LastDelay, -1);
}

TEST_F(EngineEffects, ChorusObjectFollowsItsOrder) {
  ASSERT_NE(plug->Flanger, nullptr) << "the built-in patch has a chorus of order 4";
  EXPECT_EQ(plug->Flanger->Order, 4);
  EXPECT_EQ(plug->Flanger->Size, RingBytes(plug->Flanger->LineLength, 0, 1));
  Set(548, 0);
  EXPECT_EQ(plug->Flanger, nullptr);
  Set(553, -128);  // cross, stored while the chorus is off
  Set(554, -64);   // volume
  Set(548, 9);
  ASSERT_NE(plug->Flanger, nullptr);
  EXPECT_EQ(plug->Flanger->Order, 9);
  EXPECT_EQ(plug->Flanger->Cross, -1.0f);
  EXPECT_EQ(plug->Flanger->Volume, -0.5f);
  EXPECT_EQ(plug->Flanger->Voices.size(), 18u);
}

TEST_F(EngineEffects, ReverbObjectTakesTheSettings) {
  EXPECT_EQ(plug->Reverb, nullptr);
  TReverbSettings& s = plug->ReverbSettings;
  s.ReverbOn = 1;
  s.R[0] = 19;  // low cut off
  plug->UpdateReverb();
  ASSERT_NE(plug->Reverb, nullptr);
  const TVanticReverb& r = *plug->Reverb;
  EXPECT_EQ(r.Rate, 44100);
  EXPECT_EQ(r.LowCut, 0.0f);
  EXPECT_EQ(r.HighCut, 40.0f);
  EXPECT_EQ(r.HighDamp, 40.0f);
  EXPECT_EQ(r.Room, 40);
  EXPECT_EQ(r.Diffusion, 100);
  EXPECT_EQ(r.Colour, 2);
  EXPECT_FLOAT_EQ(r.Decay, 15 * 44100 / 10.0f);
  EXPECT_EQ(r.PreDelay, 0);
  EXPECT_EQ(r.Dirty, 1);
  EXPECT_EQ(plug->ReverbWet, 25 / 256.0f);
  EXPECT_EQ(plug->DelayCount, 3) << "with the reverb every routed unit feeds on";

  // A pre-delay sizes the lines again.
  const int32_t length = r.BufferLength;
  s.R[2] = 100;
  plug->UpdateReverb();
  EXPECT_EQ(r.PreDelay, 11484);
  EXPECT_EQ(r.BufferLength, length - 1 + 11484);

  s.ReverbOn = 0;
  plug->UpdateReverb();
  EXPECT_EQ(plug->Reverb, nullptr);
}

// The host's rate, block length, quality and reset reach the oversamplers,
// the lines, the chorus and the reverb.
TEST_F(EngineEffects, HostMessagesReachTheEffectObjects) {
  TDelayRecord& d = plug->Delays[0];
  d.DelayOn = 1;
  plug->ReverbSettings.ReverbOn = 1;
  plug->UpdateReverb();
  plug->Dispatcher(HPM_SetBlockLength, 0, 4096);
  EXPECT_EQ(d.Line->Size, RingBytes(16538, 4096, 1));
  EXPECT_EQ(plug->Flanger->Size, RingBytes(plug->Flanger->LineLength, 4096, 1));

  SetQuality(true);
  for (const TPolyphase* o : {&plug->MixOversampler, &plug->SendOversampler, &plug->TrackOversampler})
    EXPECT_EQ(o->Stages, 3);
  EXPECT_EQ(plug->OversampleFactor, 8);
  EXPECT_EQ(d.Line->Size, RingBytes(66150, 4096, 4));
  EXPECT_EQ(plug->Flanger->Size, RingBytes(plug->Flanger->LineLength, 4096, 4));
  EXPECT_EQ(plug->Reverb->Rate, 176400);
  SetQuality(false);
  EXPECT_EQ(plug->MixOversampler.Stages, 0);

  plug->Dispatcher(HPM_SetSampleRate, 0, 48000);
  EXPECT_EQ(d.BaseLength, 18000);
  EXPECT_EQ(d.Line->Size, RingBytes(18000, 4096, 1));
  EXPECT_EQ(plug->Reverb->Rate, 48000);

  // A block beyond the render's largest is sliced: the room stops there.
  plug->Dispatcher(HPM_SetBlockLength, 0, INT32_MAX);
  EXPECT_EQ(d.Line->Size, RingBytes(18000, TTestPlug::MaxRenderFrames, 1));
  plug->Dispatcher(HPM_SetBlockLength, 0, 4096);

  // Reset: every memory back to silence.
  SetQuality(true);
  reinterpret_cast<float*>(d.Line->Buffer)[3] = 1.0f;
  plug->Flanger->Voices[1].Phase += 12345;
  reinterpret_cast<float*>(plug->Flanger->Buffer)[7] = 1.0f;
  plug->Reverb->Lines[5] = 1.0f;
  plug->SendOversampler.Memory[2].V[4] = 1.0;
  plug->Dispatcher(HPM_Reset, 0, 0);
  EXPECT_EQ(reinterpret_cast<float*>(d.Line->Buffer)[3], 0.0f);
  EXPECT_EQ(plug->Flanger->Voices[1].Phase, plug->Flanger->Voices[1].StartPhase);
  EXPECT_EQ(reinterpret_cast<float*>(plug->Flanger->Buffer)[7], 0.0f);
  EXPECT_EQ(plug->Reverb->Lines[5], 0.0f);
  EXPECT_EQ(plug->SendOversampler.Memory[2].V[4], 0.0);
}

TEST_F(EngineEffects, MainEffectsAndModulationLevels) {
  Set(0, 64);
  Set(1, 64);
  Set(2, -12);
  EXPECT_EQ(plug->MasterGain, ExpLevel(64, 128));
  EXPECT_EQ(plug->MasterLFOGain, ExpLevel(64, 128));
  EXPECT_EQ(plug->MasterPitchCents, -1200);
  for (int32_t m = 0; m < ModuleCount; ++m) {
    const TOperator& module = plug->Modules[m];
    for (int32_t a = 0; a < module.ArticulatorCount; ++a) {
      // The cutoff articulator of a filter scales the LFO by its amount.
      const float expected = (module.Kind == KindFilter && a == 2) ? module.CutoffAmount * plug->MasterLFOGain
                                                                   : plug->MasterLFOGain;
      EXPECT_EQ(module.Articulators[a]->LFOGain, expected) << m << " " << a;
    }
  }

  Set(547, -64);
  Set(555, 64);
  EXPECT_EQ(plug->EffectsPan, -0.25f);
  EXPECT_EQ(plug->SendGain, ExpLevel(64, 128));

  Set(18, 128);
  EXPECT_EQ(plug->ModXInput, 0.25f);
  EXPECT_EQ(plug->ModDisplayDirty, 0) << "no markers to refresh while the editor is hidden";
  plug->Dispatcher(HPM_ShowEditor, 0, 0x77);
  Set(19, 512);
  EXPECT_EQ(plug->ModYInput, 1.0f);
  EXPECT_EQ(plug->ModDisplayDirty, 1);
}

TEST_F(EngineEffects, OperatorValues) {
  TOperator& op = plug->Modules[2];
  Set(op.FirstParam + 0, 64);
  Set(op.FirstParam + 1, 128);
  Set(op.FirstParam + 2, 600);
  EXPECT_EQ(op.StartPhase, 0.25f);
  EXPECT_EQ(op.Volume, 0.5f);
  EXPECT_FLOAT_EQ(op.PitchEnvRange, static_cast<float>(1200 * LnCent));

  op.Ratio = 40000;
  op.FreqOffset = 44000;  // 440 Hz
  plug->UpdateOperator(2);
  EXPECT_DOUBLE_EQ(op.FreqFactor, 2.0 * plug->NoteBase);
  EXPECT_DOUBLE_EQ(op.FixedStep, 440.0 / 44100);
  SetQuality(true);
  EXPECT_DOUBLE_EQ(op.FixedStep, 440.0 / 352800);
  op.FreqOffset = 0;
  plug->UpdateOperator(2);
  EXPECT_EQ(op.FixedStep, 0.0);
}

TEST_F(EngineEffects, FilterValues) {
  const TOperator& f = plug->Modules[7];
  const int32_t values[] = {3, 64, 192, 32, 128, 64, 0, 192, 32, 128};
  for (int32_t l = 0; l < 10; ++l) Set(f.FirstParam + l, values[l]);
  EXPECT_EQ(f.CutoffAmount, 0.5f);
  EXPECT_EQ(f.CutoffLFOGain, 0.5f * plug->MasterLFOGain);
  EXPECT_EQ(f.Cutoff, 0.75f);
  EXPECT_EQ(f.Resonance, 0.125f);
  EXPECT_EQ(f.Low, 1.0f);
  EXPECT_EQ(f.Band, ExpLevel(64, 128));
  EXPECT_EQ(f.High, 0.0f);
  EXPECT_EQ(f.WSPreAmp, 1.5f);
  EXPECT_EQ(f.WSMix, 0.25f);
  EXPECT_EQ(f.ToNextGain, ExpLevel(128, 256));
}

TEST_F(EngineEffects, MatrixGainsHonourTheMute) {
  TSynthSettings& s = plug->Settings;
  s.ModMatrix[0][3][MatrixPanColumn] = -256;
  s.ModMatrix[0][3][MatrixEffectsColumn] = 128;
  s.ModMatrix[0][3][MatrixOutputColumn] = 256;
  plug->ApplyModMatrix();
  const TOperator& m = plug->Modules[3];
  EXPECT_EQ(m.Pan, -0.5f);
  EXPECT_EQ(m.EffectsGain, ExpLevel(128, 256));
  EXPECT_EQ(m.OutputGain, 1.0f);

  s.MatrixMute[0][3][MatrixOutputColumn] = 1;
  plug->ApplyModMatrix();
  EXPECT_EQ(m.OutputGain, 0.0f);
  EXPECT_EQ(s.ModMatrix[0][3][MatrixOutputColumn], 256) << "muting keeps the amount";
}

// Which modules the matrix puts in use, matrix by matrix.
TEST_F(EngineEffects, ModuleUsageTable) {
  struct TCell {
    int32_t Page, Row, Column, Amount;
  };
  struct TCase {
    const char* Name;
    std::vector<TCell> Cells;
    std::vector<int32_t> ToNext;  // filters whose "To next filter" is open
    std::vector<TCell> Muted;
    std::set<int32_t> InUse;
  };
  const int32_t out = MatrixOutputColumn, fx = MatrixEffectsColumn;
  const TCase cases[] = {
      {"default", {{0, 0, 0, 256}, {0, 6, 0, 256}, {0, 6, out, 256}}, {}, {}, {0, 6}},
      {"operator to the output", {{0, 4, out, 100}}, {}, {}, {4}},
      {"negative output gain", {{0, 4, out, -100}}, {}, {}, {4}},
      {"filter without output", {{0, 6, 0, 256}}, {}, {}, {}},
      {"filter output without input", {{0, 7, out, 256}}, {}, {}, {}},
      {"filter chain", {{0, 6, 0, 256}, {0, 7, out, 256}}, {6}, {}, {0, 6, 7}},
      {"three filters in a chain", {{0, 6, 0, 256}, {0, 8, out, 256}}, {6, 7}, {}, {0, 6, 7, 8}},
      {"chain broken before the last", {{0, 6, 0, 256}, {0, 8, out, 256}}, {6}, {}, {}},
      {"last filter without output", {{0, 8, 1, 256}}, {}, {}, {}},
      {"next filter not fed", {{0, 7, 1, 256}, {0, 8, 2, 256}, {0, 8, out, 256}}, {}, {}, {2, 8}},
      {"frequency modulation chain", {{0, 0, 1, 200}, {0, 1, 2, 50}, {0, 0, out, 256}}, {}, {}, {0, 1, 2}},
      {"modulator of an unused carrier", {{0, 0, 1, 200}}, {}, {}, {}},
      {"ring modulation chain", {{1, 3, 5, 256}, {0, 3, out, 256}}, {}, {}, {3, 5}},
      {"muted output", {{0, 0, out, 256}}, {}, {{0, 0, out, 1}}, {}},
      {"muted modulation", {{0, 0, 1, 256}, {0, 0, out, 256}}, {}, {{0, 0, 1, 1}}, {0}},
      {"muted filter feed", {{0, 6, 0, 256}, {0, 6, out, 256}}, {}, {{0, 6, 0, 1}}, {}},
      {"operator effects send", {{0, 2, fx, 128}}, {}, {}, {2, EffectsModule}},
      {"filter effects send", {{0, 6, 0, 256}, {0, 6, fx, 256}}, {}, {}, {0, 6, EffectsModule}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSynthSettings& s = plug->Settings;
    std::memset(s.ModMatrix, 0, sizeof s.ModMatrix);
    std::memset(s.MatrixMute, 0, sizeof s.MatrixMute);
    for (const TCell& cell : c.Cells) s.ModMatrix[cell.Page][cell.Row][cell.Column] = cell.Amount;
    for (const TCell& cell : c.Muted) s.MatrixMute[cell.Page][cell.Row][cell.Column] = 1;
    for (int32_t f = FirstFilterModule; f < FirstFilterModule + FilterCount; ++f) {
      const bool open = std::find(c.ToNext.begin(), c.ToNext.end(), f) != c.ToNext.end();
      Set(plug->Modules[f].FirstParam + 9, open ? 256 : 0);
    }
    plug->ApplyModMatrix();
    std::set<int32_t> inUse;
    for (int32_t m = 0; m < ModuleCount; ++m)
      if (plug->Modules[m].InUse) inUse.insert(m);
    EXPECT_EQ(inUse, c.InUse);
    for (const TCell& cell : c.Cells) EXPECT_EQ(s.ModMatrix[cell.Page][cell.Row][cell.Column], cell.Amount);
  }
}

TEST_F(EngineEffects, ConstructionLeavesTheDefaultMatrixInUse) {
  std::set<int32_t> inUse;
  for (int32_t m = 0; m < ModuleCount; ++m)
    if (plug->Modules[m].InUse) inUse.insert(m);
  EXPECT_EQ(inUse, (std::set<int32_t>{0, 6}));
}

// |H| in dB of a biquad at the angular frequency W (radians per sample).
double ResponseDB(const TBiquadCoefs& C, double W) {
  const std::complex<double> z1 = std::polar(1.0, -W), z2 = z1 * z1;
  const std::complex<double> h = (C.B0 + C.B1 * z1 + C.B2 * z2) / (1.0 + C.A1 * z1 + C.A2 * z2);
  return 20.0 * std::log10(std::abs(h));
}

TEST_F(EngineEffects, EqualizerBandFrequenciesAndDesign) {
  struct TCase {
    int32_t Freq;
    double Hz;
  };
  for (const TCase& c : {TCase{0, 10.0}, TCase{33145, 1500.0}, TCase{65536, 16000.0}}) {
    Set(591, c.Freq);
    EXPECT_NEAR(plug->MixEQ[1].FreqHz, c.Hz, 0.5) << c.Freq;
  }

  // Band 2 is a peaking band: +6 dB at its frequency, flat far from it, at
  // the effects rate live and at render quality.
  Set(588, 600);
  Set(594, 32768);
  for (bool render : {false, true}) {
    SCOPED_TRACE(render);
    SetQuality(render);
    const TMixEQBand& b = plug->MixEQ[1];
    EXPECT_EQ(b.TypeIndex, 7);
    EXPECT_EQ(b.Filter.Kind, 7);
    EXPECT_FLOAT_EQ(b.GainDB, 6.0f);
    EXPECT_FLOAT_EQ(b.WidthFactor, 0.5f);
    const double rate = plug->EffectsRenderer->Rate;
    EXPECT_EQ(rate, render ? 176400 : 44100);
    EXPECT_NEAR(ResponseDB(b.Filter, 2 * M_PI * b.FreqHz / rate), 6.0, 0.01);
    EXPECT_NEAR(ResponseDB(b.Filter, 2 * M_PI * 20.0 / rate), 0.0, 0.05);
  }
}

TEST_F(EngineEffects, EqualizerBandCountersAndReset) {
  TMixEQBand* bands = plug->MixEQ;
  EXPECT_EQ(bands[0].Counter, 8820);  // 0 dB: rings out for a fifth of a second
  Set(587, -300);
  EXPECT_EQ(bands[0].Counter, -1);
  EXPECT_FLOAT_EQ(bands[0].GainDB, -3.0f);
  EXPECT_EQ(bands[0].Filter.Kind, 6);
  EXPECT_EQ(bands[2].Filter.Kind, 8);

  bands[1].Filter.State[0] = 1.0;
  bands[0].Filter.State[7] = 1.0;
  plug->ResetMixEQState();
  EXPECT_EQ(bands[0].Counter, -1);
  EXPECT_EQ(bands[1].Counter, 0);
  EXPECT_EQ(bands[1].Filter.State[0], 0.0);
  EXPECT_EQ(bands[0].Filter.State[7], 0.0);

  bands[2].Type = 1;
  plug->UpdateMixEQTypes();
  EXPECT_EQ(bands[2].TypeIndex, 7);
  EXPECT_EQ(bands[2].Filter.Kind, 7);
  EXPECT_EQ(bands[2].Counter, 8820);
}

TEST_F(EngineEffects, SoftenAndShapeHarmonics) {
  struct TCase {
    int32_t Wheel, Depth;
  };
  for (const TCase& c : {TCase{0, 0}, TCase{64, 90}, TCase{128, 1000}}) {
    plug->SoftenAmount = c.Wheel;
    plug->UpdateSoften();
    EXPECT_EQ(plug->SoftenDepth, c.Depth) << c.Wheel;
    EXPECT_EQ(plug->SoftenAmount, c.Wheel);
  }

  TShapeDescription& d = plug->Modules[1].Description;
  EXPECT_FALSE(plug->ShapeHasHarmonics(1)) << "a sine";
  for (int32_t h : {0, 9, 100, 255}) d.Magnitudes[h] = 0.5f;
  EXPECT_FALSE(plug->ShapeHasHarmonics(1));
  d.Magnitudes[37] = -0.25f;
  EXPECT_TRUE(plug->ShapeHasHarmonics(1));
  EXPECT_FALSE(plug->ShapeHasHarmonics(6));
  EXPECT_FALSE(plug->ShapeHasHarmonics(-1));
}

}  // namespace
