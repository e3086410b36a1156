// Reverb.so through the reverb object, judged on impulse responses: decay
// time against Decay, bass colour, stereo spread, exact silence and finite
// output; and the silent reverb when the library cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "SignalMeasureHelpers.h"
#include "effects/DSP_KXReverb.h"

namespace {

constexpr int32_t kBlock = 256;
const std::string kDist = TAVMIR_DIST_DIR;

struct TStereo {
  std::vector<double> L, R;
};

// Rate, room and decay as the engine would set them; damping off unless told.
void Configure(TVanticReverb& reverb, int32_t rate, int32_t room, double decaySeconds,
               int32_t colour = 2, float highDamp = 0.0f) {
  reverb.Rate = rate;
  reverb.AllocateLines();
  reverb.Room = room;
  reverb.Decay = float(decaySeconds * rate);
  reverb.Colour = colour;
  reverb.HighDamp = highDamp;
  reverb.Dirty = 1;
}

// The reverb of Src, in blocks.
TStereo Render(TVanticReverb& reverb, const std::vector<float>& src) {
  TStereo out;
  out.L.reserve(src.size());
  out.R.reserve(src.size());
  float dst[2 * kBlock];
  for (size_t pos = 0; pos < src.size(); pos += kBlock) {
    const int32_t n = int32_t(std::min<size_t>(kBlock, src.size() - pos));
    reverb.Process(src.data() + pos, dst, n);
    for (int32_t i = 0; i < n; ++i) {
      out.L.push_back(dst[2 * i]);
      out.R.push_back(dst[2 * i + 1]);
    }
  }
  return out;
}

TStereo ImpulseResponse(TVanticReverb& reverb, double seconds) {
  std::vector<float> src(size_t(seconds * reverb.Rate), 0.0f);
  src[0] = 1.0f;
  return Render(reverb, src);
}

// A biquad section, run over a block in place.
struct TBiquad {
  double b0, b1, b2, a1, a2;

  void Run(std::vector<double>& x) const {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
      const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
};

// Second-order low- or high-pass of quality Q at F.
TBiquad Pass(bool high, double f, double q, double rate) {
  const double w = 2.0 * std::numbers::pi * f / rate;
  const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
  const double edge = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
  return {edge / a0, (high ? -2.0 : 2.0) * edge / a0, edge / a0, -2.0 * c / a0,
          (1.0 - alpha) / a0};
}

// One octave around Centre: eighth-order Butterworth high- and low-passes at
// the band edges, so that neighbouring bands that decay at other rates hardly
// leak in.
std::vector<double> OctaveBand(std::vector<double> x, double centre, double rate) {
  constexpr double kButterworthQ[4] = {0.5098, 0.6013, 0.9000, 2.5629};
  for (double q : kButterworthQ) {
    Pass(true, centre / std::numbers::sqrt2, q, rate).Run(x);
    Pass(false, centre * std::numbers::sqrt2, q, rate).Run(x);
  }
  return x;
}

// The RT60 (T30) of both channels in the octave band around Centre.
double RT60(const TStereo& ir, double centre, double rate) {
  return ::RT60({OctaveBand(ir.L, centre, rate), OctaveBand(ir.R, centre, rate)}, rate);
}

struct DecayCase {
  int32_t rate, room;
  double decay;
};

class ReverbDecayTest : public ::testing::TestWithParam<DecayCase> {};

TEST_P(ReverbDecayTest, RT60AtOneKilohertzFollowsDecay) {
  const DecayCase c = GetParam();
  TVanticReverb reverb(kDist);
  ASSERT_TRUE(ReverbLibraryLoaded());
  Configure(reverb, c.rate, c.room, c.decay);
  const TStereo ir = ImpulseResponse(reverb, 1.2 * c.decay + 0.5);
  const double rt = RT60(ir, 1000.0, c.rate);
  EXPECT_NEAR(rt, c.decay, 0.1 * c.decay);
}

INSTANTIATE_TEST_SUITE_P(Plate, ReverbDecayTest,
                         ::testing::Values(DecayCase{44100, 40, 1.5}, DecayCase{44100, 40, 5.0},
                                           DecayCase{44100, 10, 0.5}, DecayCase{176400, 40, 1.5},
                                           DecayCase{176400, 40, 5.0},
                                           DecayCase{176400, 10, 0.5}));

// Colour 4 triples and Colour 0 fifths the bass decay, through a first-order
// shelf at 500 Hz in each half of the tank. Measured at a Decay whose bass
// decay stays longer than one round trip of the tank (0.52 s at Room 40):
// shorter ones a shelf of one pole cannot cut deeply enough in one pass.
TEST(ReverbColourTest, BassRingsLongerOrShorterByColour) {
  TVanticReverb reverb(kDist);
  ASSERT_TRUE(ReverbLibraryLoaded());
  struct Case {
    int32_t colour;
    double minRatio, maxRatio;  // RT60 at 125 Hz over RT60 at 1 kHz
  };
  for (const Case& c : {Case{4, 2.0, 1e9}, Case{0, 0.0, 0.4}, Case{2, 0.9, 1.1}}) {
    Configure(reverb, 44100, 40, 5.0, c.colour);
    reverb.LowCut = 0.0f;
    const TStereo ir = ImpulseResponse(reverb, c.colour == 4 ? 16.0 : 8.0);
    const double ratio = RT60(ir, 125.0, 44100) / RT60(ir, 1000.0, 44100);
    EXPECT_GE(ratio, c.minRatio) << "colour " << c.colour;
    EXPECT_LE(ratio, c.maxRatio) << "colour " << c.colour;
  }
}

TEST(ReverbTailTest, ChannelsAreDecorrelated) {
  TVanticReverb reverb(kDist);
  Configure(reverb, 44100, 40, 1.5, 2, 40.0f);
  const TStereo ir = ImpulseResponse(reverb, 1.5);
  double lr = 0, ll = 0, rr = 0;
  for (size_t i = size_t(0.2 * 44100); i < ir.L.size(); ++i) {
    lr += ir.L[i] * ir.R[i];
    ll += ir.L[i] * ir.L[i];
    rr += ir.R[i] * ir.R[i];
  }
  ASSERT_GT(ll, 0.0);
  EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 0.5);
}

std::vector<float> Noise(size_t n, uint32_t seed, float level = 1.0f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-level, level);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

TEST(ReverbTailTest, OutputReplacesWhateverDstHeld) {
  TVanticReverb zeroed(kDist), garbage(kDist);
  const std::vector<float> src = Noise(20000, 7, 0.5f);
  std::vector<float> a(2 * src.size(), 0.0f), b(2 * src.size());
  for (size_t i = 0; i < b.size(); ++i) b[i] = i % 3 == 0 ? std::nanf("") : 1e30f * float(i);
  zeroed.Process(src.data(), a.data(), int32_t(src.size()));
  garbage.Process(src.data(), b.data(), int32_t(src.size()));
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
}

bool AllZero(const TStereo& s, size_t from = 0) {
  for (size_t i = from; i < s.L.size(); ++i)
    if (s.L[i] != 0.0 || s.R[i] != 0.0) return false;
  return true;
}

TEST(ReverbTailTest, EndsInExactSilence) {
  TVanticReverb reverb(kDist);
  Configure(reverb, 44100, 40, 1.5, 2, 40.0f);
  // Clear, then silence: exact zeros at once.
  Render(reverb, Noise(44100, 3));
  reverb.Clear();
  EXPECT_TRUE(AllZero(Render(reverb, std::vector<float>(44100, 0.0f))));

  // An impulse: a tail, and exact zeros 10 s later.
  for (int32_t colour : {2, 4}) {
    reverb.Colour = colour;
    reverb.Dirty = 1;
    reverb.Clear();
    const TStereo ir = ImpulseResponse(reverb, 11.0);
    EXPECT_FALSE(AllZero(ir)) << colour;
    EXPECT_TRUE(AllZero(ir, size_t(10.0 * 44100))) << colour;
  }
}

TEST(ReverbTailTest, FullScaleNoiseAtTheLongestDecayStaysFinite) {
  for (int32_t colour = 0; colour <= 4; ++colour) {
    TVanticReverb reverb(kDist);
    Configure(reverb, 44100, 100, 20.0, colour, 0.0f);
    reverb.LowCut = 0.0f;
    reverb.HighCut = 0.0f;
    const std::vector<float> src = Noise(60 * 44100, 11 + uint32_t(colour));
    const TStereo out = Render(reverb, src);
    double peak = 0.0;
    for (size_t i = 0; i < out.L.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out.L[i]) && std::isfinite(out.R[i])) << colour << " at " << i;
      peak = std::max({peak, std::fabs(out.L[i]), std::fabs(out.R[i])});
    }
    EXPECT_LT(peak, 1e4) << colour;
  }
}

