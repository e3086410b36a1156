#include "dsp/SoundKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "dsp/DSP_IPP.h"
#include "core/SoundProcs.h"

namespace {

constexpr double Pi = std::numbers::pi;

TCpuFeatures Record(bool sse, bool sse2, bool has3DNow = false) {
  TCpuFeatures cpu;
  cpu.SSE = sse;
  cpu.SSE2 = sse2;
  cpu.Has3DNow = has3DNow;
  return cpu;
}

// The sixteen variables as one selection.
struct TKernelSet {
  TMixStereoProc MixStereo;
  TMixStereoRampProc MixStereoRamp;
  TMixStereoProc MixMonoToStereo;
  TMixStereoRampProc MixMonoToStereoRamp;
  TMonoGainProc MixMono;
  TMonoGainProc ScaleMono;
  TMonoRampProc ScaleMonoRamp;
  TMonoGainProc ScaleStereo;
  TMonoRampProc ScaleStereoRamp;
  TMonoGainProc StereoToMonoGain;
  TStereoSumProc StereoToMonoSum;
  TStereoMatrixProc ApplyStereoMatrix;
  TStereoMatrixProc MixStereoMatrix;
  TClipStereoProc ClipStereo;
  TStereoDoubleProc UpsampleStereoDouble2x;
  TStereoDoubleProc DownsampleStereoDouble2x;
};

TKernelSet Select(const TCpuFeatures& cpu) {
  InitSoundKernels(cpu);
  return {MixStereo,        MixStereoRamp,   MixMonoToStereo,   MixMonoToStereoRamp,
          MixMono,          ScaleMono,       ScaleMonoRamp,     ScaleStereo,
          ScaleStereoRamp,  StereoToMonoGain, StereoToMonoSum,  ApplyStereoMatrix,
          MixStereoMatrix,  ClipStereo,      UpsampleStereoDouble2x, DownsampleStereoDouble2x};
}

// Restores the running processor's selection after a test that injected one.
class SoundKernels : public ::testing::Test {
 protected:
  void TearDown() override { InitSoundKernels(CpuFeatures()); }
};

uint32_t BitsOf(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

bool SameBits(const float* a, const float* b, size_t n) {
  return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// ---------------------------------------------------------------------------
// Plain and SIMD forms against each other

constexpr int kMaxCount = 67;
constexpr size_t kBufferFloats = 2 * kMaxCount + 8;

// One kernel call on a selection. Src and Dst hold Count units of SrcWidth and
// DstWidth Singles; InPlace tells whether Src may be Dst.
struct TFormCase {
  std::string Name;
  int SrcWidth;
  int DstWidth;
  bool InPlace;
  std::function<bool(const TKernelSet&, const float*, float*, int32_t)> Run;
};

TStereoMatrix Matrix(float ll, float rr, float rl, float lr, float dll = 0, float drr = 0,
                     float drl = 0, float dlr = 0) {
  return {ll, rr, rl, lr, dll, drr, drl, dlr};
}

std::vector<TFormCase> FormCases() {
  const float g = 0.73f, h = -1.31f, s = 0.0123f, t = -0.0071f;
  const TStereoMatrix diagonal = Matrix(0.8f, 1.2f, 0, 0);
  const TStereoMatrix unit = Matrix(1, 1, 0, 0);
  const TStereoMatrix full = Matrix(0.8f, 1.2f, 0.3f, -0.25f);
  const TStereoMatrix ramp = Matrix(0.8f, 1.2f, 0.3f, -0.25f, 0.01f, -0.02f, 0.003f, 0.004f);
  std::vector<TFormCase> cases = {
      {"MixStereo", 2, 2, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.MixStereo(a, b, n, g, h);
         return false;
       }},
      {"MixStereoRamp", 2, 2, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.MixStereoRamp(a, b, n, g, h, s, t);
         return false;
       }},
      {"MixMonoToStereo", 1, 2, false,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.MixMonoToStereo(a, b, n, g, h);
         return false;
       }},
      {"MixMono", 1, 1, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.MixMono(a, b, n, g);
         return false;
       }},
      {"ScaleMono", 1, 1, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.ScaleMono(a, b, n, h);
         return false;
       }},
      {"ScaleMonoRamp", 1, 1, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.ScaleMonoRamp(a, b, n, g, t);
         return false;
       }},
      {"ScaleStereo", 2, 2, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.ScaleStereo(a, b, n, h);
         return false;
       }},
      {"ScaleStereoRamp", 2, 2, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.ScaleStereoRamp(a, b, n, g, s);
         return false;
       }},
      {"StereoToMonoGain", 2, 1, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.StereoToMonoGain(a, b, n, 0.5f);
         return false;
       }},
      {"StereoToMonoSum", 2, 1, true,
       [=](const TKernelSet& k, const float* a, float* b, int32_t n) {
         k.StereoToMonoSum(a, b, n);
         return false;
       }},
  };
  const std::pair<const char*, TStereoMatrix> matrices[] = {
      {"diagonal", diagonal}, {"unit", unit}, {"full", full}, {"ramp", ramp}};
  for (const auto& [label, m] : matrices) {
    cases.push_back({std::string("ApplyStereoMatrix/") + label, 2, 2, true,
                     [m](const TKernelSet& k, const float* a, float* b, int32_t n) {
                       return k.ApplyStereoMatrix(a, b, n, m);
                     }});
    cases.push_back({std::string("MixStereoMatrix/") + label, 2, 2, true,
                     [m](const TKernelSet& k, const float* a, float* b, int32_t n) {
                       return k.MixStereoMatrix(a, b, n, m);
                     }});
  }
  return cases;
}

