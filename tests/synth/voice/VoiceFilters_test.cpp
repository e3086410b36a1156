// The voice filter stage: its set-up, its responses against transfer
// functions worked out here from the coefficient rules and the kernels'
// difference equations, and physical checks of the types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "AllocCounter.h"
#include "CpuFeatures.h"
#include "dsp/DSP_IPP.h"
#include "Rounding.h"
#include "voice/OpOscillator.h"
#include "voice/VoiceFilters.h"
#include "VoiceTestHost.h"

namespace {

using TComplex = std::complex<double>;
using TResponse = std::function<TComplex(TComplex)>;  // H(z^-1)

constexpr double Pi = 3.14159265358979323846;
constexpr int32_t FilterModule = 6;

double Raised(double B, double C) { return static_cast<float>(std::exp(C * std::log(B)) - 1.0); }
double DB(double X) { return 20.0 * std::log10(X); }

struct TSettings {
  int32_t Type = 3;
  int32_t Mode = 1;
  bool Alt = false;
  bool OverSample = false;
  float C = 0.5f, R = 0.5f;
  int32_t Drive = 64;                      // "Low / gain / drive"
  float Low = 1.0f, Band = 0.0f, High = 0.0f;
};

class VoiceFilters : public ::testing::Test {
 protected:
  void TearDown() override {
    if (plug) plug->DestroySelf();
  }
  void Make(int32_t Rate) {
    if (plug) plug->DestroySelf();
    plug = host.MakeEngine(Rate);
    ASSERT_TRUE(IPPLibraryComplete());
  }
  // A filter module of a new voice set up with S.
  TOpParam& Setup(const TSettings& S) {
    TOperator& m = plug->Modules[FilterModule];
    m.Params[0] = S.Mode;
    m.Params[4] = S.Drive;
    m.FilterType = static_cast<uint8_t>(S.Type);
    m.AltResonance = S.Alt;
    m.OversampleWhenRequired = S.OverSample;
    m.CutoffNow = S.C;
    m.ResonanceNow = S.R;
    m.Low = S.Low;
    m.Band = S.Band;
    m.High = S.High;
    voice = std::make_unique<TPlugVoice>();
    TOpParam& p = voice->Modules[FilterModule];
    p.Index = FilterModule;
    for (int32_t a = 0; a < VoiceArticulators; ++a) {
      p.ArtStates[a] = TArticulatorState{};
      p.ArtStates[a].Value = a >= 4 ? 1.0f : 0.0f;
      p.ArtValue[a] = p.ArtPrev[a] = p.ArtStep[a] = 0.0f;
    }
    plug->SetupFilterStage(p, m);
    voice->FirstBlock = 1;
    return p;
  }
  // Signal through the stage in sub-blocks of at most one control block.
  void Run(TOpParam& P, std::vector<float>& Signal) {
    const int32_t block = plug->ControlBlock;
    float* buf = plug->WorkBuf(FilterModule);
    for (size_t pos = 0; pos < Signal.size(); pos += block) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(block, Signal.size() - pos));
      std::copy_n(&Signal[pos], n, buf);
      plug->RenderFilterStage(*voice, P, buf, n);
      std::copy_n(buf, n, &Signal[pos]);
      voice->FirstBlock = 0;
    }
  }
  // The impulse response. The impulse is 2^16 high, so that the kernels'
  // flush of states below 2^-24 to zero cuts the tail only far below the
  // levels measured; the result is scaled back exactly.
  std::vector<float> Impulse(TOpParam& P, int32_t Length) {
    std::vector<float> x(Length, 0.0f);
    x[0] = 65536.0f;
    Run(P, x);
    for (float& v : x) v *= 1.0f / 65536.0f;
    return x;
  }
  // |DFT| of h at Hz.
  double Measure(const std::vector<float>& H, double Hz) const {
    const double w = 2.0 * Pi * Hz / plug->SampleRate;
    // The phasor turns by multiplication, set back on the circle every 1024
    // samples.
    const TComplex turn = std::polar(1.0, -w);
    TComplex sum = 0.0, phasor = 1.0;
    for (size_t n = 0; n < H.size(); ++n) {
      sum += static_cast<double>(H[n]) * phasor;
      phasor *= turn;
      if ((n & 1023) == 1023) phasor = std::polar(1.0, -w * static_cast<double>(n + 1));
    }
    return std::abs(sum);
  }

  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
  std::unique_ptr<TPlugVoice> voice;
};

