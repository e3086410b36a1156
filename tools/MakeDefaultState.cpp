// Writes the default state file, Data/Default.dat: an instance made with no
// default state beside it holds the built-in patch, and the engine's own
// writer saves it. The same build writes the same bytes.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "SynthStartup.h"
#include "TestPlug.h"

namespace {

// The host the instance needs: it answers nothing, and its lock is the
// single thread's.
struct TGeneratorHost {
  TGeneratorHost() {
    Table.Dispatcher = [](TVanticHostRecord*, intptr_t, int32_t, int32_t, intptr_t) VANTIC_CALL -> intptr_t {
      return 0;
    };
    Table.OnParamChanged = [](TVanticHostRecord*, intptr_t, int32_t, int32_t) VANTIC_CALL -> int32_t { return 0; };
    Table.OnHint = [](TVanticHostRecord*, intptr_t, const char*) VANTIC_CALL -> int32_t { return 0; };
    Table.VoiceEnded = [](TVanticHostRecord*, intptr_t, int32_t) VANTIC_CALL -> int32_t { return 0; };
    Table.VoiceDispatcher = [](TVanticHostRecord*, intptr_t, int32_t, int32_t, intptr_t) VANTIC_CALL -> intptr_t {
      return 0;
    };
    Table.Lock = [](TVanticHostRecord*) VANTIC_CALL {};
    Table.Unlock = [](TVanticHostRecord*) VANTIC_CALL {};
    Table.GetSongTime = [](TVanticHostRecord*) VANTIC_CALL -> double { return 0.0; };
    Table.GetMixBuffer = [](TVanticHostRecord*, int32_t) VANTIC_CALL -> float* { return nullptr; };
    Table.LockMix = [](TVanticHostRecord*) VANTIC_CALL {};
    Table.UnlockMix = [](TVanticHostRecord*) VANTIC_CALL {};
    Record.Table = &Table;
  }
  TVanticHostTable Table{};
  TVanticHostRecord Record{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeDefaultState OUT\n");
    return 2;
  }
  try {
    StartLibrary();
    TGeneratorHost host;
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
