// The render fixtures: the engine's output for a fixed set of patches, note
// lists, rates and qualities must stay the same to the bit. Each render is
// kept in the build tree (build/render-fixtures/NAME.f32, 32-bit float
// interleaved stereo) and its SHA-256 is compared with the table below.
//
// The table holds the sums of the code before the rendering was made faster.
// With TAVMIR_WRITE_RENDER_SUMS=1 the tests print the table of the code they
// run instead of comparing, so that it can be taken again at another base.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HexterRoms.h"
#include "Sha256.h"
#include "VoiceTestHost.h"
#include "WholeSynthPatch.h"
#include "voice/OpOscillator.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t Block = 256;

struct TSum {
  const char* Name;
  int32_t Rate;
  bool Render;
  const char* Sha256;
};

// Taken at commit 5cb3a3e.
const TSum Sums[] = {
    {"builtin", 44100, false, "72d71d4138bad9d2ab0888d10300e14b74328d3cd7ca901e61f60fbc3f794ae4"},
    {"builtin", 44100, true, "93b9fe456e9f7f2ce0cbf75bedbbf22645ef009d5b3a4e3719884e564a66c052"},
    {"builtin", 48000, false, "f76e87f44872938a8b75d43cefb3a325e76836fe2c1f2eae4859778141cc74f3"},
    {"builtin", 48000, true, "bc4d2ddc5d4e2d97f6b7e32028675934f872c67f87f5ffdd4afaeeb559c914f3"},
    {"wholesynth", 44100, false, "a0242b7f9a859cf32e92b8c4c55555420cc25d82f4abdf1cd764118a1299c350"},
    {"wholesynth", 44100, true, "af94565ff606d8dcf44be6e68ec239b651a10d460a2ed0755d35c99a32d7ac88"},
    {"wholesynth", 48000, false, "fa5816f6b580b2a572bddb880eb180d20cb30cb0654722b5fb4251c33c1927e2"},
    {"wholesynth", 48000, true, "bb95ebe3de5a364b880ee4dd3baa87242a9e6e153c306746600063f37368429c"},
    {"BRASS1", 44100, false, "37669925434352c00bc2153740e9db689f8523ab5cdebd52b2972b9b46ef0662"},
    {"BRASS1", 44100, true, "e8c9b472895f2cb40f9796ee919dc7c9f1fcf7a768457919b633d7aebcd8f853"},
    {"BRASS1", 48000, false, "d93232573f987f31bd5615b62e075444b765ed8c48a46e5c1213f4e66ba7e999"},
    {"BRASS1", 48000, true, "2c9206be7e75c6ef54961e1326a132d8ccb416cf768600391b817785757f2444"},
    {"STRINGS1", 44100, false, "0f9390319b8b76c9f93cbb91d86db1e14076ee2df2cb49096328a263ebd71f04"},
    {"STRINGS1", 44100, true, "7a1662aeccc4706f67cd7118f613924ed0ae0276f3c07f445200c090180a61fc"},
    {"STRINGS1", 48000, false, "00a5a1ce0b19c9be24c69f23a0fd028b8b2ae4a26ef16aa3b2da895d1aefd39f"},
    {"STRINGS1", 48000, true, "f398e3a991055e2918d077f9c30a71a45996ed9bd71053631f51fbc2f09e5939"},
    {"E.PIANO1", 44100, false, "a803a9b7e51c5715a3b81a52f43523dc410c945a3e2010b9f2d2bd8c90dc5528"},
    {"E.PIANO1", 44100, true, "5d71a93f2ceef2f7e17fe98f333de206e89c80309de27e03f8f515cf7c2556f8"},
    {"E.PIANO1", 48000, false, "e7cc7bd2e5e0bf0b9cea48cca881b9ef28437e96bb8a5094b95173af8f0cddff"},
    {"E.PIANO1", 48000, true, "dbc506788c8b7b09a303dcfcd0e2e794e757c3faccc9bed4e6c0d91155d4c29c"},
    {"GUITAR2", 44100, false, "7edff5cae2982587610ed687c5790730ed1736a73cc6dbd1ee3ac0877767a3d3"},
    {"GUITAR2", 44100, true, "a1cf8c276cab9e17f370614ec81e0277ceebc394965544d96c3ef99d2d4b8afa"},
    {"GUITAR2", 48000, false, "0a015139c51e9374f2907e2d2268c771418f3bc843eb14a90dee0fbd040346e3"},
    {"GUITAR2", 48000, true, "f58b43a3b95f8132d76bd3801c61932c0386886b571145a7fd6f4dae16c02431"},
    {"SYN-LEAD1", 44100, false, "bc01400bba3fd87107305f97759f8cc6a7d75c7ad9d22472cb813d2b6a7c4077"},
    {"SYN-LEAD1", 44100, true, "d2a320fc4d63f598df4083176d6aa5d05e368b0e83ed7ec84c168171676ccf87"},
    {"SYN-LEAD1", 48000, false, "dd4033604f040925cd649b2c157079c2b6e3b10084aa526adbb76490871632aa"},
    {"SYN-LEAD1", 48000, true, "cda25aa4b07c8f9931a534783e56d4d58089c514c55b3bd5e37b377ae0e203e8"},
    {"E.ORGAN1", 44100, false, "d5165cba6b51c0785488da2ce286af0bd52de47f8ebeeadf864d32780226f269"},
    {"E.ORGAN1", 44100, true, "7e0ce6eca2589d975ba8911d12c61b92a74ed381dffc116808e3ee47812a0010"},
    {"E.ORGAN1", 48000, false, "bea1040e8cb3f221a577515424ce6b6c77342e03e58fa14a599866a8dbd92c58"},
    {"E.ORGAN1", 48000, true, "4089a8144c8a2e851116a4d9dbf7871a706eaa1079d1e4bf588a47f866a7fb90"},
    {"CLAV2", 44100, false, "7ab5999e4f0b6dae20c5505a915af8e5e8e42f62c2adcb85ba98d4a4d5c1d591"},
    {"CLAV2", 44100, true, "578213b31111d1c35c279d554942236960e1d9bba4102bacc0786b9b814e48b8"},
    {"CLAV2", 48000, false, "47c38f3e5536cb69328018ce6a4edfabb73335ccb19300eb438e4e287545331c"},
    {"CLAV2", 48000, true, "5194b14c536abdeb695831b27e9b13c147d2ffb8630d5bc71a8fde28b84e1fb0"},
    {"RECORDER", 44100, false, "2c5a877bd0f80103135650cf0af130a1fa5b558323225a37a7f7a1d25acd5621"},
    {"RECORDER", 44100, true, "a3bb0e77b7da3fd2c491aeadde39de78e6a5976afd4a8616e974ab3f5124ec80"},
    {"RECORDER", 48000, false, "e6db684f9c4528ce2813797abb363cee402d38651e827385ed69958d94804c0d"},
    {"RECORDER", 48000, true, "037220f6aee37d0b1435e071c45a02d2a9342dbbfb1fdc90277f72960c91f07c"},
    {"BELLS", 44100, false, "8b470719c26082104fd508c95f5c1e7182f4f82cb76b71a1d53ae86c4ed66029"},
    {"BELLS", 44100, true, "890e5f76e67d8f0b5279e733633e49c964e88c86b99e5cbb0643de1a579ddd22"},
    {"BELLS", 48000, false, "d48f48bd7c23ab15b350579e364afd333acff39291733a6fa40d3cd6b6c4f8a9"},
    {"BELLS", 48000, true, "8f5045ae46184d4f4d5933867b0699c945904a3c81b71665dd2639d6a4b20ba9"},
    {"LASERGUN", 44100, false, "1be557403cc4c45e423395ea9c1631f982ff5525d12dc2e334c702f66fc941d4"},
    {"LASERGUN", 44100, true, "83f5828f044eb15cefd180f4dc329e88ff98b029e3903f8ed1bf3a382498191b"},
    {"LASERGUN", 48000, false, "c52420382f4e568a617695756f569a6916db8db27153d6c26e2d1fdeea00385e"},
    {"LASERGUN", 48000, true, "ac72e036b64d45a8a6b78f12e663e7038fec2d464b7a074936bcccc74a95571a"},
};

