// DX7 conversion values: matrix amounts, master levels, frequency words,
// envelope times and keyboard scaling, and the tables behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

#include "dx7/DX7Convert.h"
#include "DX7TestPlug.h"
#include "Rounding.h"

namespace {

TEST(DX7Convert, MatrixAmountsAndMasterLevels) {
  EXPECT_EQ(OutAmount(99), 256);
  EXPECT_EQ(OutAmount(0), 0);
  EXPECT_EQ(ModAmount(99), 170);
  EXPECT_EQ(ModAmount(105), 214);  // the deepest self feedback, 7 x 105 div 7
  EXPECT_EQ(ModAmount(99 * 7 / 7), 170);
  // Carrier and modulator levels differ by 4 pi only.
  for (int32_t v : {0, 50, 99}) EXPECT_NEAR(EnvLevel(v, false) / EnvLevel(v, true), 1.0, 1e-4) << v;
  EXPECT_NEAR(EnvLevel(99, true), 1.0, 1e-12);

  const int32_t master[] = {0, 128, 96, 78, 67, 59, 52};
  for (int32_t c = 0; c <= 6; ++c) EXPECT_EQ(DX7MasterLevel(c), master[c]) << c << " carriers";
}

TEST(DX7Convert, SetCellWritesOnlyConnections) {
  int32_t page[MatrixSize][MatrixSize] = {};
  page[2][3] = 1;
  page[0][8] = 5;
  EXPECT_FALSE(SetCell(page, 1, 1, 200));
  EXPECT_EQ(page[1][1], 0);
  EXPECT_TRUE(SetCell(page, 2, 3, 300));
  EXPECT_EQ(page[2][3], 256);
  EXPECT_TRUE(SetCell(page, 0, 8, -4));
  EXPECT_EQ(page[0][8], 0);
  // Once written to 0 the cell is no connection any more.
  EXPECT_FALSE(SetCell(page, 0, 8, 100));
  EXPECT_FALSE(SetCell(page, 9, 0, 100));
}

TEST(DX7Convert, FrequencyWords) {
  struct TCase {
    uint8_t Mode, Coarse, Fine, Detune;
    int32_t Factor, Fixed;
  };
  const TCase cases[] = {
      {0, 0, 0, 7, 5000, 0},     // coarse 0 is a ratio of 0.5
      {0, 1, 50, 7, 15000, 0},
      {0, 1, 0, 10, 10021, 0},   // 3.6 cents sharp
      {0, 1, 0, 0, 9952, 0},     // 8.4 cents flat
      {0, 1, 0, 14, 10049, 0},
      {1, 2, 0, 0, 0, 9952},     // fixed frequencies are detuned too
      {0, 14, 0, 7, 140000, 0},
      {1, 2, 0, 7, 0, 10000},    // 100 Hz
      {1, 6, 0, 7, 0, 10000},    // only the coarse value's low bits count
      {1, 2, 51, 7, 0, 32360},   // 323.6 Hz
      {1, 3, 99, 7, 0, 977200},
      {1, 0, 24, 7, 0, 134},     // the table's own step: 1.338, not 1.738
  };
  for (const TCase& c : cases) {
    TDX7Operator op;
    op.Mode = c.Mode, op.Coarse = c.Coarse, op.Fine = c.Fine, op.Detune = c.Detune;
    const TDX7Frequency f = DX7Frequency(op);
    EXPECT_EQ(f.Factor, c.Factor) << int(c.Mode) << " " << int(c.Coarse) << " " << int(c.Fine) << " " << int(c.Detune);
    EXPECT_EQ(f.Fixed, c.Fixed) << int(c.Mode) << " " << int(c.Coarse) << " " << int(c.Fine) << " " << int(c.Detune);
  }
}

TEST(DX7Convert, TablesHoldTheirPrintedValues) {
  // The fine factors are 10^(i/100) to three decimals but for five steps.
  const std::pair<int32_t, double> steps[] = {{2, 1.046}, {24, 1.338}, {44, 2.716}, {54, 3.567}, {94, 8.718}};
  for (int32_t i = 0; i < 100; ++i) {
    double expected = Round(std::pow(10.0, i / 100.0) * 1000.0) / 1000.0;
    for (auto [at, value] : steps)
      if (at == i) expected = value;
    EXPECT_DOUBLE_EQ(DX7FineFactor(i), expected) << "fine " << i;
  }
  EXPECT_EQ(DX7FineFactor(150), DX7FineFactor(99));
}

// The DX7's own segment rule, written out apart from the conversion: a
// segment moves 32 internal units per level at (4 + q mod 4) 2^(q div 4)
// x 2.69 units a second, q = min(63, floor(41 R / 64)).
double RuleSeconds(int32_t From, int32_t To, int32_t Rate) {
  const int32_t q = std::min(63, 41 * Rate / 64);
  const double unitsPerSecond = (4 + q % 4) * std::pow(2.0, q / 4) * 2.69;
  return 32.0 * std::abs(From - To) / unitsPerSecond;
}

TDX7Operator EnvelopeOperator(std::array<uint8_t, 4> Levels, std::array<uint8_t, 4> Rates) {
  TDX7Operator op;
  op.Levels = Levels;
  op.Rates = Rates;
  op.OutputLevel = 99;
  return op;
}

TEST(DX7Convert, EnvelopeLevelsAndTensions) {
  const TDX7Operator op = EnvelopeOperator({99, 75, 0, 0}, {96, 25, 25, 67});
  for (bool carrier : {true, false}) {
    const TDX7Envelope e = DX7Envelope(op, carrier);
    // Levels: L4, L1..L4, whatever the output level.
    const int32_t levels[] = {0, 99, 75, 0, 0};
    for (int32_t j = 0; j < 5; ++j) EXPECT_FLOAT_EQ(e.Levels[j], float(EnvLevel(levels[j], carrier))) << j;
  }
  TDX7Operator quiet = op;
  quiet.OutputLevel = 40;
  EXPECT_EQ(DX7Envelope(quiet, true).Seconds, DX7Envelope(op, true).Seconds);
  EXPECT_FLOAT_EQ(DX7Envelope(quiet, true).Levels[1], 1.0f);

  // A rise keeps its gentle bend (half of it on segment 2); a fall over n
  // levels bends by 0.082 n / ln(1000001), the release by its widest span.
  const TDX7Envelope e = DX7Envelope(op, true);
  EXPECT_FLOAT_EQ(e.Tensions[0], -0.25f);
  EXPECT_NEAR(e.Tensions[1], 0.082 * 24 / std::log(1000001.0), 1e-6);
  EXPECT_NEAR(e.Tensions[2], 0.082 * 75 / std::log(1000001.0), 1e-6);
  EXPECT_NEAR(e.Tensions[3], 0.082 * 99 / std::log(1000001.0), 1e-6);
  EXPECT_FLOAT_EQ(DX7Envelope(EnvelopeOperator({50, 90, 0, 0}, {50, 50, 50, 50}), true).Tensions[1], -0.125f);
  EXPECT_FLOAT_EQ(DX7FallTension(0), 0.0f);
  EXPECT_FLOAT_EQ(DX7FallTension(500), 1.0f);
}

TEST(DX7Convert, ReleaseRunsFromTheWidestSpanWithinItsLimits) {
  struct TCase {
    std::array<uint8_t, 4> Levels;
    uint8_t R4;
    double Seconds;
  };
  const TCase cases[] = {
      {{99, 75, 0, 0}, 67, RuleSeconds(99, 0, 67)},    // sustain and end 0: the span from L1
      {{60, 80, 70, 10}, 50, RuleSeconds(80, 10, 50)},
      {{50, 20, 70, 90}, 60, RuleSeconds(20, 90, 60)},  // a rising release from the lowest level
      {{99, 99, 99, 0}, 0, 4.0},                       // 294 s
      {{99, 99, 99, 0}, 99, 0.01},                      // 5 ms
      {{50, 50, 50, 50}, 30, 0.01},                     // no change of level
  };
  for (const TCase& c : cases) {
    const TDX7Envelope e = DX7Envelope(EnvelopeOperator(c.Levels, {99, 99, 99, c.R4}), true);
    EXPECT_NEAR(e.Seconds[3], c.Seconds, 1e-9) << int(c.Levels[2]) << " " << int(c.Levels[3]) << " " << int(c.R4);
  }
}

TEST(DX7Convert, KeyboardScaling) {
  // Output-level steps: a linear curve 0.32 x depth per octave (0.24 dB on
  // the instrument), an exponential one 9 steps at depth 50 three octaves out.
  EXPECT_NEAR(DX7ScalingSteps(0, 50, 12), 16.0, 1e-9);
  EXPECT_NEAR(DX7ScalingSteps(3, 99, 60), 0.32 * 99 * 5, 1e-9);
  EXPECT_NEAR(DX7ScalingSteps(1, 50, 36), 9.0, 1e-9);
  EXPECT_NEAR(DX7ScalingSteps(2, 50, 48), 9.0 * 15 / 7, 1e-9);
  EXPECT_EQ(DX7ScalingSteps(1, 0, 60), 0.0);

  struct TCase {
    uint8_t Break, LeftCurve, LeftDepth, RightCurve, RightDepth;
    double BreakTime;
    double LeftSteps, RightSteps;  // lowered by, at the map's ends
  };
  const TCase cases[] = {
      {39, 0, 0, 0, 0, 60 / 120.0, 0, 0},
      {39, 0, 30, 1, 50, 60 / 120.0, 0.32 * 30 * 5, 50 * 9.0 / 350 * 31},
      // Raising sides stay at the break point's level.
      {39, 3, 99, 2, 99, 60 / 120.0, 0, 0},
      {27, 3, 20, 1, 7, 48 / 120.0, 0, 7 * 9.0 / 350 * 63},
      // The break point's time never passes the map's end.
      {99, 0, 10, 0, 10, 1.0, 0.32 * 10 * 10, 0},
  };
  for (const TCase& c : cases) {
    TDX7Operator op;
    op.BreakPoint = c.Break, op.LeftCurve = c.LeftCurve, op.LeftDepth = c.LeftDepth;
    op.RightCurve = c.RightCurve, op.RightDepth = c.RightDepth;
    SCOPED_TRACE(::testing::Message() << int(c.Break) << " " << int(c.LeftCurve) << "/" << int(c.LeftDepth)
                                      << " " << int(c.RightCurve) << "/" << int(c.RightDepth));
    const TDX7KeyScaling k = DX7KeyScaling(op);
    EXPECT_DOUBLE_EQ(k.BreakTime, c.BreakTime);
    EXPECT_NEAR(k.Levels[0], std::exp(-0.082 * c.LeftSteps), 1e-6);
    EXPECT_EQ(k.Levels[1], 1.0f);
    EXPECT_NEAR(k.Levels[2], std::exp(-0.082 * c.RightSteps), 1e-6);
    if (c.LeftSteps == 0) {
      EXPECT_EQ(k.Tension1, 0.0f);
    }
    if (c.RightSteps == 0) {
      EXPECT_EQ(k.Tension2, 0.0f);
    }
  }
}

// The key map as the conversion writes it, played at key Key (0..120).
float MapAt(const TDX7KeyScaling& K, int32_t Key) {
  TMMap map;
  map.Points.clear();
  map.AddPoint(0.0, K.Levels[0], 0.0f);
  map.AddPoint(K.BreakTime, K.Levels[1], K.Tension1);
  map.AddPoint(1.0 - K.BreakTime, K.Levels[2], K.Tension2);
  map.Recalculate();
  return map.GetMapValue(Key / 120.0);
}

TEST(DX7Convert, KeyMapFollowsTheCurvesBetweenItsPoints) {
  // Linear curves are straight in decibels: the map follows them exactly;
  // exponential ones are matched halfway and stay close on the way.
  struct TCase {
    uint8_t Curve, Depth;
    double ToleranceDB;
  };
  const TCase cases[] = {{0, 14, 0.01}, {0, 50, 0.01}, {0, 99, 0.05}, {1, 7, 0.3}, {1, 25, 1.0}, {1, 50, 3.5}};
  for (const TCase& c : cases) {
    TDX7Operator op;
    op.BreakPoint = 39;  // key 60
    op.LeftCurve = op.RightCurve = c.Curve;
    op.LeftDepth = op.RightDepth = c.Depth;
    const TDX7KeyScaling k = DX7KeyScaling(op);
    for (int32_t keys : {6, 12, 24, 30, 36, 48}) {
      SCOPED_TRACE(::testing::Message() << "curve " << int(c.Curve) << " depth " << int(c.Depth) << " at "
                                        << keys << " keys");
      const double expected = -20.0 * std::log10(std::exp(1.0)) * 0.082 * DX7ScalingSteps(c.Curve, c.Depth, keys);
      EXPECT_NEAR(20.0 * std::log10(MapAt(k, 60 + keys)), expected, c.ToleranceDB);
      EXPECT_NEAR(20.0 * std::log10(MapAt(k, 60 - keys)), expected, c.ToleranceDB);
    }
  }
  // Operator 6 of the factory brass: break point 39, right depth 50 on the
  // falling exponential curve, 9 steps (6.4 dB) down at key 96.
  TDX7Operator brass;
  brass.BreakPoint = 39, brass.LeftCurve = 1, brass.LeftDepth = 54, brass.RightCurve = 1, brass.RightDepth = 50;
  const TDX7KeyScaling k = DX7KeyScaling(brass);
  EXPECT_NEAR(20.0 * std::log10(MapAt(k, 96)), -6.4, 1.0);
  EXPECT_FLOAT_EQ(MapAt(k, 60), 1.0f);
}

TEST(DX7Convert, AlgorithmAndFeedbackOperator) {
  TDX7Voice v;
  v.Algorithm = 40;
  EXPECT_EQ(DX7Algorithm(v), 31);
  v.Algorithm = 4;
  EXPECT_EQ(DX7Algorithm(v), 4);
  EXPECT_EQ(DX7FeedbackOperator(0), 5);
  EXPECT_EQ(DX7FeedbackOperator(27), 4);
  EXPECT_EQ(DX7FeedbackOperator(40), 5);
}

// ---- The algorithm files

namespace fs = std::filesystem;

using TCells = std::set<std::pair<int32_t, int32_t>>;  // (row, column), synth indices

// The DX7's 32 algorithms in its own operator numbers: chains "a>b>c" (a
// modulates b, b modulates c), the carriers, and the feedback as "6" (6
// onto itself) or "4>6" (a loop of 4 into 6).
struct TAlgorithmText {
  const char* Chains;
  const char* Carriers;
  const char* Feedback;
};
const TAlgorithmText AlgorithmTexts[32] = {
    {"6>5>4>3 2>1", "1 3", "6"},          {"6>5>4>3 2>1", "1 3", "2"},
    {"6>5>4 3>2>1", "1 4", "6"},          {"6>5>4 3>2>1", "1 4", "4>6"},
    {"6>5 4>3 2>1", "1 3 5", "6"},        {"6>5 4>3 2>1", "1 3 5", "5>6"},
    {"6>5>3 4>3 2>1", "1 3", "6"},        {"6>5>3 4>3 2>1", "1 3", "4"},
    {"6>5>3 4>3 2>1", "1 3", "2"},        {"3>2>1 5>4 6>4", "1 4", "3"},
    {"3>2>1 5>4 6>4", "1 4", "6"},        {"2>1 4>3 5>3 6>3", "1 3", "2"},
    {"2>1 4>3 5>3 6>3", "1 3", "6"},      {"2>1 6>4 5>4 4>3", "1 3", "6"},
    {"2>1 6>4 5>4 4>3", "1 3", "2"},      {"2>1 4>3>1 6>5>1", "1", "6"},
    {"2>1 4>3>1 6>5>1", "1", "2"},        {"2>1 3>1 6>5>4>1", "1", "3"},
    {"3>2>1 6>4 6>5", "1 4 5", "6"},      {"3>1 3>2 5>4 6>4", "1 2 4", "3"},
    {"3>1 3>2 6>4 6>5", "1 2 4 5", "3"},  {"2>1 6>3 6>4 6>5", "1 3 4 5", "6"},
    {"3>2 6>4 6>5", "1 2 4 5", "6"},      {"6>3 6>4 6>5", "1 2 3 4 5", "6"},
    {"6>4 6>5", "1 2 3 4 5", "6"},        {"3>2 5>4 6>4", "1 2 4", "6"},
    {"3>2 5>4 6>4", "1 2 4", "3"},        {"2>1 5>4>3", "1 3 6", "5"},
    {"4>3 6>5", "1 2 3 5", "6"},          {"5>4>3", "1 2 3 6", "5"},
    {"6>5", "1 2 3 4 5", "6"},            {"", "1 2 3 4 5 6", "6"},
};

// The cells of an algorithm; Feedback gets the feedback cell alone.
TCells AlgorithmCells(const TAlgorithmText& A, std::pair<int32_t, int32_t>* Feedback = nullptr) {
  TCells cells;
  std::istringstream chains(A.Chains);
  for (std::string chain; chains >> chain;)
    for (size_t i = 0; i + 2 < chain.size(); i += 2) cells.insert({chain[i + 2] - '1', chain[i] - '1'});
  std::istringstream carriers(A.Carriers);
  for (int c; carriers >> c;) cells.insert({c - 1, MatrixOutputColumn});
  const std::string fb = A.Feedback;
  const std::pair<int32_t, int32_t> cell =
      fb.size() == 1 ? std::pair{fb[0] - '1', fb[0] - '1'} : std::pair{fb[2] - '1', fb[0] - '1'};
  cells.insert(cell);
  if (Feedback) *Feedback = cell;
  return cells;
}

TCells NonZeroCells(const int32_t (&Page)[MatrixSize][MatrixSize]) {
  TCells cells;
  for (int32_t r = 0; r < MatrixSize; ++r)
    for (int32_t c = 0; c < MatrixSize; ++c)
      if (Page[r][c] != 0) cells.insert({r, c});
  return cells;
}

// The option byte of "Link release to release length".
constexpr int32_t ReleaseLinkByte = 10;

fs::path AlgoFolder() { return fs::path(TAVMIR_DIST_DIR) / "Data" / "DX7Algos"; }

TEST(DX7AlgorithmFiles, HoldTheRoutingEnvelopesAndMapsOfEachAlgorithm) {
  // Beyond the routing, envelopes and maps, a file is a new instance's patch
  // with the release no longer following the host's release velocity.
  StartLibrary();
  TMiniHost host;
  TSynthState fresh;
  TTestPlug(1, host.Host()).CaptureSynthState(fresh);
  ASSERT_EQ(fresh.OptionBytes[ReleaseLinkByte], 1);
  for (int32_t alg = 1; alg <= 32; ++alg) {
    SCOPED_TRACE("algorithm " + std::to_string(alg));
    TSynthState s;
    TFileStream file((AlgoFolder() / ("Algo" + std::to_string(alg) + ".dat")).string(), TFileMode::OpenRead);
    ASSERT_EQ(ReadSynthState(file, s), TStateReadResult::Loaded);

    for (int32_t b = 0; b < OptionByteCount; ++b)
      EXPECT_EQ(s.OptionBytes[b], b == ReleaseLinkByte ? 0 : fresh.OptionBytes[b]) << "option byte " << b;
    EXPECT_EQ(s.Settings.MainParams[0], fresh.Settings.MainParams[0]);

    std::pair<int32_t, int32_t> feedback;
    const TCells expected = AlgorithmCells(AlgorithmTexts[alg - 1], &feedback);
    EXPECT_EQ(NonZeroCells(s.Settings.ModMatrix[0]), expected);
    // The feedback row is the feedback operator's and takes no other
    // operator, so the feedback depth lands on no modulation cell.
    EXPECT_EQ(feedback.first, DX7FeedbackOperator(alg - 1));
    for (auto [row, column] : expected) {
      if (row == feedback.first && column < OperatorCount) {
        EXPECT_EQ(column, feedback.second);
      }
    }

    for (int32_t op = 0; op < OperatorCount; ++op) {
      SCOPED_TRACE("operator " + std::to_string(op));
      const TStateModule& m = s.Modules[op];
      EXPECT_EQ(m.Description.Magnitudes[0], 1.0f);
      for (int32_t h = 1; h < HarmonicCount; ++h) ASSERT_EQ(m.Description.Magnitudes[h], 0.0f) << h;
      const TOpArticulator& art = *m.Articulators.at(1);
      const TMEnvelope& env = *art.Envelope;
      EXPECT_EQ(env.Points.size(), 5u);
      EXPECT_NE(env.Enabled, 0);
      EXPECT_EQ(env.Options & OptTempoBased, 0);
      EXPECT_EQ(env.DecayPoint, 1);
      EXPECT_EQ(env.SustainPoint, 3);
      EXPECT_EQ(env.LoopStart, -1);
      ASSERT_EQ(art.KeyMap->Points.size(), 2u);
      for (const TMEnvPoint& p : art.KeyMap->Points) EXPECT_EQ(p.Level, 1.0f);
    }
  }
}

TEST(DX7AlgorithmFiles, NoteSaysWhatIsConverted) {
  std::ifstream in(AlgoFolder() / "Conversion.rtf", std::ios::binary);
  const std::string note((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(note.rfind("{\\rtf1", 0), 0u);
  const std::string text = RtfPlainText(note);
  for (const char* phrase : {"algorithm", "frequencies", "level envelopes", "keyboard level scaling"})
    EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
  // What is not converted, one line each.
  std::vector<std::string> lines;
  std::istringstream textLines(text);
  for (std::string line; std::getline(textLines, line);) lines.push_back(line);
  for (const char* phrase : {"pitch envelope", "LFO", "sensitivities", "rate scaling"}) {
    const auto n = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(phrase) != std::string::npos;
    });
    EXPECT_EQ(n, 1) << phrase;
  }
}

// ---- The conversion

// A voice of algorithm Alg whose operator 1 alone sounds: full output, L1-L3
// 99, L4 0, release rate 57.
TDX7Voice SingleCarrierVoice(uint8_t Alg) {
  TDX7Voice v;
  v.Algorithm = Alg;
  v.Name.Length = 10;
  std::string name = "TEST VOICE";
  std::copy(name.begin(), name.end(), v.Name.Chars.begin());
  for (TDX7Operator& op : v.Operators) {
    op.Coarse = 1;
    op.OutputLevel = 0;
  }
  TDX7Operator& op = v.Operators[0];
  op.OutputLevel = 99;
  op.Levels = {99, 99, 99, 0};
  op.Rates = {99, 99, 99, 57};
  return v;
}

using DX7Conversion = DX7Engine;

TEST_F(DX7Conversion, WritesTheVoiceIntoTheAlgorithmsState) {
  TDX7Voice v = SingleCarrierVoice(31);
  v.Transpose = 36;
  v.KeySync = 0;
  v.Operators[1].Mode = 1, v.Operators[1].Coarse = 2, v.Operators[1].Fine = 51;
  plug->DX7Loader.Voices = {v, v};
  plug->DX7FileName = "/some/folder/My bank.syx";
  ASSERT_TRUE(plug->ConvertDX7Preset(1));

  EXPECT_EQ(plug->Settings.MainParams[2], 12);
  // Every operator of algorithm 32 is a carrier; the level counts them all.
  EXPECT_EQ(plug->Settings.MainParams[0], DX7MasterLevel(6));
  EXPECT_EQ(Page0()[0][MatrixOutputColumn], 256);
  EXPECT_EQ(Page0()[1][MatrixOutputColumn], 0);  // written with its level, 0
  EXPECT_EQ(Page0()[5][5], ModAmount(0));
  EXPECT_EQ(plug->Modules[0].Ratio, 10000);
  EXPECT_EQ(plug->Modules[1].Ratio, 0);
  EXPECT_EQ(plug->Modules[1].FreqOffset, 32360);
  for (int32_t op = 0; op < OperatorCount; ++op) {
    EXPECT_EQ(plug->Modules[op].FreeRun, 1);
    EXPECT_EQ(plug->Modules[op].Center, 1);
    EXPECT_EQ(plug->Modules[op].DeClick, 1);
  }

  // Curve time runs at two units to the second: the release of 0.58 s.
  const TMEnvelope& env = *plug->Modules[0].Articulators[1]->Envelope;
  ASSERT_EQ(env.Points.size(), 5u);
  EXPECT_NEAR(env.GetPointTime(4) - env.GetPointTime(3), 2 * RuleSeconds(99, 0, 57), 1e-5);
  EXPECT_FLOAT_EQ(env.Points[1].Level, 1.0f);
  EXPECT_FLOAT_EQ(env.Points[4].Level, float(CarrierLevel(0)));
  ASSERT_EQ(plug->Modules[0].Articulators[1]->KeyMap->Points.size(), 3u);

  const std::string text = RtfPlainText(plug->InfoText);
  EXPECT_NE(text.find("This preset was converted"), std::string::npos) << text;
  EXPECT_NE(text.find("Bank\t:\tMy bank\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Preset 2/2\t:\tTEST VOICE (algorithm 32)\n"), std::string::npos) << text;
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), plug->InfoText);
}