struct TBuffers {
  alignas(16) float Src[kBufferFloats];
  alignas(16) float Dst[kBufferFloats];
};

void Fill(std::mt19937& rng, float* p, size_t n) {
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (size_t i = 0; i < n; ++i) p[i] = dist(rng);
}

}  // namespace

TEST_F(SoundKernels, PlainAndSSEFormsGiveTheSameBits) {
  const TKernelSet plain = Select(Record(false, false));
  const TKernelSet simd = Select(Record(true, true));
  std::mt19937 rng(1234);
  for (const TFormCase& c : FormCases()) {
    for (int offset : {0, 1}) {  // aligned, and 4 bytes off
      for (bool inPlace : {false, true}) {
        if (inPlace && !c.InPlace) continue;
        for (int32_t count = 0; count <= kMaxCount; ++count) {
          TBuffers input;
          Fill(rng, input.Src, kBufferFloats);
          Fill(rng, input.Dst, kBufferFloats);
          TBuffers a = input, b = input;
          float* srcA = (inPlace ? a.Dst : a.Src) + offset;
          float* srcB = (inPlace ? b.Dst : b.Src) + offset;
          const bool rampedA = c.Run(plain, srcA, a.Dst + offset, count);
          const bool rampedB = c.Run(simd, srcB, b.Dst + offset, count);
          const std::string where = c.Name + " count " + std::to_string(count) + " offset " +
                                    std::to_string(offset) + (inPlace ? " in place" : "");
          EXPECT_EQ(rampedA, rampedB) << where;
          ASSERT_TRUE(SameBits(a.Dst, b.Dst, kBufferFloats)) << where;
          // Nothing past the block is written.
          const size_t end = offset + static_cast<size_t>(count) * c.DstWidth;
          if (!inPlace) {
            EXPECT_TRUE(SameBits(a.Dst + end, input.Dst + end, kBufferFloats - end)) << where;
          }
        }
      }
    }
  }
}

TEST_F(SoundKernels, RampsFollowGainPlusIndexTimesStep) {
  const float gain = 0.9f, step = -0.0137f;
  for (const TCpuFeatures& cpu : {Record(false, false), Record(true, true)}) {
    InitSoundKernels(cpu);
    alignas(16) float ones[2 * kMaxCount];
    alignas(16) float out[2 * kMaxCount];
    for (float& x : ones) x = 1.0f;
    ScaleMonoRamp(ones, out, kMaxCount, gain, step);
    for (int i = 0; i < kMaxCount; ++i) {
      const double expected = static_cast<double>(gain) + i * static_cast<double>(step);
      EXPECT_NEAR(out[i], expected, 4 * std::numeric_limits<float>::epsilon()) << i;
    }
    ScaleStereoRamp(ones, out, kMaxCount, gain, step);
    for (int i = 0; i < kMaxCount; ++i) {
      const double expected = static_cast<double>(gain) + i * static_cast<double>(step);
      EXPECT_NEAR(out[2 * i], expected, 4 * std::numeric_limits<float>::epsilon()) << i;
      EXPECT_EQ(out[2 * i], out[2 * i + 1]) << i;
    }
  }
}

