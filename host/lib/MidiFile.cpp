#include "MidiFile.h"

#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// A fault of the file: the text says what is wrong and where.
class EMidiFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr uint32_t MetaEndOfTrack = 0x2F;
constexpr uint32_t MetaTempo = 0x51;
constexpr int QuantityBytes = 4;

std::string At(size_t offset) { return " at byte " + std::to_string(offset); }

std::string Hex(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

uint32_t BigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

enum class TEventKind : uint8_t { NoteOn, NoteOff, Tempo };

// A note or tempo event of one track at its absolute tick.
struct TTrackEvent {
  int64_t Tick;
  TEventKind Kind;
  uint8_t Channel;
  uint8_t Key;
  int32_t Velocity;  // note-on: 1 .. 127; note-off: 0 .. 127, -1 none
  uint32_t Tempo;    // microseconds per quarter note
};

// Reads the events of one track chunk. Every read is checked against the
// chunk's bytes; offsets in messages count from the start of the file.
class TTrackReader {
 public:
  TTrackReader(const uint8_t* data, size_t size, size_t offset, int32_t track)
      : data_(data), size_(size), offset_(offset), name_("track " + std::to_string(track)) {}

  // Appends the track's note and tempo events to Events; answers the tick of
  // the track's last event.
  int64_t Read(std::vector<TTrackEvent>& events) {
    int64_t tick = 0;
    uint8_t status = 0;  // the running status: 0 until the first channel message
    while (pos_ < size_) {
      tick += Quantity();
      const size_t start = pos_;
      const uint8_t first = Byte();
      if (first == 0xFF) {
        const uint32_t type = Byte();
        const uint32_t length = Quantity();
        const uint8_t* data = Bytes(length);
        if (type == MetaEndOfTrack) break;  // anything after it is not part of the track
        if (type == MetaTempo) events.push_back({tick, TEventKind::Tempo, 0, 0, 0, Tempo(data, length, start)});
        continue;
      }
      if (first == 0xF0 || first == 0xF7) {  // system exclusive: skipped
        Bytes(Quantity());
        continue;
      }
      if (first > 0xF0)
        throw EMidiFault(name_ + ": the status byte " + Hex(first) + At(Offset(start)) +
                         " has no place in a MIDI file");
      uint8_t data1;
      if (first & 0x80) {
        status = first;
        data1 = DataByte();
      } else {
        if (status == 0)
          throw EMidiFault(name_ + ": running status with no status byte before it" +
                           At(Offset(start)));
        data1 = first;
      }
      const uint8_t kind = status & 0xF0;
      const bool oneDataByte = kind == 0xC0 || kind == 0xD0;
      const uint8_t data2 = oneDataByte ? 0 : DataByte();
      const uint8_t channel = status & 0x0F;
      if (kind == 0x90 && data2 > 0)
        events.push_back({tick, TEventKind::NoteOn, channel, data1, data2, 0});
      else if (kind == 0x90)
        events.push_back({tick, TEventKind::NoteOff, channel, data1, -1, 0});
      else if (kind == 0x80)
        events.push_back({tick, TEventKind::NoteOff, channel, data1, data2, 0});
    }
    return tick;
  }

 private:
  size_t Offset(size_t pos) const { return offset_ + pos; }

  [[noreturn]] void EndsInside() const {
    throw EMidiFault(name_ + " ends inside an event" + At(Offset(pos_)));
  }

  uint8_t Byte() {
    if (pos_ >= size_) EndsInside();
    return data_[pos_++];
  }

  uint8_t DataByte() {
    const size_t start = pos_;
    const uint8_t value = Byte();
    if (value & 0x80)
      throw EMidiFault(name_ + ": the data byte " + Hex(value) + At(Offset(start)) +
                       " has its top bit set");
    return value;
  }

  // A variable-length quantity: 7 bits a byte, at most 4 bytes.
  uint32_t Quantity() {
    const size_t start = pos_;
    uint32_t value = 0;
    for (int i = 0; i < QuantityBytes; ++i) {
      const uint8_t byte = Byte();
      value = (value << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) return value;
    }
    throw EMidiFault(name_ + ": a variable-length quantity longer than 4 bytes" + At(Offset(start)));
  }

  const uint8_t* Bytes(uint32_t count) {
    if (count > size_ - pos_)
      throw EMidiFault(name_ + ": an event of " + std::to_string(count) + " bytes" +
                       At(Offset(pos_)) + " runs past the end of the track");
    const uint8_t* bytes = data_ + pos_;
    pos_ += count;
    return bytes;
  }

  uint32_t Tempo(const uint8_t* data, uint32_t length, size_t start) const {
    if (length != 3)
      throw EMidiFault(name_ + ": a tempo event of " + std::to_string(length) + " bytes" +
                       At(Offset(start)) + " (3 expected)");
    const uint32_t tempo = BigEndian(data, 3);
    if (tempo == 0)
      throw EMidiFault(name_ + ": a tempo of 0 microseconds per quarter note" + At(Offset(start)));
    return tempo;
  }

  const uint8_t* data_;
  size_t size_;
  size_t offset_;
  std::string name_;
  size_t pos_ = 0;
};

struct THeader {
  uint32_t Type, Tracks, Division;
  size_t End;  // offset of the first chunk after the header
};

THeader ReadHeader(const uint8_t* data, size_t size) {
  if (size == 0) throw EMidiFault("the file is empty");
  if (size < 4 || std::memcmp(data, "MThd", 4) != 0)
    throw EMidiFault("not a MIDI file: it does not begin with MThd");
  if (size < 8) throw EMidiFault("the file ends inside its header");
  const uint32_t length = BigEndian(data + 4, 4);
  if (length < 6)
    throw EMidiFault("the header chunk holds " + std::to_string(length) + " bytes (6 expected)");
  if (length > size - 8)
    throw EMidiFault("the header chunk of " + std::to_string(length) +
                     " bytes runs past the end of the file (" + std::to_string(size - 8) +
                     " there)");
  THeader header{BigEndian(data + 8, 2), BigEndian(data + 10, 2), BigEndian(data + 12, 2),
                 8 + static_cast<size_t>(length)};
  if (header.Type == 2)
    throw EMidiFault("MIDI files of type 2 (independent sequences) are not supported");
  if (header.Type > 2) throw EMidiFault("unknown MIDI file type " + std::to_string(header.Type));
  if (header.Division & 0x8000) throw EMidiFault("SMPTE time division is not supported");
  if (header.Division == 0) throw EMidiFault("a time division of 0 ticks per quarter note");
  return header;
}

// The note and tempo events of every track, merged by tick; events of one
// tick keep the order of their tracks and, within a track, of the file.
std::vector<TTrackEvent> ReadTracks(const uint8_t* data, size_t size, const THeader& header,
                                    int64_t& lastTick) {
  std::vector<TTrackEvent> events;
  lastTick = 0;
  size_t pos = header.End;
  for (uint32_t track = 0; track < header.Tracks;) {
    if (pos == size)
      throw EMidiFault("the file ends after " + std::to_string(track) + " of its " +
                       std::to_string(header.Tracks) + " tracks");
    if (size - pos < 8) throw EMidiFault("the file ends inside a chunk header" + At(pos));
    const bool isTrack = std::memcmp(data + pos, "MTrk", 4) == 0;
    const uint32_t length = BigEndian(data + pos + 4, 4);
    if (length > size - pos - 8)
      throw EMidiFault((isTrack ? "track " + std::to_string(track) : std::string("a chunk")) +
                       " of " + std::to_string(length) + " bytes" + At(pos) +
                       " runs past the end of the file (" + std::to_string(size - pos - 8) +
                       " there)");
    if (isTrack) {
      TTrackReader reader(data + pos + 8, length, pos + 8, static_cast<int32_t>(track));
      lastTick = std::max(lastTick, reader.Read(events));
      ++track;
    }
    pos += 8 + static_cast<size_t>(length);
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const TTrackEvent& a, const TTrackEvent& b) { return a.Tick < b.Tick; });
  return events;
}

