// The state stream from the command line: state save and load, --state on
// params, failed loads and saves that keep every file as it was, and the
// default state file of the program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "RunProgram.h"
#include "PluginHost.h"
#include "PluginLibrary.h"
#include "StateStream.h"

namespace fs = std::filesystem;

namespace {

void WriteAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string LoadMessage = "Something went wrong loading the Tavmir plugin state. Please contact us.";

class StateCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
  }
  std::string File(const std::string& name) const { return (temp.Path() / name).string(); }
  // Files in the folder other than the ones named.
  std::vector<std::string> Others(const std::vector<std::string>& known) const {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(temp.Path())) {
      const std::string name = entry.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    }
    return others;
  }

  TTempFolder temp;
};

TEST_F(StateCli, SavedValuesComeBackAndARoundTripKeepsTheBytes) {
  const std::string a = File("a.dat"), b = File("b.dat");
  TRun run = Host({"state", "save", a, "--param", "0=77", "--param", "23=100", "--param", "596=1"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, "");

  const std::vector<std::string> defaults = Lines(Host({"params"}).Out);
  run = Host({"params", "--state", a});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const std::vector<std::string> loaded = Lines(run.Out);
  ASSERT_EQ(loaded.size(), 597u);
  ASSERT_EQ(defaults.size(), 597u);
  for (size_t i = 0; i < loaded.size(); ++i) {
    const std::string value = loaded[i].substr(loaded[i].rfind('\t') + 1);
    if (i == 0) EXPECT_EQ(value, "77");
    else if (i == 23) EXPECT_EQ(value, "100");
    else if (i == 596) EXPECT_EQ(value, "1");
    else EXPECT_EQ(loaded[i], defaults[i]) << i;
  }

  run = Host({"state", "load", a, "-o", b});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(ReadAll(b), ReadAll(a));  // the writer compresses the same body to the same bytes
  run = Host({"state", "save", b, "--state", a});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(ReadAll(b), ReadAll(a));
  EXPECT_EQ(Others({"a.dat", "b.dat"}), std::vector<std::string>{});
}

TEST_F(StateCli, ADamagedStateFailsAndWritesNothing) {
  const std::string a = File("a.dat"), half = File("half.dat"), b = File("b.dat");
  ASSERT_EQ(Host({"state", "save", a, "--param", "0=77"}).Code, 0);
  const std::string state = ReadAll(a);
  WriteAll(half, state.substr(0, state.size() / 2));

  TRun run = Host({"params", "--state", half});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find(LoadMessage), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("tavmir-host: "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(half), std::string::npos) << run.Err;

  // Absent, and there with other bytes: b.dat stays as it was.
  run = Host({"state", "load", half, "-o", b});
  EXPECT_EQ(run.Code, 1);
  EXPECT_FALSE(fs::exists(b));
  WriteAll(b, "old bytes");
  run = Host({"state", "load", half, "-o", b});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(ReadAll(b), "old bytes");

  // A version no reader takes shows no message, but the host still tells
  // that nothing was loaded.
  WriteAll(half, std::string("\x14\0\0\0", 4) + state.substr(4));
  run = Host({"params", "--state", half});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err.find(LoadMessage), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(half), std::string::npos) << run.Err;
  EXPECT_EQ(Others({"a.dat", "half.dat", "b.dat"}), std::vector<std::string>{});
}

TEST_F(StateCli, UsageErrors) {
  const std::string bank = File("bank.bin"), a = File("a.dat");
  WriteAll(bank, std::string(4104, '\0'));
  ASSERT_EQ(Host({"state", "save", a}).Code, 0);
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    const char* Says;
  } cases[] = {
      {{"state", "save", File("x.dat"), "--dx7", bank, "--voice", "0", "--state", a}, 2, "--state"},
      {{"state", "save", File("x.dat"), "--dx7", File("none.bin"), "--voice", "0"}, 2, "none.bin"},
      {{"state", "save", File("x.dat"), "--state", File("none.dat")}, 2, "none.dat"},
      {{"state", "load", File("none.dat")}, 2, "none.dat"},
      {{"state", "load", temp.Path().string()}, 2, "not a regular file"},
      {{"params", "--state", File("none.dat")}, 2, "none.dat"},
      {{"state", "load", a, "--state", a}, 2, "--state"},
  };
  for (const TCase& c : cases) {
    const TRun run = Host(c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(fs::exists(File("x.dat")));
}

TEST_F(StateCli, ASaveThatFailsPartWayKeepsTheOldFile) {
  const std::string out = File("out.dat");
  WriteAll(out, "the old state");
  TPluginLibrary library;
  ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
  TPluginHost host(library);
  ASSERT_TRUE(host.Start(THostSettings{})) << host.Error();
  std::string error;
  EXPECT_FALSE(SaveStateFile(host, out, error, 100));
  EXPECT_NE(error.find(out), std::string::npos) << error;
  EXPECT_EQ(ReadAll(out), "the old state");
  EXPECT_EQ(Others({"out.dat"}), std::vector<std::string>{});
  // The same save without the failure replaces the file.
  EXPECT_TRUE(SaveStateFile(host, out, error)) << error;
  EXPECT_EQ(ReadAll(out).substr(0, 4), std::string("\x13\0\0\0", 4));
  EXPECT_EQ(Others({"out.dat"}), std::vector<std::string>{});
  host.Destroy();
}

// The RMS level of the samples of a 32-bit float WAV file, 0 without data.
double WavRms(const std::string& wav) {
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    uint32_t size;
    std::memcpy(&size, wav.data() + at + 4, 4);
    if (wav.compare(at, 4, "data") == 0 && at + 8 + size <= wav.size()) {
      double sum = 0.0;
      const size_t count = size / 4;
      for (size_t i = 0; i < count; ++i) {
        float x;
        std::memcpy(&x, wav.data() + at + 8 + 4 * i, 4);
        sum += static_cast<double>(x) * x;
      }
      return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
    }
    at += 8 + size + (size & 1);
  }
  return 0.0;
}

