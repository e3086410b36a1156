// The host's shape-file message through the C interface: with operator 1's
// tab selected in the settings file, a square loads into operator 1's
// harmonics, as a saved state shows; a missing file changes neither the
// state nor the sound.
#include "HostTestSupport.h"
#include "PluginHost.h"
#include "PluginLibrary.h"
#include "RegIniFile.h"
#include "StateBody.h"
#include "StateStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Body offsets: the info text's length, and operator 1's magnitudes after
// the info text (its parameters, ratio, frequency and noise first).
constexpr size_t InfoTextLength = 1137;
constexpr size_t FirstMagnitudes = InfoTextLength + 4 + 40 + 12;

// Operator 1's 256 magnitudes in a saved state; empty when it does not unpack.
std::vector<float> Operator1Magnitudes(const std::string& saved) {
  const std::string body = Inflate(saved.substr(4));
  if (body.size() < InfoTextLength + 4) return {};
  int32_t info;
  std::memcpy(&info, body.data() + InfoTextLength, 4);
  const size_t at = FirstMagnitudes + static_cast<size_t>(info);
  if (info < 0 || body.size() < at + 1024) return {};
  std::vector<float> m(256);
  std::memcpy(m.data(), body.data() + at, 1024);
  return m;
}

class ShapeFileMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
    ASSERT_FALSE(folder.Path().empty());
    if (const char* old = std::getenv("TAVMIR_REGISTRY_FILE")) savedRegistry = old;
    setenv("TAVMIR_REGISTRY_FILE", (folder.Path() / "registry").c_str(), 1);
    setenv("TAVMIR_SEED", "99", 1);
    {
      TQuickRegIniFile ini("Software\\Vornquist\\Shared\\Plugins\\Tavmir");
      ini.WriteString("Environment", "Main tab", "0");
      ASSERT_TRUE(ini.UpdateFile());
    }
    square = (folder.Path() / "square.wav").string();
    ASSERT_EQ(std::system(("sox -q -r 16384 -n -e floating-point -b 32 " + square +
                           " synth 16384s square 1 2>/dev/null").c_str()),
              0);
    ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
  }
  void TearDown() override {
    unsetenv("TAVMIR_SEED");
    if (savedRegistry.empty()) unsetenv("TAVMIR_REGISTRY_FILE");
    else setenv("TAVMIR_REGISTRY_FILE", savedRegistry.c_str(), 1);
  }

  // A fresh instance that is sent message 18 with File (none when empty),
  // then saves its state and renders a note.
  void Run(const std::string& File, intptr_t& Answer, std::string& State, std::vector<float>& Sound) {
    TPluginHost host(library);
    ASSERT_TRUE(host.Start(THostSettings{})) << host.Error();
    Answer = File.empty() ? 0 : host.Dispatch(HPM_LoadShapeFile, 0, reinterpret_cast<intptr_t>(File.c_str()));
    ASSERT_TRUE(SaveInstanceState(host, State));
    const intptr_t note = host.StartNote(57, 100);
    for (int32_t block = 0; block < 40; ++block) {
      if (block == 30) host.ReleaseNote(note);
      host.RenderBlock();
      Sound.insert(Sound.end(), host.Output(), host.Output() + 2 * host.Settings().BlockLength);
    }
    host.Destroy();
  }

  TTempFolder folder;
  std::string savedRegistry, square;
  TPluginLibrary library;
};

TEST_F(ShapeFileMessage, LoadsIntoTheSelectedOperator) {
  intptr_t answer = -1;
  std::string state;
  std::vector<float> sound;
  Run(square, answer, state, sound);
  EXPECT_EQ(answer, 0);
  const std::vector<float> m = Operator1Magnitudes(state);
  ASSERT_EQ(m.size(), 256u);
  for (int32_t k = 1; k <= 15; k += 2) EXPECT_NEAR(m[k - 1], 1.0 / k, 0.01 / k) << "harmonic " << k;
  for (int32_t k = 2; k <= 16; k += 2) EXPECT_LT(m[k - 1], 1e-4) << "harmonic " << k;
}

TEST_F(ShapeFileMessage, MissingFileChangesNothing) {
  intptr_t answer = -1, none = -1;
  std::string state, plain;
  std::vector<float> sound, plainSound;
  Run((folder.Path() / "missing.wav").string(), answer, state, sound);
  Run("", none, plain, plainSound);
  EXPECT_EQ(answer, 0);
  const std::vector<float> m = Operator1Magnitudes(plain);
  ASSERT_EQ(m.size(), 256u);
  EXPECT_EQ(state, plain);
  ASSERT_EQ(sound.size(), plainSound.size());
  EXPECT_EQ(std::memcmp(sound.data(), plainSound.data(), sound.size() * sizeof(float)), 0);
  float peak = 0.0f;
  for (float v : sound) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.01f) << "the note sounds";
}

}  // namespace
