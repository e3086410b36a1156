// The wrapper on two Debian plugins: a reverb and a synthesizer. Each case
// runs in a child process, so a plugin that ends the process fails only its
// own case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "RecordingHost.h"
#include "SignalMeasureHelpers.h"
#include "core/Startup.h"
#include "plughost/VSTPlug.h"

namespace fs = std::filesystem;

// The sanitizer builds' leak check: amsynth keeps a few objects per
// parameter for the life of the process. Only that library is named.
extern "C" const char* __lsan_default_suppressions() { return "leak:amsynth_vst.so\n"; }

namespace {

const std::string Dragonfly = TAVMIR_DRAGONFLY_ROOM;
const std::string Amsynth = TAVMIR_AMSYNTH_VST;

#define REQUIRE_VST_PEER(path) \
  if (!fs::exists(path)) GTEST_SKIP() << "no " << (path)

// Runs Body in a child process; the case passes when the child passes.
void InChild(const std::function<void()>& body) {
  EXPECT_EXIT(
      {
        body();
        std::fflush(stdout);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);  // with the leak check of sanitizer builds
      },
      ::testing::ExitedWithCode(0), "");
}

std::unique_ptr<TVSTPlugin> Load(TRecordingHost& host, const std::string& file, int32_t rate, int32_t block) {
  StartFoundation();
  TAudioPluginRec rec;
  rec.FileName = file;
  TAudioSettings s;
  s.SampleRate = rate;
  s.BlockSize = block;
  return std::make_unique<TVSTPlugin>(&host, rec, s, 0);
}

int32_t ParamIndex(TVSTPlugin& plugin, const std::string& name) {
  std::string s;
  for (int32_t i = 0; i < plugin.NumParams; ++i) {
    plugin.GetParamName(i, s);
    if (s == name) return i;
  }
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}

// Channel outputs of Frames frames with an impulse on every input at frame 0.
std::vector<std::vector<double>> Impulse(TVSTPlugin& plugin, int32_t frames, int32_t block) {
  const int32_t ins = plugin.EffectInputs(), outs = plugin.EffectOutputs();
  std::vector<std::vector<float>> in(ins, std::vector<float>(block)), out(outs, std::vector<float>(block));
  std::vector<float*> ip, op;
  for (auto& c : in) ip.push_back(c.data());
  for (auto& c : out) op.push_back(c.data());
  std::vector<std::vector<double>> r(outs);
  for (int32_t done = 0; done < frames; done += block) {
    for (auto& c : in) std::fill(c.begin(), c.end(), 0.0f);
    if (done == 0)
      for (auto& c : in) c[0] = 1.0f;
    plugin.Process(ip.data(), op.data(), block);
    for (int32_t c = 0; c < outs; ++c) r[c].insert(r[c].end(), out[c].begin(), out[c].end());
  }
  for (auto& c : r) c.resize(frames);
  return r;
}

// Mean square of both channels from First to Last seconds, in dBFS.
double LevelDb(const std::vector<std::vector<double>>& x, double first, double last, double rate) {
  double sum = 0.0;
  size_t n = 0;
  for (const auto& c : x)
    for (size_t i = static_cast<size_t>(first * rate); i < static_cast<size_t>(last * rate); ++i, ++n)
      sum += c[i] * c[i];
  return 10.0 * std::log10(sum / n + 1e-300);
}

// Fresh HOME, XDG_CONFIG_HOME and XDG_DATA_HOME under Root; amsynth writes its
// settings and a user bank there and makes no parent folders. The library
// stays loaded until the child ends, so the leak check can name it.
void FreshHome(const fs::path& root) {
  static TLibrary kept = OpenLibrary(Amsynth);
  fs::remove_all(root);
  for (const char* d : {"home", "config", "data"}) fs::create_directories(root / d);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
}

fs::path CaseRoot(const std::string& name) {
  return fs::path(TAVMIR_TEST_VST_DIR).parent_path() / "vst-peer-homes" / name;
}

std::vector<double> Play(TVSTPlugin& plugin, float key, double seconds, double offAfter, int32_t rate) {
  const int32_t block = 256;
  std::vector<float> l(block), r(block);
  float* op[2] = {l.data(), r.data()};
  std::vector<double> out;
  plugin.NoteOn(100, 0, key, 0, 0);
  bool off = false;
  for (int64_t done = 0; done < static_cast<int64_t>(seconds * rate); done += block) {
    if (!off && done >= offAfter * rate) {
      plugin.NoteOff(0, 0, key, 0);
      off = true;
    }
    plugin.Process(nullptr, op, block);
    out.insert(out.end(), l.begin(), l.end());
  }
  return out;
}

}  // namespace

