#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "AllocCounter.h"
#include "Rounding.h"
#include "dsp/SignalShaping.h"

namespace {

class WaveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSignalShaping(); }
  void TearDown() override { InitSignalShaping(); }
};

struct TForm {
  const char* name;
  TWaveReadProc read;
  bool isFloat;
  int channels;
};

const TForm AllForms[] = {
    {"16-bit stereo linear", ReadWave16StereoLinear, false, 2},
    {"16-bit mono linear", ReadWave16MonoLinear, false, 1},
    {"16-bit stereo 6-point", ReadWave16Stereo6Point, false, 2},
    {"16-bit mono 6-point", ReadWave16Mono6Point, false, 1},
    {"float stereo 6-point", ReadWaveFloatStereo6Point, true, 2},
    {"float mono 6-point", ReadWaveFloatMono6Point, true, 1},
    {"16-bit stereo sinc", ReadWave16StereoSinc, false, 2},
};

// Random frames in both sample formats (the float data equals the 16-bit data
// scaled by 1/32768, so every form reads the same signal).
struct TTestData {
  std::vector<int16_t> i16;
  std::vector<float> f32;
  TTestData(int frames, int channels, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(-30000, 30000);
    for (int k = 0; k < frames * channels; ++k) {
      i16.push_back(int16_t(u(rng)));
      f32.push_back(i16.back() / 32768.0f);
    }
  }
  const void* For(const TForm& f) const {
    return f.isFloat ? static_cast<const void*>(f32.data()) : i16.data();
  }
};

TWaveReader Reader(const void* data, int32_t end, double speed) {
  TWaveReader R;
  R.Data = data;
  R.End = end;
  SetWaveReaderSpeed(R, speed);
  return R;
}

// ---------------------------------------------------------------------------
// Position arithmetic