// ---------------------------------------------------------------------------
// Loading

// Counts Dst values that are not exactly 0.
size_t Sounding(const std::vector<float>& dst) {
  return size_t(std::count_if(dst.begin(), dst.end(), [](float v) { return v != 0.0f; }));
}

TEST(ReverbLoadTest, WithoutTheLibraryOrItsEntryPointTheReverbIsSilent) {
  FreeReverbLibrary();
  const std::vector<float> src = Noise(4096, 5);
  std::vector<float> dst(2 * src.size());

  for (const std::string& folder :
       {kDist + "/stubs/reverb_missing/", kDist + "/stubs/reverb_noentry", std::string()}) {
    TVanticReverb reverb(folder);
    EXPECT_FALSE(ReverbLibraryLoaded()) << folder;
    std::fill(dst.begin(), dst.end(), std::nanf(""));
    reverb.Process(src.data(), dst.data(), int32_t(src.size()));
    EXPECT_EQ(Sounding(dst), 0u) << folder;
    EXPECT_FALSE(reverb.Dirty);
  }

  // The next object tries again, and every object then plays.
  TVanticReverb first(kDist + "/stubs/reverb_missing/");
  TVanticReverb next(kDist);
  EXPECT_TRUE(ReverbLibraryLoaded());
  next.Process(src.data(), dst.data(), int32_t(src.size()));
  EXPECT_GT(Sounding(dst), 0u);
  first.Process(src.data(), dst.data(), int32_t(src.size()));
  EXPECT_GT(Sounding(dst), 0u);

  // Unloading leaves the objects silent, never calling into a closed library.
  FreeReverbLibrary();
  next.Process(src.data(), dst.data(), int32_t(src.size()));
  EXPECT_EQ(Sounding(dst), 0u);
  EXPECT_TRUE(LoadReverbLibrary(kDist));
}

TEST(ReverbLoadTest, LibraryExportsOnlyItsEntryPoint) {
  const std::string command = "nm -D --defined-only '" + kDist + "/Reverb.so'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    exported.insert(text.substr(text.rfind(' ') + 1));
  }
  ASSERT_EQ(pclose(pipe), 0) << command;
  EXPECT_EQ(exported, std::set<std::string>{REVERB_ENTRY_POINT});
}

}  // namespace
