// The MIDI file reader: files from our own writer read back as the score they
// describe, and a table of truncated and garbled files is refused with one
// line, by the reader and by tavmir-host.
#include "HostTestSupport.h"
#include "MidiFile.h"
#include "MidiWriter.h"
#include "RenderScore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Track 0: a tempo; track 1: keys 60, 64 and 67 for one beat, then key 57
// for one beat.
Bytes ChordThenA(uint32_t tempo) {
  TMidiTrack conductor;
  conductor.Tempo(0, tempo);
  TMidiTrack notes;
  for (int key : {60, 64, 67}) notes.Note(0, 480, 0, key, 100);
  notes.Note(480, 480, 0, 57, 90);
  return WriteMidiFile({conductor, notes});
}

// A file of one track chunk holding Body as it stands.
Bytes FileWithTrack(const Bytes& body, uint16_t type = 0) {
  Bytes file = WriteMidiFile({}, {type, 480, false});
  file[11] = 1;  // one track
  const uint32_t length = static_cast<uint32_t>(body.size());
  const uint8_t chunk[] = {'M', 'T', 'r', 'k', static_cast<uint8_t>(length >> 24),
                           static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length)};
  file.insert(file.end(), std::begin(chunk), std::end(chunk));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes With(Bytes file, size_t at, std::initializer_list<uint8_t> values) {
  for (uint8_t value : values) file.at(at++) = value;
  return file;
}

Bytes Cut(Bytes file, size_t size) {
  file.resize(size);
  return file;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The offset of the length field of the second chunk after the header.
size_t SecondChunkLength(const Bytes& file) {
  const size_t first = 14;
  const uint32_t length =
      (file[first + 4] << 24) | (file[first + 5] << 16) | (file[first + 6] << 8) | file[first + 7];
  return first + 8 + length + 4;
}

struct TMalformed {
  const char* Name;
  Bytes File;
  const char* Fault;  // a piece of the message
};

std::vector<TMalformed> MalformedFiles() {
  const Bytes good = ChordThenA(500000);
  Bytes longTrack = good;
  longTrack[SecondChunkLength(good) + 3] += 1;
  Bytes withStray = good;
  for (uint8_t b : {'M', 'T', 'r'}) withStray.push_back(b);
  withStray[11] = 3;
  Bytes unknownChunk = With(Cut(good, 14), 11, {1});
  for (uint8_t b : Bytes{'X', 'F', 'I', 'L', 0, 0, 0, 100, 1, 2}) unknownChunk.push_back(b);
  TMidiTrack tempoOnly;
  tempoOnly.Tempo(0, 500000);
  return {
      {"empty", {}, "the file is empty"},
      {"text", Text("This is a text file, not a song.\n"), "does not begin with MThd"},
      {"truncated_header", Cut(good, 10), "header chunk of 6 bytes runs past the end"},
      {"short_header", With(good, 4, {0, 0, 0, 5}), "header chunk holds 5 bytes"},
      {"track_past_end", longTrack, "track 1 of 39 bytes at byte 33 runs past the end of the file (38 there)"},
      {"quantity_5_bytes", FileWithTrack({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 100}),
       "track 0: a variable-length quantity longer than 4 bytes at byte 22"},
      {"running_status_first", FileWithTrack({0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00}),
       "running status with no status byte"},
      {"smpte_division", With(good, 12, {0xE7, 0x28}), "SMPTE time division"},
      {"type_2", With(good, 8, {0, 2}), "type 2"},
      {"type_3", With(good, 8, {0, 3}), "unknown MIDI file type 3"},
      {"division_0", With(good, 12, {0, 0}), "time division of 0"},
      {"missing_track", With(good, 10, {0, 3}), "ends after 2 of its 3 tracks"},
      {"cut_chunk_header", withStray, "ends inside a chunk header"},
      {"cut_event", FileWithTrack({0x00, 0x90, 60}), "track 0 ends inside an event at byte 25"},
      {"meta_past_track", FileWithTrack({0x00, 0xFF, 0x01, 0x10, 'a', 'b'}),
       "runs past the end of the track"},
      {"sysex_past_track", FileWithTrack({0x00, 0xF0, 0x05, 0x7E, 0xF7}),
       "runs past the end of the track"},
      {"no_track_chunk", With(Cut(good, 14), 11, {1}), "ends after 0 of its 1 tracks"},
      {"chunk_past_end", unknownChunk, "a chunk of 100 bytes at byte 14 runs past the end of the file (2 there)"},
      {"data_byte_high", FileWithTrack({0x00, 0x90, 60, 0x80}), "data byte 0x80"},
      {"status_f4", FileWithTrack({0x00, 0xF4, 0x00}), "status byte 0xF4"},
      {"tempo_2_bytes", FileWithTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0x90, 60, 100}),
       "tempo event of 2 bytes"},
      {"tempo_0", FileWithTrack({0x00, 0xFF, 0x51, 0x03, 0, 0, 0, 0x00, 0x90, 60, 100}),
       "tempo of 0 microseconds"},
      {"no_notes", WriteMidiFile({tempoOnly}), "the file holds no notes"},
  };
}

