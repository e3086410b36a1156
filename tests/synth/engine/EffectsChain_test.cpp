// The effect-rate part of the block render, driven directly: the mixing
// equalizer's modes and ring-out, the arpeggio order, the send to a host
// mixer track, echo timing of plain, serial and stereo-offset delay lines,
// the chain without the reverb library, and no allocation while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "dsp/DSP_IPP.h"
#include "plugin/SynthStartup.h"
#include "engine/TestPlug.h"
#include "VoiceTestHost.h"
#include "abi/PlugABI.h"

namespace {

constexpr int32_t Rate = 44100;

// A host with mixer tracks: GetMixBuffer answers tracks 0 .. count - 1 and
// nil for any other. LockMix and UnlockMix are counted, and UnlockMix notes
// whether a track changed while the mix lock was held.
class TTrackHost {
 public:
  TTrackHost() {
    Record.Table = &Table;
    Record.HostReserved1 = reinterpret_cast<intptr_t>(this);
    Table.Dispatcher = [](TVanticHostRecord* H, intptr_t, int32_t ID, int32_t, intptr_t) VANTIC_CALL -> intptr_t {
      return ID == PHM_GetProgramPath ? reinterpret_cast<intptr_t>(Of(H)->ProgramPath.c_str()) : 0;
    };
    Table.OnParamChanged = [](TVanticHostRecord*, intptr_t, int32_t, int32_t) VANTIC_CALL -> int32_t { return 0; };
    Table.OnHint = [](TVanticHostRecord*, intptr_t, const char*) VANTIC_CALL -> int32_t { return 0; };
    Table.VoiceEnded = [](TVanticHostRecord*, intptr_t, int32_t) VANTIC_CALL -> int32_t { return 0; };
    Table.VoiceDispatcher = [](TVanticHostRecord*, intptr_t, int32_t, int32_t, intptr_t) VANTIC_CALL -> intptr_t {
      return 0;
    };
    Table.Lock = [](TVanticHostRecord* H) VANTIC_CALL { Of(H)->Mutex.lock(); };
    Table.Unlock = [](TVanticHostRecord* H) VANTIC_CALL { Of(H)->Mutex.unlock(); };
    Table.GetSongTime = [](TVanticHostRecord*) VANTIC_CALL -> double { return 0.0; };
    Table.GetMixBuffer = [](TVanticHostRecord* H, int32_t Track) VANTIC_CALL -> float* {
      TTrackHost* self = Of(H);
      if (Track < 0 || Track >= static_cast<int32_t>(self->Tracks.size())) return nullptr;
      return self->Tracks[static_cast<size_t>(Track)].data();
    };
    Table.LockMix = [](TVanticHostRecord* H) VANTIC_CALL {
      TTrackHost* self = Of(H);
      ++self->MixLocks;
      self->Before = self->Tracks;
    };
    Table.UnlockMix = [](TVanticHostRecord* H) VANTIC_CALL {
      TTrackHost* self = Of(H);
      ++self->MixUnlocks;
      if (self->Tracks != self->Before) ++self->ChangedInsideLock;
    };
  }
  TTrackHost(const TTrackHost&) = delete;
  TTrackHost& operator=(const TTrackHost&) = delete;

  TVanticHostRecord* Host() { return &Record; }

  // Count tracks of Frames stereo frames each, zeroed; the engine learns the
  // send selector's highest value, Count, through HPM_SetTrackCount.
  void SetMixTracks(TTestPlug& Plug, int32_t Count, int32_t Frames) {
    Tracks.assign(static_cast<size_t>(Count), std::vector<float>(2 * static_cast<size_t>(Frames), 0.0f));
    Plug.Dispatcher(HPM_SetTrackCount, 0, Count);
  }

  std::string ProgramPath = std::string(TAVMIR_DIST_DIR) + "/";
  std::recursive_mutex Mutex;
  std::vector<std::vector<float>> Tracks, Before;
  int32_t MixLocks = 0, MixUnlocks = 0, ChangedInsideLock = 0;

 private:
  static TTrackHost* Of(TVanticHostRecord* H) { return reinterpret_cast<TTrackHost*>(H->HostReserved1); }

  TVanticHostRecord Record{};
  TVanticHostTable Table{};
};

using TBlock = std::vector<float>;  // interleaved stereo

// The engine at 44.1 kHz with every effect off, input to the effects always
// on, and buffers for blocks of up to MaxFrames.
class EffectsChain : public ::testing::Test {
 protected:
  static constexpr int32_t MaxFrames = 4096 * 4;