TEST_F(DX7Conversion, SegmentTimesFollowTheRatesAndFallsAreStraightInDecibels) {
  struct TCase {
    std::array<uint8_t, 4> Levels, Rates;
    std::array<double, 4> Seconds;  // from L4 to L1, L1 to L2, L2 to L3, the release
  };
  const TCase cases[] = {
      {{99, 75, 0, 0}, {96, 25, 25, 67},
       {RuleSeconds(0, 99, 96), RuleSeconds(99, 75, 25), RuleSeconds(75, 0, 25), RuleSeconds(99, 0, 67)}},
      {{99, 95, 0, 0}, {95, 20, 20, 50},
       {RuleSeconds(0, 99, 95), RuleSeconds(99, 95, 20), RuleSeconds(95, 0, 20), RuleSeconds(99, 0, 50)}},
      {{82, 95, 96, 0}, {62, 51, 29, 71},
       {RuleSeconds(0, 82, 62), RuleSeconds(82, 95, 51), RuleSeconds(95, 96, 29), RuleSeconds(96, 0, 71)}},
      {{98, 98, 91, 0}, {49, 99, 28, 68}, {RuleSeconds(0, 98, 49), 0.0, RuleSeconds(98, 91, 28), RuleSeconds(98, 0, 68)}},
      {{99, 0, 0, 0}, {99, 0, 0, 0}, {RuleSeconds(0, 99, 99), RuleSeconds(99, 0, 0), 0.0, 4.0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "levels " << int(c.Levels[0]) << " " << int(c.Levels[1]) << " "
                                      << int(c.Levels[2]) << " " << int(c.Levels[3]));
    TDX7Voice v = SingleCarrierVoice(31);
    v.Operators[0].Levels = c.Levels;
    v.Operators[0].Rates = c.Rates;
    plug->DX7Loader.Voices = {v};
    ASSERT_TRUE(plug->ConvertDX7Preset(0));
    const TMEnvelope& env = *plug->Modules[0].Articulators[1]->Envelope;
    ASSERT_EQ(env.Points.size(), 5u);
    for (int32_t j = 1; j <= 4; ++j) {
      EXPECT_NEAR(env.GetPointTime(j) - env.GetPointTime(j - 1), 2.0 * c.Seconds[j - 1],
                  2e-6 + 1e-6 * c.Seconds[j - 1])
          << "segment " << j;
    }
    // Halfway and a quarter through each fall the level is where a straight
    // decibel line puts it.
    for (int32_t j = 2; j <= 3; ++j) {
      const double a = env.Points[j - 1].Level, b = env.Points[j].Level;
      if (b >= a) continue;
      const double start = env.GetPointTime(j - 1), length = env.Points[j].Delta;
      for (double u : {0.25, 0.5}) {
        const double expected = 20.0 * std::log10(a) + u * 20.0 * std::log10(b / a);
        EXPECT_NEAR(20.0 * std::log10(env.GetValueAt(start + u * length)), expected, 0.05)
            << "segment " << j << " at " << u;
      }
    }
  }
}

TEST_F(DX7Conversion, AlgorithmByteBeyondTheLastIsTheLast) {
  TDX7Voice v = SingleCarrierVoice(40);  // as a record may hold it, never read from a file
  plug->DX7Loader.Voices = {v};
  ASSERT_TRUE(plug->ConvertDX7Preset(0));
  TCells expected = AlgorithmCells(AlgorithmTexts[31]);
  // Operators 2-6 have output level 0 and there is no feedback: their
  // cells are written to 0.
  for (int32_t row = 1; row < OperatorCount; ++row) expected.erase({row, MatrixOutputColumn});
  expected.erase({5, 5});
  EXPECT_EQ(NonZeroCells(Page0()), expected);
  EXPECT_NE(RtfPlainText(plug->InfoText).find("(algorithm 32)"), std::string::npos);
}

TEST_F(DX7Conversion, IndexOutsideTheBankChangesNothing) {
  plug->DX7Loader.Voices = {SingleCarrierVoice(0)};
  const std::string before = StateBytes();
  EXPECT_FALSE(plug->ConvertDX7Preset(1));
  EXPECT_FALSE(plug->ConvertDX7Preset(-1));
  EXPECT_EQ(StateBytes(), before);
  EXPECT_TRUE(shown.empty());
}

TEST_F(DX7Conversion, MissingAlgorithmFileChangesNothingButTheInfoEditor) {
  const fs::path folder = fs::path(::testing::TempDir()) / "dx7_algos_without_5";
  fs::remove_all(folder);
  fs::copy(AlgoFolder(), folder);
  fs::remove(folder / "Algo5.dat");
  plug->DX7AlgoFolder = folder.string() + "/";
  TDX7Voice v = SingleCarrierVoice(4);
  plug->DX7Loader.Voices = {v};

  const std::string before = StateBytes();
  EXPECT_FALSE(plug->ConvertDX7Preset(0));
  EXPECT_EQ(StateBytes(), before);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(RtfPlainText(shown[0]), "Could NOT convert the preset!\n");
  EXPECT_NE(shown[0].find("\\red131\\green134\\blue154"), std::string::npos);
  EXPECT_EQ(host.LockDepth, 0);
  EXPECT_EQ(plug->UpdatesSuspended, 0);

  // Later loads still apply their settings.
  TSynthState s;
  plug->CaptureSynthState(s);
  s.Settings.MainParams[0] = 64;
  plug->CommitSynthState(std::move(s));
  EXPECT_FLOAT_EQ(plug->MasterGain, ExpLevel(64, 128));

  // A broken algorithm file is no better than a missing one.
  { std::ofstream(folder / "Algo5.dat", std::ios::binary) << "garbage"; }
  EXPECT_FALSE(plug->ConvertDX7Preset(0));
  EXPECT_EQ(plug->Settings.MainParams[0], 64);
  // And the note must be there too.
  fs::remove(folder / "Conversion.rtf");
  v.Algorithm = 0;
  plug->DX7Loader.Voices = {v};
  EXPECT_FALSE(plug->ConvertDX7Preset(0));
  EXPECT_EQ(plug->Settings.MainParams[0], 64);
  fs::remove_all(folder);
}

TEST_F(DX7Conversion, UnreadableBankKeepsTheBankLoadedBefore) {
  const fs::path dir = fs::path(::testing::TempDir());
  const fs::path good = dir / "dx7_two_voices.bin", bad = dir / "dx7_garbage.bin";
  {
    // Two raw voices of algorithm 1, converted from the first on reading.
    std::ofstream out(good, std::ios::binary);
    std::string raw(2 * 155, '\0');
    raw[144] = raw[155 + 144] = 24;
    out << raw;
    std::ofstream(bad, std::ios::binary) << std::string(100, 'x');
  }
  ASSERT_TRUE(plug->ReadDX7SysexFile(good.string()));
  EXPECT_EQ(plug->DX7Loader.Count(), 2);
  EXPECT_NE(RtfPlainText(plug->InfoText).find("Preset 1/2\t:\tPatch 0 (algorithm 1)"), std::string::npos)
      << RtfPlainText(plug->InfoText);
  const std::string before = StateBytes();
  shown.clear();

  for (const fs::path& p : {bad, dir / "no such bank.syx"}) {
    SCOPED_TRACE(p.string());
    EXPECT_FALSE(plug->ReadDX7SysexFile(p.string()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(RtfPlainText(shown[0]), "Could NOT read the SYSEX file!\n");
    shown.clear();
    EXPECT_EQ(plug->DX7Loader.Count(), 2);
    EXPECT_EQ(plug->DX7FileName, good.string());
    EXPECT_EQ(StateBytes(), before);
  }
  fs::remove(good);
  fs::remove(bad);
}

}  // namespace
