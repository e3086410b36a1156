// The first render through the host's render call: a rendered note's pitch,
// level and envelope, noise through a low pass against its response, the
// render without the signal-processing library, long host calls in slices,
// sixteen voices without allocation, and a host that kills inside
// VoiceEnded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "AllocCounter.h"
#include "dsp/DSP_FFT.h"
#include "dsp/DSP_IPP.h"
#include "RerunSelf.h"
#include "VoiceTestHost.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int32_t Rate = 44100;

// A window of four cosine terms whose side lobes lie below -92 dB.
double BlackmanHarris(size_t I, size_t N) {
  const double x = 2.0 * Pi * static_cast<double>(I) / static_cast<double>(N - 1);
  return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// |DFT| of one channel of interleaved stereo at frequency F, windowed.
double ToneMagnitude(const std::vector<float>& Stereo, size_t First, size_t N, int32_t Channel, double F) {
  double re = 0.0, im = 0.0;
  const double w = 2.0 * Pi * F / Rate;
  for (size_t i = 0; i < N; ++i) {
    const double x = Stereo[2 * (First + i) + Channel] * BlackmanHarris(i, N);
    re += x * std::cos(w * static_cast<double>(i));
    im -= x * std::sin(w * static_cast<double>(i));
  }
  return std::hypot(re, im);
}

// The frequency of the strongest component between Low and High, to 0.01 Hz.
double PeakFrequency(const std::vector<float>& Stereo, size_t First, size_t N, int32_t Channel, double Low,
                     double High) {
  double best = Low, bestLevel = -1.0;
  for (double step : {1.0, 0.1, 0.01}) {
    for (double f = Low; f <= High; f += step) {
      const double level = ToneMagnitude(Stereo, First, N, Channel, f);
      if (level > bestLevel) {
        bestLevel = level;
        best = f;
      }
    }
    Low = best - step;
    High = best + step;
  }
  return best;
}

double Rms(const std::vector<float>& Stereo, size_t First, size_t N, int32_t Channel) {
  double sum = 0.0;
  for (size_t i = First; i < First + N; ++i) sum += static_cast<double>(Stereo[2 * i + Channel]) * Stereo[2 * i + Channel];
  return std::sqrt(sum / static_cast<double>(N));
}

class FirstRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(ChildMarker)) return;
    plug = host.MakeEngine(Rate);
    ASSERT_TRUE(IPPLibraryComplete());
  }
  void TearDown() override {
    if (!plug) return;
    plug->KillAllVoices();
    plug->DestroySelf();
  }

  // Only Op (0..5) into the output, or through filter Filter (6..8).
  void Route(int32_t Op, int32_t Filter = -1) {
    std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
    if (Filter < 0) {
      plug->Settings.ModMatrix[0][Op][MatrixOutputColumn] = 256;
    } else {
      plug->Settings.ModMatrix[0][Filter][Op] = 256;
      plug->Settings.ModMatrix[0][Filter][MatrixOutputColumn] = 256;
    }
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

  static constexpr const char* ChildMarker = "TAVMIR_FIRST_RENDER_CHILD";
  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
};

// Note 57, operator 1 alone: a sine at 440 Hz in both channels at RMS
// cos(pi/4) / sqrt(2) = 0.5.
TEST_F(FirstRender, NoteIsASineAt440) {
  Route(0);
  ASSERT_NE(plug->TriggerVoice(host.Note(57.0f), 1), 0);
  std::vector<float> out;
  RenderFrames(out, Rate);
  const size_t first = 4410, n = 32768;
  for (int32_t ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_NEAR(PeakFrequency(out, first, n, ch, 400.0, 480.0), 440.0, 0.1);
    EXPECT_NEAR(Rms(out, first, n, ch), 0.5, 0.0025);
  }
}

