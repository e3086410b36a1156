// tavmir-host: loads the plugin through its C interface and drives it from
// the command line (see CommandLine.h). Standard output carries only the
// command's result; every diagnostic goes to stderr. Exit codes: 0 success,
// 1 a failure at run time or a feature not yet available, 2 a usage error.
#include "CommandLine.h"
#include "PluginHost.h"
#include "PluginLibrary.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "tavmir-host: %s\n", message.c_str());
  return ExitFailure;
}

// Runs Body on a started instance of the plugin the command line names.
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
  body(host);
  host.Destroy();
  return host.LockErrors() == 0 ? ExitSuccess : Fail("the plugin used the host lock unbalanced");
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

int Run(const TCommandLine& line) {
  switch (line.Command) {
    case TCommand::Info:
      return WithInstance(line, PrintInfo);
    case TCommand::Params:
      if (line.StateFile) return Fail("loading a saved state is not yet available");
      return WithInstance(line, PrintParams);
    case TCommand::Render:
      if (line.StateFile) return Fail("loading a saved state is not yet available");
      if (line.Dx7File) return Fail("loading a DX7 bank is not yet available");
      return Fail("rendering is not yet available");
    case TCommand::StateSave:
    case TCommand::StateLoad:
      return Fail("saving and loading states is not yet available");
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
