// The host callback a VST 2 plugin calls, and the time information it reads.
#include <cstring>
#include <string_view>

#include "Rounding.h"
#include "core/SysTools.h"
#include "plughost/VSTPlug.h"

namespace {

int32_t CanDoAnswer(const char* Text) {
  if (!Text) return 0;
  const std::string_view what(Text, strnlen(Text, 64));
  for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sizeWindow", "supportShell",
                          "sendVstTimeInfo", "supplyIdle", "acceptIOChanges", "receiveVstMidiEvent",
                          "shellCategory"})
    if (what == yes) return 1;
  for (const char* no : {"receiveVstEvents", "receiveVstTimeInfo", "reportConnectionChanges",
                         "asyncProcessing", "offline"})
    if (what == no) return -1;
  return 0;
}

intptr_t CopyText(void* Ptr, const char* Text) {
  if (Ptr) std::memcpy(Ptr, Text, std::strlen(Text) + 1);
  return 1;
}

intptr_t Dispatch(AEffect* Effect, int32_t Opcode, int32_t Index, intptr_t Value, void* Ptr, float Opt) {
  TVSTPlugin* plugin = Effect && Effect->resvd1 ? reinterpret_cast<TVSTPlugin*>(Effect->resvd1)
                                                : ConstructingVSTPlugin();
  switch (Opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterCurrentId:
      return plugin && (plugin->Info.Flags & 2) ? plugin->UniqueID : 0;
    case audioMasterGetVendorString:
      return CopyText(Ptr, "Vornquist");
    case audioMasterGetProductString:
      return CopyText(Ptr, "Vantic Wrapper");
    case audioMasterGetVendorVersion:
      return 8500;
    case audioMasterCanDo:
      return CanDoAnswer(static_cast<const char*>(Ptr));
    case audioMasterUpdateDisplay:
      return plugin ? plugin->UpdateDisplay() : 0;
    default:
      if (!plugin || !plugin->Effect) return 0;
      return plugin->HandleHostOpcode(Opcode, Index, Value, Ptr, Opt);
  }
}

}  // namespace

extern "C" intptr_t VstHostCallback(AEffect* Effect, int32_t Opcode, int32_t Index, intptr_t Value,
                                    void* Ptr, float Opt) {
  // Our state while we work, the plugin's own back when we return; nothing
  // may unwind into the plugin's code.
  TFPGuard guard(true, true);
  try {
    return Dispatch(Effect, Opcode, Index, Value, Ptr, Opt);
  } catch (...) {
    return 0;
  }
}

intptr_t TVSTPlugin::UpdateDisplay() {
  // A plugin that announces a change from inside what we call here is
  // answered without running the steps again.
  if (!Effect || InUpdateDisplay) return 0;
  InUpdateDisplay = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{InUpdateDisplay};
  if (HasEditor && EditorIdle)
    for (auto& editor : Editors)
      if (editor->IsOpen) {
        editor->Refresh();
        NotifyEditorChanged(true);
      }
  if (FollowProgramChanges) CheckProgramChange();
  TakeLatency();
  uint8_t what = 5;
  if (Effect) what |= 2;
  if (Effect && EffectParams() != NumParams && !Creating) UpdateInfo();
  NotifyChanged(what, true);
  return 0;
}

void TVSTPlugin::TakeLatency() {
  if (!Effect) return;
  const int32_t delay = std::max(Effect->initialDelay, 0);
  if (delay != Latency) {
    Latency = delay;
    NotifyLatencyChanged();
  }
}