// ---- The expected response, from the coefficient rules and the kernels.

TResponse Biquad(double B0, double B1, double B2, double A0, double A1, double A2) {
  return [=](TComplex z) { return (B0 + B1 * z + B2 * z * z) / (A0 + A1 * z + A2 * z * z); };
}

// State-variable coefficient of table t for control index i at filter rate
// RateScale (44100 / rate), including the cut at 1.175.
double SVFTableValue(int32_t I, double RateScale) {
  for (int32_t i = 0; i <= I; ++i) {
    const double x = std::min((0.01 + i / 2048.0) * 0.5, 1.0);
    const double v = 2.0 * std::sin(std::asin(x) * RateScale);
    if (v >= 1.175) return 1.175;
    if (i == I) return static_cast<float>(v);
  }
  return 0.0;
}

// The response of the whole stage at the filter rate (44100 / RateScale).
TResponse Expected(const TSettings& S, double RateScale) {
  const int32_t type = S.Type;
  int32_t stages = S.Mode >= 4 ? S.Mode - 2 : S.Mode;
  const bool alternate = S.Mode >= 4;
  const double norm = type == 11 ? 1.0 / ((stages - 1) / 4.0 + 1.0) : 1.0 / stages;
  const bool several = stages > 1;
  const double raise = stages == 2 ? 0.5 : 0.75;
  const double c = S.C;
  double r = S.R;
  if (S.Alt && type >= 1 && type <= 10) r = (c + 1.0) * r * 0.5;
  std::vector<TResponse> chain;
  auto product = [](std::vector<TResponse> Chain) {
    return [Chain](TComplex z) {
      TComplex h = 1.0;
      for (const TResponse& f : Chain) h *= f(z);
      return h;
    };
  };

  if (type == 0) {
    double F = c > 0 ? 0.0396 * Raised(26.0, c) : 0.0;
    double q = r <= 0 ? 1.0 : (r >= 1 ? 0.2 : 1.0 - 0.8 * r);
    if (S.Alt) q *= q;
    auto level = [&](float V) { return several ? (V <= 0 ? 0.0 : std::pow(V, static_cast<float>(norm))) : V; };
    const double lo = static_cast<float>(level(S.Low)), ba = static_cast<float>(level(S.Band)),
                 hi = static_cast<float>(level(S.High));
    std::vector<double> f(stages);
    for (int32_t s = stages - 1; s >= 0; --s) {
      f[s] = SVFTableValue(Round(F * 2048.0), RateScale);
      if (alternate) F = std::pow(F, raise);
    }
    for (int32_t s = 0; s < stages; ++s) {
      double qs = s == 0 ? static_cast<float>(q) : 1.0;
      if (S.Alt) qs = s == 0 ? static_cast<float>(static_cast<float>(qs) * static_cast<float>(RateScale) / static_cast<float>(f[s]))
                             : static_cast<float>(static_cast<float>(RateScale) / static_cast<float>(f[s]));
      const double fs = f[s];
      chain.push_back([=](TComplex z) {
        const TComplex band = 1.0 / ((1.0 - z) / fs + qs * z + fs * z / (1.0 - z));
        const TComplex low = fs * z * band / (1.0 - z);
        const TComplex high = band * (1.0 - z) / fs;
        return lo * low + ba * band + hi * high;
      });
    }
    return product(chain);
  }
  if (type == 1 || type == 2) {
    double F = c > 0 ? std::min(0.01324 * Raised(76.0, c), 1.6) : 0.0;
    double rq = r <= 0 ? 1.0 : (r >= 1 ? 50.0 : 1.0 + 0.049 * Raised(1001.0, r));
    if (several) rq = std::pow(rq, static_cast<double>(static_cast<float>(norm)));
    std::vector<TResponse> st(stages);
    for (int32_t s = stages - 1; s >= 0; --s) {
      const double w = (0.007 + F) * Pi * static_cast<float>(RateScale) * 0.5;
      const double cw = w > 0.4 * Pi ? std::cos(0.4 * Pi) : std::cos(w);
      const double t = cw - 1.0;
      const double cc = static_cast<float>(2.0 - 2.0 * cw);
      const double d = static_cast<float>(std::max(1.0 + std::sqrt(2.0f) * std::sqrt(-t * t * t) / (rq * t), 0.1));
      const bool hp = type == 2;
      st[s] = [=](TComplex z) {
        const TComplex lp = cc / ((1.0 - z) * (1.0 - d * z) + cc * z);
        return hp ? 1.0 - lp : lp;
      };
      if (alternate) F = std::pow(F, raise);
    }
    return product(st);
  }
  if (type >= 3 && type <= 10) {
    double F, offset = 0.0001;
    if (type == 3) {
      F = c > 0 ? 0.000664666667 * Raised(1501.0, c) : 0.0;
      offset = 0.003;
    } else {
      F = c > 0 ? 0.000399933333 * Raised(1501.0, c) : 0.0;
      if (type == 4 || type == 5) F = std::min(F, 1.0001);
      if (type == 6) F = std::min(F, 0.6001);
      if (type >= 7) F = std::min(F, 1.0001);
    }
    double rq = r <= 0 ? 0.1 : (r >= 1 ? 50.0 : 0.1 + 0.02495 * Raised(2001.0, r));
    if (several) rq = std::pow(rq, static_cast<double>(static_cast<float>(norm)));
    double bw = r <= 0 ? 0.01 : (r >= 1 ? 12.0 : 0.01 + 0.1199 * Raised(101.0, r));
    const double scale = static_cast<float>(static_cast<float>(type == 5 ? 1.0f / S.Mode : S.Mode) * (std::log(2.0) / 2.0));
    bw *= scale;
    const double r1 = 1.0 - r;
    double A = static_cast<float>(std::pow(8.0, S.Drive / 64.0 - 1.0));
    if (several) A = std::pow(A, static_cast<double>(static_cast<float>(norm)));
    const double shelfS = r1 <= 0 ? 0.1 : (r1 >= 1 ? 1.0 : 0.1 + 0.45 * Raised(3.0, r1));
    const double peakQ = r1 <= 0 ? 0.1 : (r1 >= 1 ? 100.0 : 0.1 + 0.04995 * Raised(2001.0, r1));
    std::vector<TResponse> st(stages);
    for (int32_t s = stages - 1; s >= 0; --s) {
      const double w = std::clamp((offset + F) * Pi * static_cast<float>(RateScale) * 2.0, 0.0, Pi * 40000.0 / 44100.0);
      const double sw = std::sin(w), cw = std::cos(w);
      const double alq = sw * 0.5 / rq;
      const double alb = sw * std::sinh(static_cast<float>(bw * w / sw));
      const double twoRootAAlpha = sw * std::sqrt(A) * std::sqrt((A + 1.0 / A) * (1.0 / shelfS - 1.0) + 2.0);
      switch (type) {
        case 3: st[s] = Biquad((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alq, -2 * cw, 1 - alq); break;
        case 4: st[s] = Biquad(alb, 0, -alb, 1 + alb, -2 * cw, 1 - alb); break;
        case 5: st[s] = Biquad(1, -2 * cw, 1, 1 + alb, -2 * cw, 1 - alb); break;
        case 6: st[s] = Biquad((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alq, -2 * cw, 1 - alq); break;
        case 7: st[s] = Biquad(1 - alq, -2 * cw, 1 + alq, 1 + alq, -2 * cw, 1 - alq); break;
        case 8:
          st[s] = Biquad(A * ((A + 1) - (A - 1) * cw + twoRootAAlpha), 2 * A * ((A - 1) - (A + 1) * cw),
                         A * ((A + 1) - (A - 1) * cw - twoRootAAlpha), (A + 1) + (A - 1) * cw + twoRootAAlpha,
                         -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - twoRootAAlpha);
          break;
        case 9: {
          const double al = sw / (2.0 * peakQ);
          st[s] = Biquad(1 + al * A, -2 * cw, 1 - al * A, 1 + al / A, -2 * cw, 1 - al / A);
          break;
        }
        default:
          st[s] = Biquad(A * ((A + 1) + (A - 1) * cw + twoRootAAlpha), -2 * A * ((A - 1) + (A + 1) * cw),
                         A * ((A + 1) + (A - 1) * cw - twoRootAAlpha), (A + 1) - (A - 1) * cw + twoRootAAlpha,
                         2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - twoRootAAlpha);
          break;
      }
      if (alternate) F = std::pow(F, raise);
    }
    return product(st);
  }
  if (type == 11) {
    // Drive 0: the linear ladder.
    double F = c > 0 ? std::min(0.01495 * Raised(201.0, c), 3.0) : 0.0;
    double rk = 0.0;
    if (r > 0) rk = r >= 1 ? 1.9 : 1.9 * r;
    if (several) rk = std::pow(rk + 1.0, static_cast<double>(static_cast<float>(norm))) - 1.0;
    std::vector<TResponse> st(stages);
    for (int32_t s = stages - 1; s >= 0; --s) {
      const double x = std::min((0.01 + F) * static_cast<float>(RateScale) * 0.5, 0.65);
      const double p = 1.873 * x * x * x + 0.4955 * x * x - 0.649 * x + 0.9988;
      const double g = 1.0 - std::exp(-Pi * p * x);
      const double k = static_cast<float>(-(0.9968 + 1.8409 * x - 3.9364 * x * x) * rk);
      const double gain = static_cast<float>(0.5 * (1.0 - k));
      st[s] = [=](TComplex z) {
        const TComplex t = g / (1.0 - (1.0 - g) * z);
        const TComplex t4 = t * t * t * t;
        return gain * (1.0 + z) * t4 / (1.0 - k * z * (1.0 + z) * t4);
      };
      if (alternate) F = std::pow(F, raise);
    }
    return product(st);
  }
  // Phaser.
  const double F = c > 0 ? 0.006666 * Raised(151.0, c) : 0.0;
  const double fb = static_cast<float>(r <= 0 ? 0.0 : (r >= 1 ? 0.9 : 0.9 * std::log(10.0 * r + 1.0) / std::log(11.0)));
  const double x = std::min((0.0001 + F) * static_cast<float>(RateScale), 1.0);
  const double a = static_cast<float>((1.0 - x) / (1.0 + x));
  const int32_t sections = 2 * (S.Alt ? S.Mode + 5 : S.Mode);
  return [=](TComplex z) {
    const TComplex chain = std::pow((z - a) / (1.0 - a * z), sections);
    return chain / (1.0 - fb * z * chain);
  };
}

// The stage at the voice rate: with the 2x path every sample is doubled
// before the stage and each pair averaged after it, which together is
// 0.5 (H2(w/2)(1 + cos w/2) + H2(w/2 - pi)(1 - cos w/2)).
double ExpectedMagnitude(const TResponse& H, bool Doubled, double W) {
  if (!Doubled) return std::abs(H(std::polar(1.0, -W)));
  const double h = W / 2.0;
  return std::abs(0.5 * (H(std::polar(1.0, -h)) * (1.0 + std::cos(h)) +
                         H(std::polar(1.0, -(h - Pi))) * (1.0 - std::cos(h))));
}

TEST_F(VoiceFilters, ResponsesOfEveryTypeMatchTheirTransferFunctions) {
  struct TRate {
    int32_t Rate;
    bool OverSample;
  };
  const TRate rates[] = {{44100, false}, {96000, true}};
  const struct {
    float C, R;
  } controls[] = {{0.45f, 0.25f}, {0.65f, 0.55f}};
  for (const TRate& rate : rates) {
    Make(rate.Rate);
    for (int32_t type = 0; type <= FilterTypeHigh; ++type) {
      for (int32_t variant = 0; variant < 2; ++variant) {
        for (const auto& cr : controls) {
          TSettings s;
          s.Type = type;
          s.Mode = variant == 0 ? 1 : 4 + type % 2;
          s.Alt = variant == 1;
          s.OverSample = rate.OverSample;
          s.C = cr.C;
          s.R = cr.R;
          s.Drive = type == 11 ? 0 : 90;
          if (type == 0) s.Low = 1.0f, s.Band = 0.5f, s.High = 0.25f;
          SCOPED_TRACE(testing::Message() << "rate " << rate.Rate << " type " << type << " mode " << s.Mode
                                          << " C " << s.C << " R " << s.R);
          TOpParam& p = Setup(s);
          const bool doubled = rate.Rate == 96000 || type == 11;
          ASSERT_EQ(p.Oversample2, doubled);
          const double filterScale = 44100.0 / (doubled ? 2 * rate.Rate : rate.Rate);
          const TResponse H = Expected(s, filterScale);
          const std::vector<float> h = Impulse(p, 65536);
          for (int32_t k = 0; k <= 24; ++k) {
            const double hz = std::max(rate.Rate / 8.0 * k / 24.0, 5.0);
            const double want = ExpectedMagnitude(H, doubled, 2.0 * Pi * hz / rate.Rate);
            const double got = Measure(h, hz);
            if (want > 1e-3)
              EXPECT_NEAR(DB(got), DB(want), 0.05) << hz << " Hz";
            else
              EXPECT_NEAR(got, want, 1e-4) << hz << " Hz";
          }
        }
      }
    }
  }
}

TEST_F(VoiceFilters, PhysicalChecks) {
  for (int32_t rate : {44100, 96000}) {
    SCOPED_TRACE(rate);
    Make(rate);
    const int32_t len = 32768;
    TSettings s;
    // The low pass at cutoff 0.5 has its corner at (0.003 + F) x 44100 and
    // |H| = Q there.
    s.Type = 3, s.C = 0.5f, s.R = 0.5f, s.OverSample = true;
    TOpParam* p = &Setup(s);
    const double F = 0.000664666667 * (std::pow(1501.0, 0.5) - 1.0);
    EXPECT_NEAR(F, 0.025087, 1e-6);
    EXPECT_NEAR(Measure(Impulse(*p, len), (0.003 + F) * 44100.0), 1.191, 0.003);

    // Band pass peaks at 0 dB, peaking at G^2 at their centres.
    s = {}, s.Type = 4, s.C = 0.5f, s.R = 0.5f;
    p = &Setup(s);
    const double centreBP = (0.0001 + 0.000399933333 * (std::pow(1501.0, 0.5) - 1.0)) * 44100.0;
    EXPECT_NEAR(DB(Measure(Impulse(*p, len), centreBP)), 0.0, 0.1);
    s.Type = 9, s.Drive = 96;
    p = &Setup(s);
    const double G = std::pow(8.0, 96.0 / 64.0 - 1.0);
    EXPECT_NEAR(DB(Measure(Impulse(*p, len), centreBP)), DB(G * G), 0.1);

    // The low shelf at DC: +-36.12 dB at the ends of its gain, flat at 64.
    const struct {
      int32_t Drive;
      double DB;
      double Tolerance;
    } shelves[] = {{128, 36.12, 0.01}, {0, -36.12, 0.01}, {64, 0.0, 0.01}};
    for (const auto& c : shelves) {
      s = {}, s.Type = 8, s.Drive = c.Drive;
      p = &Setup(s);
      std::vector<float> h = Impulse(*p, len);
      EXPECT_NEAR(DB(Measure(h, 0.0)), c.DB, c.Tolerance) << c.Drive;
      if (c.Drive == 64) {
        for (double hz = 0; hz < rate / 2.5; hz += 997.0) EXPECT_NEAR(DB(Measure(h, hz)), 0.0, 0.01);
      }
    }

    // All pass and phaser at resonance 0 are flat; the phaser at resonance 1
    // peaks at 1 / (1 - 0.9).
    for (int32_t type : {7, 12}) {
      s = {}, s.Type = type, s.R = 0.0f, s.Mode = 3;
      p = &Setup(s);
      std::vector<float> h = Impulse(*p, len);
      for (double hz = 0; hz < rate / 2.5; hz += 1009.0) EXPECT_NEAR(DB(Measure(h, hz)), 0.0, 0.01) << type;
    }
    s = {}, s.Type = 12, s.R = 1.0f;
    p = &Setup(s);
    EXPECT_NEAR(DB(Measure(Impulse(*p, len), 0.0)), 20.0, 0.3);

    // The two-pole low pass passes DC; the high pass stops it.
    s = {}, s.Type = 1;
    p = &Setup(s);
    EXPECT_NEAR(DB(Measure(Impulse(*p, len), 0.0)), 0.0, 0.01);
    s.Type = 2;
    p = &Setup(s);
    EXPECT_LT(DB(Measure(Impulse(*p, len), 0.0)), -100.0);

    // The linear ladder at resonance 0 falls 24 dB per octave well above
    // its corner.
    s = {}, s.Type = 11, s.Drive = 0, s.C = 0.1f, s.R = 0.0f;
    p = &Setup(s);
    ASSERT_EQ(p->Stages[0].B1, 0.0);
    std::vector<float> h = Impulse(*p, len);
    const double f1 = rate / 20.0;
    EXPECT_NEAR(DB(Measure(h, f1)) - DB(Measure(h, f1 / 2.0)), -24.0, 2.0);
  }
}

// Stage index s's angle w from its biquad coefficients (kinds 1-5).
double StageW(const TFilterStage& S) { return std::acos(-S.A1 / (1.0 + S.A2)); }

TEST_F(VoiceFilters, SetupCases) {
  Make(44100);
  TSettings s;
  // Mode 0 and a type past the table leave the block untouched.
  for (const auto& [type, mode] : {std::pair{3, 0}, std::pair{13, 1}, std::pair{255, 5}}) {
    s = {}, s.Type = type, s.Mode = mode;
    TOpParam& p = Setup(s);
    EXPECT_EQ(p.StageHigh, -1);
    std::vector<float> x = {1.0f, -0.5f, 0.25f, 3.0f};
    const std::vector<float> before = x;
    Run(p, x);
    EXPECT_EQ(x, before);
  }

  // Staggered stages: mode 4 at F and F^0.5, mode 5 at F, F^0.75, F^0.5625.
  const double W = Pi * 2.0;
  for (int32_t mode : {4, 5}) {
    s = {}, s.Type = 6, s.Mode = mode, s.C = 0.6f;
    TOpParam& p = Setup(s);
    std::vector<float> x(8, 0.0f);
    Run(p, x);
    ASSERT_EQ(p.StageHigh, mode - 3);
    EXPECT_EQ(p.Alternate, 1);
    const double F = 0.000399933333 * Raised(1501.0, 0.6);
    const std::vector<double> want = mode == 4 ? std::vector<double>{0.5, 1.0} : std::vector<double>{0.5625, 0.75, 1.0};
    for (int32_t st = 0; st <= p.StageHigh; ++st)
      EXPECT_NEAR(StageW(p.Stages[st]), (0.0001 + std::pow(F, want[st])) * W, 1e-6) << mode << " " << st;
  }
  // C <= 0: table entry 0 and w = offset x W.
  s = {}, s.Type = 0, s.C = -0.3f;
  {
    TOpParam& p = Setup(s);
    std::vector<float> x(4, 0.0f);
    Run(p, x);
    EXPECT_EQ(p.Stages[0].Freq, plug->SVFTables[0][0]);
  }
  s.Type = 3;
  {
    TOpParam& p = Setup(s);
    std::vector<float> x(4, 0.0f);
    Run(p, x);
    EXPECT_NEAR(StageW(p.Stages[0]), 0.003 * W, 1e-7);
  }
  // Resonance 1 of the state-variable type: q = 0.2, or 0.04 with the
  // alternate switch (before its rate scaling).
  for (bool alt : {false, true}) {
    s = {}, s.Type = 0, s.R = 1.0f, s.Alt = alt;
    TOpParam& p = Setup(s);
    p.ArtValue[2] = 0.5f;
    p.ArtValue[3] = 1.0f;
    plug->UpdateFilterCoefs(p);
    EXPECT_FLOAT_EQ(p.Stages[0].Res, alt ? 0.04f : 0.2f);
  }
  // A cutoff that is not a number or huge reads inside the table.
  for (float c : {std::numeric_limits<float>::quiet_NaN(), 1e30f, std::numeric_limits<float>::infinity()}) {
    s = {}, s.Type = 0, s.C = c;
    TOpParam& p = Setup(s);
    std::vector<float> x(4, 0.0f);
    Run(p, x);
    const auto& table = plug->SVFTables[0];
    EXPECT_TRUE(p.Stages[0].Freq == table.front() || p.Stages[0].Freq == table.back()) << c;
  }
  // A damaged mode 9 runs as mode 5; a phaser in it as 10 section pairs.
  s = {}, s.Type = 0, s.Mode = 9;
  {
    TOpParam& p = Setup(s);
    EXPECT_EQ(p.StageHigh, 2);
    EXPECT_EQ(p.Alternate, 1);
    std::vector<float> x(300, 0.5f);
    Run(p, x);
  }
  s.Type = 12, s.Alt = true;
  {
    TOpParam& p = Setup(s);
    EXPECT_EQ(p.Phaser.Stages, 10);
    std::vector<float> x(300, 0.5f);
    Run(p, x);
  }
  // The phaser in mode 3 with the switch: 8 section pairs.
  s.Mode = 3;
  EXPECT_EQ(Setup(s).Phaser.Stages, 8);
}

TEST_F(VoiceFilters, OversamplingDecisionsAndTables) {
  const struct {
    int32_t Rate, Type;
    bool Switch;
    bool Doubled;
  } cases[] = {
      {96000, 0, true, true},   {176400, 0, true, false}, {44100, 3, false, false},
      {48000, 11, false, true}, {88200, 11, false, false}, {44100, 12, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rate << " type " << c.Type);
    Make(c.Rate);
    TSettings s;
    s.Type = c.Type, s.OverSample = c.Switch;
    TOpParam& p = Setup(s);
    EXPECT_EQ(p.Oversample2, c.Doubled);
    EXPECT_FLOAT_EQ(p.RateScale, static_cast<float>(44100.0 / (c.Doubled ? 2 * c.Rate : c.Rate)));
    if (c.Type == 0) {
      std::vector<float> x(4, 0.0f);
      Run(p, x);
      const std::vector<float>& table = plug->SVFTables[c.Doubled ? 1 : 0];
      EXPECT_EQ(p.Stages[0].Freq, table[Round(0.0396 * Raised(26.0, 0.5) * 2048.0)]);
    }
  }
  // A low rate cuts the state-variable table: every index past the cut
  // reads 1.175.
  Make(8000);
  const std::vector<float>& t = plug->SVFTables[0];
  ASSERT_LT(t.size(), 4096u);
  EXPECT_EQ(t.back(), 1.175f);
  for (size_t i = 0; i + 1 < t.size(); ++i) ASSERT_LT(t[i], 1.175f);
  TSettings s;
  s.Type = 0, s.C = 1.0f;
  TOpParam& p = Setup(s);
  std::vector<float> x(4, 0.0f);
  Run(p, x);
  EXPECT_EQ(p.Stages[0].Freq, 1.175f);
}

// Every type, in a plain and an alternate mode, with both switches, renders
// its blocks without touching the heap.
TEST_F(VoiceFilters, RenderAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  Make(48000);
  std::vector<float> x(1000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.05f * static_cast<float>(i));
  for (int32_t type = 0; type <= FilterTypeHigh; ++type) {
    for (int32_t mode : {3, 5}) {
      TSettings s;
      s.Type = type, s.Mode = mode, s.Alt = true, s.OverSample = true, s.Drive = 100;
      TOpParam& p = Setup(s);
      std::vector<float> y = x;
      AllocCountScope scope;
      Run(p, y);
      EXPECT_EQ(scope.Count(), 0) << type << " " << mode;
      for (float v : y) ASSERT_TRUE(std::isfinite(v)) << type << " " << mode;
    }
  }
}

// A note start sets up the stage of each filter module from its record.
TEST_F(VoiceFilters, NoteStartSetsUpTheFilterStages) {
  Make(44100);
  plug->Modules[6].Params[0] = 2;
  plug->Modules[6].FilterType = 3;
  plug->Modules[7].Params[0] = 5;
  plug->Modules[7].FilterType = 12;
  plug->Modules[7].AltResonance = 1;
  plug->Modules[8].Params[0] = 0;
  auto* v = reinterpret_cast<TPlugVoice*>(plug->TriggerVoice(host.Note(60.0f), 1));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Modules[6].StageHigh, 1);
  EXPECT_EQ(v->Modules[6].FilterType, 3);
  EXPECT_FLOAT_EQ(v->Modules[6].StageNorm, 0.5f);
  EXPECT_EQ(v->Modules[7].Phaser.Stages, 10);
  EXPECT_EQ(v->Modules[8].StageHigh, -1);
  plug->KillVoice(reinterpret_cast<intptr_t>(v));
}

}  // namespace

