// Elastique.so as a contract: its exports, refused creator arguments, the
// unused positions, the stretch engine's block and length rules over modes,
// factors and block sizes, its sanity at high rates, and its output beside
// rubberband used directly.
#include <gtest/gtest.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <set>
#include <sstream>
#include <vector>

#include "ElastiqueABI.h"
#include "LibraryLoader.h"
#include "ProgramRunner.h"

extern "C" int elastique_abi_check_positions(void);

namespace {

const std::string LibraryPath = TAVMIR_DIST_DIR "/Elastique.so";

class ElastiqueContract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Library = OpenLibrary(LibraryPath);
    ASSERT_TRUE(Library.Available()) << Library.Error;
    Stretch = reinterpret_cast<ElPro_CreateInstance_t>(LibrarySymbol(Library, EL_STRETCH_CREATOR));
    Tempo = reinterpret_cast<Auftakt_CreateInstance_t>(LibrarySymbol(Library, EL_TEMPO_CREATOR));
    Marks = reinterpret_cast<SolPitchAn_CreatePitchMarks_t>(LibrarySymbol(Library, EL_PITCH_MARKS_CREATOR));
    Pitch = reinterpret_cast<SolPitchAn_CreateInstance_t>(LibrarySymbol(Library, EL_PITCH_CREATOR));
  }
  static TLibrary Library;
  static ElPro_CreateInstance_t Stretch;
  static Auftakt_CreateInstance_t Tempo;
  static SolPitchAn_CreatePitchMarks_t Marks;
  static SolPitchAn_CreateInstance_t Pitch;
};
TLibrary ElastiqueContract::Library;
ElPro_CreateInstance_t ElastiqueContract::Stretch;
Auftakt_CreateInstance_t ElastiqueContract::Tempo;
SolPitchAn_CreatePitchMarks_t ElastiqueContract::Marks;
SolPitchAn_CreateInstance_t ElastiqueContract::Pitch;

TEST_F(ElastiqueContract, ExportsExactlyTheFourCreators) {
  const TRun run = RunProgram("nm", {"-D", "--defined-only", LibraryPath});
  ASSERT_EQ(run.Code, 0) << run.Err;
  std::set<std::string> names;
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, (std::set<std::string>{EL_STRETCH_CREATOR, EL_TEMPO_CREATOR, EL_PITCH_MARKS_CREATOR,
                                          EL_PITCH_CREATOR}));
  EXPECT_EQ(elastique_abi_check_positions(), 14);
}

TEST_F(ElastiqueContract, BadArgumentsGiveNullAndUnusedPositionsAnswerMinusOne) {
  for (int channels : {0, 3}) {
    EXPECT_EQ(Stretch(1024, channels, 44100, 0), nullptr);
    EXPECT_EQ(Tempo(44100, channels), nullptr);
  }
  for (float rate : {0.0f, -1.0f, NAN}) EXPECT_EQ(Stretch(1024, 1, rate, 0), nullptr) << rate;
  for (int rate : {0, -1}) EXPECT_EQ(Tempo(rate, 1), nullptr);
  for (int block : {0, 65537}) EXPECT_EQ(Stretch(block, 1, 44100, 0), nullptr);
  EXPECT_EQ(Pitch(nullptr, 44100, 1), nullptr);

  ElStretchEngine* s = Stretch(1024, 2, 44100, 0);
  ElTempoEngine* t = Tempo(44100, 2);
  ElPitchMarks* m = Marks();
  ElPitchAnalyser* p = Pitch(m, 44100, 2);
  ASSERT_TRUE(s && t && m && p);
  auto unused = [](const void* ops, std::initializer_list<int> positions, void* self) {
    for (int k : positions) {
      auto op = reinterpret_cast<ElUnusedOp const*>(ops)[k];
      ASSERT_NE(op, nullptr) << k;
      EXPECT_EQ(op(self), -1) << "position " << k;
    }
  };
  unused(s->Ops, {2, 4, 8, 9}, s);
  unused(t->Ops, {1, 7, 8, 9, 12}, t);
  unused(m->Ops, {1, 2}, m);
  unused(p->Ops, {2, 3, 6, 7, 8}, p);
  ElBeat beat = {77, 7.0f};
  EXPECT_EQ(t->Ops->Beat(t, &beat, 0), -1) << "no grid yet";
  EXPECT_EQ(beat.Frame, 77);
  // Either release order of the pitch objects.
  m->Ops->Release(m);
  p->Ops->Release(p);
  t->Ops->Release(t);
  s->Ops->Release(s);
}

