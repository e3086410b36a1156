#include "RenderScore.h"

#include "Rounding.h"
#include "WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Refusals reported one by one; the rest are counted in one last line.
constexpr int32_t ReportedRefusals = 10;

// What happens at a frame, in the order of the ranks.
enum TEventRank : int32_t { RankTempo = 0, RankRelease = 1, RankStart = 2 };

struct TFrameEvent {
  int64_t Frame;
  int32_t Rank;
  int32_t Index;  // into the score's notes or tempo changes
};

bool ValidTime(double seconds) { return std::isfinite(seconds) && seconds >= 0; }

// A time as frames, or -1 when it is not a valid time or lies past what a WAV
// file holds; the bound also keeps the conversion in range.
int64_t CheckedFrame(double seconds, int32_t rate) {
  if (!ValidTime(seconds) || !(seconds * rate <= static_cast<double>(MaxWavFrames))) return -1;
  return FrameOfTime(seconds, rate);
}

struct TNoteFrames {
  int64_t Start, End;
};

// The frames of every note: a note lasts at least one frame. False when a
// time is out of bounds.
bool NoteFrames(const TScore& score, int32_t rate, std::vector<TNoteFrames>& frames) {
  frames.clear();
  frames.reserve(score.Notes.size());
  for (const TScoreNote& note : score.Notes) {
    const int64_t start = CheckedFrame(note.Start, rate);
    const int64_t end = CheckedFrame(note.End, rate);
    if (start < 0 || end < 0) return false;
    frames.push_back({start, std::max(end, start + 1)});
  }
  return true;
}

int32_t FloatBits(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

int64_t FrameOfTime(double seconds, int32_t rate) {
  return Round64(seconds * static_cast<double>(rate));
}

int64_t ScoreLength(const TScore& score, double tail, int32_t rate) {
  std::vector<TNoteFrames> frames;
  if (rate < 1 || !NoteFrames(score, rate, frames)) return -1;
  const int64_t tailFrames = CheckedFrame(tail, rate);
  if (tailFrames < 0) return -1;
  int64_t end = 0;
  for (const TNoteFrames& note : frames) end = std::max(end, note.End);
  return end > MaxWavFrames - tailFrames ? -1 : end + tailFrames;
}

TRenderOutcome RenderScore(TPluginHost& host, const TScore& score, double tail,
                           const TFrameSink& sink, const TRenderReport& report) {
  const int32_t rate = host.Settings().SampleRate;
  const int64_t length = ScoreLength(score, tail, rate);
  if (length < 0) throw std::invalid_argument("the score does not fit into a WAV file");
  std::vector<TNoteFrames> noteFrames;
  NoteFrames(score, rate, noteFrames);

  std::vector<TFrameEvent> events;
  for (size_t i = 0; i < score.Tempos.size(); ++i) {
    const TScoreTempo& tempo = score.Tempos[i];
    const int64_t frame = CheckedFrame(tempo.Time, rate);
    if (frame >= 0 && frame < length && std::isfinite(tempo.Bpm) && tempo.Bpm > 0)
      events.push_back({frame, RankTempo, static_cast<int32_t>(i)});
  }
  for (size_t i = 0; i < noteFrames.size(); ++i) {
    events.push_back({noteFrames[i].Start, RankStart, static_cast<int32_t>(i)});
    if (noteFrames[i].End < length)
      events.push_back({noteFrames[i].End, RankRelease, static_cast<int32_t>(i)});
  }
  std::sort(events.begin(), events.end(), [](const TFrameEvent& a, const TFrameEvent& b) {
    if (a.Frame != b.Frame) return a.Frame < b.Frame;
    if (a.Rank != b.Rank) return a.Rank < b.Rank;
    return a.Index < b.Index;
  });

  TRenderOutcome outcome;
  std::vector<intptr_t> tags(score.Notes.size(), 0);  // 0: not started
  const int32_t blockLength = host.Settings().BlockLength;
  int32_t refusals = 0;  // nil answers of the plugin
  size_t next = 0;
  int64_t position = 0;
  while (position < length) {
    for (; next < events.size() && events[next].Frame == position; ++next) {
      const TFrameEvent& event = events[next];
      if (event.Rank == RankTempo) {
        const float bpm = static_cast<float>(score.Tempos[event.Index].Bpm);
        host.Event(PE_Tempo, FloatBits(bpm), 0);
      } else if (event.Rank == RankRelease) {
        const TScoreNote& note = score.Notes[event.Index];
        if (tags[event.Index] != 0) host.ReleaseNote(tags[event.Index], note.ReleaseVelocity);
      } else {
        const TScoreNote& note = score.Notes[event.Index];
        // The host reports a full voice table itself.
        const bool tableFull = host.LiveVoices() >= host.Settings().VoiceCapacity;
        tags[event.Index] = host.StartNote(note.Note, note.Velocity);
        if (tags[event.Index] != 0) {
          ++outcome.NotesStarted;
        } else {
          ++outcome.NotesNotStarted;
          if (!tableFull && ++refusals <= ReportedRefusals && report)
            report("the plugin started no voice for note " + std::to_string(note.Note) + " at " +
                   Seconds(note.Start));
        }
      }
    }
    int64_t end = std::min(position + blockLength, length);
    if (next < events.size()) end = std::min(end, events[next].Frame);
    const auto frames = static_cast<int32_t>(end - position);
    host.RenderBlock(frames);  // zeroes the buffer first, kills the silent voices after
    host.Idle();
    ++outcome.Blocks;
    position = end;
    if (!sink(host.Output(), frames)) {
      outcome.Stopped = true;
      break;
    }
    outcome.Frames = position;
  }
  for (const intptr_t tag : tags)
    if (tag != 0 && host.VoiceAlive(tag)) host.KillNote(tag);
  if (refusals > ReportedRefusals && report)
    report("the plugin started no voice for " + std::to_string(refusals - ReportedRefusals) +
           " more notes");
  return outcome;
}
