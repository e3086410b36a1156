// The engine's host messages and events and the rates they set: the answers,
// the control block and oversampling table, the derived rate values, and the
// host values that must not get in unchecked.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "MiniHost.h"
#include "plugin/SynthStartup.h"
#include "engine/TestPlug.h"

namespace {

class EngineMessages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartLibrary(); }

  void SetUp() override {
    // The mini host's table with a song position the test sets.
    table = *host.Host()->Table;
    table.GetSongTime = [](TVanticHostRecord*) VANTIC_CALL -> double { return SongTicks; };
    host.Host()->Table = &table;
    SongTicks = 0.0;
    plug = std::make_unique<TTestPlug>(1, host.Host());
  }
  void TearDown() override {
    EXPECT_EQ(host.LockDepth, 0) << "every Lock has its Unlock";
  }

  intptr_t Send(int32_t ID, intptr_t Value, int32_t Index = 0) { return plug->Dispatcher(ID, Index, Value); }
  void SetQuality(bool Render) { Send(HPM_SetFlags, Render ? HPM_FLAG_RENDER_QUALITY : 0); }
  int32_t Tempo(float Bpm) { return plug->ProcessEvent(PE_Tempo, std::bit_cast<int32_t>(Bpm), 0); }

  std::vector<int32_t> AllParams() const {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < ParamCount; ++i) values.push_back(plug->StoredParam(i));
    return values;
  }

  // Every float the rates and the effects derive, finite.
  void ExpectDerivedFinite() const {
    const TTestPlug& p = *plug;
    EXPECT_TRUE(std::isfinite(p.NoteBase));
    EXPECT_TRUE(std::isfinite(p.ControlScale));
    EXPECT_TRUE(std::isfinite(p.SoftenUnit));
    EXPECT_TRUE(std::isfinite(p.Settings.ModSmoothFactor));
    EXPECT_TRUE(std::isfinite(p.ArtTempoFactor));
    EXPECT_TRUE(std::isfinite(p.DCFilter.C));
    for (const TDelayRecord& d : p.Delays) {
      EXPECT_TRUE(std::isfinite(d.StereoOffset));
      EXPECT_TRUE(std::isfinite(d.OutputGain));
      EXPECT_TRUE(std::isfinite(d.FeedbackGain));
      EXPECT_GE(d.BaseLength, 0);
    }
    for (const TMixEQBand& b : p.MixEQ) {
      EXPECT_TRUE(std::isfinite(b.FreqHz));
      EXPECT_TRUE(std::isfinite(b.Filter.B0));
    }
  }

  static inline double SongTicks = 0.0;
  TMiniHost host;
  TVanticHostTable table{};
  std::unique_ptr<TTestPlug> plug;
};

TEST_F(EngineMessages, UnlistedMessagesAnswerZeroAndChangeNothing) {
  const std::vector<int32_t> before = AllParams();
  const int32_t listed[] = {HPM_ShowEditor,  HPM_SetFlags,      HPM_Reset,       HPM_SetBlockLength,
                            HPM_SetSampleRate, HPM_Query7,      HPM_SongEvent11, HPM_SetSongSync,
                            HPM_SongEvent13, HPM_SetTimebase,   HPM_SetTrackCount, HPM_LoadShapeFile,
                            HPM_SetAnimationInterval, HPM_EditorCommand, HPM_GetParamFlags};
  for (int32_t id = -5; id <= 200; ++id) {
    if (std::find(std::begin(listed), std::end(listed), id) != std::end(listed)) continue;
    EXPECT_EQ(Send(id, 12345, 7), 0) << id;
  }
  EXPECT_EQ(AllParams(), before);
  EXPECT_EQ(plug->SampleRate, 44100);
  EXPECT_EQ(plug->BlockLength, 0);

  EXPECT_EQ(Send(HPM_Query7, 0), 2);
  // No shape analysis and no editor yet: both answer 0.
  const char file[] = "/nonexistent/shape.wav";
  EXPECT_EQ(Send(HPM_LoadShapeFile, reinterpret_cast<intptr_t>(file)), 0);
  for (int32_t command : {1, 3, 7, 17, 20, 22, 48, 90}) EXPECT_EQ(Send(HPM_EditorCommand, 1, command), 0);
  EXPECT_EQ(AllParams(), before);
}

TEST_F(EngineMessages, ParamFlagsMessageAnswersTheBipolarParameters) {
  EXPECT_EQ(Send(HPM_GetParamFlags, 0, 1), 4);    // master LFO level
  EXPECT_EQ(Send(HPM_GetParamFlags, 0, 0), 0);    // master level
  EXPECT_EQ(Send(HPM_GetParamFlags, 0, 596), 0);
  EXPECT_EQ(Send(HPM_GetParamFlags, 0, 597), 0);
  EXPECT_EQ(Send(HPM_GetParamFlags, 0, -1), 0);
}

