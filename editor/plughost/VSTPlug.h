#pragma once
// The VST 2 plugin wrapper: loads a plugin library by absolute path, opens its
// effect, answers its host callback and passes audio, MIDI, parameters and
// programs through it. Every value the plugin answers is checked before use;
// a plugin that cannot be loaded leaves a wrapper without an effect on which
// every operation answers safely.
//
// Not thread-safe but for the MIDI queue: QueueMidi, NoteOn and NoteOff may
// run on one thread while another processes. Plugins are constructed one at a
// time (a process-wide lock), since callbacks that arrive before the effect
// record knows its wrapper find the constructing one.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "LibraryLoader.h"
#include "core/QuickLists.h"
#include "plughost/AudioPluginHost.h"
#include "plughost/VST2ABI.h"
#include "plughost/VSTPlugState.h"

// Our limits on the effect record's counts, far above real plugins.
constexpr int32_t MaxPluginChannels = 1024;
constexpr int32_t MaxPluginParams = 65536;
constexpr int32_t MaxPluginPrograms = 65536;
constexpr int32_t MaxShellPlugins = 65536;

// A captured program: a chunk of bytes, or one value per parameter.
struct TProgramState {
  bool Valid = false;
  int32_t Program = -1;
  std::string Name;
  std::string Name2;
  std::vector<uint8_t> Chunk;  // chunk plugins
  std::vector<float> Values;   // the others
  int32_t Size = 0;            // chunk bytes or value count
};

class TVSTPlugin;

// The editor object of a plugin with an editor. It has no window of its own
// yet, so it never opens; it keeps the size the plugin reports.
class TVSTPluginEditor : public TAudioPluginEditor {
 public:
  explicit TVSTPluginEditor(TVSTPlugin* Plugin);
  int32_t PanelLock = 0;  // raised while the wrapper itself sizes the panel

  void UpdateSize() override;
  void Refresh() override;

 private:
  TVSTPlugin* VstPlugin;
};

extern "C" intptr_t VstHostCallback(AEffect* Effect, int32_t Opcode, int32_t Index, intptr_t Value,
                                    void* Ptr, float Opt);

class TVSTPlugin : public TVanticAudioPlugin {
 public:
  // Loads FileName of Info (an absolute path). Never fails: without a
  // plugin Effect stays null.
  TVSTPlugin(TAudioPluginHostIf* Host, const TAudioPluginRec& Info, const TAudioSettings& Settings,
             int32_t ShellID);
  ~TVSTPlugin() override;

  bool Creating = false;
  bool WantsMidi = false;
  bool InNeedIdle = false;
  std::string PluginFolder;  // ends in "/"
  TLibrary Library;
  bool IdleRequested = false;
  std::vector<intptr_t> SentEvents;  // the VstEvents block handed to the plugin
  TBufList MidiQueue{sizeof(VstMidiEvent), true};
  bool NeedIdle = false;
  bool PlayingChanged = false, TempoChanged = false;
  uint32_t StartTime = 0;  // milliseconds on the monotonic clock
  std::vector<std::string> ProgramNames;
  VstTimeInfo TimeInfo = {};
  bool Loading = false;
  TProgramState CurrentState, Snapshot;
  std::vector<TProgramState> ProgramSnapshots;
  bool InProgramCheck = false;
  std::mutex MidiLock;
  AEffect* Effect = nullptr;
  bool FollowProgramChanges = true;
  bool EditorIdle = true;
  int32_t UniqueID = 0;
  std::string FirstProgramName;
  bool CachedProgramNames = false;
  int32_t VstVersion = 0;
  bool IsShell = false;

  // The one path into the plugin's dispatcher: 0 without an effect, the
  // floating-point state reset before and after.
  intptr_t CallDispatcher(int32_t Opcode, int32_t Index = 0, intptr_t Value = 0, void* Ptr = nullptr,
                          float Opt = 0.0f);
  // The effect record's channel counts (0 without an effect): the least
  // number of channel pointers Process and ProcessDouble read.
  int32_t EffectInputs() const;
  int32_t EffectOutputs() const;
  // The effect record's parameter and program counts within our limits.
  int32_t EffectParams() const;
  int32_t EffectPrograms() const;

  intptr_t HandleHostOpcode(int32_t Opcode, int32_t Index, intptr_t Value, void* Ptr, float Opt);
  intptr_t UpdateDisplay();
  static void* FindVstEntryPoint(const TLibrary& Library);

