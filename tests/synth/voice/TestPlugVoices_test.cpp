// Voices and their life: the unison layout, the voice limit, one voice per
// key, release, end and kill, the pool of voice records, and what the engine
// asks of the host for each voice.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "dsp/DSP_IPP.h"
#include "VoiceTestHost.h"

namespace fs = std::filesystem;

namespace {

class Voices : public ::testing::Test {
 protected:
  void SetUp() override {
    plug = host.MakeEngine();
    ASSERT_TRUE(IPPLibraryComplete());
  }
  void TearDown() override { plug->DestroySelf(); }

  intptr_t Start(float Note) { return plug->TriggerVoice(host.Note(Note), nextTag++); }
  TPlugVoice* Main(intptr_t Handle) { return reinterpret_cast<TPlugVoice*>(Handle); }
  void SetUnison(int32_t Order, int32_t Sub = 0, uint8_t Distribution = 0, bool OscOnly = false) {
    plug->Settings.MainParams[11] = Order;
    plug->Settings.MainParams[15] = Sub;
    plug->UnisonDistribution = Distribution;
    plug->OscUnisonOnly = OscOnly ? 1 : 0;
  }

  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
  intptr_t nextTag = 100;
};

// The unison layouts: pan positions, gains, detune factors, ratios and the
// buffer banks of an oscillator-only group.
TEST_F(Voices, UnisonLayouts) {
  const double ln2 = std::log(2.0);
  // Unison pitch 128 (the default).
  const double depth0 = (std::sqrt(11.0) - 1.0) * 5.0 * ln2 / 1200.0;
  const double depth1 = (std::sqrt(41.0) - 1.0) * 1.875 * ln2 / 1200.0;
  const float g3 = static_cast<float>(1.0 - (std::pow(3.0, 2.0 / 3.0) - 1.0) * 0.5);
  const float g2 = static_cast<float>(1.0 - (std::sqrt(3.0) - 1.0) * 0.5);
  const float blend = 100.0f / 128.0f;  // unison volume 100
  struct TCopy {
    float Pan, Gain, Detune;
    double Ratio;
    int32_t Bank, Role;
  };
  struct TCase {
    const char* Name;
    int32_t Order, Sub;
    uint8_t Distribution;
    bool OscOnly;
    std::vector<TCopy> Copies;
  };
  const float sub = 64.0f / 128.0f;
  const TCase cases[] = {
      {"single", 1, 0, 0, false, {{0.5f, 1.0f, 0.0f, 1.0, 0, 0}}},
      {"three, original",
       3, 0, 0, false,
       {{0.0f, g3 * blend, 0.877f, std::exp(0.877 * depth0), 0, 0},
        {0.5f, g3 * blend + (1 - blend) * 2 * g3, 0.0f, 1.0, 0, 0},
        {1.0f, g3 * blend, 0.929f, std::exp(0.929 * depth0), 0, 0}}},
      {"three, improved: the last copy turns",
       3, 0, 1, false,
       {{0.0f, g3 * blend, 0.877f, std::exp(0.877 * depth1), 0, 0},
        {0.5f, g3 * blend + (1 - blend) * 2 * g3, 0.0f, 1.0, 0, 0},
        {1.0f, g3 * blend, -0.929f, std::exp(-0.929 * depth1), 0, 0}}},
      {"two, improved: no spread gain", 2, 0, 1, false,
       {{0.0f, g2, 0.877f, std::exp(0.877 * depth1), 0, 0},
        {1.0f, g2, -1.069f, std::exp(-1.069 * depth1), 0, 0}}},
      // The sub layer is an octave down and one table entry on; in an
      // oscillator-only group the second voice fills the shared blocks.
      {"two with the sub layer, oscillators only", 2, 64, 0, true,
       {{0.5f, 1.0f, 0.877f, std::exp(0.877 * depth0), 6, -1},
        {0.5f, (1 - sub) * g2 * blend, -1.069f, std::exp(-1.069 * depth0), 0, 1},
        {0.5f, sub * g2 * blend, 1.069f, 0.5 * std::exp(1.069 * depth0), 6, 1},
        {0.5f, sub * g2 * blend, -0.929f, 0.5 * std::exp(-0.929 * depth0), 6, 1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUnison(c.Order, c.Sub, c.Distribution, c.OscOnly);
    const intptr_t handle = Start(60);
    ASSERT_NE(handle, 0);
    const std::vector<TPlugVoice*> voices = VoicesOf(handle);
    ASSERT_EQ(voices.size(), c.Copies.size());
    EXPECT_EQ(voices[0]->LinkedCount, static_cast<int32_t>(c.Copies.size()) - 1);
    for (size_t i = 0; i < voices.size(); ++i) {
      SCOPED_TRACE(i);
      const TPlugVoice& v = *voices[i];
      const TCopy& e = c.Copies[i];
      EXPECT_NEAR(v.UnisonPanPos, e.Pan, 1e-6f);
      EXPECT_NEAR(v.UnisonGain, e.Gain, 1e-6f);
      EXPECT_NEAR(v.UnisonDetune, e.Detune, 1e-6f);
      EXPECT_NEAR(v.UnisonRatio, e.Ratio, 1e-6);
      EXPECT_EQ(v.BufferBank, e.Bank);
      EXPECT_EQ(v.OscUnisonRole, e.Role);
      EXPECT_EQ(v.First, i == 0 ? nullptr : voices[0]);
      EXPECT_EQ(v.IsSubLayer, i >= static_cast<size_t>(c.Order));
      EXPECT_EQ(v.State, VoicePlaying);
    }
    plug->KillVoice(handle);
  }
  EXPECT_EQ(plug->VoiceList.Count(), 0);
  EXPECT_EQ(plug->MainVoiceCount, 0);
}

// The order is held to 1..9 where it divides and counts the copies.
TEST_F(Voices, UnisonOrderOutsideItsRange) {
  for (const auto& [order, voices] : {std::pair{0, 1}, {-5, 1}, {1000, 9}}) {
    SetUnison(order);
    const intptr_t handle = Start(60);
    ASSERT_NE(handle, 0) << order;
    EXPECT_EQ(VoicesOf(handle).size(), static_cast<size_t>(voices)) << order;
    EXPECT_TRUE(std::isfinite(Main(handle)->UnisonGain)) << order;
    plug->KillVoice(handle);
  }
}

TEST_F(Voices, VoiceLimit) {
  struct TCase {
    const char* Name;
    int32_t Limit;
    int32_t AgeA, AgeB;  // B is released when its age is negative here
    int32_t EndedA, EndedB;
  };
  const TCase cases[] = {
      {"two held: the older ends", 2, 200, 100, 1, 0},
      {"equal ages: the earlier ends", 2, 100, 100, 1, 0},
      {"a released one ends first, even when younger", 2, 500, -1, 0, 1},
      {"no limit", 0, 200, 100, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    plug->VoiceLimit = c.Limit;
    const intptr_t a = Start(60);
    const intptr_t b = Start(62);
    Main(a)->Age = c.AgeA;
    if (c.AgeB < 0) plug->ReleaseVoice(b);
    else Main(b)->Age = c.AgeB;
    const intptr_t third = Start(64);
    ASSERT_NE(third, 0);
    EXPECT_EQ(Main(a)->State == VoiceEnding, c.EndedA == 1);
    EXPECT_EQ(Main(b)->State == VoiceEnding, c.EndedB == 1);
    if (c.EndedA) {
      EXPECT_EQ(Main(a)->Age, -1);
    }
    // The ended voice counts until the host kills it.
    EXPECT_EQ(plug->MainVoiceCount, 3);
    for (intptr_t h : {a, b, third}) plug->KillVoice(h);
  }
}

TEST_F(Voices, OneVoicePerKey) {
  for (uint8_t on : {0, 1}) {
    plug->Settings.OneVoicePerKey = on;
    const intptr_t a = Start(60.2f);
    const intptr_t b = Start(59.8f);  // rounds to the same key
    const intptr_t c = Start(61);
    EXPECT_EQ(Main(a)->State, on ? VoiceEnding : VoicePlaying) << int(on);
    EXPECT_EQ(Main(b)->State, VoicePlaying);
    EXPECT_EQ(Main(c)->State, VoicePlaying);
    for (intptr_t h : {a, b, c}) plug->KillVoice(h);
  }
}

TEST_F(Voices, ReleasingTwiceKeepsTheStateAndTheAge) {
  const intptr_t h = Start(60);
  Main(h)->Age = 1234;
  plug->ReleaseVoice(h);
  EXPECT_EQ(Main(h)->State, VoiceReleased);
  EXPECT_EQ(Main(h)->Age, ReleasedVoiceAge);
  Main(h)->Age = ReleasedVoiceAge + 50;  // the render counts on
  plug->ReleaseVoice(h);
  EXPECT_EQ(Main(h)->State, VoiceReleased);
  EXPECT_EQ(Main(h)->Age, ReleasedVoiceAge + 50);
  plug->KillVoice(h);
}

TEST_F(Voices, KillAllVoicesReportsEachMainVoiceOnce) {
  SetUnison(4);
  const intptr_t h = Start(60);
  EXPECT_EQ(plug->VoiceList.Count(), 4);
  host.TakeEnds();
  plug->KillAllVoices();
  const std::vector<TVoiceTestHost::TCall> ends = host.TakeEnds();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].Tag, nextTag - 1);
  EXPECT_EQ(ends[0].ID, 0);
  EXPECT_EQ(plug->VoiceList.Count(), 0);
  EXPECT_EQ(plug->MainVoiceCount, 0);
  EXPECT_EQ(plug->VoicePool->FreeCount(), VoicePoolSize);
  // The handle is gone: a late kill from the host is ignored.
  plug->KillVoice(h);
  EXPECT_EQ(plug->VoicePool->FreeCount(), VoicePoolSize);
}

// A start that needs more records than are free takes those of the oldest
// voices, which end at once and are reported to the host.
TEST_F(Voices, AFullPoolGivesTheOldestVoiceToTheNewNote) {
  SetUnison(9);
  std::vector<intptr_t> notes;
  for (int32_t i = 0; i < VoicePoolSize / 9; ++i) {
    notes.push_back(Start(40 + i));
    ASSERT_NE(notes.back(), 0) << i;
    Main(notes.back())->Age = 1000 - i;
  }
  EXPECT_EQ(plug->VoicePool->FreeCount(), VoicePoolSize % 9);
  host.TakeEnds();
  const intptr_t late = Start(80);
  ASSERT_NE(late, 0);
  EXPECT_EQ(VoicesOf(late).size(), 9u);
  const std::vector<TVoiceTestHost::TCall> ends = host.TakeEnds();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].Tag, 100);
  EXPECT_EQ(ends[0].ID, 0);
  EXPECT_EQ(Main(notes[1])->State, VoicePlaying);
  EXPECT_EQ(plug->MainVoiceCount, VoicePoolSize / 9);
  // The host's late kill of the taken note is ignored.
  plug->KillVoice(notes[0]);
  EXPECT_EQ(VoicesOf(late).size(), 9u);

  // An ended voice goes before any playing one, however young.
  plug->EndVoice(Main(late));
  EXPECT_NE(Start(81), 0);
  ASSERT_EQ(host.TakeEnds().size(), 1u);
  EXPECT_EQ(Main(notes[1])->State, VoicePlaying);

  // Unison 9 with a sub layer needs 18 records, two voices' worth.
  SetUnison(9, 64);
  EXPECT_NE(Start(82), 0);
  EXPECT_EQ(host.TakeEnds().size(), 2u);
}

// 300 notes at one instant: every start beyond the pool's size takes over
// the oldest voice, so the newest 128 sound, as loud as those 128 alone.
TEST_F(Voices, AChordLargerThanThePoolSoundsItsNewestNotes) {
  constexpr int32_t Chord = 300;
  auto key = [](int32_t i) { return 36.0f + static_cast<float>(i % 48); };
  auto rms = [](TTestPlug& engine) {
    std::vector<float> out(2 * 256);
    double sum = 0.0;
    for (int32_t block = 0; block < 8; ++block) {
      int32_t n = 256;
      engine.RenderGenerator(out.data(), &n);
      for (const float x : out) sum += static_cast<double>(x) * x;
    }
    return std::sqrt(sum / (8.0 * out.size()));
  };
  for (int32_t i = 0; i < Chord; ++i) ASSERT_NE(Start(key(i)), 0) << i;
  const std::vector<TVoiceTestHost::TCall> ends = host.TakeEnds();
  ASSERT_EQ(ends.size(), static_cast<size_t>(Chord - VoicePoolSize));
  for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i].Tag, 100 + static_cast<intptr_t>(i));
  std::vector<intptr_t> sounding;
  for (int32_t i = 0; i < plug->VoiceList.Count(); ++i) {
    auto* v = static_cast<TPlugVoice*>(plug->VoiceList.Items(i));
    if (!v->First && v->State < VoiceEnding) sounding.push_back(v->HostTag);
  }
  ASSERT_EQ(sounding.size(), static_cast<size_t>(VoicePoolSize));
  EXPECT_EQ(*std::min_element(sounding.begin(), sounding.end()), 100 + Chord - VoicePoolSize);
  const double chord = rms(*plug);

  TVoiceTestHost soloHost;
  TTestPlug* solo = soloHost.MakeEngine();
  for (int32_t i = Chord - VoicePoolSize; i < Chord; ++i)
    ASSERT_NE(solo->TriggerVoice(soloHost.Note(key(i)), 1000 + i), 0);
  const double newest = rms(*solo);
  solo->DestroySelf();
  EXPECT_GT(newest, 0.01);
  EXPECT_NEAR(chord, newest, 1e-3 * newest);
}