  static void SetUpTestSuite() { StartLibrary(); }

  void SetUp() override {
    plug = std::make_unique<TTestPlug>(1, host.Host());
    ASSERT_TRUE(IPPLibraryComplete());
    plug->Dispatcher(HPM_SetSampleRate, 0, Rate);
    plug->Dispatcher(HPM_SetBlockLength, 0, 256);
    Set(548, 0);  // no chorus
    plug->EffectTail = 1 << 30;
    mix.assign(2 * MaxFrames, 0.0f);
    send.assign(2 * MaxFrames, 0.0f);
    work.assign(2 * MaxFrames, 0.0f);
  }

  void Set(int32_t Index, int32_t Value) { plug->ProcessParam(Index, Value, 1); }

  // Delay unit d on: free running for Time 384ths of a second, no feedback,
  // full volume; Serial feeds the next stage.
  void DelayOn(int32_t d, int32_t Time, bool Serial = false, int32_t TimeOffset = 0) {
    TDelayRecord& r = plug->Delays[d];
    r.DelayOn = 1;
    r.TempoSync = 0;
    r.DelayRouted = Serial ? 1 : 0;
    Set(556 + 5 * d, 0);           // feedback
    Set(557 + 5 * d, Time);
    Set(558 + 5 * d, TimeOffset);
    Set(559 + 5 * d, 128);         // volume: gain 1
  }

  // Runs the chain over the inputs in slices of Slice frames and answers the
  // mix it leaves, all at the effects rate.
  TBlock Run(const TBlock& MixIn, const TBlock& SendIn, int32_t Slice) {
    const int32_t frames = static_cast<int32_t>(MixIn.size() / 2);
    TBlock out(MixIn.size());
    for (int32_t at = 0; at < frames; at += Slice) {
      const int32_t n = std::min(Slice, frames - at);
      std::copy_n(MixIn.begin() + 2 * at, 2 * n, mix.begin());
      std::copy_n(SendIn.begin() + 2 * at, 2 * n, send.begin());
      plug->RenderEffects(mix.data(), send.data(), work.data(), n);
      std::copy_n(mix.begin(), 2 * n, out.begin() + 2 * at);
    }
    return out;
  }

  TTrackHost host;
  std::unique_ptr<TTestPlug> plug;
  TBlock mix, send, work;
};

// The frames at which Channel of a block is not zero.
std::vector<int32_t> NonZeroFrames(const TBlock& B, int32_t Channel) {
  std::vector<int32_t> frames;
  for (size_t i = static_cast<size_t>(Channel); i < B.size(); i += 2)
    if (B[i] != 0.0f) frames.push_back(static_cast<int32_t>(i / 2));
  return frames;
}

TBlock Tone(int32_t Frames, double Hz, float Amplitude) {
  TBlock b(2 * static_cast<size_t>(Frames));
  for (int32_t n = 0; n < Frames; ++n)
    b[2 * n] = b[2 * n + 1] = Amplitude * static_cast<float>(std::sin(2.0 * M_PI * Hz * n / Rate));
  return b;
}

TBlock Impulse(int32_t Frames) {
  TBlock b(2 * static_cast<size_t>(Frames), 0.0f);
  b[0] = b[1] = 1.0f;
  return b;
}

double RmsDB(const TBlock& B, size_t From) {
  double sum = 0.0;
  for (size_t i = 2 * From; i < B.size(); ++i) sum += double(B[i]) * B[i];
  return 10.0 * std::log10(sum / double(B.size() - 2 * From));
}

// Each mode filters its own path: the dry mix, the send (through a delay
// line into the mix), or both. A +12 dB band at the tone's frequency shows
// which path it was on.
TEST_F(EffectsChain, MixEqualizerModesFilterOnlyTheirPath) {
  DelayOn(0, 10);
  Set(591, 33145);  // band 1, a peaking band at 1.5 kHz: +12 dB
  Set(588, 1200);
  TMixEQBand& band = plug->MixEQ[1];
  ASSERT_EQ(band.Counter, -1);
  const int32_t frames = 32768;
  const TBlock tone = Tone(frames, band.FreqHz, 0.25f);
  const TBlock silence(tone.size(), 0.0f);
  const double toneDB = RmsDB(tone, frames / 2);

  struct TCase {
    int32_t Mode;
    double DryDB, EffectsDB;
  };
  for (const TCase& c : {TCase{0, 0, 0}, TCase{1, 12, 12}, TCase{2, 12, 0}, TCase{3, 0, 12}}) {
    SCOPED_TRACE(c.Mode);
    plug->MixEQMode = c.Mode;
    // Also ends the other bands' ring-out, so band 1 alone acts.
    plug->Dispatcher(HPM_Reset, 0, 0);
    const double dry = RmsDB(Run(tone, silence, 256), frames / 2) - toneDB;
    plug->Dispatcher(HPM_Reset, 0, 0);
    const double effects = RmsDB(Run(silence, tone, 256), frames / 2) - toneDB;
    EXPECT_NEAR(dry, c.DryDB, 0.2);
    EXPECT_NEAR(effects, c.EffectsDB, 0.2);
  }
}

TEST_F(EffectsChain, BandSwitchedOffRingsOutThenStopsCleared) {
  Set(588, 1200);
  TMixEQBand& band = plug->MixEQ[1];
  plug->ResetMixEQState();
  band.Counter = 300;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  TBlock block(2 * 128);
  struct TStep {
    int32_t CounterAfter;
    bool Filtered;
  };
  for (const TStep& s : {TStep{172, true}, TStep{44, true}, TStep{0, true}, TStep{0, false}}) {
    for (float& x : block) x = noise(random);
    const TBlock before = block;
    plug->ProcessMixEQ(block.data(), 128);
    EXPECT_EQ(band.Counter, s.CounterAfter);
    EXPECT_EQ(block != before, s.Filtered);
  }
  for (double v : band.Filter.State) EXPECT_EQ(v, 0.0);
}

// Echoes come out exactly a line's length later; a serial line feeds the
// next one, so its echo reaches the mix at the sum of both lengths.
TEST_F(EffectsChain, EchoesArriveAtTheirLengths) {
  // Time 144: 16537.5 frames free running and at 120 bpm, rounded to even.
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    SetUp();
    DelayOn(0, 144);
    plug->Delays[0].TempoSync = sync ? 1 : 0;
    plug->UpdateDelays();
    const TBlock out = Run(TBlock(40000, 0.0f), Impulse(20000), 256);
    EXPECT_EQ(NonZeroFrames(out, 0), std::vector<int32_t>{16538});
    EXPECT_EQ(NonZeroFrames(out, 1), std::vector<int32_t>{16538});
  }