// Three chords of three notes, half a second each, a tenth of a second
// apart, and the release tails up to 2 s.
struct TScoreNote {
  int32_t Note;
  double Start, End;
};
const TScoreNote Chords[] = {
    {48, 0.0, 0.5}, {52, 0.0, 0.5}, {55, 0.0, 0.5},
    {53, 0.6, 1.1}, {57, 0.6, 1.1}, {60, 0.6, 1.1},
    {55, 1.2, 1.7}, {59, 1.2, 1.7}, {62, 1.2, 1.7},
};
constexpr double RenderSeconds = 2.0;

// The ten ROM voices: bank and voice of dx7_roms.dx7. Between them they
// hold self-feedback, the two loops across operators (algorithms 4 and 6),
// chains, one operator into many and many into one, and six parallel
// carriers.
struct TRomVoice {
  const char* Name;
  int32_t Bank, Voice;
};
const TRomVoice RomVoices[] = {
    {"BRASS1", 0, 0},   {"STRINGS1", 0, 3},  {"E.PIANO1", 0, 10}, {"GUITAR2", 0, 12},
    {"SYN-LEAD1", 0, 13}, {"E.ORGAN1", 0, 16}, {"CLAV2", 1, 10},  {"RECORDER", 2, 16},
    {"BELLS", 2, 27},   {"LASERGUN", 3, 26},
};

fs::path FixtureDir() { return fs::path(TAVMIR_DIST_DIR).parent_path() / "render-fixtures"; }

bool WriteMode() {
  const char* v = std::getenv("TAVMIR_WRITE_RENDER_SUMS");
  return v && std::string(v) == "1";
}