TEST_F(Voices, HostQueriesAtStartAndRelease) {
  struct TCase {
    uint8_t VelToVolume, RelToRelease;
    std::vector<int32_t> Start, Release;
  };
  const TCase cases[] = {
      {1, 1, {PVD_GlideInvert, PVD_Velocity}, {PVD_ReleaseVelocity}},
      {0, 0, {PVD_GlideInvert, PVD_Velocity, PVD_Query6}, {}},
  };
  for (const TCase& c : cases) {
    plug->VelToVolume = c.VelToVolume;
    plug->RelToRelease = c.RelToRelease;
    const intptr_t h = Start(60);
    const intptr_t tag = nextTag - 1;
    EXPECT_EQ(host.QueriesOf(tag), c.Start);
    plug->ReleaseVoice(h);
    std::vector<int32_t> expected = c.Start;
    expected.insert(expected.end(), c.Release.begin(), c.Release.end());
    EXPECT_EQ(host.QueriesOf(tag), expected);
    plug->KillVoice(h);
  }
}

// Velocity and release answers are floats the host sends as bits: out of
// range or not a number, they are held to what a gain can use.
TEST_F(Voices, VelocityAndReleaseAnswersAreValidated) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct TCase {
    float Answer, Velocity, ReleaseFactor;
  };
  const TCase cases[] = {{0.5f, 0.5f, 0.5f}, {2.0f, 1.0f, 2.0f}, {-1.0f, 0.0f, 0.0f},
                         {nan, 0.0f, 1.0f},  {inf, 0.0f, 1.0f},  {-inf, 0.0f, 1.0f}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    host.Velocity = c.Answer;
    host.ReleaseVelocity = c.Answer;
    const intptr_t h = Start(60);
    EXPECT_EQ(plug->LastVelocity, c.Velocity);
    const float before = Main(h)->Modules[0].ArtStates[1].EnvState.ReleaseScale;
    plug->ReleaseVoice(h);
    EXPECT_EQ(Main(h)->Modules[0].ArtStates[1].EnvState.ReleaseScale, before * c.ReleaseFactor);
    plug->KillVoice(h);
  }
}

