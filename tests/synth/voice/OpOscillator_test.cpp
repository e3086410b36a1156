// The operator stage: frequency, pitch-table choice, the two render paths
// and their kernels, modulation, the plucked string, the band limit at
// every voice rate, and a start-render-kill cycle that allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "AllocCounter.h"
#include "CpuFeatures.h"
#include "dsp/DSP_FFT.h"
#include "dsp/DSP_IPP.h"
#include "voice/OpOscillator.h"
#include "Rounding.h"
#include "VoiceTestHost.h"

namespace {

constexpr double Pi = std::numbers::pi;

struct TCell {
  int32_t Page, Row, Column, Value;
};

class Oscillator : public ::testing::Test {
 protected:
  void SetUp() override {
    plug = host.MakeEngine();
    ASSERT_TRUE(IPPLibraryComplete());
    Route({{0, 0, 8, 256}});
  }
  void TearDown() override {
    OscPhaseStep = saved;
    plug->DestroySelf();
  }

  void Route(const std::vector<TCell>& Cells) {
    std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
    for (const TCell& c : Cells) plug->Settings.ModMatrix[c.Page][c.Row][c.Column] = c.Value;
    plug->ApplyModMatrix();
  }
  // Operator Op at a fixed frequency (no key tracking).
  void Fixed(int32_t Op, double Hz) {
    plug->Modules[Op].Ratio = 0;
    plug->Modules[Op].FreqOffset = Round(Hz * 100.0);
    plug->UpdateOperator(Op);
  }
  // A saw of one harmonic with the band limit on.
  void Saw(int32_t Op, bool AttenuateRinging = false) {
    TOperator& m = plug->Modules[Op];
    m.Description = TShapeDescription{};
    m.Description.Magnitudes[0] = 1.0f;
    m.Description.Shape = 256;
    m.Description.PreFilter = 128;
    m.BandLimit = 1;
    m.AttenuateRinging = AttenuateRinging ? 1 : 0;
    plug->RebuildShape(Op);
  }
  TPlugVoice& Start(float Note = 60.0f) {
    auto* v = reinterpret_cast<TPlugVoice*>(plug->TriggerVoice(host.Note(Note), nextTag++));
    EXPECT_NE(v, nullptr);
    return *v;
  }
  // Count samples of operator Op, rendered a control block at a time.
  std::vector<float> Render(TPlugVoice& V, int32_t Op, int32_t Count) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(Count));
    while (static_cast<int32_t>(out.size()) < Count) {
      const int32_t n = std::min(plug->ControlBlock, Count - static_cast<int32_t>(out.size()));
      plug->RenderVoiceOperators(V, n);
      const float* block = plug->WorkBuf(V.BufferBank + Op);
      out.insert(out.end(), block, block + n);
    }
    return out;
  }

  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
  intptr_t nextTag = 1;
  TOscPhaseStepProc saved = OscPhaseStep;
};

// The amplitude of the component at Hz (Rate samples a second) under a Hann
// window: 1.0 for a full-scale sine.
double Amplitude(const std::vector<float>& X, double Rate, double Hz) {
  std::complex<double> sum = 0.0;
  double weight = 0.0;
  const double n = static_cast<double>(X.size());
  for (size_t i = 0; i < X.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * Pi * i / n);
    sum += w * X[i] * std::polar(1.0, -2.0 * Pi * Hz * i / Rate);
    weight += w;
  }
  return 2.0 * std::abs(sum) / weight;
}

// The bin magnitudes 0 .. Size/2 of a table of Size samples.
std::vector<double> TableBins(const float* Table, int32_t Size) {
  TFFT fft;
  EXPECT_TRUE(fft.Init(FFTOrderOf(Size), 2, ippAlgHintAccurate, IPP_FFT_DIV_FWD_BY_N));
  std::vector<double> x(Table, Table + Size), pack(static_cast<size_t>(Size));
  fft.Forward(x.data(), pack.data());
  std::vector<double> bins(static_cast<size_t>(Size / 2 + 1));
  bins[0] = std::fabs(pack[0]);
  for (int32_t k = 1; k < Size / 2; ++k) bins[k] = std::hypot(pack[2 * k - 1], pack[2 * k]);
  bins[Size / 2] = std::fabs(pack[Size - 1]);
  return bins;
}