TEST(DragonflyRoom, Description) {
  REQUIRE_VST_PEER(Dragonfly);
  InChild([] {
    TRecordingHost host;
    auto plugin = Load(host, Dragonfly, 48000, 256);
    ASSERT_NE(plugin->Effect, nullptr);
    EXPECT_EQ(plugin->Name, "Dragonfly Room Reverb");
    EXPECT_EQ(plugin->NumParams, 17);
    std::string s;
    plugin->GetVendor(s);
    EXPECT_FALSE(s.empty());
    const int32_t dry = ParamIndex(*plugin, "Dry Level");
    plugin->GetParamDisplay(dry, s);
    EXPECT_EQ(s, "80.000000");
    plugin->GetParamLabel(dry, s);
    EXPECT_EQ(s, "%");
    plugin->SetParameter(dry, true, 0.5f, false);
    plugin->GetParamDisplay(dry, s);
    EXPECT_EQ(s, "50.000000");

    EXPECT_EQ(plugin->NumPrograms, 1);
    plugin->GetProgramName(0, 0, s);
    EXPECT_EQ(s, "Default");
    EXPECT_TRUE(plugin->IsEffect);
    EXPECT_TRUE(plugin->HasEditor);
    EXPECT_FALSE(plugin->ReceivesMidi);
    EXPECT_EQ(plugin->Caps, 0xD8F);
    ASSERT_EQ(plugin->InputPins.size(), 1u);
    ASSERT_EQ(plugin->OutputPins.size(), 1u);
    EXPECT_TRUE(plugin->InputPins[0].Stereo);
    EXPECT_TRUE(plugin->OutputPins[0].Stereo);
    plugin->GetVersionText(s);
    EXPECT_EQ(s, "2.4");
    EXPECT_EQ(plugin->Latency, 0);

    ASSERT_TRUE(plugin->KeepsChunks());
    TProgramState st;
    plugin->CaptureProgramState(st);
    void* data = nullptr;
    const intptr_t size = plugin->CallDispatcher(effGetChunk, 1, 0, &data);
    EXPECT_TRUE(st.Valid);
    EXPECT_EQ(st.Size, size);
    EXPECT_GT(st.Size, 0);

    // Its editor reports a size without a display.
    ASSERT_EQ(plugin->EditorCount(), 1);
    plugin->GetEditor(0)->UpdateSize();
    EXPECT_GT(plugin->GetEditor(0)->EditorWidth, 0);
  });
}

TEST(DragonflyRoom, ImpulseRingsAndDecays) {
  REQUIRE_VST_PEER(Dragonfly);
  InChild([] {
    const double rate = 48000;
    TRecordingHost host;
    auto plugin = Load(host, Dragonfly, 48000, 256);
    ASSERT_NE(plugin->Effect, nullptr);
    const auto mixed = Impulse(*plugin, 4800, 256);
    EXPECT_NEAR(mixed[0][0], 0.8, 1e-6);
    EXPECT_NEAR(mixed[1][0], 0.8, 1e-6);

    std::vector<double> rt60;
    for (const bool shorter : {false, true}) {
      auto p = Load(host, Dragonfly, 48000, 256);
      p->SetParameter(ParamIndex(*p, "Dry Level"), true, 0.0f, false);
      if (shorter) p->SetParameter(ParamIndex(*p, "Decay"), true, 0.2f, false);
      const auto wet = Impulse(*p, static_cast<int32_t>(2.0 * rate), 256);
      if (!shorter) {
        const double early = LevelDb(wet, 0.1, 0.3, rate);
        EXPECT_GT(early, -90.0);
        EXPECT_LE(LevelDb(wet, 1.0, 1.1, rate), LevelDb(wet, 0.1, 0.2, rate) - 30.0);
      }
      rt60.push_back(RT60(wet, rate));
      EXPECT_GT(rt60.back(), 0.0);
    }
    std::printf("RT60 at the default decay %.3f s, at 0.2 %.3f s\n", rt60[0], rt60[1]);
    EXPECT_GE(rt60[1], 1.5 * rt60[0]);
  });
}

TEST(DragonflyRoom, RepeatedLoadsAndTwoInstances) {
  REQUIRE_VST_PEER(Dragonfly);
  InChild([] {
    TRecordingHost host;
    for (int cycle = 0; cycle < 3; ++cycle) {
      auto plugin = Load(host, Dragonfly, 44100, 512);
      ASSERT_NE(plugin->Effect, nullptr);
      const auto out = Impulse(*plugin, 4096, 512);
      EXPECT_NEAR(out[0][0], 0.8, 1e-6);
    }
    auto a = Load(host, Dragonfly, 44100, 512), b = Load(host, Dragonfly, 48000, 256);
    ASSERT_NE(a->Effect, nullptr);
    ASSERT_NE(b->Effect, nullptr);
    EXPECT_NE(a->Effect, b->Effect);
    Impulse(*a, 2048, 512);
    Impulse(*b, 2048, 256);
  });
}

// Every parameter set away from its default; the values the plugin keeps.
std::vector<float> SetAll(TVSTPlugin& plugin) {
  std::vector<float> values;
  for (int32_t i = 0; i < plugin.NumParams; ++i) {
    plugin.SetParameter(i, true, 0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(plugin.NumParams), false);
    values.push_back(plugin.GetParameter(i));
  }
  return values;
}

std::vector<float> AllOf(TVSTPlugin& plugin) {
  std::vector<float> values;
  for (int32_t i = 0; i < plugin.NumParams; ++i) values.push_back(plugin.GetParameter(i));
  return values;
}

