// tavmir-host: loads the plugin through its C interface and drives it from
// the command line (see CommandLine.h). Standard output carries only the
// command's result; every diagnostic goes to stderr. Exit codes: 0 success,
// 1 a failure at run time or a feature not yet available, 2 a usage error.
#include "CommandLine.h"
#include "MidiFile.h"
#include "PluginHost.h"
#include "PluginLibrary.h"
#include "RenderScore.h"
#include "StateCommand.h"
#include "WavWriter.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// ProcessParam flag: set the value.
constexpr int32_t ParamSet = 1;

void Message(const std::string& message) {
  std::fprintf(stderr, "tavmir-host: %s\n", message.c_str());
}

int Fail(const std::string& message) {
  Message(message);
  return ExitFailure;
}

int UsageFault(const std::string& message) {
  Message(message);
  return ExitUsage;
}

// Runs Body on a started instance of the plugin the command line names. A
// failure that Body answers (not ExitSuccess) ends the run with that code.
template <typename TBody>
int WithInstance(const TCommandLine& line, TBody body) {
  const std::string file = line.PluginFile.empty() ? DefaultPluginFile() : line.PluginFile;
  if (file.empty()) return Fail("cannot find the program's own folder");
  TPluginLibrary library;
  if (!library.Open(file)) return Fail(library.Error());
  TPluginHost host(library);
  THostSettings settings;
  settings.SampleRate = line.Rate;
  settings.BlockLength = line.Block;
  settings.RenderQuality = line.RenderQuality;
  settings.Tempo = static_cast<float>(line.Tempo);
  if (!host.Start(settings)) return Fail(host.Error());
  int code = ExitSuccess;
  if constexpr (std::is_void_v<decltype(body(host))>)
    body(host);
  else
    code = body(host);
  host.Destroy();
  if (host.LockErrors() != 0) return Fail("the plugin used the host lock unbalanced");
  return code;
}

void PrintInfo(TPluginHost& host) {
  const TVanticPlugInfo& info = *host.Info();
  std::printf("LongName: %s\nShortName: %s\nNumParams: %d\nFlags: 0x%08x\n",
              info.LongName ? info.LongName : "", info.ShortName ? info.ShortName : "",
              static_cast<int>(info.NumParams), static_cast<unsigned>(info.Flags));
}

void PrintParams(TPluginHost& host) {
  const int32_t count = host.Info()->NumParams;
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = host.ParamName(i);
    const int32_t value = host.Param(i, 0, 2);
    std::printf("%d\t%s\t%d\n", static_cast<int>(i), name.c_str(), static_cast<int>(value));
  }
}

// What a DX7 file that the plugin refused holds, against what its reader
// takes.
std::string DescribeDx7File(const std::string& file) {
  constexpr int64_t RawBank = 4096, BankDump = 4104, VoiceDump = 163, RawVoice = 155;
  std::error_code ec;
  const auto size = static_cast<int64_t>(std::filesystem::file_size(file, ec));
  std::string holds;
  if (ec) holds = "it cannot be read";
  else if (size == 0) holds = "it is empty";
  else if (size > RawBank && size % RawBank == 0)
    holds = "it holds " + std::to_string(size) + " bytes, " + std::to_string(size / RawBank) +
            " raw banks of 4096 bytes one after the other";
  else
    holds = "it holds " + std::to_string(size) + " bytes";
  return holds + "; the reader takes one raw bank of " + std::to_string(RawBank) +
         " bytes, a bulk dump of " + std::to_string(BankDump) + " bytes, single-voice dumps of " +
         std::to_string(VoiceDump) + " bytes or raw voices of " + std::to_string(RawVoice) +
         " bytes each";
}

