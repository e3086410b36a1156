#include "CommandLine.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <unistd.h>

#include "AtomicFile.h"
#include "MidiFile.h"
#include "StateStream.h"
#include "Streams.h"

namespace {

const char* CommandList = "info, params, render or state";

bool ParseWhole(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseReal(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::fixed | std::chars_format::scientific);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A whole number from Low to High, or a usage error naming What.
int32_t WholeValue(const std::string& what, std::string_view text, int64_t low, int64_t high) {
  int64_t value = 0;
  if (!ParseWhole(text, value) || value < low || value > high)
    throw EUsageError("bad value " + Quoted(text) + " for " + what + ": expected a whole number from " +
                      std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int32_t>(value);
}

// A number in a range, or a usage error naming What. Range describes it for
// the message; a value must be above Low when LowOpen, else at least Low.
double RealValue(const std::string& what, std::string_view text, double low, double high,
                 bool lowOpen, const char* range) {
  double value = 0;
  if (!ParseReal(text, value) || (lowOpen ? !(value > low) : !(value >= low)) || !(value <= high))
    throw EUsageError("bad value " + Quoted(text) + " for " + what + ": expected a number " + range);
  return value;
}

constexpr double NoLimit = std::numeric_limits<double>::max();

// Spaces, and the line breaks and tabs of a note list read from a file.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::vector<TNoteEntry> ParseNotes(std::string_view text) {
  std::vector<TNoteEntry> notes;
  for (std::string_view entry : Split(text, ',')) {
    entry = TrimSpaces(entry);
    const std::string what = "the note " + Quoted(entry) + " of --notes";
    const auto fields = Split(entry, ':');
    if (fields.size() != 4)
      throw EUsageError("bad note " + Quoted(entry) +
                        " in --notes: expected NOTE:START:LENGTH:VELOCITY");
    TNoteEntry note;
    note.Note = WholeValue("NOTE of " + what, fields[0], 0, 127);
    note.Start = RealValue("START of " + what, fields[1], 0.0, NoLimit, false, "of seconds >= 0");
    note.Length = RealValue("LENGTH of " + what, fields[2], 0.0, NoLimit, true, "of seconds > 0");
    note.Velocity = WholeValue("VELOCITY of " + what, fields[3], 0, 127);
    notes.push_back(note);
  }
  return notes;
}

TParamEntry ParseParam(std::string_view text) {
  const size_t at = text.find('=');
  if (at == std::string_view::npos)
    throw EUsageError("bad value " + Quoted(text) + " for --param: expected INDEX=VALUE");
  TParamEntry entry;
  entry.Index = WholeValue("the INDEX of --param", text.substr(0, at), 0, LastParamIndex);
  entry.Value = WholeValue("the VALUE of --param", text.substr(at + 1),
                           std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max());
  return entry;
}

// A regular file of at most MaxSize bytes (0: any), opened without blocking
// so that a FIFO cannot hang the check.
void CheckReadableFile(const std::string& what, const std::string& file, int64_t maxSize) {
  try {
    close(OpenInputFile(file, maxSize, "the " + what));
  } catch (const EStreamError& e) {
    throw EUsageError(e.what());
  }
}

// --notes @FILE reads the list from FILE.
std::vector<TNoteEntry> NotesOption(const std::string& value) {
  if (value.empty() || value[0] != '@') return ParseNotes(value);
  const std::string file = value.substr(1);
  std::string text;
  try {
    text = ReadInputFile(file, MaxNoteListFileSize, "the note list");
  } catch (const EStreamError& e) {
    throw EUsageError(e.what());
  }
  try {
    return ParseNotes(TrimSpaces(text));
  } catch (const EUsageError& e) {
    throw EUsageError("in the note list " + Quoted(file) + ": " + e.what());
  }
}

// An output file name: not empty, and where the save would go no device,
// FIFO, socket or folder stands.
void CheckOutputFile(const std::string& what, const std::string& file) {
  if (file.empty()) throw EUsageError("the " + what + " name is empty");
  std::filesystem::path target;
  std::string error;
  if (!ResolveSaveTarget(file, target, &error))
    throw EUsageError("cannot write the " + what + " " + Quoted(file) + ": " + error);
}

// The options one command accepts and what each does with its value.
struct TOption {
  const char* Name;
  bool Repeats;  // may be given more than once
  std::function<void(const std::string& value)> Apply;
};

class TParser {
 public:
  TParser(const std::vector<std::string>& args, size_t first, std::string command)
      : args_(args), next_(first), command_(std::move(command)) {}

  // An option given before the command counts as given.
  void MarkGiven(const std::string& name) { seen_.insert(name); }

  // Walks the remaining arguments: options with their values, and plain
  // arguments through Positional (null: none allowed).
  void Run(const std::vector<TOption>& options,
           const std::function<void(const std::string&)>& positional) {
    while (next_ < args_.size()) {
      const std::string& arg = args_[next_++];
      if (arg.size() > 1 && arg[0] == '-') {
        const TOption* option = nullptr;
        for (const TOption& candidate : options)
          if (arg == candidate.Name) option = &candidate;
        if (!option) throw EUsageError("unknown option " + Quoted(arg) + " for " + command_);
        if (next_ >= args_.size()) throw EUsageError(arg + " needs a value");
        if (!option->Repeats && !seen_.insert(arg).second)
          throw EUsageError(arg + " is given more than once");
        option->Apply(args_[next_++]);
      } else if (positional) {
        positional(arg);
      } else {
        throw EUsageError("unexpected argument " + Quoted(arg) + " for " + command_);
      }
    }
  }

 private:
  const std::vector<std::string>& args_;
  size_t next_;
  std::string command_;
  std::set<std::string> seen_;
};

TOption PluginOption(TCommandLine& line) {
  return {"--plugin", false, [&line](const std::string& v) { line.PluginFile = v; }};
}
TOption StateOption(TCommandLine& line) {
  return {"--state", false, [&line](const std::string& v) { line.StateFile = v; }};
}
TOption Dx7Option(TCommandLine& line) {
  return {"--dx7", false, [&line](const std::string& v) { line.Dx7File = v; }};
}
TOption VoiceOption(TCommandLine& line) {
  return {"--voice", false, [&line](const std::string& v) {
            line.Dx7Voice = WholeValue("--voice", v, 0, std::numeric_limits<int32_t>::max());
          }};
}
TOption ParamOption(TCommandLine& line) {
  return {"--param", true, [&line](const std::string& v) { line.Params.push_back(ParseParam(v)); }};
}

// --dx7 and --voice come as a pair, and never with --state; the files they
// name must be readable.
void CheckDx7(const TCommandLine& line) {
  if (line.Dx7Voice && !line.Dx7File) throw EUsageError("--voice needs --dx7 BANKFILE");
  if (line.Dx7File && !line.Dx7Voice) throw EUsageError("--dx7 needs --voice N");
  if (line.Dx7File && line.StateFile)
    throw EUsageError("--dx7 and --state cannot be used together");
  if (line.StateFile) CheckReadableFile("state file", *line.StateFile, MaxStateFileSize);
  if (line.Dx7File) CheckReadableFile("DX7 bank", *line.Dx7File, 0);
}

void ParseRender(TParser& parser, TCommandLine& line) {
  parser.Run(
      {PluginOption(line), StateOption(line), Dx7Option(line), VoiceOption(line), ParamOption(line),
       {"--rate", false,
        [&line](const std::string& v) { line.Rate = WholeValue("--rate", v, 8000, 384000); }},
       {"--block", false,
        [&line](const std::string& v) { line.Block = WholeValue("--block", v, 16, 8192); }},
       {"--quality", false,
        [&line](const std::string& v) {
          if (v != "draft" && v != "render")
            throw EUsageError("bad value " + Quoted(v) + " for --quality: expected draft or render");
          line.RenderQuality = v == "render";
        }},
       {"--tempo", false,
        [&line](const std::string& v) { line.Tempo = RealValue("--tempo", v, 10.0, 999.0, false, "from 10 to 999"); }},
       {"--notes", false, [&line](const std::string& v) { line.Notes = NotesOption(v); }},
       {"--midi", false, [&line](const std::string& v) { line.MidiFile = v; }},
       {"--tail", false,
        [&line](const std::string& v) { line.Tail = RealValue("--tail", v, 0.0, 600.0, false, "from 0 to 600"); }},
       {"-o", false, [&line](const std::string& v) { line.OutFile = v; }}},
      nullptr);
  CheckDx7(line);
  if (line.Notes && line.MidiFile) throw EUsageError("give either --notes or --midi, not both");
  if (!line.Notes && !line.MidiFile) throw EUsageError("render needs --notes or --midi");
  if (!line.OutFile) throw EUsageError("render needs -o OUT.wav");
  CheckOutputFile("output file", *line.OutFile);
  if (line.MidiFile) CheckReadableFile("MIDI file", *line.MidiFile, MaxMidiFileSize);
}

void ParseState(TParser& parser, TCommandLine& line, const std::string& action) {
  bool haveTarget = false;
  auto target = [&](const std::string& arg) {
    if (haveTarget) throw EUsageError("unexpected argument " + Quoted(arg) + " for state " + action);
    line.StateTarget = arg;
    haveTarget = true;
  };
  if (action == "save") {
    line.Command = TCommand::StateSave;
    parser.Run({PluginOption(line), StateOption(line), Dx7Option(line), VoiceOption(line),
                ParamOption(line)},
               target);
    CheckDx7(line);
    if (!haveTarget) throw EUsageError("state save needs the file to write");
    CheckOutputFile("state file", line.StateTarget);
  } else {
    line.Command = TCommand::StateLoad;
    parser.Run({PluginOption(line),
                {"-o", false, [&line](const std::string& v) { line.OutFile = v; }}},
               target);
    if (!haveTarget) throw EUsageError("state load needs the file to read");
    CheckReadableFile("state file", line.StateTarget, MaxStateFileSize);
    if (line.OutFile) CheckOutputFile("output file", *line.OutFile);
  }
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine line;
  size_t next = 0;
  bool pluginGiven = false;
  // --plugin may also come before the command.
  while (next < args.size() && args[next] == "--plugin") {
    if (next + 1 >= args.size()) throw EUsageError("--plugin needs a value");
    if (pluginGiven) throw EUsageError("--plugin is given more than once");
    line.PluginFile = args[next + 1];
    pluginGiven = true;
    next += 2;
  }
  if (next >= args.size()) throw EUsageError(std::string("no command given: use ") + CommandList);
  const std::string command = args[next++];

  if (command == "state") {
    if (next >= args.size() || (args[next] != "save" && args[next] != "load"))
      throw EUsageError("state needs save or load");
    const std::string action = args[next];
    TParser parser(args, next + 1, "state " + action);
    if (pluginGiven) parser.MarkGiven("--plugin");
    ParseState(parser, line, action);
    return line;
  }
  TParser parser(args, next, command);
  if (pluginGiven) parser.MarkGiven("--plugin");
  if (command == "info") {
    line.Command = TCommand::Info;
    parser.Run({PluginOption(line)}, nullptr);
  } else if (command == "params") {
    line.Command = TCommand::Params;
    parser.Run({PluginOption(line), StateOption(line)}, nullptr);
    if (line.StateFile) CheckReadableFile("state file", *line.StateFile, MaxStateFileSize);
  } else if (command == "render") {
    line.Command = TCommand::Render;
    ParseRender(parser, line);
  } else if (command.size() > 1 && command[0] == '-') {
    throw EUsageError("expected a command (" + std::string(CommandList) + ") before " +
                      Quoted(command));
  } else {
    throw EUsageError("unknown command " + Quoted(command) + ": use " + CommandList);
  }
  return line;
}
