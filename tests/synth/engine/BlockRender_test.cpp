// The full block render through the host's render call: the counts of the
// render, effects and host rates in one call, silence that leaves the host's
// buffer untouched, an echo placed at its time through the reductions, a
// host that kills inside VoiceEnded with every effect running, the spectrum
// of a bright tone at render quality, and ten seconds through every effect
// without allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AllocCounter.h"
#include "dsp/DSP_FFT.h"
#include "dsp/DSP_IPP.h"
#include "VoiceTestHost.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int32_t Rate = 44100;

class BlockRender : public ::testing::Test {
 protected:
  void SetUp() override {
    plug = host.MakeEngine(Rate);
    ASSERT_TRUE(IPPLibraryComplete());
    plug->Dispatcher(HPM_SetBlockLength, 0, 256);
    EffectsOff();
  }
  void TearDown() override {
    host.OnVoiceEnded = nullptr;
    plug->KillAllVoices();
    plug->DestroySelf();
  }

  void Set(int32_t Index, int32_t Value) { plug->ProcessParam(Index, Value, 1); }
  void RenderQuality() {
    plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
    ASSERT_EQ(plug->OversampleStages, 3);
    ASSERT_EQ(plug->EffectsStages, 2);
  }

  void EffectsOff() {
    Set(548, 0);  // chorus order 0: no chorus
    for (TDelayRecord& d : plug->Delays) d.DelayOn = 0;
    plug->UpdateDelays();
    plug->ReverbSettings.ReverbOn = 0;
    plug->UpdateReverb();
    plug->MixEQMode = 0;
  }
  // Delay unit d on: free running for Time 384ths of a second, no feedback,
  // full volume.
  void DelayOn(int32_t d, int32_t Time, bool Serial = false, int32_t TimeOffset = 0) {
    TDelayRecord& r = plug->Delays[d];
    r.DelayOn = 1;
    r.TempoSync = 0;
    r.DelayRouted = Serial ? 1 : 0;
    Set(556 + 5 * d, 0);
    Set(557 + 5 * d, Time);
    Set(558 + 5 * d, TimeOffset);
    Set(559 + 5 * d, 128);
  }
  // Chorus, three delay lines (one serial with a stereo offset, one
  // ping-pong with feedback), reverb, the equalizer on the sum, DC removal.
  void EveryEffectOn() {
    Set(548, 4);
    DelayOn(0, 48, true, -300);
    DelayOn(1, 96, false, 200);
    DelayOn(2, 144);
    plug->Delays[2].FeedbackMode = 2;
    Set(566, 100);
    plug->ReverbSettings.ReverbOn = 1;
    plug->UpdateReverb();
    plug->MixEQMode = 1;
    Set(588, 600);
    plug->GlobalDCRemoval = 1;
    ASSERT_TRUE(plug->Flanger);
    ASSERT_TRUE(plug->Reverb);
  }

  // Operator Op alone to the output (Dry) and to the effects (Wet).
  void Route(int32_t Op, int32_t Dry, int32_t Wet) {
    std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
    plug->Settings.ModMatrix[0][Op][MatrixOutputColumn] = Dry;
    plug->Settings.ModMatrix[0][Op][MatrixEffectsColumn] = Wet;
    plug->ApplyModMatrix();
  }
  // Frames of the render appended to Out, in host calls of Block frames.
  void RenderFrames(std::vector<float>& Out, int32_t Frames, int32_t Block = 256) {
    for (int32_t done = 0; done < Frames;) {
      int32_t n = std::min(Block, Frames - done);
      const size_t at = Out.size();
      Out.resize(at + 2 * static_cast<size_t>(n), 0.0f);
      plug->RenderGenerator(Out.data() + at, &n);
      done += n;
    }
  }

  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
};

