// tavmir-host as a program: its output, its messages and its exit codes.
#include "HostTestSupport.h"
#include "RunProgram.h"
#include "MidiWriter.h"
#include "SignalMeasureHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += " " + arg;
  return text;
}

// One line on stderr that names the program, nothing on stdout.
void ExpectOneMessage(const TRun& run, const std::string& context) {
  EXPECT_EQ(run.Out, "") << context;
  ASSERT_FALSE(run.Err.empty()) << context;
  EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << context << ": " << run.Err;
  EXPECT_EQ(run.Err.rfind("tavmir-host: ", 0), 0u) << context << ": " << run.Err;
}

const std::string ProbeInfo =
    "LongName: Probe plugin\nShortName: Probe\nNumParams: 597\nFlags: 0x00600011\n";
const std::string TavmirInfo =
    "LongName: Tavmir\nShortName: Tavmir\nNumParams: 597\nFlags: 0x00600011\n";

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Line matches ^[0-9]+\t[^\t]*\t-?[0-9]+$; Index gets its first field.
bool ListingLine(const std::string& line, std::string& index) {
  const size_t first = line.find('\t');
  const size_t last = line.rfind('\t');
  if (first == std::string::npos || first == last) return false;
  if (line.find('\t', first + 1) != last) return false;  // the name holds no tab
  index = line.substr(0, first);
  std::string value = line.substr(last + 1);
  if (!value.empty() && value[0] == '-') value.erase(0, 1);
  return AllDigits(index) && AllDigits(value);
}

// Every line of a params listing: INDEX<TAB>NAME<TAB>VALUE, indices in order.
void ExpectParamListing(const std::string& out) {
  std::istringstream lines(out);
  std::string text, index;
  int expected = 0;
  while (std::getline(lines, text)) {
    ASSERT_TRUE(ListingLine(text, index)) << "line " << expected << ": " << text;
    ASSERT_EQ(index, std::to_string(expected));
    ++expected;
  }
  EXPECT_EQ(expected, 597);
  EXPECT_EQ(out.back(), '\n');
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp.Path().empty());
    midi = (temp.Path() / "song.mid").string();
    std::ofstream(midi, std::ios::binary) << "MThd";
    wav = (temp.Path() / "a.wav").string();
  }
  TTempFolder temp;
  std::string midi, wav;
};

TEST_F(Cli, UsageErrorsExitWithTwoAndOneLine) {
  const std::string missing = (temp.Path() / "missing.mid").string();
  const std::vector<std::string> render = {"render", "--notes", "60:0:1:100", "-o", wav};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = render;
    args.insert(args.end() - 2, extra.begin(), extra.end());
    return args;
  };
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"info", "--bogus"},
      {"info", "extra"},
      {"--plugin"},
      {"--rate", "44100"},
      with({"--rate", "0"}),
      with({"--rate", "abc"}),
      with({"--rate", "44100", "--rate", "48000"}),
      with({"--block", "0"}),
      with({"--block", "8193"}),
      with({"--quality", "best"}),
      with({"--tempo", "5"}),
      with({"--tail", "601"}),
      with({"--tail"}),
      {"render", "--notes", "60:0:1:200", "-o", wav},
      {"render", "--notes", "60:0:-1:100", "-o", wav},
      {"render", "--notes", "128:0:1:100", "-o", wav},
      {"render", "--notes", "60:0:1", "-o", wav},
      {"render", "--notes", "60:-1:1:100", "-o", wav},
      {"render", "--notes", "60:0:0:100", "-o", wav},
      {"render", "--notes", "60:0:1:100,", "-o", wav},
      {"render", "--notes", "60:0:nan:100", "-o", wav},
      with({"--param", "597=1"}),
      with({"--param", "3"}),
      with({"--param", "3=2147483648"}),
      with({"--voice", "2"}),
      with({"--dx7", "bank.syx"}),
      with({"--dx7", "bank.syx", "--voice", "-1"}),
      with({"--midi", midi}),
      {"render", "-o", wav},
      {"render", "--notes", "60:0:1:100"},
      {"render", "--midi", missing, "-o", wav},
      {"render", "--midi", temp.Path().string(), "-o", wav},
      with({"--dx7", "bank.syx", "--voice", "0", "--state", "s.dat"}),
      {"params", "--state"},
      {"params", "--rate", "44100"},
      {"state"},
      {"state", "copy"},
      {"state", "save"},
      {"state", "load"},
      {"state", "load", "a.dat", "--param", "1=1"},
      {"state", "save", "a.dat", "--dx7", "b.syx", "--voice", "0", "--state", "s.dat"},
  };
  for (const auto& args : cases) {
    const TRun run = Host(args);
    EXPECT_EQ(run.Code, 2) << Joined(args) << ": " << run.Err;
    ExpectOneMessage(run, Joined(args));
  }
  EXPECT_FALSE(fs::exists(wav));
}

