// Program names, captured program states and the editor object of a VST 2
// plugin.
#include <algorithm>
#include <climits>
#include <cstring>

#include "plughost/VSTPlug.h"

int32_t TVSTPlugin::GetCurrentProgram() { return static_cast<int32_t>(CallDispatcher(effGetProgram)); }

void TVSTPlugin::SetProgramRaw(int32_t Index) {
  if (!ValidProgram(Index)) return;
  if (Index == GetCurrentProgram() && ProgramSnapshots.empty()) return;
  CallDispatcher(effSetProgram, 0, Index);
}

void TVSTPlugin::GetProgramNameAt(int32_t Index, bool Raw, std::string& S) {
  S.clear();
  if (Index < 0 || Index >= EffectPrograms()) return;
  if (!Raw && CachedProgramNames && Index > 0) {
    if (Index < static_cast<int32_t>(ProgramNames.size())) S = ProgramNames[Index];
    return;
  }
  char name[513];
  std::memset(name, 0, sizeof name);
  if (CallDispatcher(effGetProgramNameIndexed, Index, -1, name) > 0) {
    S = BufferText(name, sizeof name);
    return;
  }
  std::memset(name, 0, sizeof name);
  const int32_t current = GetCurrentProgram();
  if (Index == current) {
    CallDispatcher(effGetProgramName, 0, 0, name);
  } else {
    // Only the current program tells its name: switch there and back.
    CallDispatcher(effBeginSetProgram);
    SetProgramRaw(Index);
    CallDispatcher(effGetProgramName, 0, 0, name);
    SetProgramRaw(current);
    CallDispatcher(effEndSetProgram);
  }
  S = BufferText(name, sizeof name);
}

void TVSTPlugin::GetProgramName(int32_t Index, int32_t Unused, std::string& S) {
  S.clear();
  if (!Opened) return;
  if (!UsePluginPrograms && CurrentState.Valid && Index == GetCurrentProgram()) {
    S = CurrentState.Name;
    if (!CurrentState.Name2.empty()) S += "\\" + CurrentState.Name2;
  } else {
    GetProgramNameAt(Index, false, S);
  }
}

void TVSTPlugin::CaptureProgramState(TProgramState& St) {
  FreeProgramState(St);
  if (!Effect) return;
  if (KeepsChunks()) {
    void* data = nullptr;
    const intptr_t size = CallDispatcher(effGetChunk, 1, 0, &data);
    // No pointer, or a size no chunk can have: no chunk.
    if (data && size >= 1 && size <= INT32_MAX) {
      St.Chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
      St.Size = static_cast<int32_t>(size);
    }
    St.Valid = St.Size > 0;
  } else {
    const int32_t count = EffectParams();
    St.Values.resize(count);
    for (int32_t i = 0; i < count; ++i) St.Values[i] = GetParameter(i);
    St.Size = count;
    St.Valid = count > 0;
  }
  if (St.Valid) {
    St.Program = GetCurrentProgram();
    GetProgramNameAt(St.Program, false, St.Name);
  }
}

void TVSTPlugin::FreeProgramState(TProgramState& St) { St = TProgramState(); }

void TVSTPlugin::RestoreProgramState(const TProgramState& St) {
  if (!St.Valid || !Effect) return;
  if (!St.Chunk.empty()) {
    CallDispatcher(effSetChunk, 1, St.Size, const_cast<uint8_t*>(St.Chunk.data()));
  } else {
    // The plugin may have fewer parameters now than when St was captured.
    const int32_t count = std::min(static_cast<int32_t>(St.Values.size()), EffectParams());
    for (int32_t i = 0; i < count; ++i) SetParameter(i, true, St.Values[i], false);
  }
  SetProgramNameAt(GetCurrentProgram(), St.Name, true);
}

void TVSTPlugin::SetProgramNameAt(int32_t Index, const std::string& Name, bool Notify) {
  if (!ValidProgram(Index)) return;
  char name[513];
  std::memset(name, 0, sizeof name);
  std::memcpy(name, Name.data(), std::min<size_t>(Name.size(), 63));
  const int32_t previous = GetCurrentProgram();
  SetProgramRaw(Index);
  CallDispatcher(effSetProgramName, 0, 0, name);
  SetProgramRaw(previous);
  CallDispatcher(effGetProgramName, 0, 0, name);
  if (Notify) NotifyChanged(1, true);
}

void TVSTPlugin::SetProgramName(int32_t Index, std::string& Name, bool Notify) {
  if (!UsePluginPrograms)
    GetProgramName(Index, 0, Name);
  else
    SetProgramNameAt(Index, Name, Notify);
}

void TVSTPlugin::SetUsePluginPrograms(bool Value) {
  const bool was = UsePluginPrograms;
  UsePluginPrograms = Value;
  if (!Value)
    CaptureProgramState(CurrentState);
  else if (!was)
    FreeProgramState(CurrentState);
}

void TVSTPlugin::SetProgram(int32_t Index) {
  if (!ValidProgram(Index)) return;
  if (UsePluginPrograms || !CurrentState.Valid) {
    // The stored copy goes into the program it belongs to, never into the
    // one being left.
    SetProgramRaw(Index);
    if (Index < static_cast<int32_t>(ProgramSnapshots.size())) RestoreProgramState(ProgramSnapshots[Index]);
  } else {
    // Edits made to the program being left are dropped.
    if (CurrentState.Program != GetCurrentProgram()) SetProgramRaw(CurrentState.Program);
    RestoreProgramState(CurrentState);
    SetProgramRaw(Index);
  }
  if (!UsePluginPrograms) CaptureProgramState(CurrentState);
  RefreshEditors(true);
}

void TVSTPlugin::CheckProgramChange() {
  if (InProgramCheck) return;
  InProgramCheck = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{InProgramCheck};
  if (UsePluginPrograms || !CurrentState.Valid) return;
  const int32_t program = GetCurrentProgram();
  if (program != CurrentState.Program) SetProgram(program);
}

void TVSTPlugin::StoreSnapshot() {
  CaptureProgramState(Snapshot);
  SnapshotStored = true;
}

void TVSTPlugin::RestoreSnapshot() { RestoreProgramState(Snapshot); }

void TVSTPlugin::MakeProgramSnapshots() {
  if (VstVersion >= 2 || KeepsChunks()) return;
  ProgramSnapshots.assign(EffectPrograms(), TProgramState());
  const int32_t current = GetCurrentProgram();
  for (int32_t p = 0; p < static_cast<int32_t>(ProgramSnapshots.size()); ++p) {
    CallDispatcher(effSetProgram, 0, p);
    CaptureProgramState(ProgramSnapshots[p]);
  }
  CallDispatcher(effSetProgram, 0, current);
}

// ---------------------------------------------------------------------------
// Editor object

TVSTPluginEditor::TVSTPluginEditor(TVSTPlugin* Plugin) : TAudioPluginEditor(Plugin), VstPlugin(Plugin) {
  Available = Plugin->Effect && (Plugin->Effect->flags & effFlagsHasEditor);
  Caption = "Default";
}

void TVSTPluginEditor::UpdateSize() {
  EditorWidth = EditorHeight = 0;
  if (!VstPlugin->Effect) return;
  ERect* rect = nullptr;
  VstPlugin->CallDispatcher(effEditGetRect, 0, 0, &rect);
  if (!rect) return;
  EditorWidth = std::max(rect->right - rect->left, 0);
  EditorHeight = std::max(rect->bottom - rect->top, 0);
}

void TVSTPluginEditor::Refresh() {
  if (IsOpen && VstPlugin->EditorIdle) VstPlugin->CallDispatcher(effEditIdle);
}
