#include "engine/ParamDescriptors.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using HC = THintClass;
using PS = TParamSection;

const TParamDescriptor& At(int32_t Index) { return ParamDescriptors()[static_cast<size_t>(Index)]; }

// Hint-code removal written out here on its own, from the rule: while the
// text starts with "^" and has two characters, drop them; after "^^", "^_"
// or "^`" drop everything up to and including the next "^" as well.
std::string StripHintCodes(std::string Text) {
  while (Text.size() >= 2 && Text[0] == '^') {
    const char code = Text[1];
    Text.erase(0, 2);
    if (code == '^' || code == '_' || code == '`') {
      const size_t next = Text.find('^');
      if (next != std::string::npos) Text.erase(0, next + 1);
    }
  }
  return Text;
}

// The part of a hint after its "|", or the whole hint.
std::string LongHint(std::string_view Hint) {
  const size_t bar = Hint.find('|');
  return std::string(bar == std::string_view::npos ? Hint : Hint.substr(bar + 1));
}

std::string Raised(std::string_view Text) {
  std::string s(Text);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// One row per kind of control, with the values of the editor's controls.
struct SpotRow {
  int32_t Index;
  const char* Name;
  int32_t Min, Max, Default;
  HC Hint;
  int32_t Flags;
  PS Section;
  int32_t Module, Local, Target;
};

const SpotRow SpotRows[] = {
    {0, "Main - Master level", 0, 160, 128, HC::RatioOf128, 0, PS::Main, -1, 0, -1},
    {1, "Main - Master LFO level", -128, 128, 0, HC::RatioOfMax, 4, PS::Main, -1, 1, -1},
    {2, "Main - Master pitch", -24, 24, 0, HC::Semitones, 4, PS::Main, -1, 2, -1},
    {5, "Main - Volume sustain", -128, 128, 0, HC::RatioOf128, 0, PS::Main, -1, 5, -1},
    {11, "Main - Unison order", 1, 9, 1, HC::None, 0, PS::Main, -1, 11, -1},
    {13, "Main - Unison volume", 16, 128, 100, HC::RatioOfRange, 0, PS::Main, -1, 13, -1},
    {19, "Main - Modulation Y", 0, 512, 256, HC::RatioOfMax, 0, PS::Main, -1, 19, -1},
    {20, "Operator 1 - Starting phase", 0, 256, 0, HC::RatioOfMax, 0, PS::Operator, 0, 0, -1},
    {72, "Operator 2 - Volume", -256, 256, 256, HC::RatioOfMax, 4, PS::Operator, 1, 1, -1},
    {277, "Operator 6 - Pitch envelope/LFO amount", 0, 4800, 1200, HC::Cents, 0, PS::Operator, 5, 2, -1},
    // The eight articulator integers, each with its shared range.
    {23, "Operator 1 - Panning - Attack time scale", 0, 256, 128, HC::None, 0, PS::Articulator, 0, 0, 0},
    {24, "Operator 1 - Panning - Decay time scale", 0, 256, 128, HC::None, 0, PS::Articulator, 0, 1, 0},
    {25, "Operator 1 - Panning - Sustain level offset", -128, 128, 0, HC::None, 4, PS::Articulator, 0, 2, 0},
    {26, "Operator 1 - Panning - Release time scale", 0, 256, 128, HC::None, 0, PS::Articulator, 0, 3, 0},
    {27, "Operator 1 - Panning - LFO speed", 512, 65536, 40000, HC::None, 0, PS::Articulator, 0, 4, 0},
    {28, "Operator 1 - Panning - LFO tension", -128, 128, 0, HC::None, 4, PS::Articulator, 0, 5, 0},
    {29, "Operator 1 - Panning - LFO skew", -128, 128, 0, HC::None, 4, PS::Articulator, 0, 6, 0},
    {30, "Operator 1 - Panning - LFO pulse width", -112, 112, 0, HC::None, 4, PS::Articulator, 0, 7, 0},
    {325, "Operator 6 - Plucked damp - LFO pulse width", -112, 112, 0, HC::None, 4, PS::Articulator, 5, 7, 5},
    {326, "Filter 1 - Filter mode", 0, 5, 1, HC::None, 0, PS::Filter, 6, 0, -1},
    {330, "Filter 1 - Low / gain / drive", 0, 128, 0, HC::RatioOfMax, 0, PS::Filter, 6, 4, -1},
    {333, "Filter 1 - Waveshaper pre amp", 64, 192, 128, HC::RatioOf128, 0, PS::Filter, 6, 7, -1},
    {335, "Filter 1 - To next filter", -256, 256, 0, HC::RatioOfMax, 4, PS::Filter, 6, 9, -1},
    {360, "Filter 1 - Filter resonance / bw / feedback - Attack time scale", 0, 256, 128, HC::None, 0,
     PS::Articulator, 6, 0, 3},
    {409, "Filter 2 - To next filter", -256, 256, 0, HC::RatioOfMax, 4, PS::Filter, 7, 9, -1},
    {482, "Filter 3 - Waveshaper mix", 0, 128, 0, HC::RatioOfMax, 0, PS::Filter, 8, 8, -1},
    {483, "Filter 3 - Panning - Attack time scale", 0, 256, 128, HC::None, 0, PS::Articulator, 8, 0, 0},
    {546, "Filter 3 - Waveshaper - LFO pulse width", -112, 112, 0, HC::None, 4, PS::Articulator, 8, 7, 7},
    {547, "Effects - Panning", -128, 128, 0, HC::Pan, 4, PS::Effects, 9, 0, -1},
    {548, "Effects - Chorus order", 0, 9, 4, HC::RatioOfMax, 0, PS::Effects, 9, 1, -1},
    {553, "Effects - Chorus cross", -128, 128, -32, HC::RatioOfMax, 4, PS::Effects, 9, 6, -1},
    {555, "Effects - Send level", 0, 128, 128, HC::RatioOfMax, 0, PS::Effects, 9, 8, -1},
    // Delay unit 1, all five fields; units 2 and 3 by one field each.
    {556, "Effects - Delay feedback level", 0, 127, 64, HC::RatioOfMax, 0, PS::Delay, 9, 9, -1},
    {557, "Effects - Delay time", 0, 384, 144, HC::DelayTime, 0, PS::Delay, 9, 10, -1},
    {558, "Effects - Delay time stereo offset", -512, 512, 0, HC::DelayOffset, 4, PS::Delay, 9, 11, -1},
    {559, "Effects - Delay volume", -128, 128, 64, HC::RatioOfMax, 4, PS::Delay, 9, 12, -1},
    {560, "Effects - Delay feedback mode", 0, 2, 0, HC::None, 0, PS::Delay, 9, 13, -1},
    {562, "Effects - Delay time", 0, 384, 144, HC::DelayTime, 0, PS::Delay, 9, 15, -1},
    {570, "Effects - Delay feedback mode", 0, 2, 0, HC::None, 0, PS::Delay, 9, 23, -1},
    {571, "Effects - Panning - Attack time scale", 0, 256, 128, HC::None, 0, PS::Articulator, 9, 0, 0},
    {586, "Effects - Volume - LFO pulse width", -112, 112, 0, HC::None, 4, PS::Articulator, 9, 7, 1},
    {587, "Main - EQ band 1 level", -1800, 1800, 0, HC::EQLevel, 4, PS::MixEQ, -1, 40, -1},
    {590, "Main - EQ band 1 freq", 0, 65536, 8950, HC::EQFrequency, 0, PS::MixEQ, -1, 43, -1},
    {592, "Main - EQ band 3 freq", 0, 65536, 49305, HC::EQFrequency, 0, PS::MixEQ, -1, 45, -1},
    {595, "Main - EQ band 3 width", 0, 65536, 17500, HC::EQWidth, 0, PS::MixEQ, -1, 48, -1},
    {596, "Main - Portamento", 0, 1, 0, HC::None, 0, PS::Portamento, -1, 49, -1},
};

TEST(ParamDescriptors, SpotRowsOfEveryKind) {
  for (const SpotRow& r : SpotRows) {
    SCOPED_TRACE(r.Index);
    const TParamDescriptor& d = At(r.Index);
    EXPECT_EQ(d.NameText(), r.Name);
    EXPECT_EQ(d.Min, r.Min);
    EXPECT_EQ(d.Max, r.Max);
    EXPECT_EQ(d.Default, r.Default);
    EXPECT_EQ(d.HintClass, r.Hint);
    EXPECT_EQ(d.Flags, r.Flags);
    EXPECT_EQ(d.Section, r.Section);
    EXPECT_EQ(d.Module, r.Module);
    EXPECT_EQ(d.LocalIndex, r.Local);
    EXPECT_EQ(d.Target, r.Target);
  }
}

TEST(ParamDescriptors, LookupByIndex) {
  EXPECT_EQ(ParamCount, 597);
  EXPECT_EQ(ParamDescriptors().size(), 597u);
  EXPECT_EQ(FindParamDescriptor(0), &At(0));
  EXPECT_EQ(FindParamDescriptor(596), &At(596));
  for (int32_t bad : {-1, 597, INT32_MIN, INT32_MAX}) EXPECT_EQ(FindParamDescriptor(bad), nullptr) << bad;
}

// The index layout, written out as blocks: a run of own controls, then a
// run of articulator targets of 8 each.
struct Block {
  int32_t First;
  int32_t Module;
  std::string Prefix;
  PS OwnSection;
  std::vector<TControlDesc> Own;
  int32_t FirstLocal;  // local index of the first own control
  std::span<const std::string_view> Targets;
};

std::vector<Block> Layout() {
  auto own = [](std::span<const TControlDesc> c) { return std::vector<TControlDesc>(c.begin(), c.end()); };
  std::vector<Block> blocks;
  blocks.push_back({0, -1, "Main", PS::Main, own(MainControls), 0, {}});
  const int32_t opFirst[6] = {20, 71, 122, 173, 224, 275};
  for (int k = 0; k < 6; ++k)
    blocks.push_back({opFirst[k], k, "Operator " + std::to_string(k + 1), PS::Operator, own(OperatorControls), 0,
                      OperatorTargets});
  const int32_t filterFirst[3] = {326, 400, 474};
  for (int k = 0; k < 3; ++k) {
    std::vector<TControlDesc> c = own(FilterControls);
    if (k == 2) c.pop_back();  // no "To next filter" on the last filter
    blocks.push_back({filterFirst[k], 6 + k, "Filter " + std::to_string(k + 1), PS::Filter, c, 0, FilterTargets});
  }
  blocks.push_back({547, 9, "Effects", PS::Effects, own(EffectsControls), 0, {}});
  std::vector<TControlDesc> delays;
  for (int d = 0; d < 3; ++d) delays.insert(delays.end(), DelayControls.begin(), DelayControls.end());
  blocks.push_back({556, 9, "Effects", PS::Delay, delays, 9, EffectsTargets});
  blocks.push_back({587, -1, "Main", PS::MixEQ, own(MixEQControls), 40, {}});
  blocks.push_back({596, -1, "Main", PS::Portamento, {PortaControl}, 49, {}});
  return blocks;
}

void ExpectFromControl(const TParamDescriptor& d, const TControlDesc& c, const std::string& name) {
  EXPECT_EQ(d.NameText(), name);
  EXPECT_EQ(d.Min, c.Min);
  EXPECT_EQ(d.Max, c.Max);
  EXPECT_EQ(d.Default, c.Default);
  EXPECT_EQ(d.HintClass, c.HintClass);
  EXPECT_EQ(d.Flags, c.Flags);
}

TEST(ParamDescriptors, EveryEntryComesFromItsControl) {
  // The reference removal itself, on the rule's own examples.
  EXPECT_EQ(StripHintCodes("^a^bText"), "Text");
  EXPECT_EQ(StripHintCodes("^_skip^Text"), "Text");
  EXPECT_EQ(StripHintCodes("^Text"), "ext");
  EXPECT_EQ(StripHintCodes("x^aText"), "x^aText");
  EXPECT_EQ(StripHintCodes("^"), "^");

  int32_t index = 0;
  for (const Block& b : Layout()) {
    ASSERT_EQ(index, b.First) << b.Prefix;
    for (size_t i = 0; i < b.Own.size(); ++i, ++index) {
      SCOPED_TRACE(index);
      const TParamDescriptor& d = At(index);
      ExpectFromControl(d, b.Own[i], b.Prefix + " - " + StripHintCodes(LongHint(b.Own[i].Hint)));
      EXPECT_EQ(d.Section, b.OwnSection);
      EXPECT_EQ(d.Module, b.Module);
      EXPECT_EQ(d.LocalIndex, b.FirstLocal + static_cast<int32_t>(i));
      EXPECT_EQ(d.Target, -1);
    }
    for (size_t t = 0; t < b.Targets.size(); ++t)
      for (int32_t a = 0; a < 8; ++a, ++index) {
        SCOPED_TRACE(index);
        const TParamDescriptor& d = At(index);
        const TControlDesc& c = ArticulatorControls[static_cast<size_t>(a)];
        ExpectFromControl(d, c,
                          b.Prefix + " - " + Raised(b.Targets[t]) + " - " + StripHintCodes(LongHint(c.Hint)));
        EXPECT_EQ(d.Section, PS::Articulator);
        EXPECT_EQ(d.Module, b.Module);
        EXPECT_EQ(d.LocalIndex, a);
        EXPECT_EQ(d.Target, static_cast<int32_t>(t));
      }
  }
  EXPECT_EQ(index, 597);
}

TEST(ParamDescriptors, NamesAreUniqueButForTheSharedDelayFields) {
  std::map<std::string, std::vector<int32_t>> byName;
  for (int32_t i = 0; i < ParamCount; ++i) byName[std::string(At(i).NameText())].push_back(i);
  std::map<std::string, std::vector<int32_t>> shared;
  for (const auto& [name, indices] : byName)
    if (indices.size() > 1) shared[name] = indices;
  const std::map<std::string, std::vector<int32_t>> expected{
      {"Effects - Delay feedback level", {556, 561, 566}},
      {"Effects - Delay time", {557, 562, 567}},
      {"Effects - Delay time stereo offset", {558, 563, 568}},
      {"Effects - Delay volume", {559, 564, 569}},
      {"Effects - Delay feedback mode", {560, 565, 570}},
  };
  EXPECT_EQ(shared, expected);
}

TEST(ParamDescriptors, DefaultsLieWithinTheRanges) {
  for (int32_t i = 0; i < ParamCount; ++i) {
    const TParamDescriptor& d = At(i);
    EXPECT_LE(d.Min, d.Default) << i;
    EXPECT_LE(d.Default, d.Max) << i;
    EXPECT_LT(d.Min, d.Max) << i;
  }
}

TEST(ParamDescriptors, ArticulatorEntriesUseTheSharedRanges) {
  const TIntRange expected[8] = {{0, 256}, {0, 256}, {-128, 128}, {0, 256},
                                 {512, 65536}, {-128, 128}, {-128, 128}, {-112, 112}};
  const int32_t defaults[8] = {128, 128, 0, 128, 40000, 0, 0, 0};
  for (int32_t a = 0; a < ArticulatorParamCount; ++a) {
    EXPECT_EQ(ArticulatorRanges[a].Min, expected[a].Min) << a;
    EXPECT_EQ(ArticulatorRanges[a].Max, expected[a].Max) << a;
    EXPECT_EQ(ArticulatorDefaults[a], defaults[a]) << a;
  }
  int32_t count = 0;
  for (const TParamDescriptor& d : ParamDescriptors()) {
    if (d.Section != PS::Articulator) continue;
    ++count;
    EXPECT_EQ(d.Min, ArticulatorRanges[d.LocalIndex].Min);
    EXPECT_EQ(d.Max, ArticulatorRanges[d.LocalIndex].Max);
    EXPECT_EQ(d.Default, ArticulatorDefaults[d.LocalIndex]);
  }
  EXPECT_EQ(count, 62 * 8);
  EXPECT_EQ(LFOSpeedRange.Clamp(0), 512);
  EXPECT_EQ(LFOPulseWidthRange.Clamp(200), 112);
  EXPECT_EQ(EnvSustainRange.Clamp(-5), -5);
}

TEST(ParamDescriptors, BipolarFlagSet) {
  // Main 1 and 2, the three EQ levels, the operator volumes, "To next
  // filter" of filters 1 and 2, effects panning, chorus cross and volume,
  // each delay's stereo offset and volume, and articulator integers 2, 5, 6
  // and 7 of all 62 targets.
  std::set<int32_t> expected{1, 2, 587, 588, 589, 335, 409, 547, 553, 554};
  for (int32_t k = 0; k < 6; ++k) expected.insert(20 + 51 * k + 1);
  for (int32_t d = 0; d < 3; ++d) {
    expected.insert(556 + 5 * d + 2);
    expected.insert(556 + 5 * d + 3);
  }
  const int32_t artRuns[][2] = {{23, 6}, {74, 6}, {125, 6}, {176, 6}, {227, 6}, {278, 6},
                                {336, 8}, {410, 8}, {483, 8}, {571, 2}};
  for (const auto& [first, targets] : artRuns)
    for (int32_t t = 0; t < targets; ++t)
      for (int32_t a : {2, 5, 6, 7}) expected.insert(first + 8 * t + a);
  ASSERT_EQ(expected.size(), 270u);

  std::set<int32_t> flagged;
  for (int32_t i = 0; i < ParamCount; ++i) {
    const int32_t flags = At(i).Flags;
    EXPECT_TRUE(flags == 0 || flags == 4) << i;
    if (flags == 4) flagged.insert(i);
  }
  EXPECT_EQ(flagged, expected);
}

TEST(ParamDescriptors, FilterLowTakesTheStateVariableReset) {
  // Local 4 is one parameter shown by two controls of the same range; the
  // table keeps the state-variable control's reset value 0, the gain
  // control's 128 stays with it for the editor.
  EXPECT_EQ(FilterGainControl.Min, FilterControls[4].Min);
  EXPECT_EQ(FilterGainControl.Max, FilterControls[4].Max);
  EXPECT_EQ(FilterGainControl.Hint, FilterControls[4].Hint);
  EXPECT_EQ(FilterGainControl.Default, 128);
  for (int32_t index : {330, 404, 478}) {
    EXPECT_EQ(At(index).Default, 0) << index;
    EXPECT_EQ(At(index).Max, 128) << index;
  }
}

}  // namespace
