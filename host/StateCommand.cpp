#include "StateCommand.h"

#include <cstdio>

#include "StateStream.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int32_t ParamSet = 1;

int Fail(const std::string& message) {
  std::fprintf(stderr, "tavmir-host: %s\n", message.c_str());
  return ExitFailure;
}

int Save(TPluginHost& host, const std::string& file) {
  std::string error;
  return SaveStateFile(host, file, error) ? ExitSuccess : Fail(error);
}

}  // namespace

int LoadStateOption(TPluginHost& host, const std::string& file) {
  std::string bytes, error;
  if (!ReadStateFile(file, bytes, error)) return Fail(error);
  const TStateLoadOutcome outcome = LoadInstanceStateQuietly(host, bytes);
  // The host says first which file failed and why; the plugin's own message
  // follows as it showed it.
  const int code = outcome.Result == TStateLoad::Loaded
                       ? ExitSuccess
                       : Fail("the plugin did not load the state file '" + file + "': " +
                              DescribeStateFault(outcome, bytes));
  std::fputs(outcome.PluginText.c_str(), stderr);
  return code;
}

int SaveStateCommand(TPluginHost& host, const TCommandLine& line) {
  if (line.StateFile)
    if (const int code = LoadStateOption(host, *line.StateFile); code != ExitSuccess) return code;
  for (const TParamEntry& param : line.Params) host.Param(param.Index, param.Value, ParamSet);
  return Save(host, line.StateTarget);
}

int LoadStateCommand(TPluginHost& host, const TCommandLine& line) {
  if (const int code = LoadStateOption(host, line.StateTarget); code != ExitSuccess) return code;
  return line.OutFile ? Save(host, *line.OutFile) : ExitSuccess;
}
