#pragma once
// The command line of tavmir-vst:
//   info PLUGIN.so
//   process PLUGIN.so (-i IN.wav | --notes "KEY:START:LENGTH:VELOCITY,...") -o OUT.wav
//           [--param INDEX=VALUE]... [--program N] [--rate HZ] [--block FRAMES]
//           [--tail SECONDS] [--preset FILE.fxp|FILE.fxb]
//   save PLUGIN.so OUT.fxp|OUT.fxb [--param INDEX=VALUE]... [--program N]
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Bad usage: the message says what is wrong; the program exits with 2.
class EVstUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TVstNote {
  double Key;  // MIDI key; a fraction is sent as detune
  double Start, Length;  // seconds
  int32_t Velocity;      // 1 .. 127
};

struct TVstParam {
  int32_t Index;
  double Value;  // 0 .. 1
};

struct TVstCommandLine {
  bool Process = false;  // else info or save
  bool Save = false;
  bool SaveBank = false;  // save: OUT.fxb, else OUT.fxp
  std::string Plugin;
  std::optional<std::string> Input;
  std::optional<std::vector<TVstNote>> Notes;
  std::string Output;
  std::vector<TVstParam> Params;
  std::optional<int32_t> Program;
  std::optional<std::string> Preset;  // loaded after the program, before the parameters
  std::optional<int32_t> Rate;
  int32_t Block = 512;
  double Tail = 0.0;
};

// Args without the program name. Throws EVstUsage.
TVstCommandLine ParseVstCommandLine(const std::vector<std::string>& args);
