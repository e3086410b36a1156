#include "MidiWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr uint8_t MetaStatus = 0xFF;
constexpr uint8_t SysExStatus = 0xF0;
constexpr uint8_t MetaEndOfTrack = 0x2F;
constexpr uint8_t MetaTempo = 0x51;

uint8_t DataByte(int value) { return static_cast<uint8_t>(value & 0x7F); }

void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

bool IsEndOfTrack(const TMidiEvent& event) {
  return event.Bytes.size() >= 2 && event.Bytes[0] == MetaStatus && event.Bytes[1] == MetaEndOfTrack;
}

std::vector<uint8_t> TrackBytes(const TMidiTrack& track, bool runningStatus) {
  std::vector<TMidiEvent> events = track.Events;
  std::stable_sort(events.begin(), events.end(),
                   [](const TMidiEvent& a, const TMidiEvent& b) { return a.Tick < b.Tick; });
  if (events.empty() || !IsEndOfTrack(events.back()))
    events.push_back({events.empty() ? 0u : events.back().Tick, {MetaStatus, MetaEndOfTrack, 0}});

  std::vector<uint8_t> out;
  uint32_t tick = 0;
  uint8_t status = 0;  // the running status; meta and system-exclusive events cancel it
  for (const TMidiEvent& event : events) {
    if (event.Bytes.empty()) throw std::invalid_argument("a MIDI event without bytes");
    PutMidiQuantity(out, event.Tick - tick);
    tick = event.Tick;
    const uint8_t first = event.Bytes[0];
    const bool channelMessage = first >= 0x80 && first < 0xF0;
    const bool skipStatus = runningStatus && channelMessage && first == status;
    out.insert(out.end(), event.Bytes.begin() + (skipStatus ? 1 : 0), event.Bytes.end());
    status = channelMessage ? first : 0;
  }
  return out;
}

}  // namespace

void TMidiTrack::NoteOn(uint32_t tick, int channel, int key, int velocity) {
  Message(tick, {static_cast<uint8_t>(0x90 | (channel & 15)), DataByte(key), DataByte(velocity)});
}

void TMidiTrack::NoteOff(uint32_t tick, int channel, int key, int velocity) {
  Message(tick, {static_cast<uint8_t>(0x80 | (channel & 15)), DataByte(key), DataByte(velocity)});
}

void TMidiTrack::Note(uint32_t tick, uint32_t length, int channel, int key, int velocity) {
  NoteOn(tick, channel, key, velocity);
  NoteOff(tick + length, channel, key);
}

void TMidiTrack::Tempo(uint32_t tick, uint32_t microsecondsPerQuarter) {
  Meta(tick, MetaTempo,
       {static_cast<uint8_t>(microsecondsPerQuarter >> 16),
        static_cast<uint8_t>(microsecondsPerQuarter >> 8),
        static_cast<uint8_t>(microsecondsPerQuarter)});
}

void TMidiTrack::Meta(uint32_t tick, int type, const std::vector<uint8_t>& data) {
  TMidiEvent event{tick, {MetaStatus, DataByte(type)}};
  PutMidiQuantity(event.Bytes, static_cast<uint32_t>(data.size()));
  event.Bytes.insert(event.Bytes.end(), data.begin(), data.end());
  Events.push_back(std::move(event));
}

void TMidiTrack::SysEx(uint32_t tick, const std::vector<uint8_t>& data) {
  TMidiEvent event{tick, {SysExStatus}};
  PutMidiQuantity(event.Bytes, static_cast<uint32_t>(data.size()));
  event.Bytes.insert(event.Bytes.end(), data.begin(), data.end());
  Events.push_back(std::move(event));
}

void TMidiTrack::Message(uint32_t tick, std::vector<uint8_t> bytes) {
  Events.push_back({tick, std::move(bytes)});
}

void PutMidiQuantity(std::vector<uint8_t>& out, uint32_t value) {
  if (value > 0x0FFFFFFF) throw std::invalid_argument("a MIDI quantity above 0x0FFFFFFF");
  uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  // Most significant group first; every byte but the last has bit 7 set.
  while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

std::vector<uint8_t> WriteMidiFile(const std::vector<TMidiTrack>& tracks,
                                   const TMidiFileFormat& format) {
  std::vector<uint8_t> out;
  PutTag(out, "MThd");
  PutU32(out, 6);
  PutU16(out, format.Type);
  PutU16(out, static_cast<uint32_t>(tracks.size()));
  PutU16(out, format.Division);
  for (const TMidiTrack& track : tracks) {
    const std::vector<uint8_t> body = TrackBytes(track, format.RunningStatus);
    PutTag(out, "MTrk");
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

bool SaveMidiFile(const std::string& fileName, const std::vector<uint8_t>& bytes,
                  std::string& error) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
  if (file) file.close();
  if (!file) {
    error = "cannot write '" + fileName + "': " + std::strerror(errno);
    return false;
  }
  return true;
}