// The default envelope on the volume articulator: the level peaks at the
// end of its attack, settles 6.02 dB lower, and after the release falls to
// silence within its release time; VoiceEnded follows when the gains in
// force have faded out.
TEST_F(FirstRender, VolumeEnvelopeShapesTheNote) {
  Route(0);
  plug->Modules[0].Articulators[1]->Envelope->Enabled = 1;
  plug->RelToRelease = 0;
  const intptr_t handle = plug->TriggerVoice(host.Note(57.0f), 3);
  ASSERT_NE(handle, 0);
  std::vector<float> out;
  const int32_t release = Rate * 3 / 2;
  RenderFrames(out, release);
  plug->ReleaseVoice(handle);
  int32_t endFrame = -1;
  for (int32_t b = 0; b < 40 && endFrame < 0; ++b) {
    RenderFrames(out, 256);
    if (!host.TakeEnds().empty()) endFrame = static_cast<int32_t>(out.size() / 2);
  }
  ASSERT_GT(endFrame, 0);

  constexpr size_t window = Rate / 200;  // 5 ms
  size_t peakAt = 0;
  double peak = 0.0;
  for (size_t i = 0; i + window < static_cast<size_t>(release); i += 10) {
    const double level = Rms(out, i, window, 0);
    if (level > peak) {
      peak = level;
      peakAt = i + window / 2;
    }
  }
  EXPECT_NEAR(static_cast<double>(peakAt) / Rate, 0.375, 0.005);
  const double sustain = Rms(out, Rate, Rate / 4, 0);
  EXPECT_NEAR(20.0 * std::log10(sustain / peak), -6.02, 0.2);

  // After the release the level falls 60 dB below the peak within the
  // release time, and then to exact silence.
  const double floor = peak * std::sqrt(2.0) * 1e-3;
  size_t quiet = out.size() / 2, silent = quiet;
  while (quiet > static_cast<size_t>(release) && std::fabs(out[2 * (quiet - 1)]) < floor) --quiet;
  while (silent > static_cast<size_t>(release) && out[2 * (silent - 1)] == 0.0f && out[2 * silent - 1] == 0.0f)
    --silent;
  const double tick = static_cast<double>(plug->ControlBlock) / Rate;
  EXPECT_NEAR(static_cast<double>(quiet - release) / Rate, 0.125, tick);
  EXPECT_LT(static_cast<double>(silent - release) / Rate, 0.125 + 3 * tick);
  // The gains in force fall 0.7071 at 0.001 a frame, reported in the block
  // in which they reach 0.
  EXPECT_NEAR(static_cast<double>(endFrame) - static_cast<double>(silent), 707.0, plug->ControlBlock + 256.0);
}