TEST_F(Cli, PluginLoadFailuresExitWithOne) {
  const std::vector<std::string> plugins = {
      (temp.Path() / "none.so").string(),    ProbeFolder + "ProbeNoExport.so",
      ProbeFolder + "ProbeNilInstance.so", ProbeFolder + "ProbeLayout2.so",
      midi,  // not a library
  };
  for (const auto& plugin : plugins) {
    const TRun run = Host({"info", "--plugin", plugin});
    EXPECT_EQ(run.Code, 1) << plugin;
    ExpectOneMessage(run, plugin);
  }
}

TEST_F(Cli, InfoAndParamsOfAnotherPlugin) {
  TRun run = Host({"info", "--plugin", ProbeFile});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, ProbeInfo);
  EXPECT_EQ(run.Err, "");
  run = Host({"--plugin", ProbeFile, "info"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, ProbeInfo);
  run = Host({"--plugin", ProbeFile, "info", "--plugin", ProbeFile});
  EXPECT_EQ(run.Code, 2);

  run = Host({"params", "--plugin", ProbeFile});
  EXPECT_EQ(run.Code, 0) << run.Err;
  ExpectParamListing(run.Out);
  const std::string head = "0\tProbe 0\t-1000\n1\tProbe 1\t-993\n";
  EXPECT_EQ(run.Out.substr(0, head.size()), head);
}