TEST_F(StateCli, RenderLoadsTheStateBeforeItsParameters) {
  const std::string a = File("a.dat"), plain = File("plain.wav"), quiet = File("quiet.wav");
  ASSERT_EQ(Host({"state", "save", a, "--param", "0=77"}).Code, 0);
  TRun run = Host({"render", "--notes", "57:0:1:100", "-o", plain});
  ASSERT_EQ(run.Code, 0) << run.Err;
  run = Host({"render", "--state", a, "--notes", "57:0:1:100", "-o", quiet});
  ASSERT_EQ(run.Code, 0) << run.Err;
  // The master level 77 of 128 gives ExpLevel 0.323: 9.8 dB.
  const double drop = 20.0 * std::log10(WavRms(ReadAll(plain)) / WavRms(ReadAll(quiet)));
  EXPECT_NEAR(drop, 9.8, 0.3);
  // --param comes after the state.
  run = Host({"render", "--state", a, "--param", "0=128", "--notes", "57:0:1:100", "-o", quiet});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_NEAR(WavRms(ReadAll(quiet)), WavRms(ReadAll(plain)), 1e-6);

  // A damaged state writes no WAV.
  const std::string state = ReadAll(a);
  WriteAll(a, state.substr(0, state.size() / 2));
  fs::remove(quiet);
  run = Host({"render", "--state", a, "--notes", "57:0:1:100", "-o", quiet});
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Err.find(LoadMessage), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(quiet));
}

// ---------------------------------------------------------------------------
// The default state file beside Tavmir.so.

class DefaultState : public StateCli {
 protected:
  // A program folder of its own: the program, the plugin and its libraries.
  fs::path ProgramFolder() {
    const fs::path folder = temp.Path() / "program";
    fs::create_directories(folder);
    for (const char* name : {"tavmir-host", "Tavmir.so", "DSP_IPP.so", "Reverb.so"})
      if (fs::exists(fs::path(TAVMIR_DIST_DIR) / name))
        fs::copy_file(fs::path(TAVMIR_DIST_DIR) / name, folder / name);
    return folder;
  }
  const fs::path Built = fs::path(TAVMIR_DIST_DIR) / "Data" / "Default.dat";
};

TEST_F(DefaultState, TheBuildWritesAStandardStreamThatChangesNothing) {
  ASSERT_TRUE(fs::exists(Built));
  const std::string bytes = ReadAll(Built);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x13\0\0\0\x78\x9C", 6));
  // An independent zlib reads it to its end.
  const TRun check = RunProgram("python3", {"-c",
                                            "import zlib,sys; d=open(sys.argv[1],'rb').read(); "
                                            "assert d[:4]==bytes([19,0,0,0]); zlib.decompress(d[4:])",
                                            Built.string()});
  EXPECT_EQ(check.Code, 0) << check.Err;

  const fs::path folder = ProgramFolder();
  const std::string program = (folder / "tavmir-host").string();
  const TRun without = RunProgram(program, {"params"});
  EXPECT_EQ(without.Code, 0) << without.Err;
  // Without the file: one hint that names it.
  const std::string expected = (folder / "Data" / "Default.dat").string();
  EXPECT_NE(without.Err.find(expected), std::string::npos) << without.Err;
  EXPECT_EQ(Lines(without.Err).size(), 1u) << without.Err;

  fs::create_directories(folder / "Data");
  fs::copy_file(Built, folder / "Data" / "Default.dat");
  const TRun with = RunProgram(program, {"params"});
  EXPECT_EQ(with.Code, 0) << with.Err;
  EXPECT_EQ(with.Err, "");
  EXPECT_EQ(Lines(with.Out).size(), 597u);
  EXPECT_EQ(with.Out, without.Out);

  // A damaged file: the message, and the built-in defaults whole.
  WriteAll(folder / "Data" / "Default.dat", bytes.substr(0, bytes.size() - 40));
  const TRun damaged = RunProgram(program, {"params"});
  EXPECT_EQ(damaged.Code, 0) << damaged.Err;
  EXPECT_NE(damaged.Err.find(LoadMessage), std::string::npos) << damaged.Err;
  EXPECT_EQ(damaged.Out, without.Out);
}

TEST_F(DefaultState, TheGeneratorWritesTheSameBytesAgain) {
  const fs::path generator = fs::path(TAVMIR_DIST_DIR).parent_path() / "tools" / "MakeDefaultState";
  if (!fs::exists(generator)) GTEST_SKIP() << "no generator in this build";
  const std::string again = File("Data/Default.dat");
  const TRun run = RunProgram(generator.string(), {again});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(ReadAll(again), ReadAll(Built));
}

}  // namespace