// One host call of 100 frames: the voices run over 100 x 2^S frames, the
// effects over 100 x 2^E, exactly 100 frames reach the host's buffer and
// Length is 100 again.
TEST_F(BlockRender, OneCallAtEachRate) {
  struct TCase {
    bool Render;
    int32_t LiveStages;
    int32_t VoiceFrames, EffectFrames;
  };
  const TCase cases[] = {
      {false, 0, 100, 100},
      {false, 1, 200, 200},
      {false, 2, 400, 400},
      {true, 0, 800, 400},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "render " << c.Render << ", live stages " << c.LiveStages);
    plug->KillAllVoices();
    if (c.Render) {
      RenderQuality();
    } else {
      plug->Settings.OversampleLive = c.LiveStages;
      plug->ApplyOversampling();
    }
    DelayOn(0, 48);
    Route(0, 256, 256);
    const auto* voice = reinterpret_cast<const TPlugVoice*>(plug->TriggerVoice(host.Note(57.0f), 1));
    ASSERT_NE(voice, nullptr);
    const TDelay_32FS& line = *plug->Delays[0].Line;

    const int32_t age = voice->Age, clock = plug->SampleClock;
    const uint8_t* read = line.ReadPtr;
    std::vector<float> out(2 * 116, 0.25f);
    int32_t length = 100;
    plug->RenderGenerator(out.data(), &length);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(voice->Age - age, c.VoiceFrames);
    EXPECT_EQ(plug->SampleClock - clock, c.VoiceFrames);
    const int64_t moved = (line.ReadPtr - read + line.Size) % line.Size;
    EXPECT_EQ(moved, int64_t{8} * c.EffectFrames);
    // The frames after the call's are the host's own.
    for (size_t i = 200; i < out.size(); ++i) ASSERT_EQ(out[i], 0.25f) << i;
  }
}