// Keys go to the editor's keyboard only while it can be seen: down at the
// start, up at the release, and never twice.
TEST_F(Voices, KeysArePostedOnlyWhileTheKeyboardShows) {
  for (uint8_t shown : {0, 1}) {
    plug->ShowKeys = shown;
    const intptr_t h = Start(57);
    plug->ReleaseVoice(h);
    plug->ReleaseVoice(h);
    plug->KillVoice(h);
    std::vector<std::pair<int32_t, int32_t>> posted;
    while (TLFFIFOMsg* m = plug->MsgQueue->ReadFIFOItem()) {
      EXPECT_EQ(m->Kind, 0);
      posted.emplace_back(m->Index, m->Value);
    }
    if (shown) EXPECT_EQ(posted, (std::vector<std::pair<int32_t, int32_t>>{{57, 1}, {57, 0}}));
    else EXPECT_TRUE(posted.empty());
  }
}

TEST_F(Voices, NoteStartFields) {
  plug->Settings.MainParams[2] = 2;  // master pitch +2 semitones
  plug->UpdateMainLevels();
  host.GlideAnswer = 15;
  const intptr_t h = Start(57);
  const TPlugVoice& v = *Main(h);
  EXPECT_EQ(v.NoteId, 5700 - 100000);
  EXPECT_EQ(v.Key, 59);
  EXPECT_EQ(v.ShownNote, NoVoiceKey);
  EXPECT_EQ(v.Pitch, PitchRefresh);  // the matrix asks for fresh frequencies
  EXPECT_EQ(v.Age, 0);
  EXPECT_EQ(plug->LastPitch, -100.0f);
  EXPECT_FLOAT_EQ(plug->LastKey, 59.0f / 120.0f);
  EXPECT_EQ(plug->VoiceEvent(h, 1, 2, 3), 0);
  EXPECT_EQ(plug->VoiceEvent(0, 0, 0, 0), 0);
  plug->KillVoice(h);
}

