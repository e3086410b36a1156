// tavmir-vst from the outside: its lines, its output files and its exit
// codes, on the test plugin and the Debian peers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ProgramRunner.h"
#include "SignalMeasureHelpers.h"

namespace fs = std::filesystem;

namespace {

const fs::path Work = fs::path(TAVMIR_TEST_VST_DIR).parent_path() / "vst-tool";

TRun Tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  fs::create_directories(Work);
  return RunProgram(std::string(TAVMIR_DIST_DIR) + "/tavmir-vst", args, env);
}

// The samples of a 32-bit float WAV file, interleaved, and its rate and channels.
struct TFloatWav {
  uint32_t Rate = 0;
  uint16_t Channels = 0;
  std::vector<float> Samples;
};

TFloatWav ReadFloatWav(const fs::path& p) {
  const std::string b = ReadAll(p);
  TFloatWav w;
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size;
    std::memcpy(&size, b.data() + at + 4, 4);
    if (b.compare(at, 4, "fmt ") == 0) {
      std::memcpy(&w.Channels, b.data() + at + 10, 2);
      std::memcpy(&w.Rate, b.data() + at + 12, 4);
    } else if (b.compare(at, 4, "data") == 0) {
      w.Samples.resize(std::min<size_t>(size, b.size() - at - 8) / 4);
      std::memcpy(w.Samples.data(), b.data() + at + 8, w.Samples.size() * 4);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

// A 32-bit float WAV file of Channels channels holding one impulse at frame 0.
void WriteImpulse(const fs::path& p, uint32_t rate, uint16_t channels, uint32_t frames) {
  std::string b = "RIFF0000WAVEfmt ";
  auto u32 = [&b](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&b](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  u32(16), u16(3), u16(channels), u32(rate), u32(rate * channels * 4), u16(channels * 4), u16(32);
  b += "data";
  u32(frames * channels * 4);
  std::vector<float> s(size_t(frames) * channels, 0.0f);
  for (uint16_t c = 0; c < channels; ++c) s[c] = 1.0f;
  b.append(reinterpret_cast<const char*>(s.data()), s.size() * 4);
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  std::ofstream(p, std::ios::binary) << b;
}

std::string TestPlugin(const char* variant = "default") {
  return std::string(TAVMIR_TEST_VST_DIR) + "/testplugin_" + variant + ".so";
}

}  // namespace

TEST(VstTool, InfoOnTheTestPlugin) {
  const TRun run = Tool({"info", TestPlugin()});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "Name: Test Effect\nVendor: Tavmir Tests\nProduct: Test Plugin\nUniqueID: 1415934836\n"
            "Version: 2.4\nInputs: 2\nOutputs: 2\nParams: 3\nPrograms: 3\nFlags: 0x1010\nSynth: no\n"
            "Chunks: no\nParam: 0\tGain\t0.0\tdB\nParam: 1\tMode\tOff\t\n"
            "Param: 2\tMeter\tlllllll''''''''''''\t\n");
}

TEST(VstTool, InfoListsAShellsSubPlugins) {
  const TRun run = Tool({"info", TestPlugin()}, {"TESTPLUGIN_SHELL=Beta=22,Alpha=11"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_NE(run.Out.find("Chunks: no\nSubPlugin: 11\tAlpha\nSubPlugin: 22\tBeta\nParam: 0"), std::string::npos)
      << run.Out;
}

TEST(VstTool, ProcessRunsAFileThroughTheEffect) {
  const fs::path in = Work / "impulse.wav", out = Work / "gain.wav";
  fs::create_directories(Work);
  WriteImpulse(in, 48000, 1, 1000);
  fs::remove(out);
  const TRun run = Tool({"process", TestPlugin(), "-i", in, "-o", out, "--param", "0=0.5", "--block", "64",
                         "--tail", "0.01"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const TFloatWav w = ReadFloatWav(out);
  EXPECT_EQ(w.Rate, 48000u);
  EXPECT_EQ(w.Channels, 2);
  ASSERT_EQ(w.Samples.size(), 2u * 1480);
  EXPECT_EQ(w.Samples[0], 0.5f);
  EXPECT_EQ(w.Samples[1], 0.5f);
  for (size_t i = 2; i < w.Samples.size(); ++i) ASSERT_EQ(w.Samples[i], 0.0f) << i;
}

TEST(VstTool, RefusalsAndBadUsage) {
  const fs::path out = Work / "never.wav";
  fs::remove(out);
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{}, 2, "expected a command"},
      {{"play", TestPlugin()}, 2, "unknown command"},
      {{"info"}, 2, "needs a plugin"},
      {{"info", TestPlugin(), "--rate", "44100"}, 2, "takes no option"},
      {{"process", TestPlugin(), "-o", out}, 2, "either -i or --notes"},
      {{"process", TestPlugin(), "--notes", "60:0:1", "-o", out}, 2, "KEY:START:LENGTH:VELOCITY"},
      {{"process", TestPlugin(), "--notes", "60:0:1:100"}, 2, "needs -o"},
      {{"process", TestPlugin(), "--notes", "60:0:1:100", "--param", "0=2", "-o", out}, 2, "parameter value"},
      {{"process", TestPlugin(), "--notes", "60:0:1:100", "--block", "0", "-o", out}, 2, "block"},
      {{"process", TestPlugin(), "--notes", "60:0:1:100", "--bogus", "1", "-o", out}, 2, "unknown option"},
      {{"info", TestPlugin("none")}, 1, "no VST 2 plugin"},
      {{"info", "/nonexistent/plugin.so"}, 1, "/nonexistent/plugin.so"},
      {{"info", "testplugin_default.so"}, 1, "testplugin_default.so"},
      {{"process", TestPlugin(), "--notes", "60:0:1:100", "--program", "7", "-o", out}, 1, "no program 7"},
      {{"process", TestPlugin(), "--notes", "60:0:1:100", "--param", "9=0.5", "-o", out}, 1, "no parameter 9"},
      {{"process", TestPlugin(), "-i", "/nonexistent.wav", "-o", out}, 1, "/nonexistent.wav"},
  };
  for (const auto& c : cases) {
    const TRun run = Tool(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(run.Code, c.code) << line << run.Err;
    EXPECT_NE(run.Err.find(c.says), std::string::npos) << line << run.Err;
    EXPECT_FALSE(fs::exists(out)) << line;
  }
}

TEST(VstTool, PeersThroughTheTool) {
  const std::string reverb = TAVMIR_DRAGONFLY_ROOM, synth = TAVMIR_AMSYNTH_VST;
  if (!fs::exists(reverb)) GTEST_SKIP() << "no " << reverb;
  if (!fs::exists(synth)) GTEST_SKIP() << "no " << synth;
  const fs::path in = Work / "impulse2.wav", wet = Work / "room.wav", tone = Work / "tone.wav";
  WriteImpulse(in, 48000, 2, 48000);
  TRun run = Tool({"process", reverb, "-i", in, "-o", wet, "--block", "256"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  TFloatWav w = ReadFloatWav(wet);
  ASSERT_EQ(w.Samples.size(), 2u * 48000);
  EXPECT_NEAR(w.Samples[0], 0.8, 1e-6);

  const fs::path home = Work / "amsynth-home";
  fs::remove_all(home);
  for (const char* d : {"home", "config", "data"}) fs::create_directories(home / d);
  // amsynth keeps a few objects for the life of the process; the tool has
  // unloaded it by the time a sanitizer build's leak check runs, so that
  // check could not tell them from ours there. The in-process cases keep it.
  run = Tool({"process", synth, "--notes", "69:0:1:100", "--tail", "0.5", "-o", tone},
             {"HOME=" + (home / "home").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
              "XDG_DATA_HOME=" + (home / "data").string(), "LSAN_OPTIONS=detect_leaks=0"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  w = ReadFloatWav(tone);
  ASSERT_EQ(w.Rate, 44100u);
  ASSERT_EQ(w.Samples.size(), 2u * 66150);
  std::vector<double> held;
  for (size_t i = 22050; i < 44100; ++i) held.push_back(w.Samples[2 * i]);
  EXPECT_NEAR(PeakBetween(held, 44100, 420.0, 460.0), 440.0, 0.5);
}

TEST(VstTool, SaveWritesPresetFilesThatProcessLoads) {
  const fs::path fxp = Work / "gain.fxp", fxb = Work / "gain.fxb", in = Work / "impulse3.wav",
                 out = Work / "preset.wav";
  fs::create_directories(Work);
  WriteImpulse(in, 44100, 1, 100);
  for (const fs::path& file : {fxp, fxb}) {
    fs::remove(file);
    TRun run = Tool({"save", TestPlugin(), file, "--param", "0=0.25", "--program", "1"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(fs::file_size(file), file == fxp ? 68u : 156u + 3 * 68u);
    run = Tool({"process", TestPlugin(), "-i", in, "-o", out, "--preset", file});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(ReadFloatWav(out).Samples[0], 0.25f);
  }

  // Damaged, empty, or another plugin's: refused with the reason.
  const fs::path damaged = Work / "damaged.fxp", empty = Work / "empty.fxp", foreign = Work / "foreign.fxp";
  std::string bytes = ReadAll(fxp);
  std::ofstream(damaged, std::ios::binary) << bytes.substr(0, 40);
  std::ofstream(empty, std::ios::binary) << std::string(16, 'x');
  bytes[19] ^= 1;  // the plugin's ID
  std::ofstream(foreign, std::ios::binary) << bytes;
  fs::remove(out);
  const std::pair<fs::path, const char*> refusals[] = {{damaged, "This preset file is damaged"},
                                                       {empty, "holds no preset"},
                                                       {foreign, "This preset is not for this plugin"},
                                                       {Work / "missing.fxp", "missing.fxp"}};
  for (const auto& [file, says] : refusals) {
    const TRun run = Tool({"process", TestPlugin(), "-i", in, "-o", out, "--preset", file});
    EXPECT_EQ(run.Code, 1) << file;
    EXPECT_NE(run.Err.find(says), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(out));
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"save", TestPlugin()}, {"save", TestPlugin(), Work / "x.wav"},
        {"save", TestPlugin(), fxp, "--tail", "1"}}) {
    const TRun run = Tool(args);
    EXPECT_EQ(run.Code, 2) << run.Err;
  }
}

TEST(VstTool, ADragonflyPresetSoundsLikeItsParameters) {
  const std::string reverb = TAVMIR_DRAGONFLY_ROOM;
  if (!fs::exists(reverb)) GTEST_SKIP() << "no " << reverb;
  const fs::path in = Work / "impulse4.wav", direct = Work / "direct.wav", viaPreset = Work / "via.wav";
  fs::create_directories(Work);
  WriteImpulse(in, 44100, 2, 22050);
  const std::vector<std::string> params = {"--param", "0=0.3", "--param", "5=0.7", "--param", "16=0.2"};
  for (const char* ext : {".fxp", ".fxb"}) {
    const fs::path preset = Work / (std::string("room") + ext);
    std::vector<std::string> save = {"save", reverb, preset};
    save.insert(save.end(), params.begin(), params.end());
    TRun run = Tool(save);
    ASSERT_EQ(run.Code, 0) << run.Err;
    std::vector<std::string> first = {"process", reverb, "-i", in, "-o", direct};
    first.insert(first.end(), params.begin(), params.end());
    run = Tool(first);
    ASSERT_EQ(run.Code, 0) << run.Err;
    run = Tool({"process", reverb, "-i", in, "-o", viaPreset, "--preset", preset});
    ASSERT_EQ(run.Code, 0) << run.Err;
    const TFloatWav a = ReadFloatWav(direct), b = ReadFloatWav(viaPreset);
    ASSERT_EQ(a.Samples.size(), 2u * 22050);
    EXPECT_TRUE(a.Samples == b.Samples) << ext;
    // The parameters matter: the default sounds otherwise.
    run = Tool({"process", reverb, "-i", in, "-o", viaPreset});
    EXPECT_FALSE(ReadFloatWav(viaPreset).Samples == a.Samples);
  }
}
