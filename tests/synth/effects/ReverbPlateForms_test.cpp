// The plate's block forms against its plain form, sample by sample: the same
// output bits and the same record (positions, running states, modulation
// phase, line memory) after every call, over block lengths, rates and
// settings, with input that reaches into the flushing range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "PlateForms.h"
#include "effects/DSP_KXReverb.h"

namespace {

const std::string kDist = TAVMIR_DIST_DIR;

struct TSettings {
  int32_t rate, room;
  double decaySeconds;
  float lowCut, highDamp;
  int32_t preDelay, colour;
};

void PrintTo(const TSettings& s, std::ostream* os) {
  *os << s.rate << " Hz, room " << s.room << ", decay " << s.decaySeconds << " s, low cut " << s.lowCut
      << ", damping " << s.highDamp << ", pre-delay " << s.preDelay << ", colour " << s.colour;
}

void Configure(TVanticReverb& reverb, const TSettings& s) {
  reverb.Rate = s.rate;
  reverb.PreDelay = s.preDelay;
  reverb.AllocateLines();
  reverb.Room = s.room;
  reverb.Decay = float(s.decaySeconds * s.rate);
  reverb.LowCut = s.lowCut;
  reverb.HighDamp = s.highDamp;
  reverb.Colour = s.colour;
  reverb.Recompute();
}

// Noise, stretches of values around 2^-24 and of silence.
std::vector<float> Input(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f), tiny(0.5f, 2.0f);
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    switch ((i / 1500) % 4) {
      case 0: v[i] = level(gen); break;
      case 1: v[i] = (gen() & 1 ? 1.0f : -1.0f) * tiny(gen) * 0x1p-24f; break;
      case 2: v[i] = 0.0f; break;
      default: v[i] = 1e-3f * level(gen); break;
    }
  }
  return v;
}

using TForm = void (*)(TReverbRecord&, const float*, float*, int32_t);

// The record's state that a call updates, as bytes.
std::vector<uint8_t> State(const TReverbRecord& r) {
  std::vector<uint8_t> s;
  auto add = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    s.insert(s.end(), b, b + n);
  };
  add(r.LibraryArea36, sizeof r.LibraryArea36);
  add(r.RunState104, sizeof r.RunState104);
  add(r.RunState148, sizeof r.RunState148);
  add(r.RunState164, sizeof r.RunState164);
  add(r.LinePos, sizeof r.LinePos);
  add(&r.PreDelayPos, sizeof r.PreDelayPos);
  add(r.Lines, sizeof(float) * size_t(r.BufferLength));
  return s;
}

// Runs Src through Plain (the plain form) and Form in blocks of the lengths
// of Blocks in turn; expects equal bits and records after every block.
// Change, when given, alters both reverbs' settings halfway.
template <typename Change>
void ExpectSameAsPlain(TVanticReverb& plain, TVanticReverb& other, TForm form, const std::vector<float>& src,
                       const std::vector<int32_t>& blocks, const std::string& what, Change change) {
  std::vector<float> a(2 * src.size()), b(2 * src.size());
  size_t pos = 0, call = 0;
  bool changed = false;
  while (pos < src.size()) {
    if (!changed && pos >= src.size() / 2) {
      change(plain);
      change(other);
      changed = true;
    }
    const int32_t n = int32_t(std::min<size_t>(blocks[call++ % blocks.size()], src.size() - pos));
    plate::ProcessPlateSample(plain, src.data() + pos, a.data() + 2 * pos, n);
    form(other, src.data() + pos, b.data() + 2 * pos, n);
    ASSERT_EQ(0, std::memcmp(a.data() + 2 * pos, b.data() + 2 * pos, sizeof(float) * 2 * size_t(n)))
        << what << ": output of call " << call << " (" << n << " samples at " << pos << ")";
    ASSERT_TRUE(State(plain) == State(other)) << what << ": record after call " << call;
    pos += size_t(n);
  }
  // The input did sound through the tank and decay into the flushing range.
  size_t sounding = 0;
  for (float v : a) sounding += v != 0.0f;
  EXPECT_GT(sounding, a.size() / 4) << what;
}

void NoChange(TVanticReverb&) {}