intptr_t TVSTPlugin::HandleHostOpcode(int32_t Opcode, int32_t Index, intptr_t Value, void* Ptr, float Opt) {
  switch (Opcode) {
    case audioMasterAutomate:
      if (Index >= 0 && Index < EffectParams() && CanAutomate(Index)) ParamChangedByPlugin(Index, Opt);
      return 0;
    case audioMasterIdle:
      NotifyIdle();
      if (!Loading) Idle();
      IdleRequested = true;
      return 0;
    case audioMasterPinConnected:
      // Value 0 asks about an input, any other value about an output.
      return IsPinConnected(Index, Value != 0) ? 0 : 1;
    case audioMasterWantMidi:
      WantsMidi = true;
      ReceivesMidi = true;
      return 0;
    case audioMasterGetTime:
      FillTimeInfo(static_cast<int32_t>(Value));
      return reinterpret_cast<intptr_t>(&TimeInfo);
    case audioMasterProcessEvents:
      ReceiveEvents(static_cast<const VstEvents*>(Ptr));
      return 0;
    case audioMasterTempoAt:
      return Round(Tempo * 10000.0);
    case audioMasterGetNumAutomatableParameters:
      return 2560;
    case audioMasterIOChanged:
      TakeLatency();
      UpdateInfo();
      NotifyIOChanged();
      return 0;
    case audioMasterNeedIdle:
      NeedIdle = true;
      if (!Loading && !InNeedIdle) {
        InNeedIdle = true;
        Idle();
        InNeedIdle = false;
      }
      return 0;
    case audioMasterSizeWindow: {
      const intptr_t width = Index, height = Value;
      if (width < 1 || width > 32767 || height < 1 || height > 32767) return 0;
      for (auto& editor : Editors) {
        editor->EditorWidth = static_cast<int32_t>(width);
        editor->EditorHeight = static_cast<int32_t>(height);
      }
      NotifyEditorChanged(false);
      return 1;
    }
    case audioMasterGetSampleRate:
      return SampleRate;
    case audioMasterGetBlockSize:
      return BlockSize;
    case audioMasterWillReplaceOrAccumulate:
      return (Caps & 0x80) ? 1 : 2;
    case audioMasterGetCurrentProcessLevel:
      return (ProcessFlags & (2 | 16)) ? 4 : 0;
    case audioMasterGetAutomationState:
      return 4;
    case audioMasterGetLanguage:
      return 1;
    case audioMasterGetDirectory:
      return reinterpret_cast<intptr_t>(PluginFolder.c_str());
    default:
      return 0;
  }
}

void TVSTPlugin::FillTimeInfo(int32_t Mask) {
  TimeInfo = VstTimeInfo();
  TimeInfo.samplePos = SongPosition;
  TimeInfo.sampleRate = SampleRate;
  int32_t flags = 0;
  if (Playing) flags |= kVstTransportPlaying | kVstTransportCycleActive;
  if (PlayingChanged || TempoChanged || PositionJumped) {
    flags |= kVstTransportChanged;
    PlayingChanged = TempoChanged = PositionJumped = false;
  }
  flags |= kVstAutomationWriting | kVstAutomationReading;

  // Bars and the time signature need a time base to divide by.
  const bool timeBase = StepsPerBar > 0 && StepsPerBeat > 0;
  const bool ppq = Mask & kVstPpqPosValid;
  const bool bars = (Mask & kVstBarsValid) && timeBase;
  const bool cycle = (Mask & kVstCyclePosValid) && Options[2];
  const bool clock = Mask & kVstClockValid;
  THostTimeInfo host;
  if (ppq || bars || cycle || clock)
    Host->GetTimeInfo((ppq || bars || cycle ? 1 : 0) | (clock ? 2 : 0) | (cycle ? 8 : 0), host);
  if (Mask & kVstNanosValid) {
    const int64_t ms = static_cast<uint32_t>(MonotonicMilliseconds() - StartTime);
    TimeInfo.nanoSeconds = static_cast<double>(ms * 1000000);
    flags |= kVstNanosValid;
  }
  if (ppq) {
    TimeInfo.ppqPos = host.PpqPos;
    flags |= kVstPpqPosValid;
  }
  if (Mask & kVstTempoValid) {
    TimeInfo.tempo = Tempo;
    flags |= kVstTempoValid;
  }
  if (bars) {
    // Bars in quarter notes, as the position is.
    const float quartersPerBar = static_cast<float>(StepsPerBar) / static_cast<float>(StepsPerBeat);
    TimeInfo.barStartPos = Trunc(static_cast<float>(host.PpqPos / quartersPerBar)) * quartersPerBar;
    flags |= kVstBarsValid;
  }
  if (cycle) {
    TimeInfo.cycleStartPos = host.CycleStart;
    TimeInfo.cycleEndPos = host.CycleEnd;
    flags |= kVstCyclePosValid;
  }
  if ((Mask & kVstTimeSigValid) && timeBase) {
    const float beats = static_cast<float>(StepsPerBar) / static_cast<float>(StepsPerBeat);
    const int32_t whole = Trunc(beats);
    TimeInfo.timeSigNumerator = whole + (static_cast<float>(whole) == beats ? 0 : 1);
    TimeInfo.timeSigDenominator = StepsPerBeat;
    flags |= kVstTimeSigValid;
  }
  if (clock) {
    if (SongPosition != 0 && host.ClockTicks > 0)
      TimeInfo.samplesToNextClock = host.ClockTicks - SongPosition % host.ClockTicks;
    flags |= kVstClockValid;
  }
  TimeInfo.flags = flags;
}
