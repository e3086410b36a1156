#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "SampleTests.h"
#include "ToneMeasure.h"
#include "core/AllTools.h"

namespace {

using WAVResample = SampleTest;

constexpr double Pi = 3.141592653589793;

std::unique_ptr<TWAVSample> Sine(uint8_t channels, uint8_t format, int32_t length, double cyclesPerFrame) {
  auto s = std::make_unique<TWAVSample>(channels, format, length, true);
  for (int32_t f = 0; f < length; ++f)
    for (int32_t c = 0; c < channels; ++c) s->SetValue(f, c, float(0.5 * std::sin(2 * Pi * cyclesPerFrame * f + c)));
  return s;
}

TEST_F(WAVResample, RateChangeScalesFramesAndPositions) {
  auto s = Sine(2, 0, 10001, 0.01);
  s->SampleRate = s->NominalRate = 44100;
  s->SetLoop(1000, 8999);
  s->AddRegion("span", 2001, 4001);
  const int32_t marker = s->AddRegion("mark", 3001, MaxInt);
  ASSERT_GE(marker, 0);
  TWAVSample zero(*s, true);
  zero.SetSampleRate(0, 22050);
  EXPECT_EQ(zero.Length, 10001);
  EXPECT_EQ(zero.SampleRate, 22050);
  EXPECT_EQ(zero.Loop.Start, 1000);

  s->SetSampleRate(6, 22050);
  EXPECT_EQ(s->Length, 5000);  // 5000.5 to even
  EXPECT_EQ(s->SampleRate, 22050);
  EXPECT_EQ(s->NominalRate, 22050);
  EXPECT_EQ(s->SampleFormat, 1);
  EXPECT_EQ(s->Loop.Start, 500);
  EXPECT_EQ(s->Loop.End, 4499);
  EXPECT_FLOAT_EQ(s->ScaleFactor, 0.5f);
  bool sawSpan = false, sawMarker = false;
  for (const TWAVRegion& r : s->Regions) {
    if (r.Name == "span") {
      sawSpan = true;
      EXPECT_EQ(r.Start, 1000);  // 1000.5 to even
      EXPECT_EQ(r.End, 2000);
    }
    if (r.Name == "mark") {
      sawMarker = true;
      EXPECT_EQ(r.Start, 1500);
      EXPECT_EQ(r.End, MaxInt);
    }
  }
  EXPECT_TRUE(sawSpan && sawMarker);
  // The tone survives at half the rate: twice the cycles per frame.
  for (int32_t f : {1000, 2500, 4000})
    EXPECT_NEAR(s->GetValue(f, 0), 0.5 * std::sin(2 * Pi * 0.02 * f), 1e-4) << f;

  auto same = Sine(1, 0, 300, 0.01);
  const std::string before = Snapshot(*same);
  for (uint8_t mode = 1; mode <= 7; ++mode) same->Resample(mode, 1.0);
  EXPECT_EQ(Snapshot(*same), before);
}

TEST_F(WAVResample, LoopedEndContinuesIntoTheLoop) {
  const double ratio = 16384.0 / 1000.0;
  auto worst = [&](bool looped) {
    auto s = Sine(1, 1, 1000, 1.0 / 1000);
    s->LoopEnabled = looped;
    s->SetLoop(0, 999);
    s->Resample(4, ratio);
    EXPECT_EQ(s->Length, 16384);
    double w = 0;
    for (int32_t f = s->Length - 64; f < s->Length; ++f)
      w = std::max(w, std::fabs(s->GetValue(f, 0) - 0.5 * std::sin(2 * Pi * f / 16384.0)));
    return w;
  };
  EXPECT_LT(worst(true), 1e-4);
  EXPECT_GT(worst(false), 1e-4);
}

TEST_F(WAVResample, RefusalsAndFailuresChangeNothing) {
  auto s = Sine(2, 0, 100000, 0.003);
  s->SetLoop(100, 900);
  s->AddRegion("r", 10, 20);
  const std::string before = Snapshot(*s);
  for (double ratio : {0.0, -1.0, double(NAN), double(INFINITY), 1e8 / 44100 * 1000}) {
    EXPECT_THROW(s->Resample(6, ratio), std::range_error) << ratio;
    EXPECT_EQ(Snapshot(*s), before) << ratio;
  }
  EXPECT_THROW(s->SetSampleRate(3, 0.0), std::range_error);
  EXPECT_EQ(s->SampleRate, 44100);

  // A mapped buffer whose window fails half-way.
  auto original = Sine(2, 0, 2000000, 0.001);
  const std::string path = PathOf("long.wav");
  SaveWAVFile(*original, path);
  TWAVSample mapped;
  mapped.MapFile = true;
  ASSERT_EQ(LoadWAVFile(mapped, path), 0);
  ASSERT_FALSE(mapped.IsInMemory());
  const int32_t length = mapped.Length;
  TWAVView probe;
  const std::string head(reinterpret_cast<const char*>(mapped.MapRange(probe, 0, 99)), 400);
  ReleaseWAVView(probe);
  SetMapViewTestHook(20);
  EXPECT_THROW(mapped.Resample(3, 0.9), EStreamError);
  SetMapViewTestHook(0);
  EXPECT_FALSE(mapped.IsInMemory());
  EXPECT_EQ(mapped.Length, length);
  EXPECT_EQ(mapped.SampleFormat, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.MapRange(probe, 0, 99)), 400), head);
  ReleaseWAVView(probe);
  // Without the failure the mapped buffer resamples like its loaded copy.
  TWAVSample loaded;
  ASSERT_EQ(LoadWAVFile(loaded, path), 0);
  mapped.Resample(3, 0.9);
  loaded.Resample(3, 0.9);
  ASSERT_EQ(mapped.Length, loaded.Length);
  EXPECT_EQ(std::memcmp(mapped.Data, loaded.Data, size_t(mapped.DataBytes())), 0);
}

