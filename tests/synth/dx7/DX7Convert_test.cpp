// DX7 conversion values: matrix amounts, master levels, frequency words,
// envelope times and keyboard scaling, and the tables behind them.
#include <gtest/gtest.h>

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
      {0, 1, 0, 10, 10001, 0},   // 3/14 of a cent sharp
      {0, 1, 0, 0, 9997, 0},     // half a cent flat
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

  // Levels rise, times fall; both ends and the repeat beyond 99.
  for (int32_t i = 1; i < 100; ++i) {
    EXPECT_GE(DX7LevelTable(i), DX7LevelTable(i - 1)) << i;
    EXPECT_LE(DX7RiseTime(i), DX7RiseTime(i - 1)) << i;
    EXPECT_LE(DX7FallTime(i), DX7FallTime(i - 1)) << i;
  }
  EXPECT_FLOAT_EQ(DX7LevelTable(31), 0.00001f);
  EXPECT_FLOAT_EQ(DX7LevelTable(32), 0.00501f);
  EXPECT_FLOAT_EQ(DX7LevelTable(90), 0.7f);
  EXPECT_FLOAT_EQ(DX7LevelTable(120), 1.0f);
  EXPECT_FLOAT_EQ(DX7RiseTime(0), 38.0f);
  EXPECT_FLOAT_EQ(DX7RiseTime(50), 0.473f);
  EXPECT_FLOAT_EQ(DX7RiseTime(120), 0.003f);
  EXPECT_FLOAT_EQ(DX7FallTime(0), 318.0f);
  EXPECT_FLOAT_EQ(DX7FallTime(57), 0.99f);
  EXPECT_FLOAT_EQ(DX7FallTime(120), 0.008f);
}

TDX7Operator EnvelopeOperator() {
  TDX7Operator op;
  op.Levels = {99, 90, 90, 0};
  op.Rates = {50, 57, 10, 57};
  op.OutputLevel = 99;
  return op;
}

TEST(DX7Convert, EnvelopeSegments) {
  const TDX7Envelope e = DX7Envelope(EnvelopeOperator(), true);
  // Levels: L4, L1..L4, unscaled.
  EXPECT_FLOAT_EQ(e.Levels[0], float(EnvLevel(0, true)));
  EXPECT_FLOAT_EQ(e.Levels[1], float(EnvLevel(99, true)));
  EXPECT_FLOAT_EQ(e.Levels[2], float(EnvLevel(90, true)));
  EXPECT_FLOAT_EQ(e.Levels[4], float(EnvLevel(0, true)));
  // A rise over the level table at RT, falls at FT, a flat segment takes no time.
  EXPECT_NEAR(e.Seconds[0], (1.0 - 0.00001) * 0.473, 1e-6);
  EXPECT_NEAR(e.Seconds[1], (1.0 - 0.7) * 0.99, 1e-6);
  EXPECT_EQ(e.Seconds[2], 0.0);
  EXPECT_NEAR(e.Seconds[3], (0.7 - 0.00001) * 0.99, 1e-6);
  // Rising segments bend the other way; segment 2 bends half as much.
  EXPECT_FLOAT_EQ(e.Tensions[0], -0.25f);
  EXPECT_FLOAT_EQ(e.Tensions[1], 0.125f);
  EXPECT_FLOAT_EQ(e.Tensions[2], 0.25f);
  EXPECT_FLOAT_EQ(e.Tensions[3], 0.25f);

  // The output level scales the levels the times are taken from: at 50 the
  // rise runs from 0 to level 50 (0.14).
  TDX7Operator half = EnvelopeOperator();
  half.OutputLevel = 50;
  EXPECT_NEAR(DX7Envelope(half, true).Seconds[0], (0.14 - 0.00001) * 0.473, 1e-6);
  EXPECT_FLOAT_EQ(DX7Envelope(half, false).Levels[1], float(EnvLevel(99, false)));
}