TEST_F(WaveReaderTest, FloatToFixed64RoundsTiesToEven) {
  const double q = 1.0 / 4294967296.0;
  struct Case {
    double value;
    int32_t i;
    uint32_t f;
  };
  const Case cases[] = {
      {1.5, 1, 0x80000000u},
      {-0.25, -1, 0xC0000000u},
      {0.5 * q, 0, 0},  // ties to even
      {1.5 * q, 0, 2},
      {2.5 * q, 0, 2},
      {-0.5 * q, 0, 0},
      {2147483647.5, 2147483647, 0x80000000u},
      {-1.0 - 3 * q, -2, 0xFFFFFFFDu},
      {-2147483648.0, INT32_MIN, 0},            // in range: exactly -2^63
      {2147483648.0, INT32_MIN, 0},             // out of range
      {1e300, INT32_MIN, 0},
      {std::numeric_limits<double>::quiet_NaN(), INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    int32_t i = 7;
    uint32_t f = 7;
    FloatToFixed64(i, f, c.value);
    EXPECT_EQ(i, c.i) << c.value;
    EXPECT_EQ(f, c.f) << c.value;
  }
  TWaveReader R;
  SetWaveReaderSpeed(R, 0.75);
  EXPECT_EQ(R.SpeedInt, 0);
  EXPECT_EQ(R.SpeedFrac, 0xC0000000u);
}

TEST_F(WaveReaderTest, SkipEqualsRepeatedSteps) {
  struct Case {
    int32_t posInt;
    uint32_t posFrac;
    double speed;
    uint32_t n;
  };
  const Case cases[] = {
      {0, 0, 0.7317, 1000},
      {-1, 0xFFFFFFF0u, 0.3, 5},              // across 0
      {0x7FFFFFFF, 0xFFFFFFFFu, 1.0, 3},      // past the top of the signed range
      {5, 0, -2.25, 100},                     // backwards, below 0
      {123, 456, 1e5 + 0.1, 200000},          // 200000·1e5 frames: wraps the 64-bit value
      {0, 0, 2147483647.9, 70000},
  };
  for (const auto& c : cases) {
    TWaveReader a;
    a.PosInt = c.posInt;
    a.PosFrac = c.posFrac;
    SetWaveReaderSpeed(a, c.speed);
    TWaveReader b = a;
    SkipWaveReader(a, c.n);
    for (uint32_t k = 0; k < c.n; ++k) StepWaveReader(b);
    EXPECT_EQ(a.PosInt, b.PosInt) << c.speed;
    EXPECT_EQ(a.PosFrac, b.PosFrac) << c.speed;
  }
  TWaveReader R;
  R.PosInt = 9;
  R.PosFrac = 9;
  ResetWaveReader(R);
  EXPECT_EQ(R.PosInt, 0);
  EXPECT_EQ(R.PosFrac, 0u);
}

// ---------------------------------------------------------------------------
// Quality selection

TEST_F(WaveReaderTest, QualitySelectsOnlyTheReadersItNames) {
  EXPECT_EQ(WaveReaderQuality, 2);
  EXPECT_EQ(ReadWave16Stereo, ReadWave16Stereo6Point);
  EXPECT_EQ(ReadWave16Mono, ReadWave16Mono6Point);
  EXPECT_EQ(ReadWaveFloatStereo, ReadWaveFloatStereo6Point);
  EXPECT_EQ(ReadWaveFloatMono, ReadWaveFloatMono6Point);

  SetWaveReaderQuality(1);  // linear for 16-bit data; float data stays on 6-point
  EXPECT_EQ(ReadWave16Stereo, ReadWave16StereoLinear);
  EXPECT_EQ(ReadWave16Mono, ReadWave16MonoLinear);
  EXPECT_EQ(ReadWaveFloatStereo, ReadWaveFloatStereo6Point);
  EXPECT_EQ(ReadWaveFloatMono, ReadWaveFloatMono6Point);

  SetWaveReaderQuality(3);  // only the 16-bit stereo reader changes
  EXPECT_EQ(ReadWave16Stereo, ReadWave16StereoSinc);
  EXPECT_EQ(ReadWave16Mono, ReadWave16MonoLinear);
  EXPECT_EQ(WaveReaderSinc.Taps, 32);
  EXPECT_DOUBLE_EQ(WaveReaderSinc.A, std::numbers::pi / 64);
  EXPECT_DOUBLE_EQ(WaveReaderSinc.TwoCosA, 2 * std::cos(std::numbers::pi / 64));
  SetWaveReaderQuality(6);
  EXPECT_EQ(WaveReaderSinc.Taps, 256);
  EXPECT_DOUBLE_EQ(WaveReaderSinc.A, std::numbers::pi / 512);

  for (uint8_t q : {7, 0, 255}) {  // only stored
    SetWaveReaderQuality(q);
    EXPECT_EQ(WaveReaderQuality, q);
    EXPECT_EQ(ReadWave16Stereo, ReadWave16StereoSinc);
    EXPECT_EQ(ReadWave16Mono, ReadWave16MonoLinear);
    EXPECT_EQ(ReadWaveFloatMono, ReadWaveFloatMono6Point);
    EXPECT_EQ(WaveReaderSinc.Taps, 256);
  }
  SetWaveReaderQuality(4);
  EXPECT_EQ(WaveReaderSinc.Taps, 64);
  SetWaveReaderQuality(5);
  EXPECT_EQ(WaveReaderSinc.Taps, 128);
}

// ---------------------------------------------------------------------------
// Interpolation

TEST_F(WaveReaderTest, SixPointReproducesQuartics) {
  // p(j) = ((j - 15)^2 - 100)^2: integer values up to 15625 on frames 0..30;
  // stereo data carries -p on the right.
  const auto p = [](double x) { return std::pow((x - 15) * (x - 15) - 100, 2); };
  std::vector<int16_t> s16, m16;
  std::vector<float> s32, m32;
  for (int j = 0; j <= 30; ++j) {
    for (double v : {p(j), -p(j)}) {
      s16.push_back(int16_t(v));
      s32.push_back(float(v / 32768));
    }
    m16.push_back(int16_t(p(j)));
    m32.push_back(float(p(j) / 32768));
  }
  struct Case {
    TWaveReadProc read;
    const void* data;
    int channels;
  };
  const Case cases[] = {{ReadWave16Stereo6Point, s16.data(), 2},
                        {ReadWaveFloatStereo6Point, s32.data(), 2},
                        {ReadWave16Mono6Point, m16.data(), 1},
                        {ReadWaveFloatMono6Point, m32.data(), 1}};
  for (const auto& c : cases) {
    TWaveReader R = Reader(c.data, 30, 0.37);
    R.PosInt = 2;
    std::vector<float> out(2 * 68);
    ASSERT_EQ(c.read(R, out.data(), 68), 68);
    for (int k = 0; k < 68; ++k) {  // positions 2 .. 26.79: all six neighbours inside
      const double x = 2 + 0.37 * k;
      for (int ch = 0; ch < c.channels; ++ch)
        ASSERT_NEAR(out[k * c.channels + ch] * 32768.0, ch == 0 ? p(x) : -p(x), 2e-3) << x;
    }
  }
}

// Error power of a 5 kHz sine at 0.99 of full scale (16-bit stereo, 44.1 kHz)
// read at speed 0.7317, relative to the analytic sine, in dB.
double SineErrorDB(TWaveReadProc read) {
  const int frames = 20000;
  const double w = 2 * std::numbers::pi * 5000 / 44100;
  const double A = 0.99 * 32767;
  std::vector<int16_t> data(2 * frames);
  for (int j = 0; j < frames; ++j) {
    data[2 * j] = int16_t(Round(A * std::sin(w * j)));
    data[2 * j + 1] = int16_t(Round(A * std::cos(w * j)));
  }
  TWaveReader R = Reader(data.data(), frames - 1, 0.7317);
  R.PosInt = 500;
  const int n = 10000;
  std::vector<float> out(2 * n);
  const uint64_t start = WaveReaderPos(R), speed = WaveReaderSpeed(R);
  EXPECT_EQ(read(R, out.data(), n), n);
  double err = 0, sig = 0;
  for (int k = 0; k < n; ++k) {
    const double pos = double(start + k * speed) / 4294967296.0;
    const double l = A / 32768 * std::sin(w * pos), r = A / 32768 * std::cos(w * pos);
    err += std::pow(out[2 * k] - l, 2) + std::pow(out[2 * k + 1] - r, 2);
    sig += l * l + r * r;
  }
  return 10 * std::log10(err / sig);
}

TEST_F(WaveReaderTest, SineErrorByQuality) {
  struct Case {
    uint8_t quality;
    double lo, hi;
  };
  const Case cases[] = {{1, -30, -24}, {2, -68, -62}, {3, -200, -90}, {6, -200, -90}};
  for (const auto& c : cases) {
    SetWaveReaderQuality(c.quality);
    const double db = SineErrorDB(ReadWave16Stereo);
    EXPECT_GT(db, c.lo) << int(c.quality);
    EXPECT_LT(db, c.hi) << int(c.quality);
    RecordProperty("quality" + std::to_string(c.quality) + "_dB", std::to_string(db));
  }
}

TEST_F(WaveReaderTest, SincCutoffFollowsTheSpeed) {
  // Reading at speed 4 through the sinc reader removes a tone that lies above
  // the new band (0.3 of the source rate, above 1/8) and keeps one below it.
  const int frames = 20000;
  const auto level = [&](double cyclesPerFrame) {
    std::vector<int16_t> data(2 * frames);
    for (int j = 0; j < frames; ++j)
      data[2 * j] = data[2 * j + 1] =
          int16_t(Round(20000 * std::sin(2 * std::numbers::pi * cyclesPerFrame * j)));
    TWaveReader R = Reader(data.data(), frames - 1, 4.0);
    R.PosInt = 1000;
    std::vector<float> out(2 * 4000);
    EXPECT_EQ(ReadWave16StereoSinc(R, out.data(), 4000), 4000);
    double sum = 0;
    for (int k = 0; k < 4000; ++k) sum += out[2 * k] * out[2 * k];
    return 10 * std::log10(sum / 4000 / (0.5 * std::pow(20000.0 / 32768, 2)));
  };
  SetWaveReaderQuality(4);
  EXPECT_NEAR(level(0.05), 0.0, 0.1);
  EXPECT_LT(level(0.3), -40.0);
}

// ---------------------------------------------------------------------------
// Loops and ends

TEST_F(WaveReaderTest, LoopRepeatsItsFrames) {
  const TTestData d(100, 2, 11);
  SetWaveReaderQuality(3);
  for (const TForm& form : AllForms) {
    TWaveReader R = Reader(d.For(form), 99, 1.0);
    R.LoopStart = 40;
    R.LoopEnd = 99;
    R.LoopLength = 60;
    const int ch = form.channels;
    std::vector<float> out(400 * ch);
    ASSERT_EQ(form.read(R, out.data(), 400), 400) << form.name;
    // 100 frames, then the loop of 60 frames over and over; the position
    // after frame 400 is 400 - 6·60 = 40.
    EXPECT_EQ(R.LoopCount, 6u) << form.name;
    EXPECT_EQ(R.PosInt, 40) << form.name;
    for (int k = 0; k < 60 * ch; ++k) {
      ASSERT_EQ(out[40 * ch + k], out[100 * ch + k]) << form.name << " " << k;
      ASSERT_EQ(out[40 * ch + k], out[340 * ch + k]) << form.name << " " << k;
    }
    if (form.read == ReadWave16StereoLinear || form.read == ReadWave16MonoLinear) {
      // Linear at whole positions gives back the frames themselves.
      for (int k = 0; k < 400; ++k) {
        const int frame = k < 100 ? k : 40 + (k - 100) % 60;
        for (int c = 0; c < ch; ++c)
          ASSERT_EQ(out[k * ch + c], d.i16[frame * ch + c] / 32768.0f) << form.name << " " << k;
      }
    }
  }
}

TEST_F(WaveReaderTest, WithoutLoopStopsAtEnd) {
  const TTestData d(100, 2, 12);
  for (const TForm& form : AllForms) {
    const int ch = form.channels;
    std::vector<float> out(300 * ch, 9.0f);
    TWaveReader R = Reader(d.For(form), 99, 1.0);
    EXPECT_EQ(form.read(R, out.data(), 300), 100) << form.name;  // frames 0..99
    EXPECT_EQ(out[100 * ch], 9.0f) << form.name;                  // nothing beyond
    EXPECT_EQ(form.read(R, out.data(), 300), 1) << form.name;     // still past the end

    R = Reader(d.For(form), 99, 0.5);
    EXPECT_EQ(form.read(R, out.data(), 300), 200) << form.name;  // 0, 0.5, .. 99.5
    R = Reader(d.For(form), 99, 0.5);
    EXPECT_EQ(form.read(R, out.data(), 150), 150) << form.name;
    EXPECT_EQ(R.PosInt, 75) << form.name;
    EXPECT_EQ(form.read(R, out.data(), 0), 0) << form.name;
  }
}

TEST_F(WaveReaderTest, DamagedLoopsReadNothingOutsideTheData) {
  // The data lives in heap blocks of exactly its size: any read outside is an
  // address-sanitizer error. Frames outside the data read as silence.
  struct Case {
    const char* name;
    int32_t loopStart, loopEnd, loopLength, posInt;
    double speed;
  };
  const Case cases[] = {
      {"loop longer than the data", 0, 99, 1000000, 0, 3.3},
      {"loop points beyond the data", 50, 500, 451, 0, 1.7},
      {"loop after the end", 200, 209, 10, 90, 0.9},
      {"loop before the start", -1000, -900, 101, 0, 2.5},
      {"position below 0", 10, 99, 90, -50, 1.1},
      {"huge step over a short loop", 90, 99, 10, 0, 1e6},
      {"backwards", 10, 99, 90, 60, -1.3},
  };
  for (const auto& c : cases) {
    for (const TForm& form : AllForms) {
      SetWaveReaderQuality(6);  // the widest sinc
      const TTestData d(100, form.channels, 13);
      std::vector<int16_t> i16(d.i16);
      std::vector<float> f32(d.f32);
      TWaveReader R = Reader(form.isFloat ? static_cast<const void*>(f32.data()) : i16.data(),
                             99, c.speed);
      R.LoopStart = c.loopStart;
      R.LoopEnd = c.loopEnd;
      R.LoopLength = c.loopLength;
      R.PosInt = c.posInt;
      std::vector<float> out(500 * form.channels);
      const int32_t n = form.read(R, out.data(), 500);
      EXPECT_GE(n, 1) << c.name << " " << form.name;
      for (int k = 0; k < n * form.channels; ++k)
        ASSERT_TRUE(std::isfinite(out[k])) << c.name << " " << form.name;
    }
  }
  // No data at all: silence, and the reader stops at once.
  for (const TForm& form : AllForms) {
    TWaveReader R = Reader(nullptr, -1, 1.0);
    float out[2] = {9, 9};
    EXPECT_EQ(form.read(R, out, 10), 1) << form.name;
    EXPECT_EQ(out[0], 0.0f) << form.name;
  }
}

// ---------------------------------------------------------------------------
// Real time

TEST_F(WaveReaderTest, WarmBlocksAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  const TTestData d(4096, 2, 14);
  std::vector<float> out(2 * 512);
  SetWaveReaderQuality(6);
  for (int pass = 0; pass < 2; ++pass) {
    AllocCountScope s;
    for (const TForm& form : AllForms) {
      TWaveReader R = Reader(d.For(form), 4095, 1.37);
      R.LoopStart = 1000;
      R.LoopEnd = 4095;
      R.LoopLength = 3096;
      form.read(R, out.data(), 512);
    }
    if (pass == 1) {
      EXPECT_EQ(s.Count(), 0);
    }
  }
}

}  // namespace