// The notes sounding on one channel and key, oldest first.
struct TSoundingNotes {
  std::vector<size_t> Notes;  // indices into the score
  size_t Oldest = 0;          // Notes before it are released

  bool Empty() const { return Oldest == Notes.size(); }
  void Add(size_t note) { Notes.push_back(note); }
  size_t TakeOldest() {
    const size_t note = Notes[Oldest++];
    if (Empty()) {
      Notes.clear();
      Oldest = 0;
    }
    return note;
  }
};

// Places the merged events in time by the tempo map.
TScore ScoreOf(const std::vector<TTrackEvent>& events, int64_t lastTick, uint32_t division,
               double tempo) {
  TScore score;
  double quarter = 60e6 / tempo;  // microseconds per quarter note in force
  int64_t mapTick = 0;            // the tick where it took effect
  double mapMicros = 0;           // and its time
  auto micros = [&](int64_t tick) {
    return mapMicros + static_cast<double>(tick - mapTick) * quarter / division;
  };
  std::vector<TSoundingNotes> sounding(16 * 128);  // by channel and key
  for (const TTrackEvent& event : events) {
    const double now = micros(event.Tick);
    const double time = now / 1e6;
    TSoundingNotes& notes = sounding[event.Channel * 128 + event.Key];
    switch (event.Kind) {
      case TEventKind::Tempo:
        mapMicros = now;
        mapTick = event.Tick;
        quarter = event.Tempo;
        score.Tempos.push_back({time, 60e6 / event.Tempo});
        break;
      case TEventKind::NoteOn:
        notes.Add(score.Notes.size());
        score.Notes.push_back({time, time, event.Key, event.Velocity, -1});
        break;
      case TEventKind::NoteOff:
        if (!notes.Empty()) {
          TScoreNote& note = score.Notes[notes.TakeOldest()];
          note.End = time;
          note.ReleaseVelocity = event.Velocity;
        }
        break;
    }
  }
  const double last = micros(lastTick) / 1e6;
  for (TSoundingNotes& notes : sounding)
    while (!notes.Empty()) score.Notes[notes.TakeOldest()].End = last;
  return score;
}

}  // namespace

std::string ReadMidiFile(const uint8_t* data, size_t size, double tempo, TScore& score) {
  try {
    const THeader header = ReadHeader(data, size);
    int64_t lastTick = 0;
    const std::vector<TTrackEvent> events = ReadTracks(data, size, header, lastTick);
    TScore read = ScoreOf(events, lastTick, header.Division, tempo);
    if (read.Notes.empty()) throw EMidiFault("the file holds no notes");
    score = std::move(read);
    return {};
  } catch (const EMidiFault& fault) {
    return fault.what();
  }
}

bool LoadMidiFile(const std::string& fileName, double tempo, TScore& score, std::string& error) {
  const std::string name = "the MIDI file '" + fileName + "'";
  std::string bytes;
  try {
    bytes = ReadInputFile(fileName, MaxMidiFileSize, "the MIDI file");
  } catch (const EStreamError& e) {
    error = e.what();
    return false;
  }
  const std::string fault =
      ReadMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), tempo, score);
  if (!fault.empty()) {
    error = "cannot read " + name + ": " + fault;
    return false;
  }
  return true;
}