// The engine's operators hold shared shapes: equal descriptions in two
// instances share one, render quality builds the high-quality ones and
// lends the pool its larger blocks for as long as it is on.
TEST_F(Oscillator, EngineShapeWiring) {
  TVoiceTestHost otherHost;
  TTestPlug* other = otherHost.MakeEngine(44100, 2);
  TTavmirShape* shape = plug->Modules[0].Shape;
  ASSERT_NE(shape, nullptr);
  for (TTestPlug* p : {plug, other})
    for (int32_t op = 0; op < OperatorCount; ++op) EXPECT_EQ(p->Modules[op].Shape, shape);
  EXPECT_EQ(shape->RefCount.load(), 2 * OperatorCount);
  EXPECT_EQ(shape->Options.HighQuality, 0);

  const int32_t bigBlocks = FreeShapeTableBlockCount(ShapeBigOrder);
  plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
  TTavmirShape* high = plug->Modules[0].Shape;
  EXPECT_NE(high, shape);
  EXPECT_EQ(high->Options.HighQuality, 1);
  EXPECT_EQ(high->FFT->Order(), ShapeBigOrder);
  EXPECT_EQ(shape->RefCount.load(), OperatorCount);
  EXPECT_EQ(FreeShapeTableBlockCount(ShapeBigOrder), bigBlocks + VoicePoolSize * OperatorCount);
  plug->Dispatcher(HPM_SetFlags, 0, 0);
  EXPECT_EQ(plug->Modules[0].Shape, shape);
  EXPECT_EQ(FreeShapeTableBlockCount(ShapeBigOrder), bigBlocks);
  other->DestroySelf();
  EXPECT_EQ(shape->RefCount.load(), OperatorCount);
}

TEST_F(Oscillator, BaseFrequency) {
  TPlugVoice& v = Start(60);
  EXPECT_NEAR(v.Modules[0].BaseStep, 523.2511306 / 44100.0, 1e-6 * 523.2511306 / 44100.0);
  // A fixed offset below minus the product stops the operator: the phase
  // holds and the output stays where it was.
  plug->Modules[1].FreqOffset = -2000000;
  plug->UpdateOperator(1);
  Route({{0, 1, 8, 256}});
  TPlugVoice& w = Start(60);
  EXPECT_EQ(w.Modules[1].BaseStep, 0.0f);
  const std::vector<float> out = Render(w, 1, 500);
  for (float s : out) EXPECT_EQ(s, out[0]);
}

TEST_F(Oscillator, Note57PlaysA440) {
  TPlugVoice& v = Start(57);
  const std::vector<float> out = Render(v, 0, 44100);
  double best = 0.0, peak = 0.0;
  for (double hz = 439.0; hz <= 441.0; hz += 0.01) {
    const double a = Amplitude(out, 44100.0, hz);
    if (a > peak) {
      peak = a;
      best = hz;
    }
  }
  EXPECT_NEAR(best, 440.0, 0.1);
  EXPECT_NEAR(peak, 1.0, 0.01);
}

TEST_F(Oscillator, PitchTableChoiceAndStep) {
  Saw(0);
  Fixed(0, 1000.0);
  TPlugVoice& v = Start();
  Render(v, 0, 10);
  EXPECT_EQ(v.Modules[0].FirstFade, 20);
  EXPECT_EQ(v.Modules[0].LastFade, 22);
  EXPECT_EQ(v.Modules[0].Size, 4096);
  EXPECT_NE(v.Modules[0].TableRec, nullptr);
  // Far above the Nyquist frequency the step stops at half the table.
  Fixed(1, 30000.0);
  Saw(1);
  Route({{0, 1, 8, 256}});
  TPlugVoice& w = Start();
  Render(w, 1, 10);
  EXPECT_EQ(w.Modules[1].Step, w.Modules[1].Size / 2.0f);
  // Without the band limit every pitch plays the base table.
  plug->Modules[1].BandLimit = 0;
  plug->RebuildShape(1);
  TPlugVoice& x = Start();
  Render(x, 1, 10);
  EXPECT_EQ(x.Modules[1].Size, ShapeTableSize);
  EXPECT_EQ(x.Modules[1].TableRec, nullptr);
  EXPECT_EQ(x.Modules[1].Table, plug->Modules[1].Shape->BaseTable.get());
}

