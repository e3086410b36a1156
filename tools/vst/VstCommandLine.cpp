#include "VstCommandLine.h"

#include <charconv>
#include <cmath>

namespace {

double Number(const std::string& what, std::string_view text, double low, double high) {
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v) || v < low ||
      v > high)
    throw EVstUsage("bad " + what + " '" + std::string(text) + "': expected a number from " +
                    std::to_string(low) + " to " + std::to_string(high));
  return v;
}

int32_t Whole(const std::string& what, std::string_view text, int32_t low, int32_t high) {
  const double v = Number(what, text, low, high);
  if (v != std::floor(v)) throw EVstUsage("bad " + what + " '" + std::string(text) + "': expected a whole number");
  return static_cast<int32_t>(v);
}

std::vector<std::string_view> Fields(std::string_view text, char separator) {
  std::vector<std::string_view> r;
  size_t at;
  while ((at = text.find(separator)) != std::string_view::npos) {
    r.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  r.push_back(text);
  return r;
}

std::vector<TVstNote> Notes(const std::string& text) {
  std::vector<TVstNote> notes;
  for (std::string_view entry : Fields(text, ',')) {
    const auto f = Fields(entry, ':');
    if (f.size() != 4) throw EVstUsage("bad note '" + std::string(entry) + "': expected KEY:START:LENGTH:VELOCITY");
    TVstNote n;
    n.Key = Number("note key", f[0], 0.0, 127.0);
    n.Start = Number("note start", f[1], 0.0, 3600.0);
    n.Length = Number("note length", f[2], 0.0, 3600.0);
    n.Velocity = Whole("note velocity", f[3], 1, 127);
    if (n.Length <= 0.0) throw EVstUsage("bad note length '" + std::string(f[2]) + "': must be above 0");
    notes.push_back(n);
  }
  return notes;
}

TVstParam Param(const std::string& text) {
  const size_t at = text.find('=');
  if (at == std::string::npos) throw EVstUsage("bad --param '" + text + "': expected INDEX=VALUE");
  return {Whole("parameter index", std::string_view(text).substr(0, at), 0, 65535),
          Number("parameter value", std::string_view(text).substr(at + 1), 0.0, 1.0)};
}

}  // namespace

TVstCommandLine ParseVstCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) throw EVstUsage("expected a command: info, process or save");
  TVstCommandLine line;
  if (args[0] == "process")
    line.Process = true;
  else if (args[0] == "save")
    line.Save = true;
  else if (args[0] != "info")
    throw EVstUsage("unknown command '" + args[0] + "': expected info, process or save");
  if (args.size() < 2) throw EVstUsage(args[0] + " needs a plugin file");
  line.Plugin = args[1];
  size_t first = 2;
  if (line.Save) {
    if (args.size() < 3) throw EVstUsage("save needs an output file OUT.fxp or OUT.fxb");
    line.Output = args[2];
    std::string ext = line.Output.size() >= 4 ? line.Output.substr(line.Output.size() - 4) : "";
    for (char& c : ext) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (ext != ".fxp" && ext != ".fxb")
      throw EVstUsage("bad output file '" + line.Output + "': expected a name ending in .fxp or .fxb");
    line.SaveBank = ext == ".fxb";
    first = 3;
  }
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (!line.Process && !line.Save) throw EVstUsage("info takes no option '" + option + "'");
    if (line.Save && option != "--param" && option != "--program")
      throw EVstUsage("save takes --param and --program only, not '" + option + "'");
    if (i + 1 >= args.size()) throw EVstUsage(option + " needs a value");
    const std::string& value = args[++i];
    if (option == "-i")
      line.Input = value;
    else if (option == "--notes")
      line.Notes = Notes(value);
    else if (option == "-o")
      line.Output = value;
    else if (option == "--param")
      line.Params.push_back(Param(value));
    else if (option == "--program")
      line.Program = Whole("program", value, 0, 65535);
    else if (option == "--rate")
      line.Rate = Whole("rate", value, 8000, 384000);
    else if (option == "--block")
      line.Block = Whole("block length", value, 1, 65536);
    else if (option == "--tail")
      line.Tail = Number("tail", value, 0.0, 3600.0);
    else if (option == "--preset")
      line.Preset = value;
    else
      throw EVstUsage("unknown option '" + option + "'");
  }
  if (line.Process) {
    if (line.Input.has_value() == line.Notes.has_value()) throw EVstUsage("process needs either -i or --notes");
    if (line.Output.empty()) throw EVstUsage("process needs -o OUT.wav");
  }
  return line;
}