  void ProcessDouble(double** Inputs, double** Outputs, int32_t Frames) override;
  void Process(float** Inputs, float** Outputs, int32_t Frames) override;
  void Reset() override;
  void QueueMidi(int32_t Msg, int32_t DeltaFrames) override;
  void NoteOn(uint8_t Velocity, uint8_t Channel, float Note, int32_t Unused,
              int32_t DeltaFrames) override;
  void NoteOff(uint8_t Velocity, uint8_t Channel, float Note, int32_t DeltaFrames) override;
  void SetSampleRate(int32_t Rate) override;
  void SetBlockSize(int32_t Size) override;
  void SetTempo(double Value) override;
  void SetPlaying(bool Value) override;
  void GetMidiKeyName(int32_t Key, std::string& S) override;
  void Idle() override;
  void GetParamName(int32_t Index, std::string& S) override;
  void GetParamDisplay(int32_t Index, std::string& S) override;
  void GetParamLabel(int32_t Index, std::string& S) override;
  float GetParameter(int32_t Index) override;
  void SetParameter(int32_t Index, bool AllEditors, float Value, bool NotifyHost) override;
  void SetActive(bool Value) override;
  bool IsSamePlugin(const TAudioPluginRec& Rec) override;
  void GetVersionText(std::string& S) override;
  void UpdateInfo() override;
  void GetVendor(std::string& S) override;
  void ScanShellPlugins() override;
  bool MouseWheel(int32_t Delta) override;

  // Programs.
  int32_t GetCurrentProgram() override;
  void GetProgramName(int32_t Index, int32_t Unused, std::string& S) override;
  void SetProgramRaw(int32_t Index);
  void GetProgramNameAt(int32_t Index, bool Raw, std::string& S);
  void CaptureProgramState(TProgramState& St);
  void FreeProgramState(TProgramState& St);
  void MakeProgramSnapshots();
  // Follows a program change the plugin made itself.
  void CheckProgramChange();
  // Index within the effect record's program count: the only programs the
  // wrapper ever selects.
  bool ValidProgram(int32_t Index) const { return Index >= 0 && Index < EffectPrograms(); }
  void SetProgramNameAt(int32_t Index, const std::string& Name, bool Notify);
  void SetProgramName(int32_t Index, std::string& Name, bool Notify) override;
  void SetProgram(int32_t Index) override;
  void SetUsePluginPrograms(bool Value) override;
  void RestoreProgramState(const TProgramState& St);
  void StoreSnapshot() override;
  void RestoreSnapshot() override;

  // The saved state stream.
  void SaveLoadState(TStream& Stream, bool Save) override;
  TVSTStateFacts StateFacts() const;
  void SaveState(TStream& Stream);
  void ApplyVSTState(const TVSTStateImage& Image);

  // Preset files.
  void LoadPreset(TStream& Stream) override;
  bool SavePreset(TStream& Stream, bool IsProgram) override;
  bool ConfirmPresetID(int32_t ID);
  bool KeepsChunks() const { return Effect && (Effect->flags & effFlagsProgramChunks); }

  // The plugin's own entry points, each with the floating-point reset
  // around it and never through a null pointer.
  void CallProcess(float** Inputs, float** Outputs, int32_t Frames);
  void CallProcessReplacing(float** Inputs, float** Outputs, int32_t Frames);
  void CallProcessDoubleReplacing(double** Inputs, double** Outputs, int32_t Frames);
  void CallSetParameter(int32_t Index, float Value);
  float CallGetParameter(int32_t Index);

 private:
  bool LoadAndOpen(const TAudioSettings& Settings, int32_t ShellID);
  void OpenEffect(const TAudioSettings& Settings);
  void Unload();
  bool EffectRecordValid() const;
  void FillTimeInfo(int32_t Mask);
  void ReceiveEvents(const VstEvents* Events);
  void FlushMidi(bool Prepare);
  void QueueEvent(const VstMidiEvent& Event);
  void ReadPins(bool Outputs, std::vector<TPinInfo>& Pins);
  void TakeLatency();
  // A dispatcher text query into a cleared buffer of Size bytes.
  std::string QueryText(int32_t Opcode, int32_t Index, size_t Size);

  std::vector<VstMidiEvent> EventPool;  // the records SentEvents points at
  int32_t PoolUsed = 0;
  bool InIdle = false;
  bool InUpdateDisplay = false;
};

// Milliseconds on a monotonic clock.
uint32_t MonotonicMilliseconds();

// The floating-point state every call into a plugin starts and ends with.
void ResetFloatingPoint();
// The text of a buffer of Size bytes, up to its first zero byte.
std::string BufferText(const char* Buffer, size_t Size);
// The wrapper whose constructor is talking to its library, if any.
TVSTPlugin* ConstructingVSTPlugin();
