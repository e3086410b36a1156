#pragma once
// Reads a Standard MIDI File of type 0 or 1 into a score.
//
// The tracks are merged by tick and placed in time by the file's tempo map;
// until the first tempo event the file plays at the default tempo. A note-on
// of velocity 0 is a note-off; a note-off releases the oldest sounding note of
// its key and channel and gives it the note-off's velocity; a note that is
// never released ends at the file's last event. The key is the host's note
// number unchanged. Every tempo event also becomes a tempo change of the score.
//
// The reader checks every chunk length and count against the bytes really
// there, reads a variable-length quantity of at most 4 bytes and skips
// unknown chunks, meta and system-exclusive events by their lengths. Files of
// type 2, files with SMPTE time division and files without any note are
// refused.
#include "Score.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the Size bytes at Data; Tempo is the default in beats per minute.
// Answers an empty text and fills Score, or answers the fault in one line and
// leaves Score as it was.
std::string ReadMidiFile(const uint8_t* data, size_t size, double tempo, TScore& score);

// The largest MIDI file read: far above any real score.
constexpr int64_t MaxMidiFileSize = int64_t{64} << 20;

// Reads the file FileName (a regular file of at most MaxMidiFileSize). False when it cannot be read or is malformed:
// Error then holds one line naming the file and the fault, and Score is left
// as it was.
bool LoadMidiFile(const std::string& fileName, double tempo, TScore& score, std::string& error);