TEST_F(Cli, LoadsTavmirFromItsOwnFolder) {
  // A copy of the program beside a plugin named Tavmir.so, started from
  // elsewhere, loads that plugin.
  const fs::path folder = temp.Path() / "program";
  fs::create_directory(folder);
  fs::copy_file(HostProgram, folder / "tavmir-host");
  fs::copy_file(ProbeFile, folder / "Tavmir.so");
  const TRun run = RunProgram((folder / "tavmir-host").string(), {"info"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, ProbeInfo);
}

TEST_F(Cli, TavmirInfoAndParams) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  TRun run = Host({"info"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, TavmirInfo);
  run = Host({"params"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  ExpectParamListing(run.Out);
}

TEST_F(Cli, TavmirInfoWithoutItsLibraries) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  // Only the program and the plugin: the signal-processing library is missing.
  const fs::path folder = temp.Path() / "bare";
  fs::create_directory(folder);
  fs::copy_file(HostProgram, folder / "tavmir-host");
  fs::copy_file(TavmirFile, folder / "Tavmir.so");
  const TRun run = RunProgram((folder / "tavmir-host").string(), {"info"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, TavmirInfo);
  EXPECT_NE(run.Err.find("DSP_IPP.so"), std::string::npos) << run.Err;
}


// ---------------------------------------------------------------------------
// Rendering a note list.

// A 32-bit float stereo WAV file as its fields say.
struct TWavFile {
  bool Valid = false;
  uint16_t Format = 0, Channels = 0, Bits = 0;
  uint32_t Rate = 0;
  std::vector<float> Samples;  // interleaved
};

uint32_t Le32(const std::string& d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}
uint16_t Le16(const std::string& d, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8);
}

TWavFile ReadWav(const fs::path& file) {
  const std::string d = ReadAll(file);
  TWavFile wav;
  if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0) return wav;
  bool fmt = false;
  for (size_t at = 12; at + 8 <= d.size();) {
    const std::string id = d.substr(at, 4);
    const uint32_t size = Le32(d, at + 4);
    if (at + 8 + size > d.size()) return wav;
    if (id == "fmt " && size >= 16) {
      wav.Format = Le16(d, at + 8);
      wav.Channels = Le16(d, at + 10);
      wav.Rate = Le32(d, at + 12);
      wav.Bits = Le16(d, at + 22);
      fmt = true;
    } else if (id == "data" && fmt) {
      wav.Samples.resize(size / 4);
      for (size_t i = 0; i < wav.Samples.size(); ++i) {
        const uint32_t bits = Le32(d, at + 8 + 4 * i);
        std::memcpy(&wav.Samples[i], &bits, 4);
      }
      wav.Valid = true;
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

// N frames of the left channel from First.
std::vector<double> Left(const TWavFile& wav, size_t first, size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = wav.Samples[2 * (first + i)];
  return x;
}

// The same under a window whose side lobes lie below -92 dB.
std::vector<double> WindowedLeft(const TWavFile& wav, size_t first, size_t n) {
  return BlackmanHarris(Left(wav, first, n));
}

// The frequency of the strongest component of the left channel between Low
// and High, on a 0.05 Hz grid, over N frames from First.
double PeakOfLeft(const TWavFile& wav, size_t first, size_t n, double low, double high) {
  return PeakBetween(Left(wav, first, n), wav.Rate, low, high);
}

// The first note list of the README and the checks on its file: 1.5 s of
// 32-bit float stereo at the host rate, finite, sounding from 0.1 to 0.6 s,
// its fundamental at 440 Hz and every strong partial a harmonic of it.
TEST_F(Cli, TavmirRendersANote) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  for (const uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    fs::remove(wav);
    const TRun run = Host({"render", "--notes", "57:0:1:100", "--tail", "0.5", "--rate", std::to_string(rate),
                           "-o", wav});
    ASSERT_EQ(run.Code, 0) << run.Err;
    const TWavFile file = ReadWav(wav);
    ASSERT_TRUE(file.Valid);
    EXPECT_EQ(file.Format, 3);
    EXPECT_EQ(file.Channels, 2);
    EXPECT_EQ(file.Bits, 32);
    EXPECT_EQ(file.Rate, rate);
    ASSERT_EQ(file.Samples.size(), 2 * static_cast<size_t>(rate) * 3 / 2);
    for (float x : file.Samples) ASSERT_TRUE(std::isfinite(x));
    // Every 10 ms from 0.1 to 0.6 s holds sound.
    for (size_t at = rate / 10; at < rate * 6 / 10; at += rate / 100) {
      double sum = 0.0;
      for (size_t i = at; i < at + rate / 100; ++i) sum += std::fabs(file.Samples[2 * i] - file.Samples[2 * at]);
      ASSERT_GT(sum, 1e-4) << at;
    }

    EXPECT_NEAR(PeakOfLeft(file, rate / 10, rate / 2, 400.0, 480.0), 440.0, 0.5);
    const std::vector<double> x = WindowedLeft(file, rate / 10, rate / 2);

    // The spectrum on a 2 Hz grid above 20 Hz; every local peak within 40 dB
    // of the strongest lies within 1 % of a whole multiple of 440 Hz. At
    // 44.1 kHz the feedback operator's harmonics 98 and 103 alias to 980 and
    // 1220 Hz at about -39.5 dB (draft quality does not oversample): there
    // the window is 36 dB.
    const double window = rate == 44100u ? std::pow(10.0, -36.0 / 20.0) : 0.01;
    std::vector<double> level;
    for (double f = 20.0; f < 0.45 * rate; f += 2.0) level.push_back(Magnitude(x, f, rate));
    const double strongest = *std::max_element(level.begin(), level.end());
    int32_t peaks = 0;
    for (size_t i = 1; i + 1 < level.size(); ++i) {
      if (level[i] < strongest * window || level[i] < level[i - 1] || level[i] < level[i + 1]) continue;
      const double f = 20.0 + 2.0 * static_cast<double>(i);
      const double harmonic = std::max(1.0, std::nearbyint(f / 440.0));
      EXPECT_NEAR(f, harmonic * 440.0, harmonic * 4.4) << "a peak at " << f << " Hz";
      ++peaks;
    }
    EXPECT_GE(peaks, 1);
  }

  // soxi reads the file as the fields say.
  const std::string soxi = "/usr/bin/soxi";
  ASSERT_TRUE(fs::exists(soxi)) << "scripts/install-deps.sh installs sox";
  EXPECT_EQ(RunProgram(soxi, {"-c", wav}).Out, "2\n");
  EXPECT_EQ(RunProgram(soxi, {"-b", wav}).Out, "32\n");
  EXPECT_EQ(RunProgram(soxi, {"-e", wav}).Out, "Floating Point PCM\n");
}

// Without the signal-processing library no note starts: a clear message that
// names the library, exit 1 and no file.
TEST_F(Cli, TavmirRenderWithoutItsLibrary) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  const fs::path folder = temp.Path() / "bare";
  fs::create_directory(folder);
  fs::copy_file(HostProgram, folder / "tavmir-host");
  fs::copy_file(TavmirFile, folder / "Tavmir.so");
  const TRun run = RunProgram((folder / "tavmir-host").string(), {"render", "--notes", "57:0:1:100", "-o", wav});
  EXPECT_EQ(run.Code, 1) << run.Err;
  EXPECT_NE(run.Err.find("DSP_IPP.so"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("no WAV file written"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(wav));
}

// ---------------------------------------------------------------------------
// The full render: render quality, MIDI files and the option checks it adds.

// At render quality the note comes out as at draft quality: 1.5 s of 32-bit
// float stereo at the host rate with its fundamental at 440 Hz.
TEST_F(Cli, TavmirRendersANoteAtRenderQuality) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  for (const uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    fs::remove(wav);
    const TRun run = Host({"render", "--notes", "57:0:1:100", "--tail", "0.5", "--quality", "render", "--rate",
                           std::to_string(rate), "-o", wav});
    ASSERT_EQ(run.Code, 0) << run.Err;
    const TWavFile file = ReadWav(wav);
    ASSERT_TRUE(file.Valid);
    EXPECT_EQ(file.Format, 3);
    EXPECT_EQ(file.Channels, 2);
    EXPECT_EQ(file.Rate, rate);
    ASSERT_EQ(file.Samples.size(), 2 * static_cast<size_t>(rate) * 3 / 2);
    for (float x : file.Samples) ASSERT_TRUE(std::isfinite(x));
    EXPECT_NEAR(PeakOfLeft(file, rate / 10, rate / 2, 400.0, 480.0), 440.0, 0.5);
  }
}

// A type-1 file of our own writer: a tempo in track 0, and in track 1 the
// C major chord for one beat, then A for one beat. It lasts its two beats
// plus the tail, the chord's three notes sound in the first beat and the A
// in the second; a slower tempo stretches it.
TEST_F(Cli, TavmirRendersAMidiFile) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  for (const uint32_t tempo : {500000u, 1000000u}) {
    SCOPED_TRACE(tempo);
    TMidiTrack conductor;
    conductor.Tempo(0, tempo);
    TMidiTrack notes;
    for (int key : {60, 64, 67}) notes.Note(0, 480, 0, key, 100);
    notes.Note(480, 480, 0, 57, 100);
    const std::string song = (temp.Path() / "chord.mid").string();
    std::string error;
    ASSERT_TRUE(SaveMidiFile(song, WriteMidiFile({conductor, notes}), error)) << error;
    fs::remove(wav);
    const TRun run = Host({"render", "--midi", song, "--tail", "1", "-o", wav});
    ASSERT_EQ(run.Code, 0) << run.Err;
    const TWavFile file = ReadWav(wav);
    ASSERT_TRUE(file.Valid);
    const double beat = tempo / 1e6;
    ASSERT_EQ(file.Samples.size(), 2 * static_cast<size_t>(44100 * (2 * beat + 1)));
    if (tempo != 500000u) continue;

    // The chord from 50 ms to the end of its beat, the A over its own beat
    // from 50 ms in.
    const size_t skip = 44100 / 20, chord = 44100 / 2 - skip;
    for (const double f : {523.25, 659.26, 783.99})
      EXPECT_NEAR(PeakOfLeft(file, skip, chord, f - 10.0, f + 10.0), f, 1.0);
    EXPECT_NEAR(PeakOfLeft(file, 44100 / 2 + skip, chord, 400.0, 480.0), 440.0, 1.0);
    // The A does not sound before its beat.
    const std::vector<double> first = WindowedLeft(file, skip, chord);
    EXPECT_GT(Magnitude(first, 523.25, 44100), 10.0 * Magnitude(first, 440.0, 44100));
  }
}

// Values the full render adds to the checks: a note without its length and
// velocity, a negative tail.
TEST_F(Cli, RenderOptionsOutOfRange) {
  const std::vector<std::vector<std::string>> cases = {
      {"render", "--notes", "57:0", "-o", wav},
      {"render", "--notes", "57:0:1:100", "--tail", "-1", "-o", wav},
  };
  for (const auto& args : cases) {
    const TRun run = Host(args);
    EXPECT_EQ(run.Code, 2) << Joined(args) << ": " << run.Err;
    ExpectOneMessage(run, Joined(args));
    EXPECT_FALSE(fs::exists(wav)) << Joined(args);
  }
}

// The README's main job: the demo song through a new instance's own state
// at render quality, with the master level of scripts/demo.sh, gives its
// eight seconds and the tail, finite, below full scale and sounding in every
// second of the song.
TEST_F(Cli, TavmirRendersTheDemoSong) {
  if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  const std::string song = TAVMIR_DIST_DIR "/MIDI/Demo.mid";
  ASSERT_TRUE(fs::exists(song));
  const TRun run = Host({"render", "--midi", song, "--quality", "render", "--param", "0=48", "-o", wav});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const TWavFile file = ReadWav(wav);
  ASSERT_TRUE(file.Valid);
  ASSERT_GE(file.Samples.size(), 2u * 44100 * 9);
  for (float x : file.Samples) {
    ASSERT_TRUE(std::isfinite(x));
    ASSERT_LT(std::fabs(x), 1.0f);
  }
  for (size_t second = 0; second < 8; ++second) {
    double sum = 0.0;
    for (size_t i = 2 * 44100 * second; i < 2 * 44100 * (second + 1); ++i) sum += double(file.Samples[i]) * file.Samples[i];
    EXPECT_GT(std::sqrt(sum / (2 * 44100)), 0.01) << "second " << second;
  }
}

}  // namespace