// Four seconds of white noise through filter 1 (the biquad low pass at
// cutoff 0.5, resonance 0.5): in third-octave bands from 200 Hz to 10 kHz
// the spectrum follows the response computed here from the filter's
// formulas, within 1 dB.
TEST_F(FirstRender, NoiseThroughLowPassFollowsItsResponse) {
  Route(0, 6);
  plug->Modules[0].Noise = 128;
  plug->Modules[0].Params[0] = 0;
  TOperator& f = plug->Modules[6];
  f.FilterType = 3;
  f.Params[0] = 1;
  f.Params[2] = 128;
  f.Params[3] = 128;
  plug->UpdateFilter(6);
  ASSERT_NE(plug->TriggerVoice(host.Note(57.0f), 5), 0);
  std::vector<float> out;
  const int32_t skip = Rate / 10;
  RenderFrames(out, skip + 4 * Rate);

  // The response: F and Rq from the raised curves (rounded to Single), the
  // biquad low pass at w = (0.003 + F) x 2 pi.
  const double F = 0.000664666667 * static_cast<float>(std::exp(0.5 * std::log(1501.0)) - 1.0);
  const double rq = 0.1 + 0.02495 * static_cast<float>(std::exp(0.5 * std::log(2001.0)) - 1.0);
  const double w0 = (0.003 + F) * 2.0 * Pi;
  const double alpha = std::sin(w0) * 0.5 / rq, c = std::cos(w0);
  const double b0 = (1 - c) / 2, b1 = 1 - c, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
  auto h2 = [&](double Hz) {
    const double w = 2.0 * Pi * Hz / Rate;
    const double nr = b0 + b1 * std::cos(w) + b0 * std::cos(2 * w), ni = -b1 * std::sin(w) - b0 * std::sin(2 * w);
    const double dr = a0 + a1 * std::cos(w) + a2 * std::cos(2 * w), di = -a1 * std::sin(w) - a2 * std::sin(2 * w);
    return (nr * nr + ni * ni) / (dr * dr + di * di);
  };
  // Uniform noise in [-1, 1) at the centre pan gain: variance 1/3 x 1/2.
  const double variance = 1.0 / 6.0;

  // Welch's estimate: Hann windows of 8192 frames, half overlapping.
  constexpr int32_t order = 13, size = 1 << order;
  TFFT fft;
  ASSERT_TRUE(fft.Init(order, 1, 0, 8));
  std::vector<float> frame(size), spectrum(size);
  std::vector<double> psd(size / 2 + 1, 0.0);
  double windowPower = 0.0;
  for (int32_t i = 0; i < size; ++i) windowPower += std::pow(0.5 - 0.5 * std::cos(2 * Pi * i / size), 2);
  int32_t segments = 0;
  for (size_t at = skip; at + size <= out.size() / 2; at += size / 2, ++segments) {
    for (int32_t i = 0; i < size; ++i)
      frame[i] = static_cast<float>(out[2 * (at + i)] * (0.5 - 0.5 * std::cos(2 * Pi * i / size)));
    ASSERT_EQ(fft.Forward(frame.data(), spectrum.data()), 0);
    for (int32_t k = 1; k < size / 2; ++k)
      psd[k] += static_cast<double>(spectrum[2 * k - 1]) * spectrum[2 * k - 1] +
                static_cast<double>(spectrum[2 * k]) * spectrum[2 * k];
  }
  ASSERT_GT(segments, 20);
  const double binHz = static_cast<double>(Rate) / size;
  for (int32_t band = -7; band <= 10; ++band) {
    const double centre = 1000.0 * std::pow(2.0, band / 3.0);
    const double low = centre * std::pow(2.0, -1.0 / 6.0), high = centre * std::pow(2.0, 1.0 / 6.0);
    double measured = 0.0, expected = 0.0;
    for (int32_t k = 1; k < size / 2; ++k) {
      const double hz = k * binHz;
      if (hz < low || hz >= high) continue;
      measured += 2.0 * psd[k] / (segments * windowPower * Rate) * binHz;
      expected += 2.0 * variance / Rate * h2(hz) * binHz;
    }
    EXPECT_NEAR(10.0 * std::log10(measured / expected), 0.0, 1.0) << centre << " Hz";
  }
}