// The block form over every chunk length up to its limit that matters: the
// limit itself and a short odd one, with SSE2 and (where there is AVX) AVX;
// and the library's own choice.
std::vector<std::pair<std::string, TForm>> Forms() {
  std::vector<std::pair<std::string, TForm>> forms = {
      {"SSE2", [](TReverbRecord& r, const float* s, float* d, int32_t n) {
         plate::ProcessPlateBlocksSSE(r, s, d, n, plate::PlateChunkLimit(r, s, d, n));
       }},
      {"SSE2 chunks of 5", [](TReverbRecord& r, const float* s, float* d, int32_t n) {
         plate::ProcessPlateBlocksSSE(r, s, d, n, 5);
       }},
      {"chosen", plate::ProcessPlate}};
  if (plate::PlateHasAvx()) {
    forms.push_back({"AVX", [](TReverbRecord& r, const float* s, float* d, int32_t n) {
                       plate::ProcessPlateBlocksAVX(r, s, d, n, plate::PlateChunkLimit(r, s, d, n));
                     }});
    forms.push_back({"AVX chunks of 13", [](TReverbRecord& r, const float* s, float* d, int32_t n) {
                       plate::ProcessPlateBlocksAVX(r, s, d, n, 13);
                     }});
  }
  return forms;
}

const std::vector<int32_t> kBlocks = {1, 7, 64, 256, 1000, 1023, 3001, 13, 255, 2};

class PlateFormsTest : public ::testing::TestWithParam<TSettings> {};

TEST_P(PlateFormsTest, BlockFormsGiveThePlainFormsBitsAndState) {
  const TSettings s = GetParam();
  const std::vector<float> src = Input(size_t(0.4 * s.rate) + 9000, uint32_t(s.rate + s.room));
  for (const auto& [name, form] : Forms()) {
    TVanticReverb plain(kDist), other(kDist);
    Configure(plain, s);
    Configure(other, s);
    // Halfway a new room and decay: new lengths over the lines' old contents.
    ExpectSameAsPlain(plain, other, form, src, kBlocks, name, [](TVanticReverb& r) {
      r.Room = r.Room > 50 ? 20 : 80;
      r.Decay *= 0.5f;
      r.Recompute();
    });
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plate, PlateFormsTest,
    ::testing::Values(TSettings{44100, 40, 1.5, 75.0f, 40.0f, 0, 2}, TSettings{44100, 0, 0.3, 0.0f, 0.0f, 0, 0},
                      TSettings{48000, 100, 20.0, 0.0f, 120.0f, 700, 4},
                      TSettings{48000, 70, 3.0, 200.0f, 0.0f, 3, 1},
                      TSettings{176400, 40, 5.0, 75.0f, 40.0f, 0, 3},
                      TSettings{176400, 10, 0.5, 0.0f, 10.0f, 9000, 2}));

// Records the engine does not make: a modulated line too short for its
// reads to run a vector ahead of its writes, a tapped line shorter than a
// chunk with its tap at the line's far end, and lines that share memory.
TEST(PlateFormsEdgeTest, ShortLinesAndSharedMemory) {
  const TSettings s{44100, 40, 1.5, 75.0f, 40.0f, 0, 2};
  const std::vector<float> src = Input(12000, 5);
  struct Case {
    const char* what;
    void (*shape)(TVanticReverb&);
  };
  const Case cases[] = {
      {"short modulated lines",
       [](TVanticReverb& r) {
         r.LineLen[4] = 21;
         r.LineLen[8] = 23;
       }},
      {"short tapped lines, far taps",
       [](TVanticReverb& r) {
         r.LineLen[6] = 40;
         r.LineLen[11] = 37;
         r.AllPassLenB[2] = 1 << 20;
         r.AllPassLenA[3] = 37;
       }},
      {"shared memory", [](TVanticReverb& r) { r.LinePtrs[5] = r.LinePtrs[4] + 3; }},
  };
  for (const Case& c : cases) {
    for (const auto& [name, form] : Forms()) {
      TVanticReverb plain(kDist), other(kDist);
      for (TVanticReverb* r : {&plain, &other}) {
        Configure(*r, s);
        c.shape(*r);
        for (int i = 0; i < REVERB_LINE_COUNT; ++i) r->LinePos[i] %= r->LineLen[i];
      }
      if (std::string(c.what) == "shared memory") {
        // Only the plain form defines the output here; the library keeps it.
        EXPECT_EQ(plate::PlateChunkLimit(other, src.data(), nullptr, 0), 0);
        if (name != "chosen") continue;
      }
      ExpectSameAsPlain(plain, other, form, src, kBlocks, std::string(c.what) + ", " + name, NoChange);
    }
  }
}

}  // namespace
