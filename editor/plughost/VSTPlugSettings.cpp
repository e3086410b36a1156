// Settings and parameters of a VST 2 plugin.
#include <algorithm>

#include "Rounding.h"
#include "plughost/VSTPlug.h"

void TVSTPlugin::SetActive(bool Value) {
  const bool changed = Value != Active;
  TVanticAudioPlugin::SetActive(Value);
  if (Value) StartTime = MonotonicMilliseconds();
  if (Opened && changed) CallDispatcher(effMainsChanged, 0, Value ? 1 : 0);
  if (Value) TakeLatency();
}

void TVSTPlugin::SetSampleRate(int32_t Rate) {
  TVanticAudioPlugin::SetSampleRate(Rate);
  if (!Effect) return;
  if (Active) CallDispatcher(effMainsChanged, 0, 0);
  CallDispatcher(effSetSampleRate, 0, Rate, nullptr, static_cast<float>(Rate));
  if (Active) CallDispatcher(effMainsChanged, 0, 1);
}

void TVSTPlugin::SetBlockSize(int32_t Size) {
  TVanticAudioPlugin::SetBlockSize(Size);
  if (!Effect) return;
  if (Active) CallDispatcher(effMainsChanged, 0, 0);
  CallDispatcher(effSetBlockSize, 0, Size);
  if (Active) CallDispatcher(effMainsChanged, 0, 1);
}

void TVSTPlugin::SetTempo(double Value) {
  TVanticAudioPlugin::SetTempo(Value);
  // Samples per step, with the tempo itself.
  CallDispatcher(effHostTempoReport, 0, Round(SamplesPerTick * TicksPerStep), nullptr,
                 static_cast<float>(Value));
  TempoChanged = true;
}

void TVSTPlugin::SetPlaying(bool Value) {
  if (Value != Playing) PlayingChanged = true;
  TVanticAudioPlugin::SetPlaying(Value);
}

int32_t TVSTPlugin::EffectParams() const { return Effect ? std::clamp(Effect->numParams, 0, MaxPluginParams) : 0; }
int32_t TVSTPlugin::EffectPrograms() const {
  return Effect ? std::clamp(Effect->numPrograms, 0, MaxPluginPrograms) : 0;
}

float TVSTPlugin::GetParameter(int32_t Index) {
  if (Index < 0 || Index >= EffectParams()) return 0.0f;
  return CallGetParameter(Index);
}

void TVSTPlugin::SetParameter(int32_t Index, bool AllEditors, float Value, bool NotifyHost) {
  if (Index >= 0 && Index < EffectParams()) {
    CallSetParameter(Index, Value);
    RefreshEditors(AllEditors);
  }
  if (NotifyHost) ParamChangedByPlugin(Index, Value);
}

void TVSTPlugin::GetParamName(int32_t Index, std::string& S) {
  S.clear();
  if (Index >= 0 && Index < EffectParams()) S = QueryText(effGetParamName, Index, 513);
}

void TVSTPlugin::GetParamLabel(int32_t Index, std::string& S) {
  S.clear();
  if (Index >= 0 && Index < EffectParams()) S = QueryText(effGetParamLabel, Index, 513);
}

void TVSTPlugin::GetParamDisplay(int32_t Index, std::string& S) {
  S.clear();
  if (Index < 0 || Index >= EffectParams()) return;
  S = QueryText(effGetParamDisplay, Index, 513);
  // A bar of "-" and DEL characters reads better drawn with "'" and "l".
  if (S.size() == 19 && S.find_first_not_of("-\x7f") == std::string::npos)
    for (char& c : S) c = c == '-' ? '\'' : 'l';
}

void TVSTPlugin::GetMidiKeyName(int32_t Key, std::string& S) {
  S.clear();
  if (!Effect) return;
  MidiKeyName name = {};
  name.thisProgramIndex = GetCurrentProgram();
  name.thisKeyNumber = Key;
  if (CallDispatcher(effGetMidiKeyName, 0, 0, &name) != 0) S = BufferText(name.keyName, sizeof name.keyName);
}