  SetUp();
  DelayOn(0, 144, true);  // into the send, on to line 1
  DelayOn(1, 48);         // 5512.5 frames: 5512
  ASSERT_TRUE(plug->Delays[0].Active);
  const TBlock out = Run(TBlock(2 * 24000, 0.0f), Impulse(24000), 256);
  EXPECT_EQ(NonZeroFrames(out, 0), (std::vector<int32_t>{5512, 16538 + 5512}));
  EXPECT_EQ(NonZeroFrames(out, 1), (std::vector<int32_t>{5512, 16538 + 5512}));
}

// The stereo offset delays one channel by up to half a second, beyond the
// room a block needs, at short and long blocks.
TEST_F(EffectsChain, StereoOffsetsOfHalfASecondAtShortAndLongBlocks) {
  constexpr int32_t L = 5512, O = 22050;
  struct TCase {
    int32_t Offset, Block;
    int32_t Left, Right;
  };
  const TCase cases[] = {
      {512, 64, L, L + O},
      {-512, 64, L + O, L},
      {512, 4096, L, L + O},
      {-512, 4096, L + O, L},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Offset << " at block " << c.Block);
    SetUp();
    plug->Dispatcher(HPM_SetBlockLength, 0, c.Block);
    DelayOn(0, 48, false, c.Offset);
    // The render slices a call to the announced length, at least 256.
    const TBlock out = Run(TBlock(2 * 30000, 0.0f), Impulse(30000), std::max(c.Block, 256));
    EXPECT_EQ(NonZeroFrames(out, 0), std::vector<int32_t>{c.Left});
    EXPECT_EQ(NonZeroFrames(out, 1), std::vector<int32_t>{c.Right});
  }
}

