#pragma once
// A host for the plugin-hosting tests: records every call a wrapper makes to
// it and answers time information, pin connections and automation from
// values the test sets.
#include <string>
#include <vector>

#include "plughost/AudioPluginHost.h"

class TRecordingHost : public TBaseAudioPluginHost {
 public:
  // Answers.
  THostTimeInfo Time;
  std::vector<bool> InputConnected, OutputConnected;
  bool Automate = true;

  // Records: one line per call, "Name args".
  std::vector<std::string> Calls;
  std::vector<std::string> Traces;
  std::vector<int32_t> TimeMasks;
  std::vector<int32_t> Midi;
  std::vector<std::vector<uint8_t>> SysEx;
  std::vector<std::pair<int32_t, float>> Params;
  std::vector<bool> EditorChanges;
  int32_t LatencyChanges = 0, IOChanges = 0, Idles = 0;
  std::string DispatchedText;
  bool CountOnly = false;  // record nothing that allocates

  void Log(const std::string& S) {
    if (!CountOnly) Calls.push_back(S);
  }
  void ParamChanged(int32_t Index, float Value) override {
    Params.emplace_back(Index, Value);
    Log("ParamChanged");
  }
  void EditorChanged(bool Flag) override {
    EditorChanges.push_back(Flag);
    Log(std::string("EditorChanged ") + (Flag ? "1" : "0"));
  }
  void ShowText(const std::string& Text, bool Flag) override { Log("ShowText " + Text); }
  void GetTimeInfo(int32_t Mask, THostTimeInfo& Info) override {
    if (!CountOnly) TimeMasks.push_back(Mask);
    Info = Time;
  }
  void MidiOut(int32_t Msg, bool Flag) override {
    if (!CountOnly) Midi.push_back(Msg);
  }
  void SysExOut(int32_t Size, const void* Data) override {
    if (CountOnly) return;
    const auto* p = static_cast<const uint8_t*>(Data);
    SysEx.emplace_back(p, p + Size);
  }
  intptr_t Dispatcher(intptr_t ID, intptr_t Index, intptr_t Value) override {
    if (ID == 19) DispatchedText = reinterpret_cast<const char*>(Index);
    Log("Dispatcher " + std::to_string(ID) + " " + std::to_string(Value));
    return 0;
  }
  void Trace(const std::string& Text, bool Show, int32_t Nesting) override {
    if (!CountOnly) Traces.push_back(Text);
  }
  void SetLocked(bool Locked) override { Log(Locked ? "Lock" : "Unlock"); }
  bool CanAutomate(int32_t Index) override { return Automate; }
  void Changed(uint8_t What, bool Flag) override { Log("Changed " + std::to_string(What)); }
  bool IsPinConnected(int32_t Index, bool IsOutput) override {
    const std::vector<bool>& pins = IsOutput ? OutputConnected : InputConnected;
    return Index >= 0 && Index < static_cast<int32_t>(pins.size()) && pins[Index];
  }
  void LatencyChanged() override { ++LatencyChanges; }
  void Idle() override { ++Idles; }
  void IOChanged() override { ++IOChanges; }
};