// One run of the stretch engine as the time stretcher drives it.
struct TRunResult {
  std::vector<float> Out;
  int64_t Fed = 0;
  bool BlocksExact = true, DrainsWithin = true, WantsAtLeastOne = true;
};

TRunResult Drive(ElStretchEngine* e, const std::vector<float>& input, int32_t block) {
  TRunResult r;
  std::vector<float> buf;
  int64_t pos = 0;
  while (pos < static_cast<int64_t>(input.size())) {
    const int32_t n = e->Ops->InputWanted(e);
    if (n < 1) {
      r.WantsAtLeastOne = false;
      break;
    }
    buf.assign(static_cast<size_t>(std::max(n, block)) + 8, 0.0f);
    for (int32_t i = 0; i < n && pos + i < static_cast<int64_t>(input.size()); ++i) buf[i] = input[pos + i];
    for (size_t i = std::max(n, block); i < buf.size(); ++i) buf[i] = 99.0f;
    float* ptrs[1] = {buf.data()};
    e->Ops->Process(e, ptrs, n);
    for (size_t i = std::max(n, block); i < buf.size(); ++i) r.BlocksExact &= buf[i] == 99.0f;
    r.Out.insert(r.Out.end(), buf.begin(), buf.begin() + block);
    pos += n;
    r.Fed += n;
  }
  buf.assign(static_cast<size_t>(block) + 8, 99.0f);
  for (;;) {
    float* ptrs[1] = {buf.data()};
    const int32_t got = e->Ops->Drain(e, ptrs);
    if (got <= 0) break;
    r.DrainsWithin &= got <= block;
    for (size_t i = static_cast<size_t>(block); i < buf.size(); ++i) r.DrainsWithin &= buf[i] == 99.0f;
    r.Out.insert(r.Out.end(), buf.begin(), buf.begin() + got);
  }
  return r;
}

std::vector<float> Tone(double freq, double rate, int frames) {
  std::vector<float> x(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) x[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * freq * i / rate));
  return x;
}

TEST_F(ElastiqueContract, BlocksLengthsAndRepeatsOverModesFactorsAndBlockSizes) {
  const std::vector<float> input = Tone(440, 44100, 11025);
  for (int mode = 0; mode <= 5; ++mode)
    for (float stretch : {0.1f, 0.5f, 2.0f, 10.0f})
      for (float pitch : {0.25f, 1.0f, 4.0f})
        for (int block : {256, 1000}) {
          const std::string what = "mode " + std::to_string(mode) + " stretch " + std::to_string(stretch) +
                                   " pitch " + std::to_string(pitch) + " block " + std::to_string(block);
          ElStretchEngine* e = Stretch(block, 1, 44100, mode);
          ASSERT_NE(e, nullptr);
          float used = pitch;
          e->Ops->SetFactors(e, stretch, &used);
          const TRunResult a = Drive(e, input, block);
          EXPECT_TRUE(a.BlocksExact && a.DrainsWithin && a.WantsAtLeastOne) << what;
          const double s = stretch, p = std::clamp(std::clamp<double>(pitch, 0.1 / s, 10.0 / s), 0.25, 4.0);
          EXPECT_FLOAT_EQ(used, static_cast<float>(p)) << what;
          EXPECT_EQ(static_cast<int64_t>(a.Out.size()), static_cast<int64_t>(std::ceil(a.Fed * s - 1e-9))) << what;
          for (float v : a.Out) ASSERT_TRUE(std::isfinite(v)) << what;
          e->Ops->Reset(e);
          const TRunResult b = Drive(e, input, block);
          EXPECT_EQ(a.Out, b.Out) << what << ": a reset run repeats the first";
          e->Ops->Release(e);
        }
  ElStretchEngine* e = Stretch(256, 1, 44100, 0);
  float p = 4.0f;
  e->Ops->SetFactors(e, 10.0f, &p);
  EXPECT_EQ(p, 1.0f);
  e->Ops->Release(e);
}