// A silent operator on the vector path writes zeros and moves its phase as
// a sounding one does.
TEST_F(Oscillator, SilentVectorOperatorKeepsItsPhase) {
  Route({{0, 0, 8, 256}, {0, 1, 8, 256}});
  plug->Modules[1].Params[1] = 0;  // volume
  plug->UpdateOperatorGains(1);
  for (TOscPhaseStepProc kernel : {OscPhaseStepSSE, OscPhaseStepX87}) {
    OscPhaseStep = kernel;
    TPlugVoice& v = Start();
    ASSERT_EQ(v.PerSampleHigh, -1);
    for (int i = 0; i < 20; ++i) {
      plug->RenderVoiceOperators(v, plug->ControlBlock);
      const float* silent = plug->WorkBuf(1);
      for (int32_t k = 0; k < plug->ControlBlock; ++k) ASSERT_EQ(silent[k], 0.0f);
      const double period = v.Modules[0].Size;
      EXPECT_NEAR(std::fmod(v.Modules[1].Phase, period), std::fmod(v.Modules[0].Phase, period), 1e-6);
    }
  }
}

// With operators 1 and 2 per sample in that order, operator 2's output
// reaches operator 1 one sample later.
TEST_F(Oscillator, PerSampleOrder) {
  Route({{0, 1, 8, 256}, {0, 1, 2, 256}});
  TPlugVoice& v = Start();
  ASSERT_EQ(v.ProcessList.Count, 2);
  EXPECT_EQ(v.ProcessList[0]->Index, 1);
  EXPECT_EQ(v.ProcessList[1]->Index, 2);
  EXPECT_EQ(v.PerSampleHigh, 1);
  const TOpParam& two = v.Modules[2];
  for (int i = 0; i < 50; ++i) {
    plug->RenderVoiceOperators(v, 1);
    const float s2 = plug->WorkBuf(2)[0];
    EXPECT_FLOAT_EQ(v.Modules[1].PMInput, two.FMTargets[0].Amount * s2);
    EXPECT_EQ(two.PMInput, 0.0f);
  }
}

// Phase modulation of a sine by a sine at index beta puts |J_n(beta)| into
// sideband n.
TEST_F(Oscillator, PhaseModulationSidebands) {
  Route({{0, 0, 8, 256}, {0, 0, 1, 256}});
  const double fc = 4410.0, fm = 441.0;
  Fixed(0, fc);
  Fixed(1, fm);
  for (double beta : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(beta);
    TPlugVoice& v = Start();
    // The modulator's level sets the index: amount 4 cycles per unit.
    ASSERT_EQ(v.Modules[1].FMTargets[0].Amount, 4.0f);
    v.Modules[1].ArtValue[1] = static_cast<float>(beta / (2.0 * Pi * 4.0));
    const std::vector<float> out = Render(v, 0, 44100);
    for (int n = -4; n <= 4; ++n) {
      const double expected = std::fabs(std::cyl_bessel_j(std::abs(n), beta));
      if (expected < 0.01) continue;
      const double measured = Amplitude(out, 44100.0, fc + n * fm);
      EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.5) << "sideband " << n;
    }
    plug->KillVoice(reinterpret_cast<intptr_t>(&v));
  }
}