// Voices of one structure rendered side by side run the biquad stages of
// their first active filter side by side too, one voice to a lane (SSE2 and,
// where the processor has it, AVX): the mix is that of the same voices
// rendered one after the other, over blocks of several lengths, at draft and
// render quality. Structures that the lanes cannot take (an operator heard
// directly, another filter type) fall back to one voice at a time.
TEST(VoiceFilterLanes, VoicesSideBySideGiveEachVoicesBits) {
  struct TCase {
    const char* Name;
    int32_t LaneFilter;                  // what LaneBiquadFilter answers
    int32_t Type[3], Mode[3];            // of filters 1..3, mode 0 off
    bool OverSample, Shaper, ToNext, Direct;
  };
  const TCase cases[] = {
      {"one low-pass stage", 0, {3, 3, 3}, {1, 0, 0}, false, false, false, false},
      {"three stages, 2x, shaped, into a state-variable filter", 0, {6, 0, 3}, {3, 1, 0}, true, true, true, false},
      {"staggered peaking stages in filter 2", 1, {3, 9, 3}, {0, 5, 0}, false, true, false, false},
      {"an operator heard directly", -1, {3, 3, 3}, {2, 0, 0}, false, false, false, true},
      {"a ladder", -1, {11, 3, 3}, {1, 0, 0}, false, false, false, false},
  };
  const int32_t lengths[] = {37, 256, 5, 130, 1, 77};
  TCpuFeatures cpu = CpuFeatures();
  const bool avx = cpu.AVX;
  for (const bool render : {false, true}) {
    TVoiceTestHost host;
    TTestPlug* plug = host.MakeEngine();
    ASSERT_TRUE(IPPLibraryComplete());
    if (render) plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
    intptr_t tag = 1;
    for (const TCase& c : cases) {
      std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
      const int32_t first = c.Mode[0] > 0 ? 0 : 1;
      for (int32_t pair = 0; pair < 3; ++pair) {
        plug->Settings.ModMatrix[0][2 * pair][2 * pair + 1] = 128;
        plug->Settings.ModMatrix[0][FilterModule + first][2 * pair] = 256;
      }
      const int32_t last = c.ToNext ? first + 1 : first;
      plug->Settings.ModMatrix[0][FilterModule + last][MatrixOutputColumn] = 256;
      plug->Settings.ModMatrix[0][FilterModule + last][MatrixEffectsColumn] = 128;
      if (c.Direct) plug->Settings.ModMatrix[0][2][MatrixOutputColumn] = 200;
      for (int32_t k = 0; k < 3; ++k) {
        TOperator& f = plug->Modules[FilterModule + k];
        f.FilterType = static_cast<uint8_t>(c.Type[k]);
        f.Params[0] = c.Mode[k];
        f.Params[2] = 150 + 20 * k;
        f.Params[3] = 90;
        f.Params[4] = 100;
        f.Params[9] = k == first && c.ToNext ? 200 : 0;
        f.OversampleWhenRequired = c.OverSample;
        f.WaveshaperOn = c.Shaper;
        f.WSPreAmp = 1.5f;
        f.WSMix = 0.7f;
        plug->UpdateFilter(FilterModule + k);
        plug->BuildWaveshaperTable(FilterModule + k);
        f.Articulators[2]->Envelope->Enabled = 1;  // the cut-off moves
        f.Articulators[1]->Envelope->Enabled = 1;  // and the volume
      }
      plug->ApplyModMatrix();
      for (int32_t op = 0; op < OperatorCount; ++op) plug->Modules[op].Articulators[1]->Envelope->Enabled = 1;
      for (const bool wide : {false, true}) {
        if (wide && !avx) continue;
        cpu.AVX = wide;
        InitOscillatorKernels(cpu);
        InitFilterKernels(cpu);
        for (const int32_t count : {2, 3, VoiceLaneWidth}) {
          SCOPED_TRACE(testing::Message() << c.Name << (render ? ", render" : ", draft") << ", lanes "
                                          << VoiceLaneWidth << ", voices " << count);
          std::vector<float> sound[2];
          for (int32_t form = 0; form < 2; ++form) {
            TPlugVoice* voices[TTestPlug::MaxVoiceLanes];
            for (int32_t k = 0; k < count; ++k)
              voices[k] = reinterpret_cast<TPlugVoice*>(plug->TriggerVoice(host.Note(40.0f + 7.0f * k), tag++));
            for (int32_t k = 1; k < count; ++k) ASSERT_TRUE(plug->VoiceRendersWith(*voices[0], *voices[k]));
            ASSERT_EQ(plug->LaneBiquadFilter(voices, count), c.LaneFilter);
            // At render quality the voices run at 8x the rate: more rounds
            // take them past their attacks.
            for (int32_t round = 0; round < (render ? 12 : 3); ++round)
              for (const int32_t n : lengths) {
                std::fill(plug->MixBuf, plug->MixBuf + 2 * n, 0.0f);
                std::fill(plug->SendBuf, plug->SendBuf + 2 * n, 0.0f);
                if (form == 0) {
                  for (int32_t k = 0; k < count; ++k) plug->RenderVoice(*voices[k], n);
                } else {
                  plug->RenderVoices(voices, count, n);
                }
                sound[form].insert(sound[form].end(), plug->MixBuf, plug->MixBuf + 2 * n);
                sound[form].insert(sound[form].end(), plug->SendBuf, plug->SendBuf + 2 * n);
              }
            plug->KillAllVoices();
          }
          ASSERT_EQ(sound[0].size(), sound[1].size());
          EXPECT_EQ(std::memcmp(sound[0].data(), sound[1].data(), sound[0].size() * sizeof(float)), 0);
          EXPECT_GT(*std::max_element(sound[0].begin(), sound[0].end()), 0.01f);
        }
      }
    }
    plug->DestroySelf();
  }
  InitOscillatorKernels(CpuFeatures());
  InitFilterKernels(CpuFeatures());
}
