// The harmonics page's operations against a form that locks chosen
// harmonics and notes the tab selections: the analysis and its round trip
// through the shape builder, the eight edit commands, the smoothing, shape
// import from files made by sox, the one-cycle WAV export read back by soxi
// and sndfile-info, the pending drag file and the sound of a loaded shape.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAVFiles.h"
#include "sample/WAVUnit.h"
#include "VoiceTestHost.h"

namespace fs = std::filesystem;

namespace {

constexpr double Pi = std::numbers::pi;

// Locks the harmonics in Locked (and, as every form, the indexes outside
// 0..255); counts the tab selections.
class TLockingEditor final : public TNullEditorServices {
 public:
  std::set<int32_t> Locked;
  int32_t TabSelections = 0;
  bool IsHarmonicLocked(int32_t Index) override {
    return TNullEditorServices::IsHarmonicLocked(Index) || Locked.count(Index) > 0;
  }
  void SetTabIndex(int32_t) override { ++TabSelections; }
};

// Magnitudes then phases.
using THarmonicsCopy = std::array<float, 2 * HarmonicCount>;

std::string ReadAll(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The standard output of a command.
std::string Output(const std::string& Command) {
  std::string text;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

std::string Squeezed(const std::string& Text) {
  std::string out;
  for (char c : Text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

class Harmonics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder = fs::temp_directory_path() / ("tavmir-harmonics-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    setenv("TAVMIR_REGISTRY_FILE", (Folder / "registry").c_str(), 1);
    MakeFiles();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  void SetUp() override {
    plug = host.MakeEngine();
    ASSERT_TRUE(IPPLibraryComplete());
    auto editor = std::make_unique<TLockingEditor>();
    form = editor.get();
    plug->EditorForm = std::move(editor);
    plug->SelectModule(0);
  }
  void TearDown() override {
    plug->KillAllVoices();
    plug->DestroySelf();
  }

  static void Sox(const std::string& Args) {
    ASSERT_EQ(std::system(("sox -q " + Args + " 2>/dev/null").c_str()), 0) << Args;
  }
  static std::string File(const std::string& Name) { return (Folder / Name).string(); }

  // The files the import reads, made once.
  static void MakeFiles() {
    // The rate goes before the null input, so that sox synthesises at it.
    Sox("-r 16384 -n -e floating-point -b 32 " + File("square.wav") + " synth 16384s square 1");
    Sox(File("square.wav") + " -b 16 " + File("square.aif"));
    Sox("-r 44100 -n -b 16 -D " + File("saw.wav") + " synth 441s sawtooth 100");
    Sox("-r 16384 -n -e floating-point -b 32 -c 2 " + File("stereo.wav") + " synth 16384s square 1 square 3");
    Sox("-r 44100 -n -b 16 -D " + File("one.wav") + " synth 1s sine 440");
    std::ofstream(File("text.wav")) << "not a sound file\n";
    fs::copy_file(File("square.wav"), File("square.flac"));
    // A WAV whose "data" chunk holds nothing.
    {
      std::ofstream out(File("empty.wav"), std::ios::binary);
      const uint8_t header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0,
                                  2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
      out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    const std::string square = ReadAll(File("square.wav"));
    // Cut inside its "fmt " chunk. (The reader keeps what a file cut inside
    // its "data" chunk still holds, as a shorter sound.)
    std::ofstream(File("truncated.wav"), std::ios::binary) << square.substr(0, 30);
  }

  // The description's harmonics, and the analysis of an operator's table.
  THarmonicsCopy Described(int32_t Op) const {
    THarmonicsCopy h{};
    const TShapeDescription& d = plug->Modules[Op].Description;
    std::copy(std::begin(d.Magnitudes), std::end(d.Magnitudes), h.begin());
    std::copy(std::begin(d.Phases), std::end(d.Phases), h.begin() + HarmonicCount);
    return h;
  }
  THarmonicsCopy Analysed(int32_t Op) {
    THarmonicsCopy h{};
    EXPECT_TRUE(plug->ShapeToHarmonics(Op, h.data(), nullptr));
    return h;
  }
  // A plain description with these harmonics, built.
  void SetHarmonics(int32_t Op, const THarmonicsCopy& H) {
    plug->ResetShape(Op);
    TShapeDescription& d = plug->Modules[Op].Description;
    std::copy(H.begin(), H.begin() + HarmonicCount, d.Magnitudes);
    std::copy(H.begin() + HarmonicCount, H.end(), d.Phases);
    plug->RebuildShape(Op);
  }
  // Random magnitudes (every fifth 0) and phases.
  static THarmonicsCopy RandomHarmonics(uint32_t Seed) {
    std::mt19937 random(Seed);
    std::uniform_real_distribution<float> magnitude(0.05f, 1.0f), phase(0.0f, 1.0f);
    THarmonicsCopy h{};
    for (int32_t i = 0; i < HarmonicCount; ++i) {
      h[i] = i % 5 == 3 ? 0.0f : magnitude(random);
      h[HarmonicCount + i] = h[i] > 0.0f ? phase(random) : 0.0f;
    }
    return h;
  }
  static double CycleDistance(double A, double B) {
    const double d = std::fabs(A - B);
    return std::min(d, 1.0 - d);
  }

  std::vector<uint8_t> DescriptionBytes(int32_t Op) const {
    const auto* p = reinterpret_cast<const uint8_t*>(&plug->Modules[Op].Description);
    return std::vector<uint8_t>(p, p + sizeof(TShapeDescription));
  }

  static inline fs::path Folder;
  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
  TLockingEditor* form = nullptr;
};

// ---------------------------------------------------------------------------
// Analysis

TEST_F(Harmonics, AnalysisGivesBackTheBuiltHarmonics) {
  const THarmonicsCopy h = RandomHarmonics(7);
  SetHarmonics(0, h);
  for (bool ringing : {false, true}) {
    SCOPED_TRACE(ringing ? "attenuate ringing" : "plain");
    // The option is set after the build: the table keeps every harmonic at
    // its level, the analysis weighs them.
    plug->Modules[0].AttenuateRinging = ringing;
    std::array<double, HarmonicCount> expected{};
    double largest = 0.0;
    for (int32_t i = 0; i < HarmonicCount; ++i) {
      const int32_t k = i + 1;
      expected[i] = h[i] * (ringing ? (256.0 / Pi) * std::sin(k * Pi / 256.0) / k : 1.0);
      largest = std::max(largest, expected[i]);
    }
    const THarmonicsCopy a = Analysed(0);
    for (int32_t i = 0; i < HarmonicCount; ++i) {
      ASSERT_NEAR(a[i], expected[i] / largest, 1e-4) << "harmonic " << i + 1;
      // A harmonic the weighting removes has no phase to speak of.
      if (expected[i] > 1e-3 * largest) ASSERT_LT(CycleDistance(a[HarmonicCount + i], h[HarmonicCount + i]), 1e-4) << i + 1;
    }
  }
}

TEST_F(Harmonics, SineAndSilence) {
  plug->ResetShape(2);
  plug->RebuildShape(2);
  const THarmonicsCopy sine = Analysed(2);
  EXPECT_EQ(sine[0], 1.0f);
  EXPECT_LT(CycleDistance(sine[HarmonicCount], 0.0), 1e-6);
  for (int32_t i = 1; i < HarmonicCount; ++i) ASSERT_EQ(sine[i], 0.0f) << "harmonic " << i + 1;

  const std::vector<float> silence(ShapeTableSize, 0.0f);
  THarmonicsCopy quiet;
  quiet.fill(-1.0f);
  EXPECT_TRUE(plug->ShapeToHarmonics(2, quiet.data(), silence.data()));
  for (float v : quiet) ASSERT_EQ(v, 0.0f);
}

TEST_F(Harmonics, AnalysisIntoTheDescriptionResetsTheShapeAndKeepsTheNoise) {
  SetHarmonics(1, RandomHarmonics(3));
  const THarmonicsCopy expected = Analysed(1);
  TOperator& m = plug->Modules[1];
  std::vector<float> table(m.Shape->BaseTable.get(), m.Shape->BaseTable.get() + ShapeTableSize);
  TShapeDescription& d = m.Description;
  d.Shape = 200, d.Tension = -40, d.Skew = 30, d.Sine = 12, d.PreFilter = 90;
  m.Half = m.HalfSilent = m.Abs = 1;
  m.Noise = 77;
  const TTavmirShape* before = m.Shape;
  form->TabSelections = 0;

  EXPECT_TRUE(plug->ShapeToHarmonics(1, nullptr, table.data()));
  EXPECT_EQ(Described(1), expected);
  EXPECT_EQ(d.Shape, 0);
  EXPECT_EQ(d.Tension, 0);
  EXPECT_EQ(d.Skew, 0);
  EXPECT_EQ(d.Sine, 0);
  EXPECT_EQ(d.PreFilter, 128);
  EXPECT_EQ(m.Half + m.HalfSilent + m.Abs, 0);
  EXPECT_EQ(m.Noise, 77);
  ASSERT_NE(m.Shape, nullptr);
  EXPECT_NE(m.Shape, before);
  EXPECT_TRUE(ShapeMatches(*m.Shape, d, plug->ShapeOptionsOf(1)));
  EXPECT_GT(form->TabSelections, 0) << "the tab is selected again";
}

// ---------------------------------------------------------------------------
// Edits

TEST_F(Harmonics, EditCommands) {
  auto single = [](int32_t Index) {
    THarmonicsCopy h{};
    h[Index] = 1.0f;
    h[HarmonicCount + Index] = 0.25f;
    return h;
  };
  auto eightEqual = [] {
    THarmonicsCopy h{};
    for (int32_t i = 0; i < 8; ++i) h[i] = 0.5f, h[HarmonicCount + i] = 0.125f * i;
    return h;
  };
  THarmonicsCopy sigma = eightEqual(), gauss = eightEqual();
  for (int32_t j = 1; j <= 8; ++j) sigma[j - 1] = static_cast<float>(0.5f * ((8.0 / Pi) * std::sin(j * Pi / 8.0) / j));
  sigma[7] = 0.0f;
  for (int32_t j = 1; j < 8; ++j) gauss[j] = static_cast<float>(0.5 * std::exp(-(j * j) * 0.5));
  struct TCase {
    const char* Name;
    int32_t Kind;
    THarmonicsCopy Before, After;
  };
  const TCase cases[] = {
      {"down", 0, single(1), single(0)},
      {"up from the top", 1, single(255), THarmonicsCopy{}},
      {"up", 1, single(4), single(5)},
      {"octave", 3, single(0), single(1)},
      {"sigma", 4, eightEqual(), sigma},
      {"gauss", 5, eightEqual(), gauss},
      {"sigma of one", 4, single(9), single(9)},
      {"gauss of one", 5, single(9), single(9)},
      {"nothing", 2, eightEqual(), eightEqual()},
      {"unknown", 8, eightEqual(), eightEqual()},
  };
  for (bool locks : {false, true}) {
    form->Locked = locks ? std::set<int32_t>{1, 5} : std::set<int32_t>{};
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (locks ? " with locks" : ""));
      SetHarmonics(0, c.Before);
      form->TabSelections = 0;
      plug->EditHarmonics(c.Kind);
      // A locked harmonic keeps both values; the others are as without locks.
      THarmonicsCopy expected = c.After;
      for (int32_t i : form->Locked) {
        expected[i] = c.Before[i];
        expected[HarmonicCount + i] = c.Before[HarmonicCount + i];
      }
      EXPECT_EQ(Described(0), expected);
      EXPECT_TRUE(ShapeMatches(*plug->Modules[0].Shape, plug->Modules[0].Description, plug->ShapeOptionsOf(0)));
      EXPECT_EQ(form->TabSelections, 1) << "the tab is selected again";
    }
  }
}

TEST_F(Harmonics, PhaseCommandsAndOtherTabs) {
  form->Locked = {1};
  THarmonicsCopy h = RandomHarmonics(11);
  for (int32_t i = 0; i < HarmonicCount; ++i) h[HarmonicCount + i] = 0.5f;
  SetHarmonics(0, h);
  plug->EditHarmonics(6);
  THarmonicsCopy a = Described(0);
  for (int32_t i = 0; i < HarmonicCount; ++i) {
    ASSERT_EQ(a[i], h[i]);
    ASSERT_EQ(a[HarmonicCount + i], i == 1 ? 0.5f : 0.0f) << i;
  }

  // Random phases: in [0, 1), the same from one seed.
  auto randomPhases = [&](TTestPlug& P) {
    P.EditHarmonics(7);
    THarmonicsCopy r{};
    std::copy(std::begin(P.Modules[0].Description.Phases), std::end(P.Modules[0].Description.Phases),
              r.begin() + HarmonicCount);
    return r;
  };
  setenv("TAVMIR_SEED", "4711", 1);
  TTestPlug* second = host.MakeEngine(44100, 2);
  TTestPlug* third = host.MakeEngine(44100, 3);
  unsetenv("TAVMIR_SEED");
  second->SelectModule(0);
  third->SelectModule(0);
  const THarmonicsCopy r1 = randomPhases(*second), r2 = randomPhases(*third);
  EXPECT_EQ(r1, r2);
  std::set<float> distinct;
  for (int32_t i = 0; i < HarmonicCount; ++i) {
    const float p = r1[HarmonicCount + i];
    ASSERT_GE(p, 0.0f);
    ASSERT_LT(p, 1.0f);
    distinct.insert(p);
  }
  EXPECT_GT(distinct.size(), 200u);
  second->DestroySelf();
  third->DestroySelf();

  // Only an operator's harmonics are edited.
  plug->SelectModule(6);
  const std::vector<uint8_t> bytes = DescriptionBytes(0);
  for (int32_t kind = 0; kind < 8; ++kind) plug->EditHarmonics(kind);
  plug->SmoothHarmonics(3, 0.25f);
  EXPECT_EQ(DescriptionBytes(0), bytes);
}

TEST_F(Harmonics, Smoothing) {
  auto at = [](std::initializer_list<std::pair<int32_t, float>> Values) {
    THarmonicsCopy h{};
    for (auto [i, v] : Values) h[i] = v;
    return h;
  };
  const THarmonicsCopy spike = at({{10, 0.9f}});
  SetHarmonics(0, spike);
  plug->SmoothHarmonics(5, 0.0f);
  EXPECT_EQ(Described(0), spike);
  plug->SmoothHarmonics(0, 0.25f);
  EXPECT_EQ(Described(0), spike) << "no pass";

  plug->SmoothHarmonics(1, 1.0f / 3.0f);
  for (int32_t i : {9, 10, 11}) EXPECT_NEAR(Described(0)[i], 0.3f, 1e-6) << i;
  EXPECT_EQ(Described(0)[8], 0.0f);
  EXPECT_EQ(Described(0)[12], 0.0f);

  SetHarmonics(0, at({{0, 0.9f}}));
  plug->SmoothHarmonics(1, 1.0f / 3.0f);
  EXPECT_NEAR(Described(0)[0], 0.6f, 1e-6);
  EXPECT_NEAR(Described(0)[1], 0.3f, 1e-6);

  // A locked harmonic keeps its value and still feeds its neighbours.
  form->Locked = {10};
  SetHarmonics(0, spike);
  plug->SmoothHarmonics(2, 1.0f / 3.0f);
  const THarmonicsCopy s = Described(0);
  EXPECT_EQ(s[10], 0.9f);
  EXPECT_NEAR(s[9], 0.4f, 1e-6);
  EXPECT_NEAR(s[8], 0.1f, 1e-6);
}

// ---------------------------------------------------------------------------
// Shape files

TEST_F(Harmonics, ShapesFromFiles) {
  ASSERT_TRUE(plug->LoadShapeFromAudioFile(File("square.wav")));
  const THarmonicsCopy square = Described(0);
  for (int32_t k = 1; k <= 31; k += 2) EXPECT_NEAR(square[k - 1], 1.0 / k, 0.01 / k) << "harmonic " << k;
  for (int32_t k = 2; k <= 256; k += 2) ASSERT_LT(square[k - 1], 1e-4) << "harmonic " << k;

  ASSERT_TRUE(plug->LoadShapeFromAudioFile(File("square.aif")));
  const THarmonicsCopy aiff = Described(0);
  for (int32_t i = 0; i < HarmonicCount; ++i) {
    ASSERT_NEAR(aiff[i], square[i], 1e-5) << "harmonic " << i + 1;
    if (square[i] > 1e-3f) ASSERT_LT(CycleDistance(aiff[HarmonicCount + i], square[HarmonicCount + i]), 1e-5);
  }

  ASSERT_TRUE(plug->LoadShapeFromAudioFile(File("saw.wav")));
  for (int32_t k = 1; k <= 30; ++k) EXPECT_NEAR(Described(0)[k - 1], 1.0 / k, 0.02 / k) << "harmonic " << k;

  // The stereo file's channels hold squares of one and three cycles: their
  // mix has harmonic 3 above harmonic 1, as neither channel alone has.
  ASSERT_TRUE(plug->LoadShapeFromAudioFile(File("stereo.wav")));
  EXPECT_NEAR(Described(0)[2], 1.0, 1e-4);
  EXPECT_NEAR(Described(0)[0], 0.75, 0.0075);

  ASSERT_TRUE(plug->LoadShapeFromAudioFile(File("one.wav")));
  for (int32_t i = 0; i < HarmonicCount; ++i) ASSERT_EQ(Described(0)[i], 0.0f);
}

TEST_F(Harmonics, FailedShapeLoadsChangeNothing) {
  SetHarmonics(0, RandomHarmonics(5));
  plug->Modules[0].Noise = 12;
  const std::vector<uint8_t> bytes = DescriptionBytes(0);
  for (const char* name : {"missing.wav", "square.flac", "text.wav", "empty.wav", "truncated.wav"}) {
    EXPECT_FALSE(plug->LoadShapeFromAudioFile(File(name))) << name;
    EXPECT_EQ(DescriptionBytes(0), bytes) << name;
  }
  for (int32_t tab : {-1, 6}) {
    plug->SelectModule(tab);
    EXPECT_FALSE(plug->LoadShapeFromAudioFile(File("square.wav"))) << tab;
    EXPECT_EQ(DescriptionBytes(0), bytes) << tab;
  }
  EXPECT_EQ(plug->Modules[0].Noise, 12);
}

TEST_F(Harmonics, ExportWritesTheTableAsOneCycle) {
  SetHarmonics(0, RandomHarmonics(9));
  const std::string file = File("export.wav");
  plug->ExportShapeAsWAV(file);
  ASSERT_TRUE(fs::exists(file));

  // The tools' texts with every run of spaces made one.
  const std::string soxi = Squeezed(Output("soxi " + file + " 2>/dev/null"));
  for (const char* text : {"Channels : 1", "Sample Rate : 8.57295e+06", "= 16384 samples",
                           "Sample Encoding: 32-bit Floating Point PCM"})
    EXPECT_NE(soxi.find(text), std::string::npos) << text << "\n" << soxi;
  const std::string info = Squeezed(Output("sndfile-info " + file));
  for (const char* text : {"Sample Rate : 8572947", "Frames : 16384", "Channels : 1",
                           "Format : 0x3 => WAVE_FORMAT_IEEE_FLOAT", "Bit Width : 32", "Midi Note : 60",
                           "Loop Count : 1", "Start : 0 End : 16383", "INAM : Tavmir shape",
                           "ICMT : Exported by the Tavmir synthesizer plugin.", "ISFT : Tavmir"})
    EXPECT_NE(info.find(text), std::string::npos) << text << "\n" << info;

  TWAVSample back;
  ASSERT_EQ(LoadWAVFile(back, file), WAVLoaded);
  ASSERT_EQ(back.Length, ShapeTableSize);
  ASSERT_EQ(back.SampleFormat, 1);
  EXPECT_EQ(std::memcmp(back.Data, plug->Modules[0].Shape->BaseTable.get(), ShapeTableSize * 4), 0);

  // The texts belonged to that save alone.
  TWAVSample other(1, 0, 100, true);
  SaveWAVFile(other, File("other.wav"));
  EXPECT_EQ(ReadAll(File("other.wav")).find("Tavmir shape"), std::string::npos);
}

TEST_F(Harmonics, ExportOnlyToWAVNamesFromOperatorTabs) {
  struct TCase {
    const char* Name;
    int32_t Tab;
    bool Written;
  };
  const TCase cases[] = {
      {"a.wav", 0, true},  {"b.Wav", 3, true},   {"c.WAV", 5, true},  {"d.aif", 0, false},
      {"e.wave", 0, false}, {"f", 0, false},     {"g.wav", 6, false}, {"h.wav", -1, false},
      {"no-such-folder/i.wav", 0, false},
  };
  for (const TCase& c : cases) {
    plug->SelectModule(c.Tab);
    plug->ExportShapeAsWAV(File(c.Name));
    EXPECT_EQ(fs::exists(File(c.Name)), c.Written) << c.Name;
  }

  // A save that fails at its last step leaves the old file.
  plug->SelectModule(0);
  const std::string file = File("kept.wav");
  std::ofstream(file) << "old contents";
  SetAtomicSaveTestHook([](const fs::path&) { return false; });
  plug->ExportShapeAsWAV(file);
  SetAtomicSaveTestHook(nullptr);
  EXPECT_EQ(ReadAll(file), "old contents");
}

TEST_F(Harmonics, ExportedShapeLoadsIntoAnotherOperator) {
  SetHarmonics(0, RandomHarmonics(21));
  const THarmonicsCopy expected = Analysed(0);
  const std::string file = File("roundtrip.wav");
  plug->ExportShapeAsWAV(file);
  plug->SelectModule(3);
  ASSERT_TRUE(plug->LoadShapeFromAudioFile(file));
  const THarmonicsCopy loaded = Described(3);
  for (int32_t i = 0; i < HarmonicCount; ++i) {
    ASSERT_NEAR(loaded[i], expected[i], 1e-5) << "harmonic " << i + 1;
    if (expected[i] > 0.0f)
      ASSERT_LT(CycleDistance(loaded[HarmonicCount + i], expected[HarmonicCount + i]), 1e-5) << i + 1;
  }
}

TEST_F(Harmonics, PendingShapeFileIsWrittenOnce) {
  plug->WritePendingShapeFile();  // nothing pending
  const std::string file = File("dragged.wav");
  plug->PendingShapeFile = file;
  plug->WritePendingShapeFile();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(plug->PendingShapeFile.empty());
  fs::remove(file);
  plug->WritePendingShapeFile();
  EXPECT_FALSE(fs::exists(file));
}

// The Goertzel power of Frequency over a Hann-windowed block, in dB.
double PartialDB(const std::vector<float>& X, double Rate, double Frequency) {
  const double w = 2.0 * Pi * Frequency / Rate;
  double s1 = 0.0, s2 = 0.0;
  const size_t n = X.size();
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * Pi * i / (n - 1));
    const double s = X[i] * hann + 2.0 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
  return 10.0 * std::log10(power + 1e-30);
}

TEST_F(Harmonics, LoadedSquareSoundsAsASquare) {
  // Operator 1 straight to the output, nothing else in the matrix.
  std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
  plug->Settings.ModMatrix[0][0][MatrixOutputColumn] = 256;
  plug->ApplyModMatrix();
  ASSERT_TRUE(plug->LoadShapeFromAudioFile(File("square.wav")));

  constexpr int32_t Block = 512, Rate = 44100;
  const intptr_t voice = plug->TriggerVoice(host.Note(57.0f), 5);
  ASSERT_NE(voice, 0);
  std::vector<float> left;
  std::vector<float> buffer(2 * Block);
  for (int32_t at = 0; at < Rate; at += Block) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    int32_t n = Block;
    plug->RenderGenerator(buffer.data(), &n);
    for (int32_t i = 0; i < Block; ++i) left.push_back(buffer[2 * i]);
  }
  // Half a second once the attack is over.
  const std::vector<float> steady(left.begin() + Rate / 2, left.begin() + Rate);
  const double fundamental = PartialDB(steady, Rate, 440.0);
  for (int32_t k = 3; k <= 9; k += 2)
    EXPECT_NEAR(PartialDB(steady, Rate, 440.0 * k) - fundamental, -20.0 * std::log10(k), 1.0) << k;
  for (int32_t k = 2; k <= 8; k += 2) EXPECT_LT(PartialDB(steady, Rate, 440.0 * k) - fundamental, -40.0) << k;
}

}  // namespace
