// MIDI both ways and audio processing of a VST 2 plugin.
#include <algorithm>
#include <cstring>

#include "Rounding.h"
#include "plughost/VSTPlug.h"

namespace {

VstMidiEvent MidiEvent(int32_t Msg, int32_t DeltaFrames) {
  VstMidiEvent e;
  std::memset(&e, 0, sizeof e);
  e.type = kVstMidiType;
  e.byteSize = sizeof(VstMidiEvent) - 8;
  e.deltaFrames = DeltaFrames;
  for (int i = 0; i < 3; ++i) e.midiData[i] = static_cast<char>((Msg >> (8 * i)) & 0xFF);
  return e;
}

VstMidiEvent NoteEvent(uint8_t Status, uint8_t Velocity, float Note, int32_t DeltaFrames) {
  const int32_t key = std::clamp(Round(Note), 0, 127);
  VstMidiEvent e = MidiEvent(Status + key * 256 + Velocity * 65536, DeltaFrames);
  // The fraction of the note in cents; the key number itself is the host's.
  e.detune = static_cast<int8_t>(Round((Note - static_cast<float>(Round(Note))) * 100.0f));
  return e;
}

}  // namespace

void TVSTPlugin::QueueEvent(const VstMidiEvent& Event) {
  std::lock_guard<std::mutex> hold(MidiLock);
  if (!ReceivesMidi) return;
  std::memcpy(MidiQueue.AddRecord(), &Event, sizeof Event);
}

void TVSTPlugin::QueueMidi(int32_t Msg, int32_t DeltaFrames) {
  QueueEvent(MidiEvent(Msg, DeltaFrames));
}

void TVSTPlugin::NoteOn(uint8_t Velocity, uint8_t Channel, float Note, int32_t Unused, int32_t DeltaFrames) {
  QueueEvent(NoteEvent(Channel | 0x90, Velocity, Note, DeltaFrames));
}

void TVSTPlugin::NoteOff(uint8_t Velocity, uint8_t Channel, float Note, int32_t DeltaFrames) {
  VstMidiEvent e = NoteEvent(Channel | 0x80, Velocity, Note, DeltaFrames);
  e.noteOffVelocity = static_cast<char>(Velocity);
  QueueEvent(e);
}

void TVSTPlugin::FlushMidi(bool Prepare) {
  std::lock_guard<std::mutex> hold(MidiLock);
  if (Prepare) {
    const int32_t count = MidiQueue.Count();
    // Both the record pool and the event block keep their size between
    // calls and grow only past it.
    if (static_cast<int32_t>(EventPool.size()) < count) EventPool.resize(count);
    const size_t words = 2 + static_cast<size_t>(std::max(count, 2));
    if (SentEvents.size() < words) SentEvents.resize(words);
    auto* block = reinterpret_cast<VstEvents*>(SentEvents.data());
    block->numEvents = count;
    block->reserved = 0;
    for (int32_t i = 0; i < count; ++i) {
      std::memcpy(&EventPool[i], MidiQueue.GetItem(i), sizeof(VstMidiEvent));
      block->events[i] = reinterpret_cast<VstEvent*>(&EventPool[i]);
    }
    PoolUsed = count;
  }
  MidiQueue.ResetCount();
}

void TVSTPlugin::ReceiveEvents(const VstEvents* Events) {
  if (!Events) return;
  const int32_t count = std::max(Events->numEvents, 0);
  for (int32_t i = 0; i < count; ++i) {
    const VstEvent* e = Events->events[i];
    if (!e) continue;
    if (e->type == kVstMidiType) {
      const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
      const auto byte = [m](int i) { return static_cast<int32_t>(static_cast<uint8_t>(m->midiData[i])); };
      MidiOut(byte(0) + byte(1) * 256 + byte(2) * 65536, true);
    } else if (e->type == kVstSysExType) {
      const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
      if (s->dumpBytes > 0 && s->sysexDump) SysExOut(s->dumpBytes, s->sysexDump);
    }
  }
}

int32_t TVSTPlugin::EffectInputs() const { return Effect ? std::clamp(Effect->numInputs, 0, MaxPluginChannels) : 0; }
int32_t TVSTPlugin::EffectOutputs() const { return Effect ? std::clamp(Effect->numOutputs, 0, MaxPluginChannels) : 0; }

void TVSTPlugin::Process(float** Inputs, float** Outputs, int32_t Frames) {
  if (!Effect) return;
  FlushMidi(ReceivesMidi);
  if (ReceivesMidi) CallDispatcher(effProcessEvents, 0, 0, SentEvents.data());
  if (Caps & 0x80)
    CallProcessReplacing(Inputs, Outputs, Frames);
  else
    CallProcess(Inputs, Outputs, Frames);
  if (!SentEvents.empty()) reinterpret_cast<VstEvents*>(SentEvents.data())->numEvents = 0;
  PoolUsed = 0;
}

void TVSTPlugin::ProcessDouble(double** Inputs, double** Outputs, int32_t Frames) {
  if (!Effect) return;
  FlushMidi(ReceivesMidi);
  if (ReceivesMidi) CallDispatcher(effProcessEvents, 0, 0, SentEvents.data());
  if (Effect->flags & effFlagsCanDoubleReplacing) CallProcessDoubleReplacing(Inputs, Outputs, Frames);
  if (!SentEvents.empty()) reinterpret_cast<VstEvents*>(SentEvents.data())->numEvents = 0;
  PoolUsed = 0;
}

void TVSTPlugin::Reset() {
  if (Active) {
    SetActive(false);
    SetActive(true);
  }
}

void TVSTPlugin::CallProcess(float** Inputs, float** Outputs, int32_t Frames) {
  if (!Effect || !Effect->process) return;
  ResetFloatingPoint();
  Effect->process(Effect, Inputs, Outputs, Frames);
  ResetFloatingPoint();
}

void TVSTPlugin::CallProcessReplacing(float** Inputs, float** Outputs, int32_t Frames) {
  if (!Effect || !Effect->processReplacing) return;
  ResetFloatingPoint();
  Effect->processReplacing(Effect, Inputs, Outputs, Frames);
  ResetFloatingPoint();
}

void TVSTPlugin::CallProcessDoubleReplacing(double** Inputs, double** Outputs, int32_t Frames) {
  if (!Effect || !Effect->processDoubleReplacing) return;
  ResetFloatingPoint();
  Effect->processDoubleReplacing(Effect, Inputs, Outputs, Frames);
  ResetFloatingPoint();
}

void TVSTPlugin::CallSetParameter(int32_t Index, float Value) {
  if (!Effect || !Effect->setParameter) return;
  ResetFloatingPoint();
  Effect->setParameter(Effect, Index, Value);
  ResetFloatingPoint();
}

float TVSTPlugin::CallGetParameter(int32_t Index) {
  if (!Effect || !Effect->getParameter) return 0.0f;
  ResetFloatingPoint();
  const float value = Effect->getParameter(Effect, Index);
  ResetFloatingPoint();
  return value;
}