TScore Read(const Bytes& file, double tempo = 120.0) {
  TScore score;
  const std::string fault = ReadMidiFile(file.data(), file.size(), tempo, score);
  EXPECT_EQ(fault, "");
  return score;
}

void ExpectNote(const TScoreNote& note, int32_t key, double start, double end, int32_t velocity,
                int32_t releaseVelocity, const std::string& context) {
  EXPECT_EQ(note.Note, key) << context;
  EXPECT_DOUBLE_EQ(note.Start, start) << context;
  EXPECT_DOUBLE_EQ(note.End, end) << context;
  EXPECT_EQ(note.Velocity, velocity) << context;
  EXPECT_EQ(note.ReleaseVelocity, releaseVelocity) << context;
}

TEST(MidiFile, TempoPlacesTheBeats) {
  // One beat of a chord and one of key 57, then one second of tail.
  const struct {
    uint32_t Tempo;
    double Beat;    // seconds
    int64_t Frames;  // at 44100 Hz with --tail 1
  } cases[] = {{500000, 0.5, 88200}, {1000000, 1.0, 132300}};
  for (const auto& c : cases) {
    const TScore score = Read(ChordThenA(c.Tempo));
    const std::string context = "tempo " + std::to_string(c.Tempo);
    ASSERT_EQ(score.Notes.size(), 4u) << context;
    for (int i = 0; i < 3; ++i)
      ExpectNote(score.Notes[i], 60 + (i == 0 ? 0 : i == 1 ? 4 : 7), 0, c.Beat, 100, 64, context);
    ExpectNote(score.Notes[3], 57, c.Beat, 2 * c.Beat, 90, 64, context);  // the key as it stands
    ASSERT_EQ(score.Tempos.size(), 1u);
    EXPECT_DOUBLE_EQ(score.Tempos[0].Time, 0);
    EXPECT_DOUBLE_EQ(score.Tempos[0].Bpm, 60e6 / c.Tempo);
    EXPECT_EQ(ScoreLength(score, 1.0, 44100), c.Frames) << context;
  }
}

TEST(MidiFile, TempoMapAndDefaultTempo) {
  // Track 0 changes the tempo on beat 2 while a note of track 1 sounds from
  // beat 1 to beat 3; a second note starts on beat 3.
  TMidiTrack conductor;
  conductor.Tempo(0, 500000);
  conductor.Tempo(960, 250000);
  TMidiTrack notes;
  notes.Note(480, 960, 0, 60, 100);
  notes.Note(1440, 480, 0, 62, 100);
  TScore score = Read(WriteMidiFile({conductor, notes}));
  ASSERT_EQ(score.Notes.size(), 2u);
  ExpectNote(score.Notes[0], 60, 0.5, 1.25, 100, 64, "across the change");
  ExpectNote(score.Notes[1], 62, 1.25, 1.5, 100, 64, "after the change");
  ASSERT_EQ(score.Tempos.size(), 2u);
  EXPECT_DOUBLE_EQ(score.Tempos[1].Time, 1.0);
  EXPECT_DOUBLE_EQ(score.Tempos[1].Bpm, 240.0);

  // Without a tempo event the file plays at the default tempo.
  score = Read(WriteMidiFile({notes}), 90.0);
  ExpectNote(score.Notes[0], 60, 480 / 480.0 * 60 / 90, 3 * 60 / 90.0, 100, 64, "default tempo");
  EXPECT_TRUE(score.Tempos.empty());
}