// In a program folder without the signal-processing library no voice starts
// and the render adds nothing; a call into the missing library would crash.
TEST_F(FirstRender, WithoutTheLibraryNothingSounds) {
  if (!std::getenv(ChildMarker)) {
    EXPECT_TRUE(RerunSelfWithLibraryPath("", ChildMarker, "FirstRender.WithoutTheLibraryNothingSounds"));
    return;
  }
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("tavmir-no-ipp-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  host.ProgramPath = empty.string() + "/";
  plug = host.MakeEngine(Rate);
  std::filesystem::remove_all(empty);
  ASSERT_FALSE(IPPLibraryComplete());
  EXPECT_EQ(plug->TriggerVoice(host.Note(57.0f), 1), 0);
  std::vector<float> out(2 * 1000, 0.25f);
  for (int32_t n : {1, 256, 1000}) {
    int32_t length = n;
    plug->RenderGenerator(out.data(), &length);
    EXPECT_EQ(length, n);
  }
  for (float x : out) ASSERT_EQ(x, 0.25f);
}

// A call longer than the slice renders in slices of max(block length, 256):
// the same frames as calls of at most 256, with nothing allocated.
TEST_F(FirstRender, LongCallsRenderInSlices) {
  struct TCase {
    int32_t Announced;  // 0: no block length announced
    int32_t Call;
  };
  for (const TCase c : {TCase{256, 1000}, TCase{0, 600}}) {
    SCOPED_TRACE(c.Call);
    std::vector<float> outputs[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
      TVoiceTestHost passHost;
      TTestPlug* p = passHost.MakeEngine(Rate);
      if (c.Announced) p->Dispatcher(HPM_SetBlockLength, 0, c.Announced);
      EXPECT_EQ(p->RenderSliceFrames, 256);
      ASSERT_NE(p->TriggerVoice(passHost.Note(57.0f), 1), 0);
      ASSERT_NE(p->TriggerVoice(passHost.Note(64.0f), 2), 0);
      std::vector<float>& out = outputs[pass];
      out.assign(2 * static_cast<size_t>(c.Call) * 8, 0.0f);
      int32_t warm = 256;
      std::vector<float> scratch(2 * 256);
      p->RenderGenerator(scratch.data(), &warm);
      int64_t allocations = 0;
      {
        AllocCountScope scope;
        for (int32_t call = 0; call < 8; ++call) {
          float* at = out.data() + 2 * static_cast<size_t>(call) * c.Call;
          if (pass == 0) {
            int32_t n = c.Call;
            p->RenderGenerator(at, &n);
            EXPECT_EQ(n, c.Call);
          } else {
            for (int32_t done = 0; done < c.Call;) {
              int32_t n = std::min(256, c.Call - done);
              p->RenderGenerator(at + 2 * done, &n);
              done += n;
            }
          }
        }
        allocations = scope.Count();
      }
      if (AllocCounterAvailable()) {
        EXPECT_EQ(allocations, 0);
      }
      p->KillAllVoices();
      p->DestroySelf();
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_TRUE(outputs[0] == outputs[1]);
    float peak = 0.0f;
    for (float x : outputs[0]) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.1f);
  }
}

// Sixteen voices of six operators in phase-modulation pairs through the
// three filters with their waveshapers, every filter type and mode in turn,
// notes starting, releasing and ending: 1000 render calls allocate nothing
// once the notes have been played through once.
TEST_F(FirstRender, SixteenVoicesAllocateNothing) {
  std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
  for (int32_t pair = 0; pair < 3; ++pair) {
    const int32_t carrier = 2 * pair, filter = FirstFilterModule + pair;
    plug->Settings.ModMatrix[0][carrier][carrier + 1] = 128;  // the modulator into its carrier
    plug->Settings.ModMatrix[0][filter][carrier] = 256;
    plug->Settings.ModMatrix[0][filter][MatrixOutputColumn] = 256;
    plug->Settings.ModMatrix[0][carrier + 1][MatrixOutputColumn] = 64;
    plug->Modules[filter].WaveshaperOn = 1;
    plug->BuildWaveshaperTable(filter);
    plug->UpdateFilter(filter);
  }
  plug->Settings.ModMatrix[0][FirstFilterModule][MatrixEffectsColumn] = 128;
  plug->ApplyModMatrix();
  plug->Modules[0].Articulators[1]->Envelope->Enabled = 1;

  // Each note its own tag: the start number, 1 on.
  constexpr int32_t MaxStarts = 256;
  struct TEnds {
    intptr_t Tags[64];
    int32_t Count = 0;
  } ends;
  host.EndContext = &ends;
  host.OnVoiceEnded = [](void* Context, intptr_t Tag, int32_t) {
    auto& e = *static_cast<TEnds*>(Context);
    if (e.Count < 64) e.Tags[e.Count++] = Tag;
  };
  intptr_t handles[MaxStarts + 1] = {};
  // The host's records, made before the counter is armed; notes of one pitch
  // share one.
  TVanticVoiceParams* notes[16];
  for (int32_t i = 0; i < 16; ++i) notes[i] = host.Note(40.0f + static_cast<float>(3 * i));
  int32_t most = 0;
  std::vector<float> out(2 * 256);
  auto play = [&](int32_t Calls) {
    int32_t started = 0;
    for (int32_t call = 0; call < Calls; ++call) {
      // A note every 8 calls, each held for 14 notes: 15 or 16 sound at once.
      if (call % 8 == 0 && started < MaxStarts) {
        for (int32_t k = 0; k < FilterCount; ++k) {
          TOperator& f = plug->Modules[FirstFilterModule + k];
          f.FilterType = static_cast<uint8_t>((started + 5 * k) % (FilterTypeHigh + 1));
          f.Params[0] = 1 + (started + k) % 5;
        }
        ++started;
        handles[started] = plug->TriggerVoice(notes[started % 16], started);
        if (started > 14 && handles[started - 14]) plug->ReleaseVoice(handles[started - 14]);
      }
      int32_t n = 256;
      plug->RenderGenerator(out.data(), &n);
      most = std::max(most, plug->MainVoiceCount);
      // Kills after the render call, as a host does.
      for (int32_t e = 0; e < ends.Count; ++e) {
        const intptr_t tag = ends.Tags[e];
        if (tag >= 1 && tag <= MaxStarts && handles[tag]) {
          plug->KillVoice(handles[tag]);
          handles[tag] = 0;
        }
      }
      ends.Count = 0;
      for (float x : out) ASSERT_TRUE(std::isfinite(x));
    }
    for (intptr_t& h : handles)
      if (h) {
        plug->KillVoice(h);
        h = 0;
      }
  };
  play(1000);
  AllocCountScope scope;
  play(1000);
  const int64_t allocations = scope.Count();
  if (AllocCounterAvailable()) {
    EXPECT_EQ(allocations, 0);
  }
  EXPECT_EQ(most, 16);
  host.OnVoiceEnded = nullptr;
}

// A host that kills each ended note inside VoiceEnded: the walk goes on
// over the voices below, each rendered once per call.
TEST_F(FirstRender, KillInsideVoiceEnded) {
  Route(0);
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
  // A held note at the bottom of the list, then ordinary unison notes and
  // single notes above it that end in the same blocks.
  killer.Handles[1] = plug->TriggerVoice(host.Note(45.0f), 1);
  plug->Settings.MainParams[11] = 3;
  killer.Handles[2] = plug->TriggerVoice(host.Note(57.0f), 2);
  killer.Handles[3] = plug->TriggerVoice(host.Note(61.0f), 3);
  plug->Settings.MainParams[11] = 1;
  killer.Handles[4] = plug->TriggerVoice(host.Note(64.0f), 4);
  killer.Handles[5] = plug->TriggerVoice(host.Note(69.0f), 5);
  for (int32_t t = 1; t <= 5; ++t) ASSERT_NE(killer.Handles[t], 0);
  ASSERT_EQ(plug->VoiceList.Count(), 9);
  const auto* held = reinterpret_cast<const TPlugVoice*>(killer.Handles[1]);

  std::vector<float> out;
  RenderFrames(out, 512);
  for (int32_t t = 2; t <= 5; ++t) plug->ReleaseVoice(killer.Handles[t]);
  for (int32_t call = 0; call < 20; ++call) {
    const int32_t age = held->Age;
    RenderFrames(out, 256);
    EXPECT_EQ(held->Age, age + 256);
  }
  EXPECT_EQ(killer.Kills, 4);
  EXPECT_EQ(plug->VoiceList.Count(), 1);
  EXPECT_EQ(plug->VoiceList.Items(0), held);
  host.OnVoiceEnded = nullptr;
}

}  // namespace