TEST_F(EngineMessages, HidingTheEditorEmptiesTheQueueUnderTheLock) {
  ASSERT_NE(plug->MsgQueue, nullptr);
  plug->MsgQueue->PostFIFOMsg(0, 60, 1);
  plug->MsgQueue->PostFIFOMsg(0, 60, 0);

  EXPECT_EQ(Send(HPM_ShowEditor, 0x4321), 0);
  EXPECT_EQ(plug->EditorHidden, 0);
  EXPECT_EQ(plug->EditorHandle(), 0);  // no editor panel to place
  ASSERT_NE(plug->MsgQueue->ReadFIFOItem(), nullptr) << "showing keeps the queue";

  const int locksBefore = host.LockCalls;
  EXPECT_EQ(Send(HPM_ShowEditor, 0), 0);
  EXPECT_EQ(plug->EditorHidden, 1);
  EXPECT_EQ(plug->EditorHandle(), 0);
  EXPECT_GT(host.LockCalls, locksBefore);
  EXPECT_EQ(plug->MsgQueue->ReadFIFOItem(), nullptr);
}

TEST_F(EngineMessages, EventsAnswerZeroAndTheVoiceLimitChangesOnlyItself) {
  const std::vector<int32_t> before = AllParams();
  EXPECT_EQ(plug->ProcessEvent(PE_VoiceLimit, 8, 0), 0);
  EXPECT_EQ(plug->VoiceLimit.load(), 8);
  EXPECT_EQ(plug->Tempo, 120.0f);
  EXPECT_EQ(AllParams(), before);
  for (int32_t id = -3; id <= 20; ++id) EXPECT_EQ(plug->ProcessEvent(id, std::bit_cast<int32_t>(90.0f), 0), 0) << id;
  EXPECT_EQ(plug->Tempo, 90.0f);
}

TEST_F(EngineMessages, RenderQualityAppliesOversamplingOnlyWhenItChanges) {
  SetQuality(true);
  EXPECT_EQ(plug->RenderQuality, 1);
  EXPECT_EQ(plug->OversampleFactor, 8);
  for (int32_t op = 0; op < OperatorCount; ++op) EXPECT_EQ(plug->Modules[op].RenderQuality, 1);

  // The same flag again leaves the rates alone, even with a new stage count.
  plug->Settings.OversampleRender = 1;
  SetQuality(true);
  EXPECT_EQ(plug->OversampleFactor, 8);

  SetQuality(false);
  EXPECT_EQ(plug->OversampleFactor, 1);
  for (int32_t op = 0; op < OperatorCount; ++op) EXPECT_EQ(plug->Modules[op].RenderQuality, 0);
  SetQuality(true);
  EXPECT_EQ(plug->OversampleFactor, 2);
}

TEST_F(EngineMessages, ControlBlockFollowsRateAndDivider) {
  struct TCase {
    int32_t Rate;
    bool Render;
    int32_t Block;
  };
  const TCase cases[] = {
      {44100, false, 96}, {48000, false, 104}, {96000, false, 208}, {1000, false, 4},
      {44100, true, 64},  // x8 oversampling, divider 8
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rate);
    SetQuality(c.Render);
    Send(HPM_SetSampleRate, c.Rate);
    EXPECT_EQ(plug->ControlBlock, c.Block);
    EXPECT_GE(plug->ControlWorkCapacity, plug->ControlBlock);
    for (int32_t i = 0; i < TTestPlug::ControlWorkCount; ++i) ASSERT_NE(plug->ControlWorkBuffer(i), nullptr);
    EXPECT_EQ(plug->ControlWorkBuffer(1) - plug->ControlWorkBuffer(0), plug->ControlWorkCapacity);
    // ControlScale is the block's share of the divider's exact period.
    const double t = static_cast<double>(plug->OversampledRate) * (c.Render ? 8 : 96) / 44100.0;
    EXPECT_NEAR(plug->ControlScale, plug->ControlBlock * (c.Render ? 8 : 96) / (t * 96.0), 1e-12);
  }
  EXPECT_EQ(plug->ControlWorkBuffer(TTestPlug::ControlWorkCount), nullptr);
}

