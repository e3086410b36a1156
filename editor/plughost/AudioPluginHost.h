#pragma once
// The format-neutral plugin-hosting layer: the interface through which a
// hosted plugin talks back to its owner (with defaults and a stand-alone
// host), the plugin wrapper that owners program against, its editor object
// and the list of a shell plugin's sub-plugins. The VST 2 wrapper (VSTPlug.h)
// is the one descendant and does all format-specific work.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AbcStringList.h"
#include "Streams.h"

// Filled by the host's GetTimeInfo. Mask bits: 1 position, 2 clock, 8 cycle.
struct THostTimeInfo {
  double Reserved1 = 0.0;
  double PpqPos = 0.0;      // song position in quarter notes
  int32_t ClockTicks = 0;   // samples per MIDI clock
  double Reserved2 = 0.0;
  double CycleStart = 0.0;
  double CycleEnd = 0.0;
};

// What a hosted plugin may ask of its owner.
class TAudioPluginHostIf {
 public:
  virtual ~TAudioPluginHostIf() = default;
  virtual void ParamChanged(int32_t Index, float Value) = 0;
  virtual void EditorChanged(bool Flag) = 0;
  virtual void ShowText(const std::string& Text, bool Flag) = 0;
  virtual void GetTimeInfo(int32_t Mask, THostTimeInfo& Info) = 0;
  virtual void MidiOut(int32_t Msg, bool Flag) = 0;
  virtual void SysExOut(int32_t Size, const void* Data) = 0;
  virtual int32_t HostQuery(int32_t A, int32_t B) = 0;
  // ID 19 asks for a message box: Index points at its UTF-8 text (valid for
  // the call), Value 48 is the warning icon.
  virtual intptr_t Dispatcher(intptr_t ID, intptr_t Index, intptr_t Value) = 0;
  virtual void Trace(const std::string& Text, bool Show, int32_t Nesting) = 0;
  virtual void SetLocked(bool Locked) = 0;
  virtual bool CanAutomate(int32_t Index) = 0;
  virtual void Changed(uint8_t What, bool Flag) = 0;
  virtual bool IsPinConnected(int32_t Index, bool IsOutput) = 0;
  virtual void LatencyChanged() = 0;
  virtual void Idle() = 0;
  virtual void IOChanged() = 0;
};

// Every operation with its default answer.
class TBaseAudioPluginHost : public TAudioPluginHostIf {
 public:
  void ParamChanged(int32_t Index, float Value) override {}
  void EditorChanged(bool Flag) override {}
  void ShowText(const std::string& Text, bool Flag) override {}
  void GetTimeInfo(int32_t Mask, THostTimeInfo& Info) override { Info = THostTimeInfo(); }
  void MidiOut(int32_t Msg, bool Flag) override {}
  void SysExOut(int32_t Size, const void* Data) override {}
  int32_t HostQuery(int32_t A, int32_t B) override { return 0; }
  intptr_t Dispatcher(intptr_t ID, intptr_t Index, intptr_t Value) override { return 0; }
  void Trace(const std::string& Text, bool Show, int32_t Nesting) override {}
  void SetLocked(bool Locked) override {}
  bool CanAutomate(int32_t Index) override { return true; }
  void Changed(uint8_t What, bool Flag) override {}
  bool IsPinConnected(int32_t Index, bool IsOutput) override { return false; }
  void LatencyChanged() override {}
  void Idle() override {}
  void IOChanged() override {}
};

// The host a wrapper makes for itself when it is given none.
class TDummyHost : public TBaseAudioPluginHost {};

class TShellPluginInfo : public TAbcObject {
 public:
  int32_t ID = 0;  // the sub-plugin's unique ID
  std::string Name;
};

// Sub-plugins keyed by their upper-cased names; owns its entries.
class TShellPluginInfoList {
 public:
  TShellPluginInfoList();
  TAbcStringlist Items;

  void Clear() { Items.Clear(); }
  int32_t Count() const { return Items.Count(); }
  // Null outside 0..Count-1.
  TShellPluginInfo* Get(int32_t Index) const;
  int32_t IndexOf(const std::string& Name) const { return Items.Find(Name); }
  // A name already present (in any case) takes the new ID; else a new entry
  // keeps the name as given.
  TShellPluginInfo* Add(const std::string& Name, int32_t ID);
  // A copy of Source's entries; null leaves the list empty.
  void Assign(const TShellPluginInfoList* Source);
};

// What an owner hands the constructor about the plugin.
struct TAudioPluginRec {
  int32_t Kind = 0;  // 0 or 4: a plugin file IsSamePlugin compares
  std::string PluginName;
  std::string FileName;
  // Bit 1 (2): a shell's sub-plugin chosen by the shell ID; bit 2 (4):
  // ShellList holds a ready list of sub-plugins.
  int32_t Flags = 0;
  TShellPluginInfoList* ShellList = nullptr;  // not owned; used once, then cleared
};