// A fresh engine at Rate with Patch applied renders the chords.
template <typename TPatch>
std::vector<float> RenderChords(int32_t Rate, bool Render, TPatch Patch) {
  TVoiceTestHost host;
  TTestPlug* plug = host.MakeEngine(Rate);
  plug->Random.seed(1);
  NoiseSeed.store(0);
  plug->Dispatcher(HPM_SetBlockLength, 0, Block);
  if (Render) plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
  Patch(*plug);

  std::vector<intptr_t> handles(std::size(Chords), 0);
  std::vector<float> out;
  std::vector<float> buffer(2 * Block);
  const int64_t frames = static_cast<int64_t>(RenderSeconds * Rate);
  for (int64_t at = 0; at < frames; at += Block) {
    const double t = static_cast<double>(at) / Rate;
    for (size_t i = 0; i < std::size(Chords); ++i) {
      const TScoreNote& n = Chords[i];
      if (!handles[i] && t >= n.Start && t < n.End)
        handles[i] = plug->TriggerVoice(host.Note(static_cast<float>(n.Note)), static_cast<intptr_t>(i + 1));
      if (handles[i] && t >= n.End && t - static_cast<double>(Block) / Rate < n.End)
        plug->ReleaseVoice(handles[i]);
    }
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    int32_t n = Block;
    plug->RenderGenerator(buffer.data(), &n);
    out.insert(out.end(), buffer.begin(), buffer.end());
    for (const TVoiceTestHost::TCall& end : host.TakeEnds()) {
      intptr_t& h = handles[static_cast<size_t>(end.Tag - 1)];
      if (h) plug->KillVoice(h);
      h = 0;
    }
  }
  plug->KillAllVoices();
  plug->DestroySelf();
  return out;
}

// Keeps the render in the build tree and compares its sum with the table,
// or prints the table's row in write mode.
void Check(const std::string& Name, int32_t Rate, bool Render, const std::vector<float>& Sound) {
  const std::string file = Name + "@" + std::to_string(Rate) + (Render ? "-render" : "-draft") + ".f32";
  fs::create_directories(FixtureDir());
  std::ofstream(FixtureDir() / file, std::ios::binary)
      .write(reinterpret_cast<const char*>(Sound.data()), static_cast<std::streamsize>(Sound.size() * 4));
  const std::string sum = Sha256Hex(Sound.data(), Sound.size() * sizeof(float));
  if (WriteMode()) {
    std::printf("    {\"%s\", %d, %s, \"%s\"},\n", Name.c_str(), Rate, Render ? "true" : "false", sum.c_str());
    return;
  }
  for (const TSum& s : Sums)
    if (Name == s.Name && Rate == s.Rate && Render == s.Render) {
      EXPECT_EQ(sum, s.Sha256) << file << " sounds other than at the base";
      return;
    }
  ADD_FAILURE() << "no sum for " << file;
}

template <typename TPatch>
void CheckEveryForm(const std::string& Name, TPatch Patch) {
  for (const int32_t rate : {44100, 48000})
    for (const bool render : {false, true}) {
      SCOPED_TRACE(Name + " at " + std::to_string(rate) + (render ? " render" : " draft"));
      const std::vector<float> sound = RenderChords(rate, render, Patch);
      bool audible = false;
      for (float x : sound) audible = audible || x != 0.0f;
      EXPECT_TRUE(audible);
      Check(Name, rate, render, sound);
    }
}

TEST(RenderFixture, BuiltInAndWholeSynthPatchesSoundAsAtTheBase) {
  CheckEveryForm("builtin", [](TTestPlug&) {});
  CheckEveryForm("wholesynth", [](TTestPlug& Plug) { BuildWholeSynthPatch(Plug, true); });
}

TEST(RenderFixture, RomVoicesSoundAsAtTheBase) {
  REQUIRE_HEXTER_DATA();
  const auto banks = SplitHexterBanks(ReadHexterFile("dx7_roms.dx7"));
  ASSERT_EQ(banks.size(), 4u);
  fs::create_directories(FixtureDir());
  for (const TRomVoice& v : RomVoices) {
    const fs::path bank = FixtureDir() / ("bank" + std::to_string(v.Bank) + ".syx");
    std::ofstream(bank, std::ios::binary)
        .write(reinterpret_cast<const char*>(banks[static_cast<size_t>(v.Bank)].data()), 4096);
    CheckEveryForm(v.Name, [&](TTestPlug& Plug) {
      Plug.DX7AlgoFolder = std::string(TAVMIR_DIST_DIR) + "/Data/DX7Algos/";
      ASSERT_EQ(Plug.Dispatcher(HPM_ReadDX7File, 0, reinterpret_cast<intptr_t>(bank.c_str())), 32);
      ASSERT_EQ(Plug.Dispatcher(HPM_ConvertDX7Voice, v.Voice, 0), 1);
    });
  }
}

}  // namespace
