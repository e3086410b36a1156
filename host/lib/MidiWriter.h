#pragma once
// Writes Standard MIDI Files: a header chunk and one track chunk per track,
// each event after its delta time as a variable-length quantity. The demo
// generator and the tests build their files with it.
#include <cstdint>
#include <string>
#include <vector>

// One event of a track: its absolute tick and its bytes as they stand after
// the delta time, status byte first (FF type length data for a meta event,
// F0 length data for a system-exclusive one).
struct TMidiEvent {
  uint32_t Tick = 0;
  std::vector<uint8_t> Bytes;
};

struct TMidiTrack {
  std::vector<TMidiEvent> Events;  // any order: the writer sorts them by tick

  void NoteOn(uint32_t tick, int channel, int key, int velocity);
  void NoteOff(uint32_t tick, int channel, int key, int velocity = 64);
  // Both events of one note.
  void Note(uint32_t tick, uint32_t length, int channel, int key, int velocity);
  void Tempo(uint32_t tick, uint32_t microsecondsPerQuarter);
  void Meta(uint32_t tick, int type, const std::vector<uint8_t>& data);
  void SysEx(uint32_t tick, const std::vector<uint8_t>& data);  // data after F0, F7 included
  void Message(uint32_t tick, std::vector<uint8_t> bytes);      // a channel message as it stands
};

struct TMidiFileFormat {
  uint16_t Type = 1;
  uint16_t Division = 480;     // ticks per quarter note
  bool RunningStatus = false;  // leave out a channel status equal to the one before
};

// Appends Value (0 .. 0x0FFFFFFF) as a variable-length quantity.
void PutMidiQuantity(std::vector<uint8_t>& out, uint32_t value);

// The bytes of a file holding Tracks. Events of one tick keep their order;
// each track ends with an end-of-track event at its last tick.
std::vector<uint8_t> WriteMidiFile(const std::vector<TMidiTrack>& tracks,
                                   const TMidiFileFormat& format = {});

// Writes Bytes to FileName. False with Error() when a step fails.
bool SaveMidiFile(const std::string& fileName, const std::vector<uint8_t>& bytes,
                  std::string& error);