double ZeroCrossingFrequency(const std::vector<float>& x, double rate) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = x.size() / 4 + 1; i < 3 * x.size() / 4; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t; else ++count;
      last = t;
    }
  return count ? count * rate / (last - first) : 0;
}

TEST_F(ElastiqueContract, StandardWindowStaysSaneAtHighRatesAndSmallRatios) {
  const double rate = 96000;
  const std::vector<float> input = Tone(1000, rate, 192000);
  const struct {
    float S, P;
  } cases[] = {{0.1f, 1}, {0.12f, 1}, {0.2f, 0.5f}, {0.4f, 0.25f}};
  for (int mode : {0, 4})
    for (const auto& c : cases) {
      const std::string what = "mode " + std::to_string(mode) + " " + std::to_string(c.S) + "," + std::to_string(c.P);
      ElStretchEngine* e = Stretch(1024, 1, rate, mode);
      float p = c.P;
      e->Ops->SetFactors(e, c.S, &p);
      const TRunResult r = Drive(e, input, 1024);
      e->Ops->Release(e);
      float peak = 0;
      for (float v : r.Out) {
        ASSERT_TRUE(std::isfinite(v)) << what;
        peak = std::max(peak, std::fabs(v));
      }
      EXPECT_LE(peak, 1.0f) << what;
      // With formants kept and the short window, rubberband puts the tone of
      // (0.2, 0.5) 6 % sharp.
      const double tol = mode == 4 && c.P == 0.5f ? 0.07 : 0.01;
      EXPECT_NEAR(ZeroCrossingFrequency(r.Out, rate), 1000.0 * c.P, 1000.0 * c.P * tol) << what;
    }
}

// Rubberband used directly with the same options, padded by its preferred
// start pad and trimmed by its start delay.
std::vector<float> Direct(int mode, double stretch, const std::vector<float>& input, size_t frames) {
  using R = RubberBand::RubberBandStretcher;
  R::Options o = R::OptionProcessRealTime | R::OptionThreadingNever | R::OptionPitchHighQuality |
                 (mode == 2 ? R::OptionEngineFaster : R::OptionEngineFiner);
  R rb(44100, 1, o, stretch, 1.0);
  rb.setMaxProcessSize(4096);
  std::vector<float> padded(rb.getPreferredStartPad(), 0.0f);
  padded.insert(padded.end(), input.begin(), input.end());
  padded.resize(padded.size() + 44100 * 4, 0.0f);
  std::vector<float> out, piece(4096);
  for (size_t pos = 0; pos < padded.size() && out.size() < frames + rb.getStartDelay(); pos += 4096) {
    const float* in[1] = {padded.data() + pos};
    rb.process(in, std::min<size_t>(4096, padded.size() - pos), false);
    for (int avail = rb.available(); avail > 0; avail = rb.available()) {
      float* o1[1] = {piece.data()};
      const size_t got = rb.retrieve(o1, std::min<size_t>(avail, 4096));
      out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(got));
    }
  }
  out.erase(out.begin(), out.begin() + static_cast<long>(std::min(out.size(), rb.getStartDelay())));
  out.resize(frames, 0.0f);
  return out;
}

TEST_F(ElastiqueContract, PitchOneEqualsRubberbandUsedDirectly) {
  const std::vector<float> input = Tone(440, 44100, 44100);
  for (int mode : {0, 2})
    for (float stretch : {2.0f, 0.5f, 1.0f}) {
      ElStretchEngine* e = Stretch(1024, 1, 44100, mode);
      float p = 1.0f;
      e->Ops->SetFactors(e, stretch, &p);
      const TRunResult r = Drive(e, input, 1024);
      e->Ops->Release(e);
      const std::vector<float> direct = Direct(mode, stretch, input, r.Out.size());
      double worst = 0;
      for (size_t i = 0; i + 4096 < r.Out.size(); ++i) worst = std::max(worst, std::fabs(double(r.Out[i]) - direct[i]));
      // R3 at ratio 0.5 depends on how the input is cut into process calls:
      // the layer's pieces follow its input requests, the direct run's are 4096.
      const double tol = mode == 0 && stretch == 0.5f ? 1e-3 : 1e-6;
      EXPECT_LE(worst, tol) << "mode " << mode << " stretch " << stretch;
    }
}

}  // namespace