// Only handles of main voices count; anything else is ignored.
TEST_F(Voices, ForeignHandlesAreIgnored) {
  SetUnison(2);
  const intptr_t h = Start(60);
  const intptr_t linked = reinterpret_cast<intptr_t>(Main(h)->Next);
  int32_t local = 0;
  for (intptr_t bad : {intptr_t{0}, intptr_t{1}, linked, reinterpret_cast<intptr_t>(&local), h + 8}) {
    plug->ReleaseVoice(bad);
    plug->KillVoice(bad);
  }
  EXPECT_EQ(Main(h)->State, VoicePlaying);
  EXPECT_EQ(plug->VoiceList.Count(), 2);
  plug->KillVoice(h);
  EXPECT_EQ(plug->VoiceList.Count(), 0);
}

// A change of the unison controls reaches the voices that play.
TEST_F(Voices, UpdateUnisonRefreshesPlayingVoices) {
  SetUnison(3);
  const intptr_t h = Start(60);
  plug->ProcessParam(12, 64, 1);  // unison panning
  plug->ProcessParam(14, 256, 1); // unison pitch
  const std::vector<TPlugVoice*> voices = VoicesOf(h);
  EXPECT_FLOAT_EQ(voices[0]->UnisonPanPos, 0.25f);
  EXPECT_FLOAT_EQ(voices[2]->UnisonPanPos, 0.75f);
  const double depth = 10.0 * 5.0 * std::log(2.0) / 1200.0;
  EXPECT_NEAR(voices[2]->UnisonRatio, std::exp(0.929 * depth), 1e-6);
  for (TPlugVoice* v : voices) EXPECT_EQ(v->Pitch, PitchRefresh);
  plug->KillVoice(h);
}

// Without the signal-processing library nothing plays: a copy of the plugin
// in a folder of its own starts no note and names the library once.
TEST(VoicesWithoutLibrary, NoNoteStartsAndTheLibraryIsNamed) {
  std::string pattern = (fs::temp_directory_path() / "tavmir-voices-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  fs::copy_file(fs::path(TAVMIR_DIST_DIR) / "Tavmir.so", folder / "Tavmir.so");
  {
    void* library = dlopen((folder / "Tavmir.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<TCreatePlugInstance>(dlsym(library, VANTIC_EXPORT_NAME));
    TVoiceTestHost host;
    host.ProgramPath = folder.string() + "/";
    TVanticPlugRecord* r = create(host.Host(), 3);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(host.Progress.size(), 1u);
    EXPECT_NE(host.Progress[0].find("DSP_IPP.so"), std::string::npos) << host.Progress[0];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r->Table->TriggerVoice(r, host.Note(60), 10 + i), 0);
    EXPECT_TRUE(host.QueriesOf(10).empty());
    EXPECT_EQ(host.Progress.size(), 1u);
    r->Table->DestroySelf(r);
    dlclose(library);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
