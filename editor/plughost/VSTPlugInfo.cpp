// What a VST 2 plugin tells about itself: counts, pins, capabilities,
// version and vendor; its idle calls and the sub-plugins of a shell.
#include <cstring>

#include "plughost/FxbChunks.h"
#include "plughost/VSTPlug.h"

namespace {

void CopyLabel(char (&To)[16], const char* From, size_t Size) {
  const std::string text = BufferText(From, Size).substr(0, 15);
  std::memset(To, 0, sizeof To);
  std::memcpy(To, text.data(), text.size());
}

}  // namespace

void TVSTPlugin::ReadPins(bool Outputs, std::vector<TPinInfo>& Pins) {
  Pins.clear();
  const int32_t count = Outputs ? EffectOutputs() : EffectInputs();
  int32_t pair = 0;
  for (int32_t i = 0; i < count; ++i) {
    VstPinProperties p;
    std::memset(&p, 0, sizeof p);
    if (Outputs) p.flags = kVstPinIsActive;
    if (CallDispatcher(Outputs ? effGetOutputProperties : effGetInputProperties, i, 0, &p) != 0) {
      if (!Pins.empty() && pair == 1) {
        CopyLabel(Pins.back().Label2, p.label, sizeof p.label);
        pair = 0;
      } else {
        TPinInfo pin;
        CopyLabel(pin.Label, p.label, sizeof p.label);
        pin.Active = p.flags & kVstPinIsActive;
        pin.Stereo = p.flags & kVstPinIsStereo;
        if (pin.Stereo) pair = 1;
        Pins.push_back(pin);
      }
    } else if (i % 2 == 0 || Pins.empty()) {
      TPinInfo pin;
      pin.Active = true;
      Pins.push_back(pin);
    } else {
      Pins.back().Stereo = true;
    }
  }
}

void TVSTPlugin::UpdateInfo() {
  Caps = 0;
  if (!Effect) return;
  if (Opened) {
    const int32_t params = EffectParams();
    if (params != Effect->numParams)
      Trace("numParams " + std::to_string(Effect->numParams) + " taken as " + std::to_string(params), true, 0);
    NumParams = params;
    if (EffectInputs() != Effect->numInputs || EffectOutputs() != Effect->numOutputs)
      Trace("channel counts out of range, clamped", true, 0);
    ReadPins(false, InputPins);
    ReadPins(true, OutputPins);
    NumInputs = static_cast<int32_t>(InputPins.size());
    NumOutputs = static_cast<int32_t>(OutputPins.size());
    if (NumInputs > 1) Caps |= 0x40;
    if (NumOutputs > 1) Caps |= 0x20;
  }
  const int32_t flags = Effect->flags;
  HasEditor = (flags & effFlagsHasEditor) || !Editors.empty();
  IsSynth = flags & effFlagsIsSynth;
  IsEffect = !IsSynth;
  if (flags & effFlagsCanDoubleReplacing) Caps |= 0x200;
  Caps |= 0x100;
  if (flags & effFlagsCanReplacing) Caps |= 0x80;

  Latency = std::max(Effect->initialDelay, 0);
  NumPrograms = EffectPrograms();
  if (NumPrograms != Effect->numPrograms)
    Trace("numPrograms " + std::to_string(Effect->numPrograms) + " taken as " + std::to_string(NumPrograms), true, 0);
  GetProgramName(0, 0, FirstProgramName);

  char canDo[] = "receiveVstMidiEvent";
  ReceivesMidi = CallDispatcher(effCanDo, 0, 0, canDo) >= 0 || WantsMidi;
  Caps |= 0xC0F;
}

bool TVSTPlugin::IsSamePlugin(const TAudioPluginRec& Rec) {
  if (Rec.Kind != 0 && Rec.Kind != 4) return false;
  return AsciiUpper(Rec.FileName) == AsciiUpper(Info.FileName);
}

void TVSTPlugin::GetVendor(std::string& S) {
  S.clear();
  if (Effect) S = QueryText(effGetVendorString, 0, 513);
}

void TVSTPlugin::GetVersionText(std::string& S) {
  S.clear();
  if (!Effect) return;
  const intptr_t v = CallDispatcher(effGetVstVersion);
  if (v < 2) {
    S = "1.0";
  } else if (v == 2) {
    S = "2.0";
  } else {
    const int32_t n = static_cast<int32_t>(v);
    S = FormatVersion(std::to_string(n / 1000) + "." + std::to_string(n % 1000 / 100) + "." +
                      std::to_string(n % 100 / 10) + "." + std::to_string(n % 10));
  }
}

bool TVSTPlugin::MouseWheel(int32_t Delta) {
  return CallDispatcher(effVendorSpecific, FourCharToLong('s', 't', 'C', 'A'), FourCharToLong('W', 'h', 'e', 'e'),
                        nullptr, Delta / 120.0f) != 0;
}

void TVSTPlugin::Idle() {
  // A plugin that asks for idle time from inside its idle call gets it on
  // the next call, not by recursion.
  if (InIdle) return;
  InIdle = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{InIdle};
  if (IdleRequested) {
    IdleRequested = false;
    if (!Editors.empty()) {
      TAudioPluginEditor& editor = *Editors.front();
      const int32_t w = editor.EditorWidth, h = editor.EditorHeight;
      editor.UpdateSize();
      if (editor.EditorWidth != w || editor.EditorHeight != h) NotifyEditorChanged(false);
    }
  }
  if (NeedIdle) NeedIdle = CallDispatcher(effIdle) == 1;
  if (!Editors.empty() && Editors.front()->IsOpen) CallDispatcher(effEditIdle);
}

void TVSTPlugin::ScanShellPlugins() {
  if (!Effect) return;
  ShellPlugins.Clear();
  ShowText("Scanning shell plugins", true);
  for (int32_t n = 0;; ++n) {
    if (n == MaxShellPlugins) {
      Trace("shell scan stopped after " + std::to_string(n) + " sub-plugins", true, 0);
      break;
    }
    char name[kVstMaxShellNameLen];
    std::memset(name, 0, sizeof name);
    const intptr_t id = CallDispatcher(effShellGetNextPlugin, 0, 0, name);
    const std::string text = BufferText(name, sizeof name);
    if (id == 0 || text.empty()) break;
    ShowText("Scanning shell plugins (" + text + ")", true);
    ShellPlugins.Add(text, static_cast<int32_t>(id));
  }
}