// The send reaches the host's track, times the send level, at the slice's
// place and inside the mix lock; a track the host does not offer is skipped.
TEST_F(EffectsChain, SendToAHostMixerTrack) {
  host.SetMixTracks(*plug, 2, 1024);
  plug->Settings.SendTrack = 1;
  plug->UpdateEffectRouting();
  Set(555, 64);  // send level
  const float gain = ExpLevel(64, 128);
  ASSERT_EQ(plug->SendTrackGain, gain);

  std::vector<float> source(2 * 256);
  for (size_t i = 0; i < source.size(); ++i) source[i] = 0.001f * static_cast<float>(i) - 0.2f;
  std::copy(source.begin(), source.end(), send.begin());
  plug->RenderEffects(mix.data(), send.data(), work.data(), 256, 512);
  EXPECT_EQ(host.MixLocks, 1);
  EXPECT_EQ(host.MixUnlocks, 1);
  EXPECT_EQ(host.ChangedInsideLock, 1);
  const std::vector<float>& track = host.Tracks[1];
  for (size_t i = 0; i < track.size(); ++i) {
    const float expected = (i >= 1024 && i < 1536) ? source[i - 1024] * gain : 0.0f;
    ASSERT_FLOAT_EQ(track[i], expected) << i;
  }
  EXPECT_EQ(NonZeroFrames(host.Tracks[0], 0), std::vector<int32_t>{});

  // Without input to the effects nothing is sent.
  plug->EffectTail = 0;
  plug->RenderEffects(mix.data(), send.data(), work.data(), 256, 0);
  EXPECT_EQ(host.MixLocks, 1);
  plug->EffectTail = 1 << 30;

  // Track 5 is not there: no lock, no write.
  plug->Settings.SendTrack = 5;
  plug->RenderEffects(mix.data(), send.data(), work.data(), 256, 0);
  EXPECT_EQ(host.MixLocks, 1);
}

TEST_F(EffectsChain, TrackSendAtRenderQualityComesAtTheHostRate) {
  plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
  ASSERT_EQ(plug->EffectsStages, 2);
  host.SetMixTracks(*plug, 1, 512);
  plug->Settings.SendTrack = 0;
  plug->EffectTail = 1 << 30;
  // 256 host frames at four times the rate: a steady level of 0.5.
  for (int32_t i = 0; i < 8; ++i) {
    std::fill(send.begin(), send.begin() + 2 * 1024, 0.5f);
    plug->RenderEffects(mix.data(), send.data(), work.data(), 1024, 128);
  }
  const std::vector<float>& track = host.Tracks[0];
  for (int32_t f = 0; f < 512; ++f) {
    if (f < 128 || f >= 384) {
      ASSERT_EQ(track[2 * f], 0.0f) << f;
    }
  }
  // Eight blocks of a settled level of 0.5 at gain 1.
  EXPECT_NEAR(track[2 * 383], 8 * 0.5f, 0.05f);
}

// Without the reverb's library the reverb is silent; the dry sound and the
// delays go on.
TEST_F(EffectsChain, WithoutTheReverbLibraryDryAndDelaysGoOn) {
  const std::string noEntry = std::string(TAVMIR_DIST_DIR) + "/stubs/reverb_noentry/";
  const std::string empty = std::string(TAVMIR_TEST_DATA) + "/";
  const TBlock dry = Tone(8000, 440.0, 0.25f);
  for (const std::string& folder : {noEntry, empty}) {
    SCOPED_TRACE(folder);
    FreeReverbLibrary();
    host.ProgramPath = folder;
    SetUp();
    DelayOn(0, 48);
    plug->ReverbSettings.ReverbOn = 1;
    plug->UpdateReverb();
    ASSERT_NE(plug->Reverb, nullptr);
    EXPECT_FALSE(ReverbLibraryLoaded());
    const TBlock out = Run(dry, Impulse(8000), 256);
    for (size_t i = 0; i < out.size(); ++i) {
      const float echo = (i / 2 == 5512) ? 1.0f : 0.0f;
      ASSERT_EQ(out[i], dry[i] + echo) << i;
    }
  }

  // The next reverb object finds the library again and is heard.
  FreeReverbLibrary();
  host.ProgramPath = std::string(TAVMIR_DIST_DIR) + "/";
  SetUp();
  plug->ReverbSettings.ReverbOn = 1;
  plug->UpdateReverb();
  EXPECT_TRUE(ReverbLibraryLoaded());
  const TBlock out = Run(TBlock(2 * 8000, 0.0f), Impulse(8000), 256);
  double energy = 0.0;
  for (float x : out) {
    ASSERT_TRUE(std::isfinite(x));
    energy += double(x) * x;
  }
  EXPECT_GT(energy, 1e-6);
}

