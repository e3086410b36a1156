// Writes the default state file, Data/Default.dat: an instance made with no
// default state beside it holds the built-in patch, and the engine's own
// writer saves it. The same build writes the same bytes.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "SilentHost.h"
#include "plugin/SynthStartup.h"
#include "engine/TestPlug.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeDefaultState OUT\n");
    return 2;
  }
  try {
    StartLibrary();
    TSilentHost host;
    // Deleted rather than destroyed through DestroySelf, which would write
    // the editor's selections into the user's settings.
    auto plug = std::make_unique<TTestPlug>(0, &host.Record);
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path());
    SaveLoadStateFile(*plug, argv[1], true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "MakeDefaultState: %s\n", e.what());
    return 1;
  }
  return 0;
}