TEST(DX7Convert, ReleaseStaysWithinItsLimits) {
  struct TCase {
    uint8_t L3, L4, R4;
    double Seconds;
  };
  const TCase cases[] = {
      {99, 0, 0, 4.0},      // 318 s
      {99, 0, 57, 0.99 * 0.99999},
      {99, 0, 99, 0.01},    // 8 ms
      {50, 50, 30, 0.01},   // no change of level
      {0, 99, 0, 4.0},      // a rise of 38 s
  };
  for (const TCase& c : cases) {
    TDX7Operator op = EnvelopeOperator();
    op.Levels[2] = c.L3, op.Levels[3] = c.L4, op.Rates[3] = c.R4;
    EXPECT_NEAR(DX7Envelope(op, true).Seconds[3], c.Seconds, 1e-6)
        << int(c.L3) << " " << int(c.L4) << " " << int(c.R4);
  }
}

TEST(DX7Convert, KeyboardScaling) {
  struct TCase {
    uint8_t Break, LeftCurve, LeftDepth, RightCurve, RightDepth;
    double BreakTime;
    float Levels[3];
    float Tension1, Tension2;
  };
  const float deep = float(EnvLevel(99, true));
  const float mid = float(EnvLevel(60, true));
  const TCase cases[] = {
      {39, 0, 0, 0, 0, 60 / 120.0, {1.0f - float(EnvLevel(0, true)), 1, 1.0f - float(EnvLevel(0, true))}, 0, 0},
      // A falling left side of full depth against a rising right one: the
      // map is lowered by the right side's excess and the low keys are held
      // at silence.
      {39, 0, 99, 3, 99, 60 / 120.0, {0, 0, 1}, 0, 0},
      {39, 1, 60, 2, 60, 60 / 120.0, {1 - 2 * mid, 1 - mid, 1}, 0.25f, -0.25f},
      {39, 1, 99, 1, 99, 60 / 120.0, {1 - deep, 1, 1 - deep}, 0.25f, -0.25f},
      // The break point's time never passes the map's end.
      {99, 0, 0, 0, 0, 1.0, {1.0f - float(EnvLevel(0, true)), 1, 1.0f - float(EnvLevel(0, true))}, 0, 0},
  };
  for (const TCase& c : cases) {
    TDX7Operator op;
    op.BreakPoint = c.Break, op.LeftCurve = c.LeftCurve, op.LeftDepth = c.LeftDepth;
    op.RightCurve = c.RightCurve, op.RightDepth = c.RightDepth;
    const TDX7KeyScaling k = DX7KeyScaling(op, true);
    SCOPED_TRACE(::testing::Message() << int(c.Break) << " " << int(c.LeftCurve) << "/" << int(c.LeftDepth)
                                      << " " << int(c.RightCurve) << "/" << int(c.RightDepth));
    EXPECT_DOUBLE_EQ(k.BreakTime, c.BreakTime);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(k.Levels[i], c.Levels[i], 1e-6) << "point " << i;
    EXPECT_FLOAT_EQ(k.Tension1, c.Tension1);
    EXPECT_FLOAT_EQ(k.Tension2, c.Tension2);
  }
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

fs::path AlgoFolder() { return fs::path(TAVMIR_DIST_DIR) / "Data" / "DX7Algos"; }

TEST(DX7AlgorithmFiles, HoldTheRoutingEnvelopesAndMapsOfEachAlgorithm) {
  for (int32_t alg = 1; alg <= 32; ++alg) {
    SCOPED_TRACE("algorithm " + std::to_string(alg));
    TSynthState s;
    TFileStream file((AlgoFolder() / ("Algo" + std::to_string(alg) + ".dat")).string(), TFileMode::OpenRead);
    ASSERT_EQ(ReadSynthState(file, s), TStateReadResult::Loaded);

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
  for (const char* phrase : {"algorithm", "frequencies", "pitch envelope", "LFO", "sensitivities", "rate scaling"})
    EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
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

  // Curve time runs at two units to the second: the release of 0.99 s.
  const TMEnvelope& env = *plug->Modules[0].Articulators[1]->Envelope;
  ASSERT_EQ(env.Points.size(), 5u);
  EXPECT_NEAR(env.GetPointTime(4) - env.GetPointTime(3), 2 * 0.99 * 0.99999, 1e-5);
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
