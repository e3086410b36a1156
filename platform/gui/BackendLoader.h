#pragma once
// Picks the window-system backend once per process. TAVMIR_GUI_BACKEND=headless
// (or UseHeadlessBackend, for tests) gives the headless backend; otherwise the
// X11 module TavmirX11.so is opened by absolute path from the folder of the
// module that holds the toolkit. A missing module, a missing entry point, a
// version mismatch or no display gives "not available" with the reason: the
// editor then shows nothing and the engine goes on.
#include <memory>
#include <string>

#include "gui/Backend.h"

constexpr const char* BackendModuleName = "TavmirX11.so";

struct TBackendChoice {
  std::unique_ptr<IGuiBackend> Backend;  // null: not available
  std::string Error;
};

// What the process would get with this environment value and module folder.
TBackendChoice ChooseBackend(const char* environmentValue, const std::string& moduleFolder);

// The process's backend, chosen on first use; null when not available.
IGuiBackend* GuiBackend();
std::string GuiBackendError();
// Selects the headless backend for this process (before the first use).
void UseHeadlessBackend();
// Looks for the module in Folder (absolute) instead of beside the toolkit,
// before the first use: test programs live apart from the build's program
// folder. The shipped programs never call it.
void UseBackendModuleFolder(const std::string& folder);
