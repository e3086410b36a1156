#pragma once
// What the host plays: notes with their start and end in seconds, and tempo
// changes. The command line's note list and a MIDI file both become a score;
// the render turns its times into frames at the render rate.
#include <cstdint>
#include <vector>

struct TScoreNote {
  double Start = 0;             // seconds, >= 0
  double End = 0;               // seconds, >= Start: the release
  int32_t Note = 60;            // 0 .. 127, the host's note number
  int32_t Velocity = 100;       // 0 .. 127
  int32_t ReleaseVelocity = -1; // 0 .. 127; -1: the note carries none
};

struct TScoreTempo {
  double Time = 0;    // seconds, >= 0
  double Bpm = 120;   // beats per minute, > 0
};

struct TScore {
  std::vector<TScoreNote> Notes;    // in the order they start
  std::vector<TScoreTempo> Tempos;  // in time order
};