// Each kernel matches its own phase arithmetic replayed here, with the
// interpolation in double precision: within 1e-6 of the table's peak.
TEST(OscillatorKernels, MatchTheirReferences) {
  std::vector<float> table(4097);
  for (int32_t i = 0; i < 4096; ++i) table[i] = static_cast<float>(std::sin(2.0 * Pi * i / 4096) + 0.3 * std::sin(6.0 * Pi * i / 4096));
  table[4096] = table[0];
  const double peak = *std::max_element(table.begin(), table.end());
  alignas(16) int32_t index[100];
  alignas(16) float frac[100];
  auto value = [&](int32_t i, double f) { return table[i] + (static_cast<double>(table[i + 1]) - table[i]) * f; };
  auto vector = [&](int32_t k) { return table[index[k]] + (table[index[k] + 1] - table[index[k]]) * frac[k]; };

  struct TCase {
    double Phase;
    float Step;
  };
  const TCase cases[] = {{4096.0, 1.0f}, {4100.25, 0.5f}, {5000.0, 37.123f}, {6000.75, 2048.0f}, {4096.5, 0.0f}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Phase);
    for (int32_t count : {96, 93}) {
      TOpParam op{};
      op.Mask = 4095;
      op.Step = c.Step;
      op.Phase = c.Phase;
      OscPhaseStepX87(index, frac, count, op);
      double p = c.Phase;
      for (int32_t k = 0; k < count; ++k) {
        const int32_t i = static_cast<int32_t>(std::nearbyint(p - 0.5));
        ASSERT_NEAR(vector(k), value(i & 4095, p - i), 1e-6 * peak) << k;
        p += c.Step;
      }
      EXPECT_EQ(op.Phase, p);

      op.Phase = c.Phase;
      OscPhaseStepSSE(index, frac, count, op);
      const float start = static_cast<float>(c.Phase);
      for (int32_t g = 0; g < (count + 3) / 4; ++g) {
        for (int32_t j = 0; j < 4; ++j) {
          // Single precision: the start plus j steps, four steps a group.
          float q = start + static_cast<float>(j) * c.Step;
          for (int32_t s = 0; s < g; ++s) q += 4.0f * c.Step;
          const int32_t i = static_cast<int32_t>(q);
          ASSERT_NEAR(vector(4 * g + j), value(i & 4095, static_cast<double>(q) - i), 1e-6 * peak) << g << " " << j;
        }
      }
      EXPECT_EQ(op.Phase, c.Phase + static_cast<double>(count) * c.Step);
    }
  }
  // At an exact integer phase the reference form may take the lower index
  // with fraction 1; the guard sample makes that the same value.
  TOpParam op{};
  op.Mask = 4095;
  op.Phase = 4096.0 + 5.0;
  OscPhaseStepX87(index, frac, 4, op);
  EXPECT_EQ(index[0], 4);
  EXPECT_EQ(frac[0], 1.0f);
  EXPECT_NEAR(vector(0), table[5], 1e-7);
}

TEST(OscillatorKernels, StartUpChoosesSSE2) {
  TCpuFeatures cpu;
  cpu.SSE2 = true;
  const TOscPhaseStepProc before = OscPhaseStep;
  InitOscillatorKernels(cpu);
  EXPECT_EQ(OscPhaseStep, &OscPhaseStepSSE);
  cpu.SSE2 = false;
  InitOscillatorKernels(cpu);
  EXPECT_EQ(OscPhaseStep, &OscPhaseStepX87);
  EXPECT_EQ(Sqrt2, std::sqrt(2.0f));
  OscPhaseStep = before;
#if defined(__x86_64__)
  EXPECT_TRUE(CpuFeatures().SSE2);
#endif
}

// A plucked string at 441 Hz: a line of 200 samples (88200 a second) read
// at the speed that makes its period 100 output samples.
TEST_F(Oscillator, PluckedString) {
  Fixed(0, 441.0);
  plug->Modules[0].Pluck = 1;
  TPlugVoice& v = Start();
  EXPECT_EQ(v.Modules[0].PluckLength, 200);
  EXPECT_EQ(v.Modules[0].PluckEnd - v.Modules[0].PluckBuffer, 200);
  EXPECT_EQ(v.PerSampleHigh, 0);
  const std::vector<float> out = Render(v, 0, 8820);
  auto correlation = [&](int32_t lag) {
    double sum = 0.0;
    for (size_t i = 2000; i + lag < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i + lag];
    return sum;
  };
  int32_t best = 80;
  for (int32_t lag = 80; lag <= 120; ++lag)
    if (correlation(lag) > correlation(best)) best = lag;
  const double a = correlation(best - 1), b = correlation(best), c = correlation(best + 1);
  const double period = best + 0.5 * (a - c) / (a - 2.0 * b + c);
  EXPECT_NEAR(period, 100.0, 0.5);
  // The string plays its base table, whatever the band limit says.
  EXPECT_EQ(v.Modules[0].TableRec, nullptr);
}

// A standing plucked operator gets the longest line, 2^P samples.
TEST_F(Oscillator, PluckedStringAtZeroFrequency) {
  Fixed(0, 0.0);
  plug->Modules[0].Pluck = 1;
  TPlugVoice& v = Start();
  EXPECT_EQ(v.Modules[0].BaseStep, 0.0f);
  EXPECT_EQ(v.Modules[0].PluckLength, 4096);
  const std::vector<float> out = Render(v, 0, 1000);
  for (float s : out) EXPECT_TRUE(std::isfinite(s));
  plug->KillVoice(reinterpret_cast<intptr_t>(&v));
  plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
  Fixed(0, 0.0);
  TPlugVoice& w = Start();
  EXPECT_EQ(w.Modules[0].PluckLength, 16384);
  Render(w, 0, 1000);
}