TEST(MidiFile, NoteOffsRunningStatusAndMergedTracks) {
  TMidiTrack track;
  // Two notes of key 60 on channel 0: each note-off releases the oldest.
  track.NoteOn(0, 0, 60, 100);
  track.NoteOn(0, 0, 64, 99);  // the same status again: left out with running status
  track.NoteOn(480, 0, 60, 101);
  track.NoteOff(960, 0, 60, 20);
  track.NoteOff(960, 0, 64, 21);
  track.NoteOn(1200, 0, 60, 0);  // velocity 0: a note-off without a release velocity
  // The same key on channel 1 is another note.
  track.NoteOn(240, 1, 60, 50);
  track.NoteOff(360, 1, 60, 10);
  // A note-off with nothing sounding changes nothing; a note never released
  // ends with the file's last event.
  track.NoteOff(100, 2, 70, 0);
  track.NoteOn(600, 3, 72, 77);
  track.Message(1920, {0xB0, 7, 100});
  TMidiTrack second;  // merged by tick with the first
  second.Note(120, 120, 4, 40, 60);
  for (const bool runningStatus : {false, true}) {
    for (const uint16_t type : {0, 1}) {
      std::vector<TMidiTrack> tracks = {track};
      if (type == 1) tracks.push_back(second);
      const TScore score = Read(WriteMidiFile(tracks, {type, 480, runningStatus}));
      const std::string context =
          "type " + std::to_string(type) + (runningStatus ? ", running status" : "");
      ASSERT_EQ(score.Notes.size(), type == 1 ? 6u : 5u) << context;
      size_t n = 0;
      ExpectNote(score.Notes[n++], 60, 0.0, 1.0, 100, 20, context);
      ExpectNote(score.Notes[n++], 64, 0.0, 1.0, 99, 21, context);
      if (type == 1) ExpectNote(score.Notes[n++], 40, 0.125, 0.25, 60, 64, context);
      ExpectNote(score.Notes[n++], 60, 0.25, 0.375, 50, 10, context);
      ExpectNote(score.Notes[n++], 60, 0.5, 1.25, 101, -1, context);
      ExpectNote(score.Notes[n++], 72, 0.625, 2.0, 77, -1, context);
    }
  }
}

TEST(MidiFile, SkipsWhatItDoesNotPlay) {
  // Meta, system-exclusive and escape events, every other channel message,
  // a longer header and an unknown chunk: all skipped by their lengths.
  TMidiTrack track;
  track.Meta(0, 0x03, Text("name"));
  track.Meta(0, 0x7F, Bytes(200, 0x55));  // a length of two bytes
  track.SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
  track.Message(0, {0xF7, 0x02, 0xF3, 0x01});
  track.Message(0, {0xC0, 5});
  track.Message(0, {0xD0, 40});
  track.Message(0, {0xA0, 60, 30});
  track.Message(0, {0xE0, 0, 64});
  track.Message(0, {0xB0, 64, 127});
  track.Note(480, 480, 0, 60, 100);
  Bytes file = WriteMidiFile({track}, {0, 480, false});
  const Bytes extra = {0, 0};  // the header grows by 2 bytes
  file[7] = 8;
  file.insert(file.begin() + 14, extra.begin(), extra.end());
  const Bytes chunk = {'X', 'F', 'I', 'L', 0, 0, 0, 3, 1, 2, 3};
  file.insert(file.begin() + 16, chunk.begin(), chunk.end());
  const TScore score = Read(file);
  ASSERT_EQ(score.Notes.size(), 1u);
  ExpectNote(score.Notes[0], 60, 0.5, 1.0, 100, 64, "skipping");

  // The end-of-track event ends the track: what follows is not read.
  Bytes ended = FileWithTrack({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00,
                               0x00, 0xF4, 0x00});
  ASSERT_EQ(Read(ended).Notes.size(), 1u);
}

TEST(MidiFile, MalformedFilesAreRefusedInOneLine) {
  for (const TMalformed& m : MalformedFiles()) {
    TScore score;
    score.Notes = {{1, 2, 3, 4, 5}};
    const std::string fault = ReadMidiFile(m.File.data(), m.File.size(), 120, score);
    EXPECT_NE(fault.find(m.Fault), std::string::npos) << m.Name << ": " << fault;
    EXPECT_EQ(fault.find('\n'), std::string::npos) << m.Name;
    ASSERT_EQ(score.Notes.size(), 1u) << m.Name;  // left as it was
    EXPECT_EQ(score.Notes[0].Note, 3) << m.Name;
  }
  // Every cut of a good file is refused.
  const Bytes good = ChordThenA(500000);
  for (size_t size = 0; size < good.size(); ++size) {
    TScore score;
    EXPECT_NE(ReadMidiFile(good.data(), size, 120, score), "") << "cut at " << size;
  }
}

