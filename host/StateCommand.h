#pragma once
// The state commands of tavmir-host and the --state option of the others,
// on an instance that has been started. Each answers the exit code: 0, or 1
// after its message on stderr.
#include <string>

#include "CommandLine.h"
#include "PluginHost.h"

// Loads the state file File into the instance.
int LoadStateOption(TPluginHost& host, const std::string& file);
// state save OUT [--state IN] [--param INDEX=VALUE]...
int SaveStateCommand(TPluginHost& host, const TCommandLine& line);
// state load FILE [-o OUT]
int LoadStateCommand(TPluginHost& host, const TCommandLine& line);