// No partial of a pitch table reaches the Nyquist frequency of the voice
// rate, and a second of a saw, on either path, keeps everything that is
// not a harmonic 60 dB below the fundamental.
TEST_F(Oscillator, BandLimitAtEveryVoiceRate) {
  struct TRate {
    int32_t Rate;
    bool RenderQuality;
  };
  const TRate rates[] = {{22050, false}, {32000, false}, {44100, false},
                         {48000, false}, {96000, false}, {44100, true}};
  for (const TRate& r : rates) {
    plug->Dispatcher(HPM_SetFlags, 0, r.RenderQuality ? HPM_FLAG_RENDER_QUALITY : 0);
    plug->Dispatcher(HPM_SetSampleRate, 0, r.Rate);
    const int32_t rate = plug->Renderer->Rate;
    ASSERT_EQ(rate, r.RenderQuality ? 8 * r.Rate : r.Rate);
    for (bool ringing : {false, true}) {
      Saw(0, ringing);
      Saw(1);
      plug->Modules[1].Params[1] = 0;  // silent, so its modulation adds nothing
      plug->UpdateOperatorGains(1);
      for (double f0 : {110.37, 1000.37, 5000.37}) {
        Fixed(0, f0);
        for (bool perSample : {false, true}) {
          SCOPED_TRACE(testing::Message() << rate << " Hz, " << f0 << " Hz, ringing " << ringing
                                          << (perSample ? ", per sample" : ", vector"));
          if (perSample) Route({{0, 0, 8, 256}, {0, 0, 1, 256}});
          else Route({{0, 0, 8, 256}});
          TPlugVoice& v = Start();
          ASSERT_EQ(v.Modules[0].PerSample != 0, perSample);
          const std::vector<float> out = Render(v, 0, rate);
          const TOpParam& op = v.Modules[0];
          EXPECT_EQ(op.Size, r.RenderQuality ? 16384 : 4096);

          // (a) The table.
          const std::vector<double> bins = TableBins(op.Table, op.Size);
          const int32_t bound = std::min(std::min(op.LastFade, op.Size / 2), static_cast<int32_t>(rate / (2.0 * f0)));
          double worst = 0.0;
          for (int32_t k = bound + 1; k <= op.Size / 2; ++k) worst = std::max(worst, bins[k]);
          EXPECT_LT(worst, 1e-6 * bins[1]) << "bound " << bound;

          // (b) The sound: a Blackman-Harris window, zero-padded.
          const int32_t order = FFTOrderOf(rate);
          const int32_t size = int32_t{1} << order;
          std::vector<double> x(static_cast<size_t>(size), 0.0), pack(static_cast<size_t>(size));
          for (int32_t i = 0; i < rate; ++i) {
            const double t = 2.0 * Pi * i / rate;
            const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
            x[i] = w * out[i];
          }
          TFFT fft;
          ASSERT_TRUE(fft.Init(order, 2, ippAlgHintAccurate, IPP_FFT_DIV_FWD_BY_N));
          fft.Forward(x.data(), pack.data());
          const double hzPerBin = static_cast<double>(rate) / size;
          double fundamental = 0.0, other = 0.0;
          for (int32_t k = 1; k < size / 2; ++k) {
            const double e = pack[2 * k - 1] * pack[2 * k - 1] + pack[2 * k] * pack[2 * k];
            const double hz = k * hzPerBin;
            const double harmonic = std::nearbyint(hz / f0);
            if (std::fabs(hz - f0) <= 6.0) fundamental += e;
            else if (std::fabs(hz - harmonic * f0) > 6.0) other += e;
          }
          EXPECT_LT(10.0 * std::log10(other / fundamental), -60.0);
          plug->KillVoice(reinterpret_cast<intptr_t>(&v));
        }
      }
    }
  }
}