TEST_F(SoundKernels, DoubleSamplersAgreeAndHalveOrDouble) {
  const TKernelSet plain = Select(Record(false, false));
  const TKernelSet simd = Select(Record(true, true));
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int32_t count = 0; count <= kMaxCount; ++count) {
    alignas(16) double src[4 * kMaxCount + 4];
    alignas(16) double upA[4 * kMaxCount + 4] = {}, upB[4 * kMaxCount + 4] = {};
    for (double& x : src) x = dist(rng);
    plain.UpsampleStereoDouble2x(src, upA, count);
    simd.UpsampleStereoDouble2x(src, upB, count);
    ASSERT_EQ(std::memcmp(upA, upB, sizeof upA), 0) << count;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(upA[4 * i], src[2 * i]);
      EXPECT_EQ(upA[4 * i + 3], src[2 * i + 1]);
    }
    alignas(16) double downA[4 * kMaxCount + 4], downB[4 * kMaxCount + 4];
    std::memcpy(downA, src, sizeof src);
    std::memcpy(downB, src, sizeof src);
    plain.DownsampleStereoDouble2x(downA, downA, count);  // in place
    simd.DownsampleStereoDouble2x(downB, downB, count);
    ASSERT_EQ(std::memcmp(downA, downB, sizeof downA), 0) << count;
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(downA[2 * i + 1], (src[4 * i + 1] + src[4 * i + 3]) * 0.5);
  }
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(SoundKernels, SelectionFollowsTheProcessorRecord) {
  const std::vector<std::string> sse = {
      "MixStereo",   "MixStereoRamp",   "MixMonoToStereo",  "MixMono",
      "ScaleMono",   "ScaleMonoRamp",   "ScaleStereo",      "ScaleStereoRamp",
      "StereoToMonoGain", "StereoToMonoSum", "ApplyStereoMatrix", "MixStereoMatrix"};
  const std::vector<std::string> sse2 = {"UpsampleStereoDouble2x", "DownsampleStereoDouble2x"};
  auto formOf = [&](const std::string& name, bool hasSSE, bool hasSSE2) {
    for (const std::string& n : sse)
      if (n == name && hasSSE) return TKernelForm::SSE;
    for (const std::string& n : sse2)
      if (n == name && hasSSE2) return TKernelForm::SSE2;
    return TKernelForm::Plain;
  };
  struct Row {
    const char* label;
    TCpuFeatures cpu;
    bool sse, sse2;
  } rows[] = {
      {"nothing", Record(false, false), false, false},
      {"3DNow! alone", Record(false, false, true), false, false},
      {"SSE", Record(true, false), true, false},
      {"SSE and 3DNow!", Record(true, false, true), true, false},
      {"SSE2 alone", Record(false, true), false, true},
      {"SSE and SSE2", Record(true, true), true, true},
  };
  for (const Row& row : rows) {
    InitSoundKernels(row.cpu);
    const auto forms = SoundKernelForms();
    int simd = 0;
    for (const TKernelFormEntry& e : forms) {
      EXPECT_EQ(e.Form, formOf(e.Name, row.sse, row.sse2)) << row.label << ": " << e.Name;
      if (e.Form != TKernelForm::Plain) ++simd;
    }
    EXPECT_EQ(simd, (row.sse ? 12 : 0) + (row.sse2 ? 2 : 0)) << row.label;
  }
  EXPECT_EQ(SqrtTwo, static_cast<float>(1.0 / std::sin(Pi / 4)));
  EXPECT_EQ(BitsOf(SqrtTwo), 0x3FB504F3u);
}

// ---------------------------------------------------------------------------
// Stereo matrix cases

TEST_F(SoundKernels, MatrixShortcutsTouchNothing) {
  // A signalling NaN becomes quiet when an instruction computes with it, so
  // a block that still holds it bit for bit was not written.
  const float sNaN = FromBits(0x7FA00000u);
  for (const TCpuFeatures& cpu : {Record(false, false), Record(true, true)}) {
    InitSoundKernels(cpu);
    alignas(16) float block[2 * 9];
    for (float& x : block) x = sNaN;
    EXPECT_FALSE(ApplyStereoMatrix(block, block, 9, Matrix(1, 1, 0, 0)));
    for (float x : block) EXPECT_EQ(BitsOf(x), 0x7FA00000u);

    alignas(16) float src[2 * 9], dst[2 * 9];
    for (int i = 0; i < 18; ++i) src[i] = 0.25f * i;
    EXPECT_FALSE(ApplyStereoMatrix(src, dst, 9, Matrix(1, 1, 0, 0)));
    EXPECT_TRUE(SameBits(src, dst, 18));  // a copy

    for (float& x : dst) x = sNaN;
    src[3] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(MixStereoMatrix(src, dst, 9, TStereoMatrix{}));
    for (float x : dst) EXPECT_EQ(BitsOf(x), 0x7FA00000u);

    TStereoMatrix m = Matrix(1, 1, 0, 0);
    m.dLR = 1e-30f;
    EXPECT_TRUE(ApplyStereoMatrix(src, dst, 9, m));
    for (int i = 0; i < 18; ++i) src[i] = 0.5f;
    EXPECT_TRUE(MixStereoMatrix(src, dst, 9, Matrix(0, 0, 0, 0, 0, 0, 0, -0.0f)));
  }
}

