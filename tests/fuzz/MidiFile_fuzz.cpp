// Feeds bytes to the MIDI file reader. A refused file must give a one-line
// fault and leave the score as it was; an accepted one must give a score the
// render can trust: notes and times in range, in order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MidiFile.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool ValidTime(double t) { return std::isfinite(t) && t >= 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TScore score;
  score.Notes = {{1.0, 2.0, 3, 4, 5}};
  const std::string fault = ReadMidiFile(data, size, 120.0, score);
  if (!fault.empty()) {
    Require(fault.find('\n') == std::string::npos);
    Require(score.Notes.size() == 1 && score.Notes[0].Note == 3 && score.Tempos.empty());
    return 0;
  }
  Require(!score.Notes.empty());
  double previous = 0;
  for (const TScoreNote& note : score.Notes) {
    Require(ValidTime(note.Start) && ValidTime(note.End) && note.Start <= note.End);
    Require(note.Start >= previous);  // in the order they start
    previous = note.Start;
    Require(note.Note >= 0 && note.Note <= 127);
    Require(note.Velocity >= 1 && note.Velocity <= 127);
    Require(note.ReleaseVelocity >= -1 && note.ReleaseVelocity <= 127);
  }
  previous = 0;
  for (const TScoreTempo& tempo : score.Tempos) {
    Require(ValidTime(tempo.Time) && tempo.Time >= previous);
    Require(std::isfinite(tempo.Bpm) && tempo.Bpm > 0);
    previous = tempo.Time;
  }
  return 0;
}
