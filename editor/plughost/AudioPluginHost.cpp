#include "AudioPluginHost.h"

#include <algorithm>

#include "Rounding.h"

// ---------------------------------------------------------------------------
// Shell list

TShellPluginInfoList::TShellPluginInfoList() {
  Items.FoldCase = true;
  Items.SetStoreFolded(true);
}

TShellPluginInfo* TShellPluginInfoList::Get(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return static_cast<TShellPluginInfo*>(Items.Objects(Index));
}

TShellPluginInfo* TShellPluginInfoList::Add(const std::string& Name, int32_t ID) {
  const int32_t i = IndexOf(Name);
  if (i >= 0) {
    TShellPluginInfo* info = Get(i);
    info->ID = ID;
    return info;
  }
  auto info = std::make_unique<TShellPluginInfo>();
  info->ID = ID;
  info->Name = Name;
  TShellPluginInfo* raw = info.get();
  return Items.AddObject(Name, std::move(info)) >= 0 ? raw : nullptr;
}

void TShellPluginInfoList::Assign(const TShellPluginInfoList* Source) {
  Clear();
  if (!Source) return;
  for (int32_t i = 0; i < Source->Count(); ++i) Add(Source->Get(i)->Name, Source->Get(i)->ID);
}

// ---------------------------------------------------------------------------
// Editor

void TAudioPluginEditor::Open(void* Owner, uintptr_t ParentWindow, int32_t Left, int32_t Top) {
  if (IsOpen) Close();
  this->ParentWindow = ParentWindow;
}

void TAudioPluginEditor::Close() {
  IsOpen = false;
  ParentWindow = 0;
}

// ---------------------------------------------------------------------------
// Wrapper

TVanticAudioPlugin::TVanticAudioPlugin(TAudioPluginHostIf* Host, const TAudioPluginRec& Info,
                                       const TAudioSettings& Settings)
    : Host(Host), Name(Info.PluginName), Info(Info) {
  if (!this->Host) {
    OwnHost = std::make_unique<TDummyHost>();
    this->Host = OwnHost.get();
  }
  SampleRate = Settings.SampleRate;
  BlockSize = Settings.BlockSize;
  Tempo = Settings.Tempo;
  StepsPerBar = Settings.StepsPerBar;
  StepsPerBeat = Settings.StepsPerBeat;
  TicksPerBeat = Settings.TicksPerBeat;
}

TVanticAudioPlugin::~TVanticAudioPlugin() = default;

void TVanticAudioPlugin::NoteOn(uint8_t Velocity, uint8_t Channel, float Note, int32_t Unused,
                                int32_t DeltaFrames) {
  const int32_t key = std::clamp(Round(Note), 0, 127);
  SetLocked(true);
  QueueMidi((Channel | 0x90) + key * 256 + Velocity * 65536, DeltaFrames);
  SetLocked(false);
}

void TVanticAudioPlugin::NoteOff(uint8_t Velocity, uint8_t Channel, float Note, int32_t DeltaFrames) {
  const int32_t key = std::clamp(Round(Note), 0, 127);
  SetLocked(true);
  QueueMidi((Channel | 0x80) + key * 256 + Velocity * 65536, DeltaFrames);
  SetLocked(false);
}

// Samples per tick when a beat has four steps. Kept as it was while the
// tempo or the ticks per step are not positive: a song without a tempo must
// not turn it into an infinity.
void TVanticAudioPlugin::UpdateSamplesPerTick() {
  if (Tempo > 0.0 && TicksPerStep > 0.0)
    SamplesPerTick = static_cast<double>(SampleRate * 15) / (Tempo * TicksPerStep);
}

void TVanticAudioPlugin::SetSampleRate(int32_t Rate) {
  SampleRate = Rate;
  UpdateSamplesPerTick();
}

void TVanticAudioPlugin::SetTempo(double Value) {
  Tempo = Value;
  UpdateSamplesPerTick();
}

void TVanticAudioPlugin::SetTimeBase(int32_t StepsPerBar, int32_t StepsPerBeat, int32_t TicksPerBeat) {
  this->StepsPerBar = StepsPerBar;
  this->StepsPerBeat = StepsPerBeat;
  this->TicksPerBeat = TicksPerBeat;
  if (StepsPerBeat > 0) TicksPerStep = TicksPerBeat / StepsPerBeat;
  UpdateSamplesPerTick();
}

void TVanticAudioPlugin::SetSongPosition(int32_t Pos, bool Jumped) {
  SongPosition = Pos;
  if (!PositionJumped) PositionJumped = Jumped;
}

int32_t TVanticAudioPlugin::AddEditor(std::unique_ptr<TAudioPluginEditor> Editor) {
  for (size_t i = 0; i < Editors.size(); ++i)
    if (Editors[i].get() == Editor.get()) {
      Editor.release();  // already held by the list
      return static_cast<int32_t>(i);
    }
  Editors.push_back(std::move(Editor));
  return EditorCount() - 1;
}

void TVanticAudioPlugin::RefreshEditors(bool All) {
  for (auto& editor : Editors)
    if (All || !editor->SkipPartialRefresh) editor->Refresh();
}

void TVanticAudioPlugin::ShowRestartWarning(const std::string& Msg) {
  const std::string text = Msg +
                           "\r\nYou are advised to restart Korvasta.\r\nDon't save your song now, "
                           "or make sure you have a backup!";
  HostDispatcher(19, reinterpret_cast<intptr_t>(text.c_str()), 48);
}