struct TProgressLog {
  std::vector<std::pair<int32_t, int32_t>> Calls;
  static void On(void* obj, void*, int32_t pos, int32_t total) {
    static_cast<TProgressLog*>(obj)->Calls.emplace_back(pos, total);
  }
};

TEST_F(WAVResample, ProgressInStepsUpToTheNewLength) {
  auto s = Sine(1, 1, 10000, 0.01);
  TProgressLog log;
  ProgressHandler = {&log, &TProgressLog::On};
  s->Resample(2, 0.7321);
  ProgressHandler = {};
  ASSERT_FALSE(log.Calls.empty());
  int32_t last = 0;
  for (auto [pos, total] : log.Calls) {
    EXPECT_EQ(total, 7321);
    EXPECT_GT(pos, last);
    EXPECT_LE(pos - last, 1024);
    last = pos;
  }
  EXPECT_EQ(last, 7321);
}

TEST_F(WAVResample, MatchingFormats) {
  auto a = Sine(2, 1, 4800, 0.01);
  a->SampleRate = a->NominalRate = 48000;
  auto b = Sine(1, 0, 4410, 0.01);
  b->SampleRate = b->NominalRate = 44100;
  ProgressText.clear();
  MatchSampleFormats(*a, *b, 7);
  EXPECT_EQ(ProgressText, "Resampling to 48000Hz");
  for (TWAVSample* s : {a.get(), b.get()}) {
    EXPECT_EQ(s->SampleRate, 48000);
    EXPECT_EQ(s->Channels, 2);
    EXPECT_EQ(s->SampleFormat, 1);
  }
  EXPECT_EQ(b->Length, 4800);
  struct Row {
    uint8_t What, Channels, Format;
    double Rate;
  };
  for (const Row& row : {Row{1, 2, 0, 44100}, Row{2, 1, 1, 44100}, Row{4, 1, 1, 48000}}) {
    auto x = Sine(2, 1, 480, 0.01);
    x->SampleRate = 48000;
    auto y = Sine(1, 0, 441, 0.01);
    y->SampleRate = 44100;
    MatchSampleFormats(*x, *y, row.What);
    EXPECT_EQ(y->Channels, row.Channels) << int(row.What);
    EXPECT_EQ(y->SampleFormat, row.Format) << int(row.What);
    EXPECT_EQ(y->SampleRate, row.Rate) << int(row.What);
  }
}

// Mode 7 low-passes what mode 6 lets through below the new Nyquist frequency.
TEST_F(WAVResample, LowPassMode) {
  struct Row {
    double Rate, Ratio, Hz;
    double MaxDB;  // the strongest component at most this; 0: a pass-band tone
  };
  const Row rows[] = {{48000, 44100 / 48000.0, 22300, -100}, {48000, 44100 / 48000.0, 21000, 0},
                      {44100, 0.5, 11200, -100}, {44100, 0.5, 10000, 0}};
  for (const Row& row : rows) {
    auto s = Sine(1, 1, static_cast<int32_t>(80000 / row.Ratio), row.Hz / row.Rate);
    s->SampleRate = row.Rate;
    s->Resample(7, row.Ratio);
    const TToneLevels m = MeasureTone(reinterpret_cast<float*>(s->Data) + 5000, 65536, 1,
                                      row.Hz / (row.Rate * row.Ratio), 0.5);
    if (getenv("TAVMIR_PRINT_LEVELS"))
      std::printf("mode 7, %.0f Hz at ratio %.4f: gain %+.4f dB, strongest %.1f dB\n", row.Hz, row.Ratio, m.GainDB,
                  m.StrongestDB);
    if (row.MaxDB < 0)
      EXPECT_LT(m.StrongestDB, row.MaxDB) << row.Hz;
    else
      EXPECT_NEAR(m.GainDB, 0.0, 0.1) << row.Hz;
  }
}

// Sines made by sox at 48 kHz, resampled, equal the same sines made by sox
// at 44.1 kHz.
TEST_F(WAVResample, MatchesSoxSines) {
  for (int hz : {1000, 15000}) {
    const std::string high = PathOf("high.wav"), low = PathOf("low.wav");
    const std::string synth = " synth 3 sine " + std::to_string(hz);
    // The rate goes before -n: after it, sox would resample its own 48 kHz sine.
    ASSERT_EQ(std::system(("sox -n -r 48000 -e float -b 32 " + high + synth).c_str()), 0);
    ASSERT_EQ(std::system(("sox -r 44100 -n -e float -b 32 " + low + synth).c_str()), 0);
    TWAVSample a, b;
    ASSERT_EQ(LoadWAVFile(a, high), 0);
    ASSERT_EQ(LoadWAVFile(b, low), 0);
    a.SetSampleRate(6, 44100);
    ASSERT_EQ(a.Length, b.Length);
    double error = 0, signal = 0;
    for (int32_t f = 300; f < a.Length - 300; ++f) {
      const double d = a.GetValue(f, 0) - b.GetValue(f, 0);
      error += d * d;
      signal += double(b.GetValue(f, 0)) * b.GetValue(f, 0);
    }
    const double db = 10 * std::log10(error / signal);
    if (getenv("TAVMIR_PRINT_LEVELS")) std::printf("%d Hz: %.1f dB RMS\n", hz, db);
    EXPECT_LT(db, -90.0) << hz << " Hz";
  }
}

}  // namespace