// After warm-up, note starts at unison 9 with six band-limited saws at
// scattered pitches (two of them plucked), their first blocks (which build
// new pitch tables), releases and kills take nothing from the heap.
TEST_F(Oscillator, NoteCyclesAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  std::vector<TCell> cells;
  for (int32_t op = 0; op < 6; ++op) {
    Saw(op);
    plug->Modules[op].Ratio = 20000 + 3137 * op;
    plug->UpdateOperator(op);
    cells.push_back({0, op, 8, 200});
  }
  plug->Modules[2].Pluck = 1;
  plug->Modules[5].Pluck = 1;
  cells.push_back({0, 0, 3, 100});  // some modulation
  Route(cells);
  plug->Settings.MainParams[11] = 9;
  plug->Settings.MainParams[14] = 256;
  std::vector<TVanticVoiceParams*> notes;
  for (int32_t i = 0; i < 210; ++i) notes.push_back(host.Note(24.0f + static_cast<float>((i * 37) % 84) + 0.01f * i));

  auto cycle = [&](TVanticVoiceParams* params) {
    const intptr_t h = plug->TriggerVoice(params, nextTag++);
    for (TPlugVoice* v = reinterpret_cast<TPlugVoice*>(h); v; v = v->Next)
      plug->RenderVoiceOperators(*v, plug->ControlBlock);
    plug->ReleaseVoice(h);
    plug->KillVoice(h);
    return h != 0;
  };
  for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(cycle(notes[i]));
  int64_t count = 0;
  int32_t started = 0;
  {
    AllocCountScope scope;
    for (int32_t i = 10; i < 210; ++i) started += cycle(notes[i]) ? 1 : 0;
    count = scope.Count();
  }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(started, 200);
  EXPECT_EQ(plug->VoiceList.Count(), 0);
  EXPECT_EQ(plug->VoicePool->FreeCount(), VoicePoolSize);
}

}  // namespace

// The forms that gather the phase-modulation inputs (operator by operator in
// the block order, or side by side sample by sample) give the very bits of
// the interleave in which the sources add into their targets, over
// sub-blocks of every length: chains both ways through the list,
// self-modulation, several inputs into one, a loop across operators, noise
// and ring modulation (which keeps the interleave).
TEST_F(Oscillator, GatheredInputsGiveTheInterleavesBits) {
  struct TCase {
    const char* Name;
    std::vector<TCell> Cells;
    std::vector<int32_t> Noisy;  // operators that mix in noise
    bool Gather, BlockOrder;
  };
  // Set-up leaves the block order for self-modulation among table
  // operators; the last form forces it wherever a block order exists, so
  // that its sample by sample operators are checked there too.
  const TCase cases[] = {
      {"later into earlier", {{0, 4, 5, 128}, {0, 3, 4, 128}, {0, 5, 5, 200}, {0, 3, 8, 256}}, {}, true, false},
      {"earlier into later", {{0, 1, 0, 128}, {0, 2, 1, 128}, {0, 0, 0, 100}, {0, 2, 8, 256}}, {}, true, false},
      {"table operators only",
       {{0, 1, 0, 128}, {0, 2, 1, 128}, {0, 3, 1, 90}, {0, 2, 8, 256}, {0, 3, 8, 200}},
       {},
       true,
       true},
      {"many into one",
       {{0, 2, 0, 100}, {0, 2, 4, 100}, {0, 2, 5, 60}, {0, 5, 5, 90}, {0, 2, 8, 256}, {0, 4, 8, 200}},
       {},
       true,
       false},
      {"self-modulation with inputs", {{0, 3, 3, 70}, {0, 3, 5, 100}, {0, 3, 1, 80}, {0, 3, 8, 256}}, {}, true, false},
      {"loop across operators", {{0, 3, 5, 128}, {0, 5, 3, 128}, {0, 1, 0, 90}, {0, 3, 8, 256}, {0, 1, 8, 256}},
       {},
       true,
       false},
      {"one noise source", {{0, 0, 1, 128}, {0, 0, 8, 256}}, {1}, true, true},
      {"two noise sources", {{0, 0, 1, 128}, {0, 2, 3, 100}, {0, 0, 8, 256}, {0, 2, 8, 256}}, {1, 3}, true, false},
      {"ring modulation", {{1, 0, 1, 128}, {0, 0, 2, 100}, {0, 0, 8, 256}}, {}, false, false},
  };
  const int32_t lengths[] = {37, 96, 5, 64, 1, 77, 96, 3, 50};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Route(c.Cells);
    for (int32_t op = 0; op < OperatorCount; ++op) {
      plug->Modules[op].Noise = std::find(c.Noisy.begin(), c.Noisy.end(), op) != c.Noisy.end() ? 40 : 0;
      plug->Modules[op].Articulators[1]->Envelope->Enabled = 1;  // volumes ramp
    }
    std::vector<float> sound[3];
    for (int32_t form = 0; form < 3; ++form) {
      NoiseSeed.store(0);
      TPlugVoice& v = Start();
      if (form == 0) {
        EXPECT_EQ(v.GatherInputs, c.Gather);
        EXPECT_EQ(v.BlockOrder, c.BlockOrder);
      } else if (form == 1) {
        v.GatherInputs = v.BlockOrder = false;
      } else {
        v.BlockOrder = v.GatherInputs && v.BlockList.Count > 0;
      }
      for (int32_t round = 0; round < 4; ++round)
        for (const int32_t n : lengths) {
          std::fill(plug->MixBuf, plug->MixBuf + 2 * n, 0.0f);
          plug->RenderVoice(v, n);
          sound[form].insert(sound[form].end(), plug->MixBuf, plug->MixBuf + 2 * n);
        }
      plug->KillAllVoices();
    }
    for (int32_t form = 0; form < 3; form += 2) {
      ASSERT_EQ(sound[form].size(), sound[1].size());
      EXPECT_EQ(std::memcmp(sound[form].data(), sound[1].data(), sound[1].size() * sizeof(float)), 0) << form;
    }
    EXPECT_GT(*std::max_element(sound[0].begin(), sound[0].end()), 0.01f);
  }
}