TEST_F(SoundKernels, MatrixMapsFramesAsDocumented) {
  for (const TCpuFeatures& cpu : {Record(false, false), Record(true, true)}) {
    InitSoundKernels(cpu);
    alignas(16) float src[6] = {1.0f, 2.0f, 1.0f, 2.0f, 1.0f, 2.0f};
    alignas(16) float dst[6] = {10, 10, 10, 10, 10, 10};
    const TStereoMatrix full = Matrix(0.5f, 0.25f, 2.0f, 4.0f);
    EXPECT_FALSE(ApplyStereoMatrix(src, dst, 3, full));
    EXPECT_EQ(dst[4], 1 * 0.5f + 2 * 2.0f);   // L·LL + R·RL
    EXPECT_EQ(dst[5], 2 * 0.25f + 1 * 4.0f);  // R·RR + L·LR
    const TStereoMatrix ramp = Matrix(0.5f, 0.25f, 2.0f, 4.0f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(MixStereoMatrix(src, dst, 3, ramp));
    EXPECT_EQ(dst[4], 4.5f + (1 * 1.5f + 2 * 3.0f));  // frame 2: each gain + 2·0.5
    EXPECT_EQ(dst[5], 4.5f + (2 * 1.25f + 1 * 5.0f));
  }
}

// ---------------------------------------------------------------------------
// Gains and pans

TEST(SoundKernelGains, InitGainRampCases) {
  struct Row {
    float gain, target, maxStep;
    int32_t count;
    float step, end;
  } rows[] = {
      {1.0f, 0.0f, 0.001f, 100, -0.001f, 0.9f},
      {0.5f, 0.0f, 0.25f, 2, -0.25f, 0.0f},    // equal to MaxStep: not limited
      {1.0f, -1.0f, 0.1f, 10, -0.1f, 0.0f},    // the rest below 2^-24 is flushed
      {0.25f, 0.75f, 1.0f, 4, 0.125f, 0.75f},  // unlimited: ends on the target
      {0.6f, 0.6f, 0.01f, 8, 0.0f, 0.6f},      // no difference
  };
  for (const Row& r : rows) {
    float step = 99.0f, gain = r.gain, start = 99.0f;
    InitGainRamp(step, gain, start, r.target, r.maxStep, r.count);
    EXPECT_EQ(start, r.gain);
    EXPECT_FLOAT_EQ(step, r.step) << r.gain << " -> " << r.target;
    EXPECT_FLOAT_EQ(gain, r.end) << r.gain << " -> " << r.target;
    if (r.end == 0.0f) {
      EXPECT_EQ(BitsOf(gain), 0u) << "exactly +0";
    }
  }
  float step = 1.0f;
  CalcGainStep(step, 1.0f, 100, 0.0f, 0.001f);
  EXPECT_FLOAT_EQ(step, -0.001f);
  CalcGainStep(step, 0.25f, 4, 0.75f, 1.0f);
  EXPECT_FLOAT_EQ(step, 0.125f);
  CalcGainStep(step, 0.5f, 4, 0.5f, 1.0f);
  EXPECT_EQ(step, 0.0f);
}

TEST(SoundKernelGains, PanLaws) {
  float l, r;
  PanGainsPower(l, r, 0.0f, 1.0f);
  EXPECT_EQ(l, static_cast<float>(std::cos(Pi / 4)));
  EXPECT_EQ(r, l);
  PanGainsPower(l, r, -1.0f, 1.0f);
  EXPECT_EQ(l, 1.0f);
  EXPECT_EQ(r, 0.0f);
  PanGainsPower(l, r, 1.0f, 2.0f);
  EXPECT_NEAR(l, 0.0f, 1e-7);
  EXPECT_EQ(r, 2.0f);

  PanGainsLinear(l, r, -0.0f, 0.8f);  // the sign bit picks the left branch
  EXPECT_EQ(l, 0.8f);
  EXPECT_EQ(r, 0.8f);
  PanGainsLinear(l, r, -0.5f, 0.8f);
  EXPECT_EQ(l, 0.8f);
  EXPECT_EQ(r, 0.4f);
  PanGainsLinear(l, r, 0.25f, 0.8f);
  EXPECT_EQ(l, 0.6f);
  EXPECT_EQ(r, 0.8f);
}

// ---------------------------------------------------------------------------
// Direct kernels

TEST(SoundKernelDirect, FloatToInt16SaturatesAndRoundsToEven) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float src[] = {1.0f, 2.0f, -2.0f, nan, 0.5f, -1.0f, 1.00001f, inf, -inf,
                       2.5f / 32767, 3.5f / 32767, -0.5f / 32767};
  const int16_t expected[] = {32767, 32767, -32768, 0, 16384, -32767, 32767, 32767, -32768,
                              2,     4,     0};
  constexpr int n = sizeof src / sizeof src[0];
  int16_t dst[n + 1];
  dst[n] = 77;
  FloatToInt16Block(src, dst, n, 32767.0f);
  for (int i = 0; i < n; ++i) EXPECT_EQ(dst[i], expected[i]) << "value " << src[i];
  EXPECT_EQ(dst[n], 77);

  const float ties[] = {32767.5f, -32768.5f, -32767.5f, 0.5f, 1.5f};
  const int16_t tieResults[] = {32767, -32768, -32768, 0, 2};
  int16_t tieOut[5];
  FloatToInt16Block(ties, tieOut, 5, 1.0f);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tieOut[i], tieResults[i]) << ties[i];
}

