// Writes the demo song of the program folder: a type-1 MIDI file of two
// tracks, eight seconds at 150 beats per minute. Track 0 holds the tempo and
// a chord progression in A minor, track 1 a melody above it; the velocities
// follow the phrasing. Keys are the host's note numbers (57 = A at 440 Hz).
// Usage: MakeDemoMidi OUT.mid
#include "MidiWriter.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr uint32_t Quarter = 480;  // ticks per quarter note
constexpr uint32_t Bar = 4 * Quarter;
constexpr uint32_t MicrosecondsPerQuarter = 400000;  // 150 beats per minute

struct TChord {
  std::vector<int> Keys;  // bass first
};

// Am, F, C, G and Am again, one bar each.
const TChord Chords[] = {
    {{33, 45, 48, 52}}, {{29, 45, 48, 53}}, {{36, 43, 48, 52}}, {{31, 43, 47, 50}},
    {{33, 45, 48, 52, 57}},
};

struct TMelodyNote {
  int Key;
  uint32_t Length;  // ticks
  int Velocity;
};

const std::vector<TMelodyNote> Melody[] = {
    {{64, 480, 96}, {60, 240, 78}, {62, 240, 82}, {64, 480, 92}, {69, 480, 104}},
    {{65, 720, 100}, {64, 240, 80}, {60, 480, 86}, {57, 480, 76}},
    {{60, 240, 84}, {62, 240, 88}, {64, 480, 96}, {67, 480, 108}, {64, 480, 90}},
    {{62, 480, 94}, {59, 480, 80}, {62, 240, 86}, {64, 240, 90}, {67, 480, 100}},
    {{69, 1920, 112}},
};

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

TMidiTrack ChordTrack() {
  TMidiTrack track;
  track.Meta(0, 0x03, Text("Chords"));
  track.Meta(0, 0x58, {4, 2, 24, 8});  // 4/4
  track.Tempo(0, MicrosecondsPerQuarter);
  const size_t last = std::size(Chords) - 1;
  for (size_t bar = 0; bar < std::size(Chords); ++bar) {
    const uint32_t start = static_cast<uint32_t>(bar) * Bar;
    // Two half-note strokes a bar, the first one stronger; the last bar holds.
    const int strokes = bar == last ? 1 : 2;
    for (int stroke = 0; stroke < strokes; ++stroke) {
      const uint32_t at = start + stroke * 2 * Quarter;
      const uint32_t length = bar == last ? Bar : 2 * Quarter - 24;
      const int velocity = stroke == 0 ? 82 : 64;
      for (size_t k = 0; k < Chords[bar].Keys.size(); ++k)
        track.Note(at, length, 0, Chords[bar].Keys[k], velocity + (k == 0 ? 8 : 0));
    }
  }
  return track;
}

TMidiTrack MelodyTrack() {
  TMidiTrack track;
  track.Meta(0, 0x03, Text("Melody"));
  for (size_t bar = 0; bar < std::size(Melody); ++bar) {
    uint32_t at = static_cast<uint32_t>(bar) * Bar;
    for (const TMelodyNote& note : Melody[bar]) {
      // Slightly detached, except the long last note.
      const uint32_t length = note.Length >= Bar ? note.Length : note.Length - 30;
      track.Note(at, length, 1, note.Key, note.Velocity);
      at += note.Length;
    }
  }
  return track;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeDemoMidi OUT.mid\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  if (ec) {
    std::fprintf(stderr, "MakeDemoMidi: cannot create the folder of '%s': %s\n", argv[1],
                 ec.message().c_str());
    return 1;
  }
  std::string error;
  if (!SaveMidiFile(out.string(), WriteMidiFile({ChordTrack(), MelodyTrack()}), error)) {
    std::fprintf(stderr, "MakeDemoMidi: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