// The effect tail is full while voices sound, counts down after the last
// one, and is 0 when no voice feeds the effects.
TEST(SliceSteps, EffectTailAndGlobalLFOAdvance) {
  TVoiceTestHost host;
  std::unique_ptr<TTestPlug> plug(host.MakeEngine());
  ASSERT_GT(plug->EffectTailLength, 100);
  const intptr_t voice = plug->TriggerVoice(host.Note(60), 1);
  ASSERT_NE(voice, 0);
  plug->EffectsSendActive = 1;
  plug->UpdateEffectTail(64);
  EXPECT_EQ(plug->EffectTail, plug->EffectTailLength);
  plug->KillVoice(voice);
  plug->EffectTail = 100;
  plug->UpdateEffectTail(64);
  EXPECT_EQ(plug->EffectTail, 36);
  plug->UpdateEffectTail(64);
  EXPECT_EQ(plug->EffectTail, -28);
  plug->UpdateEffectTail(64);
  EXPECT_EQ(plug->EffectTail, -28);
  plug->EffectsSendActive = 0;
  plug->EffectTail = 100;
  plug->UpdateEffectTail(64);
  EXPECT_EQ(plug->EffectTail, 0);

  // A shared LFO phase moves by the block's control ticks times its step,
  // wrapping at 32 bits.
  TMLFO& lfo = *plug->Modules[0].Articulators[0]->LFO;
  plug->GlobalLFOs = {&lfo};
  lfo.PhaseStep = 1.0e9;
  lfo.GlobalPhase = 7;
  plug->AdvanceGlobalCurves(plug->ControlBlock * 5 / 2);  // 2.5 ticks
  EXPECT_EQ(lfo.GlobalPhase, static_cast<uint32_t>(7 + 2500000000u));
  plug->AdvanceGlobalCurves(plug->ControlBlock * 2);
  EXPECT_EQ(lfo.GlobalPhase, static_cast<uint32_t>(uint64_t{7} + 4500000000u));
  plug->GlobalLFOs.clear();
}

// Held ids in order, inverted and not; a released voice takes the last
// place; two held voices of one id make one entry.
TEST(ArpeggioOrder, HeldNotesReleasedVoiceAndDuplicates) {
  TVoiceTestHost host;
  std::unique_ptr<TTestPlug> plug(host.MakeEngine());
  ASSERT_TRUE(IPPLibraryComplete());

  // Every active articulator of every voice holds (index, count).
  auto expectPlaces = [&](intptr_t Handle, int32_t Index, int32_t Count) {
    auto* v = reinterpret_cast<TPlugVoice*>(Handle);
    ASSERT_FALSE(v->ArtList.Empty());
    for (TOpParam* p : v->ArtList)
      for (int32_t a : p->ActiveArts) {
        EXPECT_EQ(p->ArtStates[a].EnvState.ArpTarget, Index) << p->Index << " " << a;
        EXPECT_EQ(p->ArtStates[a].EnvState.ArpCount, Count);
        EXPECT_EQ(p->ArtStates[a].LFOState.ArpTarget, Index);
        EXPECT_EQ(p->ArtStates[a].LFOState.ArpCount, Count);
      }
  };

  // The volume envelope of operator 1 and an LFO of filter 1 take part.
  plug->Modules[0].Articulators[1]->Envelope->Enabled = 1;
  plug->Modules[6].Articulators[2]->LFO->Enabled = 1;
  const intptr_t n67 = plug->TriggerVoice(host.Note(67), 1);
  const intptr_t n60 = plug->TriggerVoice(host.Note(60), 2);
  const intptr_t n72 = plug->TriggerVoice(host.Note(72), 3);
  const intptr_t n64 = plug->TriggerVoice(host.Note(64), 4);
  plug->ReleaseVoice(n72);
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    plug->InvertArp = inverted;
    plug->UpdateArpeggioOrder();
    const std::vector<int32_t> order(plug->ArpOrder, plug->ArpOrder + plug->ArpOrderCount);
    const std::vector<int32_t> expected =
        inverted ? std::vector<int32_t>{6700, 6400, 6000} : std::vector<int32_t>{6000, 6400, 6700};
    EXPECT_EQ(order, expected);
    expectPlaces(n60, inverted ? 2 : 0, 3);
    expectPlaces(n64, 1, 3);
    expectPlaces(n67, inverted ? 0 : 2, 3);
    expectPlaces(n72, 2, 3);
  }

  plug->InvertArp = 0;
  for (intptr_t h : {n60, n64, n67, n72}) plug->KillVoice(h);
  const intptr_t a = plug->TriggerVoice(host.Note(60), 5);
  const intptr_t b = plug->TriggerVoice(host.Note(60), 6);
  plug->UpdateArpeggioOrder();
  EXPECT_EQ(plug->ArpOrderCount, 1);
  EXPECT_EQ(plug->ArpOrder[0], 6000);
  expectPlaces(a, 0, 1);
  expectPlaces(b, 0, 1);
}