TEST(SoundKernelDirect, FlushRoutinesUseTheirComparisons) {
  const float tiny = TinyThreshold;
  const float below = std::nextafter(tiny, 0.0f);
  EXPECT_EQ(FlushTiny(tiny), 0.0);  // at most the threshold
  EXPECT_EQ(FlushTiny(-static_cast<double>(tiny)), 0.0);
  EXPECT_EQ(FlushTiny(std::nan("")), 0.0);
  EXPECT_EQ(FlushTiny(2.0 * tiny), 2.0 * tiny);

  float values[] = {tiny, below, -below, -tiny, 0.5f, std::numeric_limits<float>::quiet_NaN()};
  FlushTinySingles(values, 6);  // strictly below
  EXPECT_EQ(values[0], tiny);
  EXPECT_EQ(BitsOf(values[1]), 0u);
  EXPECT_EQ(BitsOf(values[2]), 0u);
  EXPECT_EQ(values[3], -tiny);
  EXPECT_EQ(values[4], 0.5f);
  EXPECT_TRUE(std::isnan(values[5]));

  double doubles[] = {static_cast<double>(below), static_cast<double>(tiny), -1e-30, 1.0};
  FlushTinyDoubles(doubles, 4);
  EXPECT_EQ(doubles[0], 0.0);
  EXPECT_EQ(doubles[1], static_cast<double>(tiny));
  EXPECT_EQ(doubles[2], 0.0);
  EXPECT_EQ(doubles[3], 1.0);
}

TEST(SoundKernelDirect, PeaksSilenceAndClipping) {
  float peak = -1.0f;
  GetBlockPeakSSE(nullptr, 0, peak);
  EXPECT_EQ(peak, 0.0f);
  float data[11];
  for (int i = 0; i < 11; ++i) data[i] = 0.1f * i - 0.5f;
  data[9] = -3.0f;
  GetBlockPeakSSE(data, 11, peak);
  EXPECT_EQ(peak, 3.0f);
  GetBlockPeakSSE(data + 1, 5, peak);  // unaligned, no full block of four past the first
  EXPECT_FLOAT_EQ(peak, 0.4f);

  const float signedZeros[] = {0.0f, -0.0f, 0.0f, -0.0f, -0.0f};
  EXPECT_TRUE(IsBlockSilent(signedZeros, 5, 0.0f));
  const float edge[] = {0.25f, -0.25f};
  EXPECT_TRUE(IsBlockSilent(edge, 2, 0.25f));  // equal to the threshold is silent
  EXPECT_FALSE(IsBlockSilent(edge, 2, 0.2f));

  float stereo[] = {0.5f, -0.75f, -2.0f, 0.1f, 0.3f, 0.3f, 0.0f, -0.0f, 1.0f, -1.5f};
  float mono[5];
  StereoPeakToMono(stereo, mono, 5);
  const float peaks[] = {0.75f, 2.0f, 0.3f, 0.0f, 1.5f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mono[i], peaks[i]);

  ClipMono(stereo, 10, 0.6f);
  EXPECT_EQ(stereo[1], -0.6f);
  EXPECT_EQ(stereo[2], -0.6f);
  EXPECT_EQ(stereo[4], 0.3f);
  InitSoundKernels(CpuFeatures());
  float both[] = {2.0f, -2.0f, 0.1f, -0.1f};
  ClipStereo(both, 2, 1.0f);
  EXPECT_EQ(both[0], 1.0f);
  EXPECT_EQ(both[1], -1.0f);
  EXPECT_EQ(both[3], -0.1f);

  float mins[] = {1.0f, 5.0f, -2.0f, 0.0f, 3.0f};
  const float other[] = {2.0f, 4.0f, -3.0f, 1.0f, 3.5f};
  MinBlock(other, mins, 5);
  const float minResults[] = {1.0f, 4.0f, -3.0f, 0.0f, 3.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mins[i], minResults[i]);

  EXPECT_EQ(MaxNonNegSingle(0.5f, 0.25f), 0.5f);
  EXPECT_EQ(MaxNonNegSingle(1e-40f, 0.0f), 1e-40f);  // a denormal still counts
}

TEST(SoundKernelDirect, MonoStereoAndSplitBuffers) {
  float data[8] = {1, 2, 3, 4, -9, -9, -9, -9};
  MonoToStereoInPlace(data, 4);
  const float spread[] = {1, 1, 2, 2, 3, 3, 4, 4};
  EXPECT_TRUE(SameBits(data, spread, 8));

  float mono[4];
  StereoToMono(data, mono, 4);
  EXPECT_EQ(mono[2], 3.0f);
  float stereo[8] = {};
  AddMonoToStereo(mono, stereo, 4);
  AddMonoToStereo(mono, stereo, 4);
  EXPECT_EQ(stereo[7], 8.0f);

  TSplitBuffer split;
  AllocSplitBuffer(split, 4);
  ASSERT_NE(split.Left, nullptr);
  EXPECT_EQ(split.Right, split.Left + 4);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(BitsOf(split.Left[i]), 0u);
  const float frames[] = {1, -1, 2, -2, 3, -3, 4, -4};
  DeinterleaveToSplit(frames, split, 4);
  EXPECT_EQ(split.Left[3], 4.0f);
  EXPECT_EQ(split.Right[3], -4.0f);
  float back[8];
  InterleaveFromSplit(back, split, 4);
  EXPECT_TRUE(SameBits(back, frames, 8));
  const int16_t pcm[] = {16384, -32768, 0, 1};
  DeinterleaveInt16ToSplit(pcm, split, 2, OneOver32768);
  EXPECT_EQ(split.Left[0], 0.5f);
  EXPECT_EQ(split.Right[0], -1.0f);
  FreeSplitBuffer(split);
  EXPECT_EQ(split.Left, nullptr);
  EXPECT_EQ(split.Right, nullptr);
  AllocSplitBuffer(split, 0);
  EXPECT_EQ(split.Left, nullptr);
  FreeSplitBuffer(split);
}