// --dx7 BANK --voice N: the plugin reads the bank and converts voice N,
// which replaces the whole patch.
int LoadDx7Option(TPluginHost& host, const TCommandLine& line) {
  const std::string& file = *line.Dx7File;
  const int32_t voice = *line.Dx7Voice;
  const intptr_t count = host.Dispatch(HPM_ReadDX7File, 0, reinterpret_cast<intptr_t>(file.c_str()));
  if (count <= 0) return Fail("cannot read DX7 bank " + file + ": " + DescribeDx7File(file));
  if (voice >= count)
    return UsageFault("voice " + std::to_string(voice) + " out of range (" + file + " holds " +
                      std::to_string(count) + " voices)");
  if (host.Dispatch(HPM_ConvertDX7Voice, voice, 0) != 1)
    return Fail("cannot convert voice " + std::to_string(voice) + " of DX7 bank " + file);
  return ExitSuccess;
}

TScore ScoreOfNotes(const std::vector<TNoteEntry>& notes) {
  TScore score;
  for (const TNoteEntry& entry : notes)
    score.Notes.push_back({entry.Start, entry.Start + entry.Length, entry.Note, entry.Velocity, -1});
  std::stable_sort(score.Notes.begin(), score.Notes.end(),
                   [](const TScoreNote& a, const TScoreNote& b) { return a.Start < b.Start; });
  return score;
}

// Renders Score into the WAV file of the command line.
int RenderToFile(TPluginHost& host, const TCommandLine& line, const TScore& score, double tail) {
  if (line.StateFile)
    if (const int code = LoadStateOption(host, *line.StateFile); code != ExitSuccess) return code;
  if (line.Dx7File)
    if (const int code = LoadDx7Option(host, line); code != ExitSuccess) return code;
  for (const TParamEntry& param : line.Params) host.Param(param.Index, param.Value, ParamSet);
  TWavWriter wav;
  if (!wav.Open(*line.OutFile, line.Rate)) return Fail(wav.Error());
  const TRenderOutcome outcome = RenderScore(
      host, score, tail,
      [&wav](const float* frames, int32_t count) { return wav.Write(frames, count); }, Message);
  if (outcome.Stopped) return Fail(wav.Error());
  if (outcome.NotesStarted == 0) {
    wav.Abandon();
    return Fail("the plugin started none of the notes: no WAV file written");
  }
  if (!wav.Commit()) return Fail(wav.Error());
  return ExitSuccess;
}

int Render(const TCommandLine& line) {
  // The input is checked in full before anything runs.
  TScore score;
  if (line.MidiFile) {
    std::string error;
    if (!LoadMidiFile(*line.MidiFile, line.Tempo, score, error)) return UsageFault(error);
  } else {
    score = ScoreOfNotes(*line.Notes);
  }
  const double tail = line.Tail.value_or(DefaultTail);
  if (ScoreLength(score, tail, line.Rate) < 0) {
    const std::string what = line.MidiFile ? "the MIDI file '" + *line.MidiFile +
                                                 "': with its tail it lasts"
                                           : "the notes: with their tail they last";
    return UsageFault("cannot render " + what + " longer than a WAV file at " +
                      std::to_string(line.Rate) + " Hz can hold");
  }
  return WithInstance(line, [&](TPluginHost& host) { return RenderToFile(host, line, score, tail); });
}

int Run(const TCommandLine& line) {
  switch (line.Command) {
    case TCommand::Info:
      return WithInstance(line, PrintInfo);
    case TCommand::Params:
      return WithInstance(line, [&](TPluginHost& host) {
        if (line.StateFile)
          if (const int code = LoadStateOption(host, *line.StateFile); code != ExitSuccess) return code;
        PrintParams(host);
        return ExitSuccess;
      });
    case TCommand::Render:
      return Render(line);
    case TCommand::StateSave:
      return WithInstance(line, [&](TPluginHost& host) {
        if (line.Dx7File)
          if (const int code = LoadDx7Option(host, line); code != ExitSuccess) return code;
        return SaveStateCommand(host, line);
      });
    case TCommand::StateLoad:
      return WithInstance(line, [&](TPluginHost& host) { return LoadStateCommand(host, line); });
  }
  return ExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  TCommandLine line;
  try {
    line = ParseCommandLine(args);
  } catch (const EUsageError& error) {
    std::fprintf(stderr, "tavmir-host: %s\n", error.what());
    return ExitUsage;
  }
  try {
    const int code = Run(line);
    if (std::fflush(stdout) != 0) return Fail("cannot write the output");
    return code;
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}