int32_t BigEndianAt(const uint8_t* b) {
  return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

TEST(DragonflyRoom, StateAndPresetFilesCarryEveryParameter) {
  REQUIRE_VST_PEER(Dragonfly);
  InChild([] {
    TRecordingHost host;
    auto source = Load(host, Dragonfly, 44100, 512);
    ASSERT_NE(source->Effect, nullptr);
    ASSERT_EQ(source->NumParams, 17);
    const std::vector<float> values = SetAll(*source);
    void* data = nullptr;
    const intptr_t size = source->CallDispatcher(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);

    // The state stream ends after the bank chunk.
    TMemoryStream state;
    source->SaveLoadState(state, true);
    int32_t chunkSize;
    std::memcpy(&chunkSize, state.Memory() + 5, 4);
    EXPECT_EQ(chunkSize, size);
    EXPECT_EQ(state.Size(), 13 + size);
    {
      auto fresh = Load(host, Dragonfly, 44100, 512);
      state.SetPosition(0);
      fresh->SaveLoadState(state, false);
      EXPECT_EQ(AllOf(*fresh), values);
      EXPECT_TRUE(host.DispatchedText.empty()) << host.DispatchedText;
    }

    // A program file and a bank file, each in chunk form.
    for (const bool program : {true, false}) {
      TMemoryStream file;
      ASSERT_TRUE(source->SavePreset(file, program));
      const uint8_t* b = file.Memory();
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 8), 4), program ? "FPCh" : "FBCh");
      EXPECT_EQ(BigEndianAt(b + 16), source->Effect->uniqueID);
      EXPECT_EQ(BigEndianAt(b + 20), source->Effect->version);
      // The chunk bytes are those effGetChunk gives.
      void* given = nullptr;
      const intptr_t length = source->CallDispatcher(effGetChunk, program ? 1 : 0, 0, &given);
      const size_t at = program ? 60 : 160;
      ASSERT_EQ(file.Size(), static_cast<int64_t>(at + length));
      EXPECT_EQ(BigEndianAt(b + at - 4), length);
      EXPECT_EQ(std::memcmp(given, b + at, length), 0);
      auto fresh = Load(host, Dragonfly, 44100, 512);
      file.SetPosition(0);
      fresh->LoadPreset(file);
      EXPECT_EQ(AllOf(*fresh), values) << (program ? "fxp" : "fxb");
    }

    // A snapshot brings back every value.
    source->StoreSnapshot();
    for (int32_t i = 0; i < source->NumParams; ++i) source->SetParameter(i, true, 0.0f, false);
    source->RestoreSnapshot();
    EXPECT_EQ(AllOf(*source), values);
  });
}

TEST(Amsynth, Description) {
  REQUIRE_VST_PEER(Amsynth);
  InChild([] {
    const fs::path root = CaseRoot("description");
    FreshHome(root);
    TRecordingHost host;
    auto plugin = Load(host, Amsynth, 44100, 256);
    ASSERT_NE(plugin->Effect, nullptr);
    EXPECT_EQ(plugin->Name, "amsynth");
    EXPECT_TRUE(plugin->IsSynth);
    EXPECT_TRUE(plugin->ReceivesMidi);
    char canDo[] = "receiveVstMidiEvent";
    EXPECT_EQ(plugin->CallDispatcher(effCanDo, 0, 0, canDo), 1);
    EXPECT_EQ(plugin->NumParams, 41);
    std::string s;
    plugin->GetParamName(0, s);
    EXPECT_EQ(s, "amp_attack");
    EXPECT_TRUE(plugin->InputPins.empty());
    ASSERT_EQ(plugin->OutputPins.size(), 1u);
    EXPECT_TRUE(plugin->OutputPins[0].Stereo);
    plugin->GetVersionText(s);
    EXPECT_EQ(s, "2.4");
    plugin.reset();
    // Nothing written beside the three folders it was given.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(root)) entries.push_back(e.path().filename());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"config", "data", "home"}));
  });
}

TEST(Amsynth, KeysPlayTheirPitchAndStop) {
  REQUIRE_VST_PEER(Amsynth);
  InChild([] {
    const int32_t rate = 44100;
    FreshHome(CaseRoot("pitch"));
    TRecordingHost host;
    for (const auto& [key, f] : {std::pair{69.0f, 440.0}, std::pair{57.0f, 220.0}}) {
      auto plugin = Load(host, Amsynth, rate, 256);
      ASSERT_NE(plugin->Effect, nullptr);
      const std::vector<double> out = Play(*plugin, key, 2.5, 1.0, rate);
      const std::vector<double> held(out.begin() + rate / 2, out.begin() + rate);
      EXPECT_NEAR(PeakBetween(held, rate, f - 20.0, f + 20.0), f, 0.5) << key;
      // The last 0.5 s of the 1.5 s after the note's end is silent.
      double peak = 0.0;
      for (size_t i = 2 * rate; i < out.size() && i < size_t(2.5 * rate); ++i) peak = std::max(peak, std::abs(out[i]));
      EXPECT_LT(20.0 * std::log10(peak + 1e-300), -100.0) << key;
    }
  });
}
