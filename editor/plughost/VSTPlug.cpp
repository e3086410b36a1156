// Loading, opening and destroying a VST 2 plugin.
#include "plughost/VSTPlug.h"

#include <time.h>

#include <atomic>
#include <cstring>

#include "core/AllTools.h"
#include "core/SysTools.h"
#include "plughost/FxbChunks.h"

namespace {

// Callbacks that arrive before the effect record knows its wrapper (during
// the entry call) find the wrapper being constructed here.
std::mutex ConstructionLock;
std::atomic<TVSTPlugin*> ConstructingPlugin{nullptr};

const char* const EntryNames[] = {
    "VstPluginMain", "VSTPluginMain", "main",          "maiN",          "maIn",          "maIN",
    "mAin",          "mAiN",          "mAIn",          "mAIN",          "Main",          "MaiN",
    "MaIn",          "MaIN",          "MAin",          "MAiN",          "MAIn",          "MAIN",
    "vstpluginmain", "VSTPluginMain", "VSTPluginmain", "VSTpluginmain", "VSTpluginMain", "vstPluginMain",
    "vstPluginmain", "vstpluginMain"};

}  // namespace

TVSTPlugin* ConstructingVSTPlugin() { return ConstructingPlugin.load(); }

void ResetFloatingPoint() {
  ResetX87();
  ApplyDefaultMXCSR();
}

std::string BufferText(const char* Buffer, size_t Size) { return std::string(Buffer, strnlen(Buffer, Size)); }

uint32_t MonotonicMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + t.tv_nsec / 1000000);
}

void* TVSTPlugin::FindVstEntryPoint(const TLibrary& Library) {
  if (!Library.Available()) return nullptr;
  for (const char* name : EntryNames)
    if (void* entry = LibrarySymbol(Library, name)) return entry;
  return nullptr;
}

TVSTPlugin::TVSTPlugin(TAudioPluginHostIf* Host, const TAudioPluginRec& Info,
                       const TAudioSettings& Settings, int32_t ShellID)
    : TVanticAudioPlugin(Host, Info, Settings) {
  Creating = true;
  Trace("TVSTPlug.Create - id=" + std::to_string(ShellID), true, 1);
  Options[2] = true;
  StartTime = MonotonicMilliseconds();
  {
    std::lock_guard<std::mutex> one(ConstructionLock);
    ConstructingPlugin = this;
    Loading = true;
    try {
      LoadAndOpen(Settings, ShellID);
    } catch (...) {
      // Our own failure part-way: undo what was opened.
      Unload();
    }
    Trace("reached finally", false, 0);
    ConstructingPlugin = nullptr;
    Loading = false;
  }
  Creating = false;
  UpdateInfo();
  if (Opened && IsShell) {
    if ((this->Info.Flags & 4) && this->Info.ShellList)
      ShellPlugins.Assign(this->Info.ShellList);
    else
      ScanShellPlugins();
    this->Info.ShellList = nullptr;
    this->Info.Flags &= ~4;
  }
  ResetFloatingPoint();
  Trace("Finished (Create)", true, -1);
}

bool TVSTPlugin::EffectRecordValid() const {
  const AEffect* e = Effect;
  return e->magic == FourCharToLong('V', 's', 't', 'P') && e->dispatcher &&
         InRange(e->numInputs, 0, MaxPluginChannels) && InRange(e->numOutputs, 0, MaxPluginChannels) &&
         InRange(e->numParams, 0, MaxPluginParams) && InRange(e->numPrograms, 0, MaxPluginPrograms);
}

