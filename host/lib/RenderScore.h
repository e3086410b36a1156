#pragma once
// Plays a score through a started plugin instance and hands on the rendered
// frames.
//
// Every event sounds on its own frame: a block ends early at the next event,
// so a tempo change, release or note start lands exactly on the frame of its
// time (ties to even). A note lasts at least one frame. Events of one frame go
// tempo changes first, then releases, then starts, each in score order. The
// render lasts until the end of the last note plus the tail; voices still
// sounding then are killed. Each block is a render call into the zeroed host
// buffer, followed by the kills the plugin asked for and one Idle call.
#include "PluginHost.h"
#include "Score.h"

#include <cstdint>
#include <functional>
#include <string>

// The tail after the last note when the command line gives none, in seconds.
constexpr double DefaultTail = 1.0;

// Receives Count interleaved stereo frames of a block; false stops the
// render.
using TFrameSink = std::function<bool(const float* frames, int32_t count)>;
// Receives one line about the render: a note the plugin did not start.
using TRenderReport = std::function<void(const std::string& text)>;

struct TRenderOutcome {
  int64_t Frames = 0;           // frames the sink took
  int64_t Blocks = 0;           // render calls
  int32_t NotesStarted = 0;
  int32_t NotesNotStarted = 0;  // the plugin answered nil, or too many at once
  bool Stopped = false;         // the sink stopped the render
};

// The frame of Seconds at Rate: Seconds x Rate, ties to even.
int64_t FrameOfTime(double seconds, int32_t rate);

// The frames of the whole render at Rate: the end of the last note plus
// Tail. -1 when a time is not a finite number >= 0 or the render would hold
// more frames than a WAV file can.
int64_t ScoreLength(const TScore& score, double tail, int32_t rate);

// Renders Score with Tail through Host, which runs a started instance, at the
// host's rate and block length. Throws std::invalid_argument when
// ScoreLength answers -1.
TRenderOutcome RenderScore(TPluginHost& host, const TScore& score, double tail,
                           const TFrameSink& sink, const TRenderReport& report = {});
