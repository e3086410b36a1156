#pragma once
// Runs tavmir-host the way a shell would (ProgramRunner.h).
#include "HostTestSupport.h"
#include "ProgramRunner.h"

inline TRun Host(const std::vector<std::string>& args) { return RunProgram(HostProgram, args); }
