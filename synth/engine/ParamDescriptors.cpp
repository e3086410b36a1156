#include "ParamDescriptors.h"

#include <span>

// The table is laid out at compile time from the control data of the header.
// Any slip (a name that does not fit, a module that starts at the wrong
// index, a wrong total) stops the build: a throw cannot be evaluated as a
// constant.
namespace {

constexpr std::array<std::string_view, ModuleCount> ModulePrefixes{
    "Operator 1", "Operator 2", "Operator 3", "Operator 4", "Operator 5",
    "Operator 6", "Filter 1",   "Filter 2",   "Filter 3",   "Effects"};

constexpr bool IsOperator(int32_t Module) { return Module < 6; }
constexpr bool IsFilter(int32_t Module) { return Module >= 6 && Module < EffectsModule; }

// The long part of a hint: the text after the first "|", or all of it.
constexpr std::string_view LongHint(std::string_view Hint) {
  const size_t bar = Hint.find('|');
  return bar == std::string_view::npos ? Hint : Hint.substr(bar + 1);
}

// A text without its leading hint codes: each "^" and the character after it
// go; after "^^", "^_" or "^`" so does everything up to and including the
// next "^".
constexpr std::string_view WithoutHintCodes(std::string_view Text) {
  while (Text.size() >= 2 && Text[0] == '^') {
    const char code = Text[1];
    Text.remove_prefix(2);
    if (code == '^' || code == '_' || code == '`') {
      const size_t next = Text.find('^');
      if (next != std::string_view::npos) Text.remove_prefix(next + 1);
    }
  }
  return Text;
}

struct TNameWriter {
  char* Out;
  int32_t Length = 0;

  constexpr void Add(std::string_view Text, bool RaiseFirst = false) {
    for (char c : Text) {
      if (Length + 1 >= ParamNameCapacity) throw "parameter name does not fit";
      if (RaiseFirst && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      RaiseFirst = false;
      Out[Length++] = c;
    }
    Out[Length] = '\0';
  }
};

// Prefix [" - " Target] " - " the control's long hint without its codes.
constexpr TParamDescriptor Describe(TParamSection Section, int32_t Module, int32_t LocalIndex,
                                    int32_t Target, std::string_view TargetName,
                                    const TControlDesc& Control) {
  TParamDescriptor d{};
  d.Section = Section;
  d.Module = Module;
  d.LocalIndex = LocalIndex;
  d.Target = Target;
  TNameWriter name{d.Name};
  name.Add(Module < 0 ? std::string_view("Main") : ModulePrefixes[Module]);
  if (Target >= 0) {
    name.Add(" - ");
    name.Add(TargetName, true);
  }
  name.Add(" - ");
  name.Add(WithoutHintCodes(LongHint(Control.Hint)));
  d.Min = Control.Min;
  d.Max = Control.Max;
  d.Default = Control.Default;
  d.HintClass = Control.HintClass;
  d.Flags = Control.Flags;
  return d;
}

constexpr std::span<const std::string_view> TargetsOf(int32_t Module) {
  if (IsOperator(Module)) return OperatorTargets;
  if (IsFilter(Module)) return FilterTargets;
  return EffectsTargets;
}

constexpr TParamDescriptor DescribeOwn(int32_t Module, int32_t L) {
  if (IsOperator(Module)) return Describe(TParamSection::Operator, Module, L, -1, {}, OperatorControls[L]);
  if (IsFilter(Module)) return Describe(TParamSection::Filter, Module, L, -1, {}, FilterControls[L]);
  if (L < static_cast<int32_t>(EffectsControls.size()))
    return Describe(TParamSection::Effects, Module, L, -1, {}, EffectsControls[L]);
  const int32_t field =
      (L - static_cast<int32_t>(EffectsControls.size())) % static_cast<int32_t>(DelayControls.size());
  return Describe(TParamSection::Delay, Module, L, -1, {}, DelayControls[field]);
}

constexpr std::array<TParamDescriptor, ParamCount> BuildTable() {
  std::array<TParamDescriptor, ParamCount> table{};
  int32_t index = 0;
  for (int32_t L = 0; L < static_cast<int32_t>(MainControls.size()); ++L)
    table[index++] = Describe(TParamSection::Main, -1, L, -1, {}, MainControls[L]);
  for (int32_t m = 0; m < ModuleCount; ++m) {
    if (index != ModuleFirstParam[m]) throw "module starts at the wrong index";
    for (int32_t L = 0; L < ModuleControlCount[m]; ++L) table[index++] = DescribeOwn(m, L);
    const std::span<const std::string_view> targets = TargetsOf(m);
    for (int32_t t = 0; t < static_cast<int32_t>(targets.size()); ++t)
      for (int32_t a = 0; a < ArticulatorParamCount; ++a)
        table[index++] = Describe(TParamSection::Articulator, m, a, t, targets[t], ArticulatorControls[a]);
  }
  if (index != MixEQFirstParam) throw "mix EQ starts at the wrong index";
  for (int32_t e = 0; e < static_cast<int32_t>(MixEQControls.size()); ++e)
    table[index++] = Describe(TParamSection::MixEQ, -1, 40 + e, -1, {}, MixEQControls[e]);
  if (index != PortamentoParam) throw "portamento at the wrong index";
  table[index++] = Describe(TParamSection::Portamento, -1, 49, -1, {}, PortaControl);
  if (index != ParamCount) throw "wrong parameter count";
  return table;
}

constexpr std::array<TParamDescriptor, ParamCount> Table = BuildTable();

static_assert(Table[0].NameText() == "Main - Master level");
static_assert(Table[23].NameText() == "Operator 1 - Panning - Attack time scale");
static_assert(Table[ParamCount - 1].NameText() == "Main - Portamento");

}  // namespace

const std::array<TParamDescriptor, ParamCount>& ParamDescriptors() { return Table; }

const TParamDescriptor* FindParamDescriptor(int32_t Index) {
  if (Index < 0 || Index >= ParamCount) return nullptr;
  return &Table[static_cast<size_t>(Index)];
}