struct TAudioSettings {
  int32_t SampleRate = 44100;
  int32_t BlockSize = 512;
  double Tempo = 120.0;
  int32_t StepsPerBar = 16, StepsPerBeat = 4, TicksPerBeat = 96;
};

class TVanticAudioPlugin;

// The plugin's editor; the base one never shows anything.
class TAudioPluginEditor {
 public:
  explicit TAudioPluginEditor(TVanticAudioPlugin* Plugin) : Plugin(Plugin) {}
  virtual ~TAudioPluginEditor() = default;

  TVanticAudioPlugin* Plugin;  // the owning wrapper
  std::string Caption;
  std::string Caption2;
  int32_t Tag = 0;
  bool Available = false;  // the plugin offers an editor
  int32_t EditorWidth = 0, EditorHeight = 0;
  bool IsOpen = false;
  uintptr_t ParentWindow = 0;  // native window id
  bool Flag = false;
  bool SkipPartialRefresh = true;

  // Closes an open editor and stores ParentWindow.
  virtual void Open(void* Owner, uintptr_t ParentWindow, int32_t Left, int32_t Top);
  virtual void Close();
  virtual void SetPosition(int32_t Left, int32_t Top) {}
  virtual void UpdateSize() {}
  virtual void Refresh() {}
};

struct TPinInfo {
  char Label[16] = {};
  char Label2[16] = {};  // second channel of a stereo pair
  bool Active = false;
  bool Stereo = false;
};

class TVanticAudioPlugin {
 public:
  // A null Host makes the wrapper use a TDummyHost of its own.
  TVanticAudioPlugin(TAudioPluginHostIf* Host, const TAudioPluginRec& Info,
                     const TAudioSettings& Settings);
  virtual ~TVanticAudioPlugin();
  TVanticAudioPlugin(const TVanticAudioPlugin&) = delete;
  TVanticAudioPlugin& operator=(const TVanticAudioPlugin&) = delete;

  std::vector<std::unique_ptr<TAudioPluginEditor>> Editors;
  TShellPluginInfoList ShellPlugins;
  // 1 automation enabled, 2 report the cycle in the time information.
  std::array<bool, 7> Options = {false, true, true, false, false, false, false};
  double SamplesPerTick = 1.0;
  double TicksPerStep = 1.0;
  bool PositionJumped = false;
  int32_t Tag1 = 0, Tag2 = 0;
  TAudioPluginHostIf* Host;
  std::string Name;
  bool Opened = false;
  bool Active = false;
  TAudioPluginRec Info;
  int32_t SampleRate = 0;
  int32_t BlockSize = 0;
  double Tempo = 0.0;
  int32_t StepsPerBar = 0, StepsPerBeat = 0, TicksPerBeat = 0;
  bool Playing = false;
  int32_t SongPosition = 0;
  int32_t ProcessFlags = 0;  // 2 or 16: offline rendering
  int32_t NumParams = 0;
  int32_t NumInputs = 0, NumOutputs = 0;  // pin records
  std::vector<TPinInfo> InputPins, OutputPins;
  bool HasEditor = false, ReceivesMidi = false, IsEffect = false, IsSynth = false;
  uint16_t Caps = 0;
  int32_t Latency = 0;
  int32_t NumPrograms = 0;
  bool UsePluginPrograms = true;
  bool SnapshotStored = false;

  virtual void NotifyEditorChanged(bool Flag) { Host->EditorChanged(Flag); }
  virtual void NotifyParamChanged(int32_t Index, float Value) { Host->ParamChanged(Index, Value); }
  virtual void NotifyIdle() { Host->Idle(); }
  virtual void ShowText(const std::string& Text, bool Flag) { Host->ShowText(Text, Flag); }
  virtual void NotifyChanged(uint8_t What, bool Flag) { Host->Changed(What, Flag); }
  virtual void MidiOut(int32_t Msg, bool Flag) { Host->MidiOut(Msg, Flag); }
  virtual void SysExOut(int32_t Size, const void* Data) { Host->SysExOut(Size, Data); }
  virtual int32_t HostQuery(int32_t A, int32_t B) { return Host->HostQuery(A, B); }
  virtual intptr_t HostDispatcher(intptr_t ID, intptr_t Index, intptr_t Value) {
    return Host->Dispatcher(ID, Index, Value);
  }
  virtual void Trace(const std::string& Text, bool Show, int32_t Nesting) {
    Host->Trace(Text, Show, Nesting);
  }
  virtual void NotifyIOChanged() { Host->IOChanged(); }
  virtual void SetLocked(bool Locked) { Host->SetLocked(Locked); }
  virtual void NotifyLatencyChanged() { Host->LatencyChanged(); }
  virtual bool CanAutomate(int32_t Index) { return Host->CanAutomate(Index) && Options[1]; }
  virtual bool IsPinConnected(int32_t Index, bool IsOutput) {
    return Host->IsPinConnected(Index, IsOutput);
  }
  virtual bool GetOption(int32_t I) const { return Options.at(I); }
  virtual void SetOption(int32_t I, bool V) { Options.at(I) = V; }
  virtual bool SupportsSettings() const { return true; }