bool TVSTPlugin::LoadAndOpen(const TAudioSettings& Settings, int32_t ShellID) {
  Trace("loading dll", true, 0);
  Library = OpenLibrary(Info.FileName);
  // The library's constructors ran inside the load.
  ResetFloatingPoint();
  if (!Library.Available()) return false;
  Trace("dll loaded", true, 0);
  auto entry = reinterpret_cast<VstEntryProc>(FindVstEntryPoint(Library));
  if (!entry) {
    Trace("Finished (failed to find import function)", true, -1);
    CloseLibrary(Library);
    return false;
  }
  Trace("found main function", true, 0);
  const size_t slash = Info.FileName.rfind('/');
  PluginFolder = Info.FileName.substr(0, slash + 1);
  UniqueID = (Info.Flags & 2) ? ShellID : 0;

  Trace("Call main", true, 1);
  ResetFloatingPoint();
  AEffect* effect = entry(VstHostCallback);
  ResetFloatingPoint();
  Trace("Finished (call main)", true, -1);
  Effect = effect;
  if (!Effect || !EffectRecordValid()) {
    Effect = nullptr;
    CloseLibrary(Library);
    Trace("Finished (no effect)", true, -1);
    return false;
  }
  Effect->resvd1 = reinterpret_cast<intptr_t>(this);
  if ((Info.Flags & 2) && UniqueID != 0) Effect->uniqueID = UniqueID;
  UniqueID = Effect->uniqueID;
  OpenEffect(Settings);
  return true;
}

void TVSTPlugin::OpenEffect(const TAudioSettings& Settings) {
  ResetFloatingPoint();
  SetSampleRate(Settings.SampleRate);
  SetBlockSize(Settings.BlockSize);
  CallDispatcher(effOpen);
  SetSampleRate(Settings.SampleRate);
  SetBlockSize(Settings.BlockSize);
  Opened = true;
  SetActive(true);

  if (Effect->flags & effFlagsHasEditor) AddEditor(std::make_unique<TVSTPluginEditor>(this));

  Name = ExtractFileBaseName(Info.FileName);
  const std::string effectName = QueryText(effGetEffectName, 0, 513);
  if (!effectName.empty()) Name = effectName;

  CallDispatcher(effSetEditKnobMode, 0, 2);
  IsShell = CallDispatcher(effGetPlugCategory) == kPlugCategShell;
  VstVersion = static_cast<int32_t>(CallDispatcher(effGetVstVersion));
  CachedProgramNames = VstVersion < 2 && !IsShell;
  if (CachedProgramNames) {
    ProgramNames.assign(EffectPrograms(), std::string());
    for (int32_t i = 0; i < static_cast<int32_t>(ProgramNames.size()); ++i)
      GetProgramNameAt(i, true, ProgramNames[i]);
  }
  SetProgramRaw(0);
  if (!UsePluginPrograms) CaptureProgramState(CurrentState);
  MakeProgramSnapshots();
}

void TVSTPlugin::Unload() {
  if (Effect) {
    if (Active) SetActive(false);
    FreeEditors();
    if (Opened) CallDispatcher(effClose);
  }
  Effect = nullptr;
  Opened = false;
  Active = false;
  CloseLibrary(Library);
}

TVSTPlugin::~TVSTPlugin() {
  for (auto& editor : Editors)
    if (editor->IsOpen) editor->Close();
  FreeProgramState(CurrentState);
  FreeProgramState(Snapshot);
  Unload();
  ResetFloatingPoint();
}

intptr_t TVSTPlugin::CallDispatcher(int32_t Opcode, int32_t Index, intptr_t Value, void* Ptr, float Opt) {
  if (!Effect || !Effect->dispatcher) return 0;
  ResetFloatingPoint();
  const intptr_t answer = Effect->dispatcher(Effect, Opcode, Index, Value, Ptr, Opt);
  ResetFloatingPoint();
  return answer;
}

std::string TVSTPlugin::QueryText(int32_t Opcode, int32_t Index, size_t Size) {
  char buffer[513];
  std::memset(buffer, 0, sizeof buffer);
  CallDispatcher(Opcode, Index, 0, buffer);
  return BufferText(buffer, std::min(Size, sizeof buffer));
}