// ---------------------------------------------------------------------------
// The DC blocker

TEST(SoundKernelHighPass, RemovesOffsetKeepsTheToneAndEndsInZeros) {
  constexpr int fs = 44100;
  constexpr int block = 64;
  TTwoPoleHPState f;
  f.C = 1e-4f;
  f.D = 0.99f;
  ClearFilterState(f);
  std::vector<float> stereo(2 * 2 * fs);
  for (int n = 0; n < 2 * fs; ++n) {
    const float x = static_cast<float>(0.5 + std::sin(2 * Pi * 1000.0 * n / fs));
    stereo[2 * n] = x;
    stereo[2 * n + 1] = -x;
  }
  std::vector<float> out(stereo.size());
  for (int n = 0; n < 2 * fs; n += block) {
    const int count = std::min(block, 2 * fs - n);
    TwoPoleHPBlockStereo(f, stereo.data() + 2 * n, out.data() + 2 * n, count);
  }
  for (int channel = 0; channel < 2; ++channel) {
    double sum = 0.0, square = 0.0;
    for (int n = fs; n < 2 * fs; ++n) {
      sum += out[2 * n + channel];
      square += static_cast<double>(out[2 * n + channel]) * out[2 * n + channel];
    }
    const double mean = sum / fs;
    EXPECT_LT(std::fabs(mean), 1e-6) << channel;
    const double level = 20 * std::log10(std::sqrt(square / fs - mean * mean) * std::sqrt(2.0));
    EXPECT_LT(std::fabs(level), 0.1) << channel;
  }

  // Mono on the same offset, in place; then loud noise and silence.
  TTwoPoleHPState m;
  m.C = 1e-4f;
  m.D = 0.99f;
  std::vector<float> mono(fs);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> loud(-1.0f, 1.0f);
  for (float& x : mono) x = loud(rng);
  for (int n = 0; n < fs; n += block)
    TwoPoleHPBlock(m, mono.data() + n, mono.data() + n, std::min(block, fs - n));
  EXPECT_NE(m.State[HPStateYL], 0.0);
  std::vector<float> silence(block);
  for (int k = 0; k < 2 * fs / block; ++k) {
    std::fill(silence.begin(), silence.end(), 0.0f);
    TwoPoleHPBlock(m, silence.data(), silence.data(), block);
  }
  EXPECT_EQ(m.State[HPStateYL], 0.0);
  EXPECT_EQ(m.State[HPStateVL], 0.0);
  for (float x : silence) EXPECT_EQ(x, 0.0f);
  m.State[HPStateYL] = std::nan("");  // a NaN state is flushed too
  TwoPoleHPBlock(m, silence.data(), silence.data(), 0);
  EXPECT_EQ(m.State[HPStateYL], 0.0);
}