TEST_F(EngineMessages, RatesDerivedForLiveAndRenderQuality) {
  Send(HPM_SetSampleRate, 44100);
  EXPECT_EQ(plug->OversampleFactor, 1);
  EXPECT_EQ(plug->EffectsFactor, 1);
  EXPECT_EQ(plug->OversampledRate, 44100);
  EXPECT_EQ(plug->Renderer->Rate, 44100);
  EXPECT_EQ(plug->EffectsRenderer->Rate, 44100);
  EXPECT_FLOAT_EQ(plug->NoteBase, static_cast<float>(523.2511306 / 44100));
  EXPECT_FLOAT_EQ(plug->SoftenUnit, 96.0f);
  EXPECT_EQ(plug->EQBandFrames, 8820);
  EXPECT_NEAR(plug->Settings.ModSmoothFactor, std::pow(0.01, 1.0 / 96), 1e-7);
  EXPECT_NEAR(plug->Settings.ModSmoothFactor, 0.953162, 1e-6);
  EXPECT_FLOAT_EQ(plug->DCFilter.C, static_cast<float>(1.0070235 / 44100));
  EXPECT_FLOAT_EQ(plug->DCFilter.D, 0.96f);
  EXPECT_DOUBLE_EQ(plug->ArtTimeFactor, 2.0 * 96 / 44100);
  EXPECT_DOUBLE_EQ(plug->ArtTempoFactor, 96.0 / 44100 * 120 / 60);

  SetQuality(true);
  EXPECT_EQ(plug->OversampleStages, 3);
  EXPECT_EQ(plug->EffectsStages, 2);
  EXPECT_EQ(plug->OversampleFactor, 8);
  EXPECT_EQ(plug->EffectsFactor, 4);
  EXPECT_EQ(plug->Renderer->Rate, 352800);
  EXPECT_EQ(plug->EffectsRenderer->Rate, 176400);
  EXPECT_FLOAT_EQ(plug->NoteBase, static_cast<float>(523.2511306 / 352800));
  EXPECT_FLOAT_EQ(plug->SoftenUnit, 6144.0f);
  EXPECT_EQ(plug->EQBandFrames, 176400 / 5);
  // The operators take the new note base.
  EXPECT_DOUBLE_EQ(plug->Modules[0].FreqFactor, 20000.0 * plug->NoteBase / 20000.0);

  // Stage counts beyond the six the oversampler has are held there.
  plug->Settings.OversampleRender = 9;
  SetQuality(false);
  SetQuality(true);
  EXPECT_EQ(plug->OversampleFactor, 64);
  plug->Settings.OversampleLive = -2;
  SetQuality(false);
  EXPECT_EQ(plug->OversampleFactor, 1);
}

TEST_F(EngineMessages, BlockLengthGivesTheEffectsTheirRoom) {
  Send(HPM_SetBlockLength, 512);
  EXPECT_EQ(plug->BlockLength, 512);
  EXPECT_EQ(plug->EffectsBlockRoom, 512);
  SetQuality(true);
  EXPECT_EQ(plug->EffectsBlockRoom, 2048);  // at four times the rate

  // Blocks shorter than 256 frames, and none announced, still get the room
  // of 256 frames: the render slices longer calls to that length.
  Send(HPM_SetBlockLength, -5);
  EXPECT_EQ(plug->BlockLength, 0);
  EXPECT_EQ(plug->EffectsBlockRoom, 1024);
  SetQuality(false);
  Send(HPM_SetBlockLength, 64);
  EXPECT_EQ(plug->EffectsBlockRoom, 256);
  ExpectDerivedFinite();
}

TEST_F(EngineMessages, TempoEventsAreCheckedWhereTheyEnter) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {0.0f, -0.0f, -120.0f, nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Tempo(bad), 0);
    EXPECT_EQ(plug->Tempo, 120.0f);
    ExpectDerivedFinite();
  }
  struct TCase {
    float Bpm, Kept;
  };
  for (const TCase& c : {TCase{0.25f, 1.0f}, TCase{5000.0f, 999.0f}, TCase{1e-30f, 1.0f}, TCase{97.5f, 97.5f}}) {
    EXPECT_EQ(Tempo(c.Bpm), 0);
    EXPECT_EQ(plug->Tempo, c.Kept);
    ExpectDerivedFinite();
  }
}

TEST_F(EngineMessages, TempoMovesSyncedDelaysAndPreDelay) {
  plug->ReverbSettings.PreDelaySync = 1;
  plug->ReverbSettings.R[2] = 96;
  Tempo(60.0f);
  // Time 144 synced: 44100 x 144 x 0.3125 / 60.
  EXPECT_EQ(plug->Delays[0].BaseLength, 33075);
  EXPECT_EQ(plug->ReverbValues.PreDelayFrames, 22050);
  EXPECT_DOUBLE_EQ(plug->ArtTempoFactor, 96.0 / 44100 * 60 / 60);
}