// With no voice and no effect the host's buffer receives zeros: a ramp
// stays bit for bit as it was, at both qualities and with DC removal on.
TEST_F(BlockRender, SilenceLeavesTheHostBufferUnchanged) {
  plug->GlobalDCRemoval = 1;
  for (const bool render : {false, true}) {
    SCOPED_TRACE(render);
    if (render) RenderQuality();
    std::vector<float> ramp(2 * 1000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f - 0.9995f;
    std::vector<float> out = ramp;
    for (int32_t done = 0; done < 1000;) {
      int32_t n = std::min(256, 1000 - done);
      plug->RenderGenerator(out.data() + 2 * done, &n);
      done += n;
    }
    EXPECT_EQ(std::memcmp(out.data(), ramp.data(), ramp.size() * sizeof(float)), 0);
  }
}

// The first frame whose level exceeds a tenth of the peak.
int32_t Onset(const std::vector<float>& Stereo) {
  float peak = 0.0f;
  for (float x : Stereo) peak = std::max(peak, std::fabs(x));
  for (size_t i = 0; i < Stereo.size(); ++i)
    if (std::fabs(Stereo[i]) > 0.1f * peak) return static_cast<int32_t>(i / 2);
  return -1;
}

// A delay of time 144 (16537.5 frames at 44.1 kHz) puts the note's echo
// that much after its dry sound: on frame 16538 at draft quality, and within
// 2 frames at render quality, where the send and the mix come down through
// their decimators on different paths.
TEST_F(BlockRender, EchoArrivesAtItsTimeThroughTheReductions) {
  for (const bool render : {false, true}) {
    SCOPED_TRACE(render);
    if (render) RenderQuality();
    int32_t onsets[2];
    for (const bool echo : {false, true}) {
      plug->KillAllVoices();
      plug->Dispatcher(HPM_Reset, 0, 0);
      EffectsOff();
      if (echo) DelayOn(0, 144);
      Route(0, echo ? 0 : 256, echo ? 256 : 0);
      ASSERT_NE(plug->TriggerVoice(host.Note(57.0f), 1), 0);
      std::vector<float> out;
      RenderFrames(out, 18000);
      onsets[echo] = Onset(out);
      ASSERT_GE(onsets[echo], 0);
    }
    if (render)
      EXPECT_NEAR(onsets[1] - onsets[0], 16537.5, 2.0);
    else
      EXPECT_EQ(onsets[1] - onsets[0], 16538);
  }
}

// A host that kills each ended note inside VoiceEnded, at render quality
// with every effect running: the walk goes on over the voices below, each
// rendered once per call at 8 times the host's frames, and the sound stays
// finite. Run under the address sanitizer, this also shows that no voice
// is touched after its kill.
TEST_F(BlockRender, KillInsideVoiceEndedWithEveryEffect) {
  RenderQuality();
  EveryEffectOn();
  Route(0, 256, 128);
  struct TKiller {
    TTestPlug* Plug;
    intptr_t Handles[8];
    int32_t Kills = 0;
  } killer{plug, {}};
  host.EndContext = &killer;
  host.OnVoiceEnded = [](void* Context, intptr_t Tag, int32_t) {
    auto& k = *static_cast<TKiller*>(Context);
    if (Tag >= 1 && Tag < 8 && k.Handles[Tag]) {
      k.Plug->KillVoice(k.Handles[Tag]);
      k.Handles[Tag] = 0;
      ++k.Kills;
    }
  };
  // A held note at the bottom of the list, unison notes and single notes
  // above it that end in the same blocks.
  killer.Handles[1] = plug->TriggerVoice(host.Note(45.0f), 1);
  plug->Settings.MainParams[11] = 3;
  killer.Handles[2] = plug->TriggerVoice(host.Note(57.0f), 2);
  killer.Handles[3] = plug->TriggerVoice(host.Note(61.0f), 3);
  plug->Settings.MainParams[11] = 1;
  killer.Handles[4] = plug->TriggerVoice(host.Note(64.0f), 4);
  killer.Handles[5] = plug->TriggerVoice(host.Note(69.0f), 5);
  for (int32_t t = 1; t <= 5; ++t) ASSERT_NE(killer.Handles[t], 0);
  const auto* held = reinterpret_cast<const TPlugVoice*>(killer.Handles[1]);

  std::vector<float> out;
  RenderFrames(out, 512);
  for (int32_t t = 2; t <= 5; ++t) plug->ReleaseVoice(killer.Handles[t]);
  for (int32_t call = 0; call < 20; ++call) {
    const int32_t age = held->Age;
    RenderFrames(out, 256);
    EXPECT_EQ(held->Age, age + 8 * 256);
  }
  EXPECT_EQ(killer.Kills, 4);
  EXPECT_EQ(plug->VoiceList.Count(), 1);
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

// The level in dB of the loudest component that is not a harmonic of F0,
// relative to the strongest partial, over N frames of the left channel.
double WorstInharmonicDB(const std::vector<float>& Stereo, size_t First, double F0) {
  constexpr int32_t order = 15, size = 1 << order;
  TFFT fft;
  EXPECT_TRUE(fft.Init(order, 1, 0, 8));
  std::vector<float> frame(size), spectrum(size + 2);
  for (int32_t i = 0; i < size; ++i) {
    // A window of four cosine terms whose side lobes lie below -92 dB.
    const double x = 2.0 * Pi * i / (size - 1);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    frame[i] = static_cast<float>(Stereo[2 * (First + i)] * w);
  }
  EXPECT_EQ(fft.Forward(frame.data(), spectrum.data()), 0);
  std::vector<double> power(size / 2, 0.0);
  for (int32_t k = 1; k < size / 2; ++k)
    power[k] = double(spectrum[2 * k - 1]) * spectrum[2 * k - 1] + double(spectrum[2 * k]) * spectrum[2 * k];
  const double binHz = static_cast<double>(Rate) / size;
  const double strongest = *std::max_element(power.begin(), power.end());
  double worst = 0.0;
  // Below 20 Hz lies the window's own skirt around DC; the main lobe of a
  // harmonic spans 4 bins each side.
  for (int32_t k = static_cast<int32_t>(20.0 / binHz); k < size / 2; ++k) {
    const double hz = k * binHz;
    const double harmonic = std::nearbyint(hz / F0);
    if (harmonic >= 1 && std::fabs(hz - harmonic * F0) <= 6 * binHz) continue;
    worst = std::max(worst, power[k]);
  }
  return 10.0 * std::log10(std::max(worst, 1e-30) / strongest);
}

// A bright tone at note 96 (4186 Hz): operator 2 phase-modulates operator 1
// at ratio 1, so its partials reach far past the host's Nyquist frequency.
// At render quality every component that is not a harmonic lies at least
// 50 dB below the strongest partial; at draft quality the partials above
// Nyquist fold back into the band, which shows that the measure sees them.
TEST_F(BlockRender, BrightToneAtRenderQualityHasNoAliases) {
  const double f0 = 440.0 * std::pow(2.0, (96.0 - 57.0) / 12.0);
  double worst[2] = {};
  for (const bool render : {false, true}) {
    SCOPED_TRACE(render);
    if (render) RenderQuality();
    Route(0, 256, 0);
    plug->Settings.ModMatrix[0][0][1] = 256;
    plug->ApplyModMatrix();
    ASSERT_EQ(plug->Modules[0].Ratio, plug->Modules[1].Ratio);
    ASSERT_NE(plug->TriggerVoice(host.Note(96.0f), 1), 0);
    std::vector<float> out;
    RenderFrames(out, Rate);
    plug->KillAllVoices();
    worst[render] = WorstInharmonicDB(out, Rate / 10, f0);
  }
  EXPECT_GT(worst[0], -50.0);
  EXPECT_LT(worst[1], -50.0);
}

// Ten seconds at render quality through every effect, after a warm-up of
// the same: notes start, are held, released and end (killed after the call,
// as a host does), then the effects ring out alone. Nothing is allocated.
TEST_F(BlockRender, TenSecondsThroughEveryEffectAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  RenderQuality();
  EveryEffectOn();
  std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
  plug->Settings.ModMatrix[0][0][1] = 128;
  plug->Settings.ModMatrix[0][0][MatrixOutputColumn] = 256;
  plug->Settings.ModMatrix[0][0][MatrixEffectsColumn] = 128;
  plug->ApplyModMatrix();
  plug->Modules[0].Articulators[1]->Envelope->Enabled = 1;

  constexpr int32_t MaxStarts = 64;
  struct TEnds {
    intptr_t Tags[64];
    int32_t Count = 0;
  } ends;
  host.EndContext = &ends;
  host.OnVoiceEnded = [](void* Context, intptr_t Tag, int32_t) {
    auto& e = *static_cast<TEnds*>(Context);
    if (e.Count < 64) e.Tags[e.Count++] = Tag;
  };
  TVanticVoiceParams* notes[4];
  for (int32_t i = 0; i < 4; ++i) notes[i] = host.Note(50.0f + static_cast<float>(5 * i));
  std::vector<float> out(2 * 256);
  // Calls of 256 frames: a note every 40 calls, each held for 3 notes, the
  // last ones released 2 s before the end.
  auto play = [&](int32_t Calls) {
    intptr_t handles[MaxStarts + 1] = {};
    int32_t started = 0;
    for (int32_t call = 0; call < Calls; ++call) {
      if (call % 40 == 0 && call + 350 < Calls && started < MaxStarts) {
        ++started;
        handles[started] = plug->TriggerVoice(notes[started % 4], started);
        if (started > 3 && handles[started - 3]) plug->ReleaseVoice(handles[started - 3]);
      }
      if (call + 350 == Calls)
        for (intptr_t h : handles)
          if (h) plug->ReleaseVoice(h);
      int32_t n = 256;
      plug->RenderGenerator(out.data(), &n);
      for (int32_t e = 0; e < ends.Count; ++e) {
        const intptr_t tag = ends.Tags[e];
        if (tag >= 1 && tag <= MaxStarts && handles[tag]) {
          plug->KillVoice(handles[tag]);
          handles[tag] = 0;
        }
      }
      ends.Count = 0;
    }
    for (intptr_t h : handles)
      if (h) plug->KillVoice(h);
  };
  play(500);
  const int32_t calls = 10 * Rate / 256;
  AllocCountScope scope;
  play(calls);
  const int64_t allocations = scope.Count();
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(plug->VoiceList.Count(), 0);
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