void WriteFile(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct TRun {
  int Code = -1;
  std::string Err;
};

TRun Host(const std::vector<std::string>& args, const fs::path& scratch) {
  const std::string err = (scratch / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(HostProgram.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  TRun run;
  pid_t pid;
  if (posix_spawn(&pid, HostProgram.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(err);
  std::ostringstream text;
  text << in.rdbuf();
  run.Err = text.str();
  return run;
}

TEST(MidiFileCommandLine, MalformedFilesExitWithTwoAndWriteNothing) {
  TTempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string wav = (temp.Path() / "a.wav").string();
  // A file that plays longer than a WAV file can hold is refused the same way.
  TMidiTrack endless;
  endless.Tempo(0, 0xFFFFFF);
  endless.Note(0, 0x0FFFFFFF, 0, 60, 100);
  std::vector<TMalformed> cases = MalformedFiles();
  cases.push_back({"endless", WriteMidiFile({endless}, {1, 1, false}), "longer than a WAV file"});
  for (const TMalformed& m : cases) {
    const fs::path file = temp.Path() / (std::string(m.Name) + ".mid");
    WriteFile(file, m.File);
    const TRun run = Host({"render", "--plugin", ProbeFile, "--midi", file.string(), "-o", wav},
                          temp.Path());
    EXPECT_EQ(run.Code, 2) << m.Name << ": " << run.Err;
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << m.Name << ": " << run.Err;
    EXPECT_EQ(run.Err.rfind("tavmir-host: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("'" + file.string() + "'"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(m.Fault), std::string::npos) << m.Name << ": " << run.Err;
    EXPECT_FALSE(fs::exists(wav)) << m.Name;
  }

  // A note list that lasts longer than a WAV file holds is a bad value too.
  TRun run = Host({"render", "--plugin", ProbeFile, "--notes", "60:1e9:1:100", "-o", wav},
                  temp.Path());
  EXPECT_EQ(run.Code, 2) << run.Err;
  EXPECT_NE(run.Err.find("longer than a WAV file"), std::string::npos) << run.Err;

  // A good file passes the reader.
  const fs::path good = temp.Path() / "good.mid";
  WriteFile(good, ChordThenA(500000));
  run = Host({"render", "--plugin", ProbeFile, "--midi", good.string(), "-o", wav}, temp.Path());
  EXPECT_NE(run.Code, 2) << run.Err;
  EXPECT_EQ(run.Err.find("cannot read"), std::string::npos) << run.Err;
}

// Writes the fuzz target's seeds: small files of our writer and the malformed
// table. Runs only when TAVMIR_WRITE_MIDI_SEEDS names the corpus folder.
TEST(MidiFileSeeds, WriteCorpus) {
  const char* folder = std::getenv("TAVMIR_WRITE_MIDI_SEEDS");
  if (!folder) GTEST_SKIP() << "set TAVMIR_WRITE_MIDI_SEEDS to the corpus folder to write it";
  TMidiTrack conductor;
  conductor.Tempo(0, 500000);
  conductor.Tempo(960, 250000);
  TMidiTrack notes;
  notes.Note(480, 960, 0, 60, 100);
  notes.NoteOn(600, 1, 64, 90);
  notes.NoteOn(700, 1, 64, 0);
  notes.Message(800, {0xB0, 64, 127});
  notes.Message(800, {0xC0, 5});
  notes.SysEx(900, {0x7E, 0x7F, 0xF7});
  notes.Meta(900, 0x03, Text("x"));
  WriteFile(fs::path(folder) / "chord_then_a.mid", ChordThenA(500000));
  WriteFile(fs::path(folder) / "tempo_map.mid", WriteMidiFile({conductor, notes}));
  WriteFile(fs::path(folder) / "running_status.mid", WriteMidiFile({notes}, {0, 96, true}));
  for (const TMalformed& m : MalformedFiles())
    if (!m.File.empty()) WriteFile(fs::path(folder) / ("bad_" + std::string(m.Name) + ".mid"), m.File);
}

}  // namespace