  // Inputs and Outputs are arrays of channel pointers.
  virtual void ProcessDouble(double** Inputs, double** Outputs, int32_t Frames) {}
  virtual void Process(float** Inputs, float** Outputs, int32_t Frames) {}
  virtual void Reset() {}
  virtual void QueueMidi(int32_t Msg, int32_t DeltaFrames) {}
  virtual void NoteOn(uint8_t Velocity, uint8_t Channel, float Note, int32_t Unused,
                      int32_t DeltaFrames);
  virtual void NoteOff(uint8_t Velocity, uint8_t Channel, float Note, int32_t DeltaFrames);
  virtual void SetSampleRate(int32_t Rate);
  virtual void SetBlockSize(int32_t Size) { BlockSize = Size; }
  virtual void SetTempo(double Value);
  virtual void SetTimeBase(int32_t StepsPerBar, int32_t StepsPerBeat, int32_t TicksPerBeat);
  virtual void SetPlaying(bool Value) { Playing = Value; }
  virtual void SetSongPosition(int32_t Pos, bool Jumped);
  virtual void GetMidiKeyName(int32_t Key, std::string& S) { S.clear(); }
  virtual void SetProcessFlags(int32_t Flags) { ProcessFlags = Flags; }
  virtual void SetTags(int32_t A, int32_t B) { Tag1 = A, Tag2 = B; }
  virtual void SaveLoadState(TStream& Stream, bool Save) {}
  virtual void Idle() {}
  virtual void GetParamName(int32_t Index, std::string& S) { S.clear(); }
  virtual void GetParamDisplay(int32_t Index, std::string& S) { S.clear(); }
  virtual void GetParamLabel(int32_t Index, std::string& S) { S.clear(); }
  virtual float GetParameter(int32_t Index) { return 0.0f; }
  virtual void SetParameter(int32_t Index, bool AllEditors, float Value, bool NotifyHost) {
    if (NotifyHost) ParamChangedByPlugin(Index, Value);
  }
  virtual void ParamChangedByPlugin(int32_t Index, float Value) { NotifyParamChanged(Index, Value); }
  virtual int32_t GetCurrentProgram() { return 0; }
  virtual void GetProgramName(int32_t Index, int32_t Unused, std::string& S) { S.clear(); }
  virtual void SetProgram(int32_t Index) {}
  virtual void SetProgramName(int32_t Index, std::string& Name, bool Notify) {
    if (Notify) NotifyChanged(1, true);
  }
  virtual void SetUsePluginPrograms(bool Value) { UsePluginPrograms = Value; }
  virtual void LoadPreset(TStream& Stream) {}
  // False when nothing could be saved.
  virtual bool SavePreset(TStream& Stream, bool IsProgram) { return false; }
  virtual void StoreSnapshot() {}
  virtual void RestoreSnapshot() {}
  virtual void SetActive(bool Value) { Active = Value; }
  virtual bool IsSamePlugin(const TAudioPluginRec& Rec) { return false; }
  virtual void GetVersionText(std::string& S) { S.assign(1, '1'); }
  virtual void UpdateInfo() {}
  virtual void GetVendor(std::string& S) { S.clear(); }
  virtual void ScanShellPlugins() {}
  virtual bool MouseWheel(int32_t Delta) { return false; }

  // Adds Editor unless present; its index.
  int32_t AddEditor(std::unique_ptr<TAudioPluginEditor> Editor);
  int32_t EditorCount() const { return static_cast<int32_t>(Editors.size()); }
  TAudioPluginEditor* GetEditor(int32_t Index) const { return Editors.at(Index).get(); }
  void FreeEditors() { Editors.clear(); }
  // Refresh on every editor; with All false, not on those that skip
  // partial refreshes.
  void RefreshEditors(bool All);
  // Asks the owner to show Msg with a warning to restart.
  void ShowRestartWarning(const std::string& Msg);

 private:
  void UpdateSamplesPerTick();
  std::unique_ptr<TDummyHost> OwnHost;
};