// Voices of one structure rendered side by side (the SSE2 form with four
// lanes, the AVX form with eight where the processor has it) give the mix
// of the same voices rendered one after the other, over blocks of several
// lengths; the operators with DC removal are filtered on the lanes.
TEST_F(Oscillator, VoicesSideBySideGiveEachVoicesBits) {
  const std::vector<TCell> routes[] = {
      {{0, 5, 5, 128}, {0, 4, 5, 110}, {0, 4, 8, 256}, {0, 2, 3, 90}, {0, 2, 8, 200}},  // a pair with self-modulation
      {{0, 2, 0, 100}, {0, 2, 4, 100}, {0, 2, 5, 60}, {0, 5, 5, 90}, {0, 2, 8, 256}, {0, 4, 8, 200}},  // many into one
      {{0, 4, 5, 128}, {0, 3, 4, 128}, {0, 5, 5, 200}, {0, 3, 8, 256}},                     // later into earlier
  };
  const int32_t lengths[] = {37, 256, 5, 130, 1, 77};
  TCpuFeatures cpu = CpuFeatures();
  const bool avx = cpu.AVX;
  for (const auto& cells : routes) {
    Route(cells);
    for (int32_t op = 0; op < OperatorCount; ++op) {
      plug->Modules[op].Articulators[1]->Envelope->Enabled = 1;  // volumes ramp
      plug->Modules[op].Center = op % 2;
    }
    for (const bool wide : {false, true}) {
      if (wide && !avx) continue;
      cpu.AVX = wide;
      InitOscillatorKernels(cpu);
      for (const int32_t count : {2, VoiceLaneWidth}) {
        SCOPED_TRACE(testing::Message() << "lanes " << VoiceLaneWidth << " voices " << count);
        std::vector<float> sound[2];
        for (int32_t form = 0; form < 2; ++form) {
          TPlugVoice* voices[TTestPlug::MaxVoiceLanes];
          for (int32_t k = 0; k < count; ++k) voices[k] = &Start(40.0f + 7.0f * k);
          for (int32_t k = 1; k < count; ++k)
            ASSERT_TRUE(plug->VoiceRendersWith(*voices[0], *voices[k]));
          for (int32_t round = 0; round < 3; ++round)
            for (const int32_t n : lengths) {
              std::fill(plug->MixBuf, plug->MixBuf + 2 * n, 0.0f);
              if (form == 0) {
                for (int32_t k = 0; k < count; ++k) plug->RenderVoice(*voices[k], n);
              } else {
                plug->RenderVoices(voices, count, n);
              }
              sound[form].insert(sound[form].end(), plug->MixBuf, plug->MixBuf + 2 * n);
            }
          plug->KillAllVoices();
        }
        ASSERT_EQ(sound[0].size(), sound[1].size());
        EXPECT_EQ(std::memcmp(sound[0].data(), sound[1].data(), sound[0].size() * sizeof(float)), 0);
        EXPECT_GT(*std::max_element(sound[0].begin(), sound[0].end()), 0.01f);
      }
    }
  }
  InitOscillatorKernels(CpuFeatures());
}