// The side-by-side forms give each channel the single channel's bits and
// state: several channels of four interleaved lanes (one lane unfiltered;
// the SSE2 form, and the AVX form where the processor has it), and up to six
// separate blocks, over blocks of several lengths.
TEST(SoundKernelHighPass, SideBySideFormsGiveTheSingleChannelsBits) {
  constexpr int32_t frames = 300;
  const int32_t lengths[] = {64, 1, 37, 128, 70};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> loud(-1.0f, 1.0f);
  TCpuFeatures cpu = CpuFeatures();
  for (const int32_t form : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
    const int32_t channels = form % 6 + 1;
    cpu.AVX = form >= 6 && CpuFeatures().AVX;
    InitSoundKernels(cpu);
    SCOPED_TRACE(testing::Message() << channels << " channels, AVX " << cpu.AVX);
    TTwoPoleHPState single[6][4], lanes[6][4];
    std::vector<float> mono[6][4], inter[6];
    TTwoPoleHPState* filters[24] = {};
    for (int32_t c = 0; c < channels; ++c) {
      inter[c].assign(4 * frames, 0.0f);
      for (int32_t l = 0; l < 4; ++l) {
        single[c][l].C = 1e-3f * static_cast<float>(1 + c + l);
        single[c][l].D = 0.9f + 0.01f * static_cast<float>(l);
        ClearFilterState(single[c][l]);
        single[c][l].State[HPStateYL] = 0.25 * l;
        lanes[c][l] = single[c][l];
        if (l < 3) filters[4 * c + l] = &lanes[c][l];
        mono[c][l].resize(frames);
        for (int32_t i = 0; i < frames; ++i) inter[c][4 * i + l] = mono[c][l][i] = loud(rng) + 0.5f;
      }
    }
    std::vector<float> blocks[6];
    TTwoPoleHPState blockFilters[6];
    TTwoPoleHPState* blockPtrs[6];
    for (int32_t c = 0; c < channels; ++c) {
      blocks[c] = mono[c][0];
      blockFilters[c] = single[c][0];
      blockPtrs[c] = &blockFilters[c];
    }
    for (int32_t at = 0, k = 0; at < frames; at += lengths[k++ % 5]) {
      const int32_t n = std::min(lengths[k % 5], frames - at);
      float* inBlocks[6];
      float* sepBlocks[6];
      for (int32_t c = 0; c < channels; ++c) {
        inBlocks[c] = inter[c].data() + 4 * at;
        sepBlocks[c] = blocks[c].data() + at;
        for (int32_t l = 0; l < 3; ++l) TwoPoleHPBlock(single[c][l], mono[c][l].data() + at, mono[c][l].data() + at, n);
      }
      TwoPoleHPLanes(filters, inBlocks, channels, 4, n);
      TwoPoleHPBlocks(blockPtrs, sepBlocks, channels, n);
    }
    for (int32_t c = 0; c < channels; ++c) {
      for (int32_t l = 0; l < 3; ++l) {
        for (int32_t i = 0; i < frames; ++i) ASSERT_EQ(inter[c][4 * i + l], mono[c][l][i]) << c << " " << l << " " << i;
        EXPECT_EQ(std::memcmp(lanes[c][l].State, single[c][l].State, sizeof single[c][l].State), 0);
      }
      EXPECT_EQ(std::memcmp(blocks[c].data(), mono[c][0].data(), frames * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(blockFilters[c].State, single[c][0].State, sizeof single[c][0].State), 0);
    }
  }
  InitSoundKernels(CpuFeatures());
}

// ---------------------------------------------------------------------------
// Windows: these go through the signal-processing library of this build.

class SoundKernelWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
    LoadIPPLibrary();
  }
  void SetUp() override { ASSERT_TRUE(IPPLibraryComplete()) << "DSP_IPP.so not bound"; }
};

TEST_F(SoundKernelWindows, HannOfFive) {
  float w[6];
  w[5] = 42.0f;
  EXPECT_EQ(MakeWindow(w, 5, 2, 0.0), 2.0);
  const float expected[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[i], expected[i], 1e-7) << i;
  EXPECT_EQ(w[5], 42.0f);
}

TEST_F(SoundKernelWindows, CosineKindsMatchTheirFormulas) {
  struct Row {
    int kind;
    double a0, a1, a2, a3;
  } rows[] = {
      {0, 0.35875, 0.48829, 0.14128, 0.01168},
      {1, 0.3635819, 0.4891775, 0.1365995, 0.0106411},
      {3, 0.53836, 0.46164, 0.0, 0.0},
  };
  constexpr int N = 64;
  for (const Row& r : rows) {
    float w[N];
    const double sum = MakeWindow(w, N, r.kind, 0.0);
    double expectedSum = 0.0;
    for (int i = 0; i < N; ++i) {
      const double x = 2 * Pi * i / (N - 1);
      const double v = r.a0 - r.a1 * std::cos(x) + r.a2 * std::cos(2 * x) - r.a3 * std::cos(3 * x);
      EXPECT_NEAR(w[i], v, 1e-7) << "kind " << r.kind << " i " << i;
      expectedSum += v;
    }
    EXPECT_NEAR(sum, expectedSum, 1e-5) << r.kind;
  }
}

TEST_F(SoundKernelWindows, KaiserMatchesBakedValues) {
  // I0 from its series in double, alpha = 2·Param/N as a Single.
  const double n8[] = {0.135534349, 0.429046054, 0.755146195, 0.970289936,
                       0.970289936, 0.755146195, 0.429046054, 0.135534349};
  float w[33];
  const double sum = MakeWindow(w, 8, 6, 4.0);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(w[i], n8[i], 2e-7) << i;
  EXPECT_NEAR(sum, 4.5800330685790005, 1e-5);
  MakeWindow(w, 33, 6, 6.0);
  EXPECT_NEAR(w[0], 0.0175524032, 1e-7);
  EXPECT_NEAR(w[5], 0.24115817, 2e-7);
  EXPECT_NEAR(w[16], 1.0, 1e-7);
  EXPECT_NEAR(w[27], 0.24115817, 2e-7);
}

