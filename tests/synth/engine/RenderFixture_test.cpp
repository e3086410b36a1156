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

// Taken before the render was sped up: the built-in and whole-synthesizer
// patches at commit 5cb3a3e, the ROM voices at commit 2546db0 (with the
// DX7 conversion that sounds like the DX7 voice).
const TSum Sums[] = {
    {"builtin", 44100, false, "72d71d4138bad9d2ab0888d10300e14b74328d3cd7ca901e61f60fbc3f794ae4"},
    {"builtin", 44100, true, "93b9fe456e9f7f2ce0cbf75bedbbf22645ef009d5b3a4e3719884e564a66c052"},
    {"builtin", 48000, false, "f76e87f44872938a8b75d43cefb3a325e76836fe2c1f2eae4859778141cc74f3"},
    {"builtin", 48000, true, "bc4d2ddc5d4e2d97f6b7e32028675934f872c67f87f5ffdd4afaeeb559c914f3"},
    {"wholesynth", 44100, false, "a0242b7f9a859cf32e92b8c4c55555420cc25d82f4abdf1cd764118a1299c350"},
    {"wholesynth", 44100, true, "af94565ff606d8dcf44be6e68ec239b651a10d460a2ed0755d35c99a32d7ac88"},
    {"wholesynth", 48000, false, "fa5816f6b580b2a572bddb880eb180d20cb30cb0654722b5fb4251c33c1927e2"},
    {"wholesynth", 48000, true, "bb95ebe3de5a364b880ee4dd3baa87242a9e6e153c306746600063f37368429c"},
    {"BRASS1", 44100, false, "d25f683926a778c584493e56b9936d1d30bbab984f7c68e0f6c7df4ee29f8f44"},
    {"BRASS1", 44100, true, "902cc2e4fab16863d22769c6132f86eebadac7f45599b64e4b8813738718d15e"},
    {"BRASS1", 48000, false, "cb3248d38bcd023d6dc6562c178eade1491b887ebfc9787b5de69e0ddf9356f0"},
    {"BRASS1", 48000, true, "3b4ba3645a2174a5f71b095db46d243fdd39fe75efa9c753b6ada539b8dd5b7e"},
    {"STRINGS1", 44100, false, "fd2ead889f2ae0823cf1e7724314b8335ffb8e80e46b367131871215542e9cb5"},
    {"STRINGS1", 44100, true, "29bef38009b9886d4613fce21dbca5ef5c8d2f48846964fd16c771c898f9a64b"},
    {"STRINGS1", 48000, false, "855e04edc3eb5d8bed8031e9f662bd4b863c6d205a0efab5105c50a5586ec069"},
    {"STRINGS1", 48000, true, "17bd907451dde81ee6139bff542c211ba9b5de990b03c2b431af176e9702c4cc"},
    {"E.PIANO1", 44100, false, "8330f190d371283dabc05c9b56309045df66955577c9869b9e328e868d391ab7"},
    {"E.PIANO1", 44100, true, "507e964530ba607334f9ba370525453a7d160a6aa67b233d5a31530c49574d3c"},
    {"E.PIANO1", 48000, false, "cc2ecd59e0ef13e654dc64834ef74333f784c5a32515c52877a15a6e061e19b0"},
    {"E.PIANO1", 48000, true, "10e2ed5ef5d869fbdf684092f789a8b8f535f09aa78bba8429cdfa5185ab2eb5"},
    {"GUITAR2", 44100, false, "b75f510df8a62440b333e84c5505846af3187363696cea75087bbe99f7e5b0be"},
    {"GUITAR2", 44100, true, "648917f18a9dc23c8fda501fe9d28221704de56601f52c29746a77a5b1b53bfd"},
    {"GUITAR2", 48000, false, "7916f9e082c58c82192005242d9fc8893142caf4c4d1236b42ebc3346dd67b86"},
    {"GUITAR2", 48000, true, "e5555df8d8d596350f78aa796fd0f279696e448e3a3b4cef1dd6b415dd77fa86"},
    {"SYN-LEAD1", 44100, false, "7ab6fee4fd304283e240fe0ea841097e700409e8aaef5b17816df25fcda16287"},
    {"SYN-LEAD1", 44100, true, "e87f32efe90bffafe80bafe5ba887fec8c73dcd59762375aa76cf4311e1d48e1"},
    {"SYN-LEAD1", 48000, false, "da001ac4f2ee0fd6c2ae2540ac9bc371b36e9e730e81aac7776862d7a5f5eec7"},
    {"SYN-LEAD1", 48000, true, "d73abf09fbd53b3104877accf94e139a646015241df23485095638075b2602b1"},
    {"E.ORGAN1", 44100, false, "30ed984b58c292319e8d327b23e625fdbb9403b66bda639a64b81ec736d7b683"},
    {"E.ORGAN1", 44100, true, "c7fe0b3f7b9d8fecbefe2534900ef4e5af2b4e06fb673a67e0b50fc05693cd16"},
    {"E.ORGAN1", 48000, false, "8aa75210eeee3c140b12d5a7eecf1b835abdab96e5f48b3cc20afa26344e4eb2"},
    {"E.ORGAN1", 48000, true, "dca5ac2ab3dcdc25e0cbc2d4dd2e526f4ff97ef85ac00f1e9cbee38dac6d4c05"},
    {"CLAV2", 44100, false, "0193f75287126e05e859738ebb7b51f2ffd5879cf14b70b68c1f2e7792fb9013"},
    {"CLAV2", 44100, true, "964e502653c1aa731c04d1a5f08bd7a033d145200bc32450b6912a8cc9ceb9c3"},
    {"CLAV2", 48000, false, "89bc49a42250260efc4a325021becafebee368ad6554f7b905d98652a760e0c4"},
    {"CLAV2", 48000, true, "f02dc5fe7516bad3276b21b9a48e2632bcd6327da18b42d0258fa1175e332605"},
    {"RECORDER", 44100, false, "36bd146133e330c8128b8d6ba9e005cd8e2d0cfd046e5a988a1c8759d4710a01"},
    {"RECORDER", 44100, true, "c875c42e617987a3581e0ec3e636d5624c222ed4e4828ecfe061bde5c8fb2d6e"},
    {"RECORDER", 48000, false, "251790ce7006d9e79e17b90464788eb82e0693b2048384ae26e815392f441806"},
    {"RECORDER", 48000, true, "6fa608d7fb917149413fc47bcbd984569fb3d676e9a07679c3a3e6c99f67f6da"},
    {"BELLS", 44100, false, "49e2c3ce46ff23cdc4cafc3e2861406628ae871b7e9494b5b54dc8e76b228b84"},
    {"BELLS", 44100, true, "f9d6464124c8e8f4900bf0cd2c498b826a561f1e029de4cc32d5df5c267d1e19"},
    {"BELLS", 48000, false, "3c0fff7f080d8f33c6215f4de1ec0c24b35659110bcb94f0b4830cd6a81d5c84"},
    {"BELLS", 48000, true, "d1e0782f09317dfe67f24f7288e8487bf5176ed1d0d87e7373472f2eb43a6a31"},
    {"LASERGUN", 44100, false, "35f7260c3b04eae384904bb2e8f8b77d715a83043265fee107ed28f82726cb84"},
    {"LASERGUN", 44100, true, "0a22d690a599368481c77c8634b4837fc3e87c4a684cddcd5d4241e2fc5ece27"},
    {"LASERGUN", 48000, false, "af8dd8afe9a3446f105c589561ab531e4e425e2e5589caa2f4c8409f333e0a59"},
    {"LASERGUN", 48000, true, "00f1514388c75310e3cf106255c52e39a23ca53d9f55b69cd51196601efc694f"},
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
