#pragma once
// The command line of tavmir-host:
//   info
//   params [--state FILE]
//   render [--state FILE] [--dx7 BANKFILE --voice N] [--param INDEX=VALUE]...
//          [--rate HZ] [--block FRAMES] [--quality draft|render] [--tempo BPM]
//          (--notes "NOTE:START:LENGTH:VELOCITY,..." | --notes @FILE | --midi FILE.mid)
//          [--tail SECONDS] -o OUT.wav
//   state save OUT [--state IN] [--dx7 BANK --voice N] [--param INDEX=VALUE]...
//   state load FILE [-o OUT]
// --plugin FILE, accepted by every command, loads FILE in place of the
// program folder's Tavmir.so.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A usage error: the message says what is wrong; the program exits with 2.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TCommand { Info, Params, Render, StateSave, StateLoad };

struct TNoteEntry {
  int32_t Note;      // 0 .. 127, the host's note number
  double Start;      // seconds, >= 0
  double Length;     // seconds, > 0
  int32_t Velocity;  // 0 .. 127
};

struct TParamEntry {
  int32_t Index;  // 0 .. 596
  int32_t Value;
};

struct TCommandLine {
  TCommand Command = TCommand::Info;
  std::string PluginFile;  // empty: Tavmir.so of the program folder
  std::optional<std::string> StateFile;
  std::optional<std::string> Dx7File;
  std::optional<int32_t> Dx7Voice;
  std::vector<TParamEntry> Params;
  int32_t Rate = 44100;
  int32_t Block = 256;
  bool RenderQuality = false;
  double Tempo = 120.0;
  std::optional<std::vector<TNoteEntry>> Notes;
  std::optional<std::string> MidiFile;
  std::optional<double> Tail;
  std::optional<std::string> OutFile;  // render: -o; state load: -o
  std::string StateTarget;             // state save OUT, state load FILE
};

// --notes @FILE reads the same list from FILE, which may break it into lines
// after its commas; a list file holds at most this many bytes.
constexpr int64_t MaxNoteListFileSize = int64_t{64} << 20;

// Highest parameter index --param accepts.
constexpr int32_t LastParamIndex = 596;

// Parses and checks the whole command line (Args without the program name).
// Throws EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);