TEST_F(EngineMessages, TimeBaseIsCheckedWhereItEnters) {
  EXPECT_EQ(Send(HPM_SetTimebase, 0), 0);
  EXPECT_EQ(plug->TicksPerBeat, 96);
  EXPECT_EQ(plug->GridDivisor, 4);

  struct TCase {
    TVanticTimebase Base;
    int32_t Ticks, Grid;
  };
  const TCase cases[] = {
      {{16, 4, 0}, 96, 4},   // ticks 0 keeps the ticks
      {{16, 4, -9}, 96, 4},
      {{16, 0, 48}, 48, 4},  // grid 0 keeps the grid
      {{3, 8, 960}, 960, 8},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Send(HPM_SetTimebase, reinterpret_cast<intptr_t>(&c.Base)), 0);
    EXPECT_EQ(plug->TicksPerBeat, c.Ticks);
    EXPECT_EQ(plug->GridDivisor, c.Grid);
    ExpectDerivedFinite();
  }
}

TEST_F(EngineMessages, SampleRatesOutsideOneHertzToOneMegahertzAreIgnored) {
  Send(HPM_SetSampleRate, 48000);
  for (intptr_t bad : {intptr_t{0}, intptr_t{-44100}, intptr_t{1000001}, intptr_t{1} << 40}) {
    SCOPED_TRACE(bad);
    Send(HPM_SetSampleRate, bad);
    EXPECT_EQ(plug->SampleRate, 48000);
    EXPECT_EQ(plug->Renderer->Rate, 48000);
    ExpectDerivedFinite();
  }
  for (int32_t edge : {1, 1000000}) {
    Send(HPM_SetSampleRate, edge);
    EXPECT_EQ(plug->SampleRate, edge);
    ExpectDerivedFinite();
  }
  // The highest rate at the highest oversampling still fits.
  plug->Settings.OversampleRender = 6;
  SetQuality(true);
  EXPECT_EQ(plug->OversampledRate, 64000000);
  ExpectDerivedFinite();
}

TEST_F(EngineMessages, TrackCountLowersTheSendTrack) {
  struct TCase {
    int32_t Track;
    intptr_t Count;
    int32_t Kept;
  };
  const TCase cases[] = {
      {5, 2, 1},    // the selector shows 6, above the new maximum 2
      {1, 2, 1},
      {-1, 2, -1},
      {3, 0, -1},
      {3, -4, -1},  // no tracks at all
      {INT32_MAX, 10, 9},
  };
  for (const TCase& c : cases) {
    plug->Settings.SendTrack = c.Track;
    EXPECT_EQ(Send(HPM_SetTrackCount, c.Count), 0);
    EXPECT_EQ(plug->Settings.SendTrack, c.Kept) << c.Track << " " << c.Count;
  }
  plug->Settings.SendTrack = 5;
  Send(HPM_SetTrackCount, 2);
  EXPECT_EQ(plug->EffectsInUse, 1) << "the routing follows the lowered track";
}

TEST_F(EngineMessages, ResetClearsFilterStatesAndTheGlideMemory) {
  plug->DCFilter.State[1] = 0.5;
  plug->MixEQ[0].Filter.State[3] = 0.25;
  plug->MixEQ[1].Counter = 100;
  plug->MixEQ[2].Counter = -1;
  plug->LastPitch = 3.0f;
  EXPECT_EQ(Send(HPM_Reset, 0), 0);
  EXPECT_EQ(plug->DCFilter.State[1], 0.0);
  EXPECT_EQ(plug->MixEQ[0].Filter.State[3], 0.0);
  EXPECT_EQ(plug->MixEQ[1].Counter, 0);
  EXPECT_EQ(plug->MixEQ[2].Counter, -1);
  EXPECT_TRUE(plug->GlideMemoryNone());
}

TEST_F(EngineMessages, SongSyncCountsControlBlocks) {
  Send(HPM_SetSampleRate, 44100);
  SongTicks = 96.0;  // one beat: half a second at 120 bpm
  Send(HPM_SongEvent11, 0);
  EXPECT_EQ(plug->SongSyncPosition, 0.0) << "only with song sync on";

  Send(HPM_SetSongSync, 1);
  EXPECT_EQ(plug->SongSync, 1);
  EXPECT_DOUBLE_EQ(plug->SongSyncPosition, 22050.0 / 96);

  SongTicks = 480.0;
  const TVanticTimebase base{3, 8, 480};  // one beat, grid of eighths
  Send(HPM_SetTimebase, reinterpret_cast<intptr_t>(&base));
  EXPECT_DOUBLE_EQ(plug->SongSyncPosition, 22050.0 / 96 / 2);

  Send(HPM_SetSongSync, 2);
  EXPECT_EQ(plug->SongSync, 0);
}

}  // namespace