// Over many blocks through every effect, into the tail and out of it, the
// chain allocates nothing.
TEST_F(EffectsChain, RendersWithoutAllocating) {
  REQUIRE_ALLOC_COUNTER();
  host.SetMixTracks(*plug, 1, 256);
  plug->Settings.SendTrack = 0;
  Set(548, 4);                  // chorus
  DelayOn(0, 48, true, -300);   // serial, offset
  DelayOn(1, 96, false, 200);
  DelayOn(2, 144);
  plug->Delays[2].FeedbackMode = 2;
  Set(556, 100);                // feedback
  plug->ReverbSettings.ReverbOn = 1;
  plug->UpdateReverb();
  plug->MixEQMode = 1;
  Set(588, 600);
  plug->GlobalDCRemoval = 1;
  plug->EffectsSendActive = 1;
  const TBlock tone = Tone(256, 300.0, 0.3f);

  auto block = [&] {
    std::copy(tone.begin(), tone.end(), send.begin());
    std::copy(tone.begin(), tone.end(), mix.begin());
    plug->UpdateEffectTail(256);
    plug->AdvanceGlobalCurves(256);
    plug->RenderEffects(mix.data(), send.data(), work.data(), 256);
    plug->RemoveGlobalDC(mix.data(), 256);
  };
  for (int32_t i = 0; i < 20; ++i) block();  // warm-up
  AllocCountScope scope;
  for (int32_t i = 0; i < 600; ++i) {
    // After 200 blocks the last voice has gone: the tail runs out and the
    // chorus idles.
    if (i < 200) plug->EffectTail = 1 << 30;
    if (i == 200) plug->EffectTail = plug->EffectTailLength;
    block();
  }
  EXPECT_EQ(scope.Count(), 0);
  EXPECT_LE(plug->EffectTail, 0);
  for (int32_t i = 0; i < 2 * 256; ++i) ASSERT_TRUE(std::isfinite(mix[i]));
}

// Through the whole block render: a voice that feeds only the effects
// echoes through a delay line its length after the same voice played dry,
// exactly at draft quality, also when the host calls with longer blocks than
// it announced, and within 2 frames with the effects at four times the rate.
TEST(BlockRenderEffects, DelayEchoTimingThroughTheRender) {
  struct TCase {
    bool Render;
    int32_t Announced, Call, Tolerance;
  };
  for (const TCase& c : {TCase{false, 256, 256, 0}, TCase{false, 64, 1000, 0}, TCase{true, 256, 256, 2}}) {
    SCOPED_TRACE(testing::Message() << "render " << c.Render << ", calls of " << c.Call);
    // The first frame at which the output sounds.
    auto onset = [&](bool ToEffects) {
      TVoiceTestHost host;
      std::unique_ptr<TTestPlug> plug(host.MakeEngine());
      plug->Dispatcher(HPM_SetBlockLength, 0, c.Announced);
      plug->Dispatcher(HPM_SetFlags, 0, c.Render ? HPM_FLAG_RENDER_QUALITY : 0);
      plug->Dispatcher(HPM_Reset, 0, 0);
      plug->ProcessParam(548, 0, 1);    // no chorus
      plug->Delays[0].DelayOn = 1;      // time 144 at 120 bpm
      plug->ProcessParam(556, 0, 1);    // no feedback
      plug->ProcessParam(559, 128, 1);  // gain 1
      plug->Settings.ModMatrix[0][6][MatrixOutputColumn] = ToEffects ? 0 : 256;
      plug->Settings.ModMatrix[0][6][MatrixEffectsColumn] = ToEffects ? 256 : 0;
      plug->ApplyModMatrix();
      EXPECT_NE(plug->TriggerVoice(host.Note(57), 1), 0);
      std::vector<float> buffer(2 * static_cast<size_t>(c.Call));
      for (int32_t at = 0; at < 20000; at += c.Call) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        int32_t length = c.Call;
        plug->RenderGenerator(buffer.data(), &length);
        for (int32_t f = 0; f < c.Call; ++f)
          if (std::fabs(buffer[2 * f]) > 1e-4f) return at + f;
      }
      return -1;
    };
    const int32_t dry = onset(false), echo = onset(true);
    ASSERT_GE(dry, 0);
    EXPECT_NEAR(echo - dry, 16538, c.Tolerance);
  }
}

}  // namespace