TEST_F(SoundKernelWindows, TaperedCosineStaysInsideTheWindow) {
  float w[12];
  EXPECT_EQ(MakeWindow(w, 8, 7, 1.0), 8.0);  // n = 0: all ones
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i], 1.0f);
  // Param 0: n = Round(4) = 4, a Hann half on each side.
  MakeWindow(w, 8, 7, 0.0);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_NEAR(w[2], 0.5, 1e-7);
  EXPECT_EQ(w[7], 0.0f);
  // Param -3 would ask for n = 16 on an 8-value window.
  for (float& x : w) x = 42.0f;
  MakeWindow(w, 8, 7, -3.0);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(w[i], 42.0f) << i;
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[7], 0.0f);
}

TEST_F(SoundKernelWindows, OneValueAndEmptyWindows) {
  for (int kind = 0; kind <= 7; ++kind) {
    float w[2] = {-5.0f, 42.0f};
    EXPECT_EQ(MakeWindow(w, 1, kind, kind == 7 ? -1.0 : 0.5), 1.0) << kind;
    EXPECT_EQ(w[0], 1.0f) << kind;
    EXPECT_EQ(w[1], 42.0f) << kind;
    float untouched = 42.0f;
    EXPECT_EQ(MakeWindow(&untouched, 0, kind, 0.5), 0.0) << kind;
    EXPECT_EQ(MakeWindow(&untouched, -3, kind, 0.5), 0.0) << kind;
    EXPECT_EQ(untouched, 42.0f);
  }
  float w[3] = {0.25f, 0.5f, 0.25f};
  EXPECT_EQ(MakeWindow(w, 3, 9, 0.0), 1.0);  // unknown kind: nothing written
  EXPECT_EQ(w[1], 0.5f);
  float tri[5];
  EXPECT_EQ(MakeWindow(tri, 5, 4, 0.0), 2.0);
  EXPECT_EQ(tri[1], 0.5f);
  float gauss[5];
  MakeWindow(gauss, 5, 5, 0.5);  // t = ±2 at the ends
  EXPECT_NEAR(gauss[0], std::exp(-2.0), 1e-7);
  EXPECT_EQ(gauss[2], 1.0f);
}

// ---------------------------------------------------------------------------
// Real time: no kernel allocates.

TEST_F(SoundKernelWindows, KernelsMakeNoAllocations) {
  REQUIRE_ALLOC_COUNTER();
  InitSoundKernels(CpuFeatures());
  alignas(16) float a[256], b[256], c[128];
  alignas(16) double d[256] = {}, e[256] = {};
  int16_t pcm[256] = {};
  for (int i = 0; i < 256; ++i) a[i] = b[i] = 0.001f * i;
  for (float& x : c) x = 0.5f;
  TTwoPoleHPState f;
  f.C = 1e-4f;
  f.D = 0.99f;
  TSplitBuffer split;
  AllocSplitBuffer(split, 128);
  MakeWindow(c, 128, 6, 4.0);  // warm-up
  AllocCountScope scope;
  MixStereo(a, b, 128, 0.5f, 0.5f);
  MixStereoRamp(a, b, 128, 0.5f, 0.5f, 0.001f, 0.001f);
  MixMonoToStereo(c, b, 128, 0.5f, 0.5f);
  MixMonoToStereoRamp(c, b, 128, 0.5f, 0.5f, 0.001f, 0.001f);
  MixMono(a, b, 256, 0.5f);
  ScaleMono(a, b, 256, 0.5f);
  ScaleMonoRamp(a, b, 256, 0.5f, 0.001f);
  ScaleStereo(a, b, 128, 0.5f);
  ScaleStereoRamp(a, b, 128, 0.5f, 0.001f);
  StereoToMonoGain(a, c, 128, 0.5f);
  StereoToMonoSum(a, c, 128);
  ApplyStereoMatrix(a, b, 128, Matrix(0.5f, 0.5f, 0.1f, 0.1f, 0.001f));
  MixStereoMatrix(a, b, 128, Matrix(0.5f, 0.5f, 0.1f, 0.1f));
  ClipStereo(b, 128, 1.0f);
  UpsampleStereoDouble2x(d, e, 64);
  DownsampleStereoDouble2x(e, d, 64);
  AddBlockRamp(a, b, 256, 0.5f, 0.001f);
  ScaleStereoByCurve(a, b, c, 128);
  float peak;
  GetBlockPeakSSE(a, 256, peak);
  StereoPeakToMono(a, c, 128);
  MinBlock(a, b, 256);
  FloatToInt16Block(a, pcm, 256, 32767.0f);
  Int16ToFloatBlock(pcm, a, 256, OneOver32768);
  DeinterleaveToSplit(a, split, 128);
  InterleaveFromSplit(b, split, 128);
  TwoPoleHPBlockStereo(f, a, b, 128);
  for (int kind = 0; kind <= 7; ++kind) MakeWindow(c, 128, kind, 0.5);
  EXPECT_EQ(scope.Count(), 0);
  FreeSplitBuffer(split);
}
