#pragma once
// A minimal host for the plugin tests: one host object and its table. It
// answers the program path and the main window, records the texts and menu
// requests it gets, counts its lock and notes the MXCSR its dispatcher sees.
// The full stand-in host lives in host/; this one only serves these tests.
#include <dlfcn.h>
#include <xmmintrin.h>

#include <cstdint>
#include <string>
#include <vector>

#include "abi/PlugABI.h"

// Caller state for the MXCSR checks: round toward zero, every exception
// masked, flush-to-zero and denormals-are-zero off.
inline constexpr uint32_t CallerMXCSR = 0x7F80;
// The processing value without its sticky flags: 0x9F80 or 0x9FC0.
inline bool IsProcessingMXCSR(uint32_t Value) {
  const uint32_t control = Value & ~0x3Fu;
  return control == 0x9F80 || control == 0x9FC0;
}

// Runs Call with the caller's MXCSR in force and answers the MXCSR it left
// behind; the test's own default comes back afterwards.
template <typename F>
uint32_t MXCSRAfter(F&& Call) {
  const uint32_t own = _mm_getcsr();
  _mm_setcsr(CallerMXCSR);
  Call();
  const uint32_t after = _mm_getcsr();
  _mm_setcsr(own);
  return after;
}

class TMiniHost {
 public:
  TMiniHost() {
    Record.Table = &Table;
    Record.HostReserved1 = reinterpret_cast<intptr_t>(this);
    Table.Dispatcher = &DispatcherCB;
    Table.OnParamChanged = [](TVanticHostRecord*, intptr_t, int32_t, int32_t) VANTIC_CALL -> int32_t {
      return 0;
    };
    Table.OnHint = [](TVanticHostRecord* H, intptr_t Tag, const char* Text) VANTIC_CALL -> int32_t {
      Of(H)->Hints.push_back(Text ? Text : "(nil)");
      Of(H)->HintTags.push_back(Tag);
      return 0;
    };
    Table.VoiceEnded = [](TVanticHostRecord*, intptr_t, int32_t) VANTIC_CALL -> int32_t { return 0; };
    Table.VoiceDispatcher = [](TVanticHostRecord*, intptr_t, int32_t, int32_t, intptr_t)
                                VANTIC_CALL -> intptr_t { return 0; };
    Table.Lock = [](TVanticHostRecord* H) VANTIC_CALL {
      ++Of(H)->LockDepth;
      ++Of(H)->LockCalls;
    };
    Table.Unlock = [](TVanticHostRecord* H) VANTIC_CALL { --Of(H)->LockDepth; };
    Table.GetSongTime = [](TVanticHostRecord*) VANTIC_CALL -> double { return 0.0; };
    Table.GetMixBuffer = [](TVanticHostRecord*, int32_t) VANTIC_CALL -> float* { return nullptr; };
    Table.LockMix = [](TVanticHostRecord*) VANTIC_CALL {};
    Table.UnlockMix = [](TVanticHostRecord*) VANTIC_CALL {};
  }
  TMiniHost(const TMiniHost&) = delete;
  TMiniHost& operator=(const TMiniHost&) = delete;

  TVanticHostRecord* Host() { return &Record; }

  // Answers: PHM_GetProgramPath gives ProgramPath (nil when empty),
  // PHM_GetMainWindow gives MainWindow, PHM_GetMenuItem gives MenuItems in
  // turn and nil after them.
  std::string ProgramPath;
  intptr_t MainWindow = 0;
  std::vector<TVanticMenuItem> MenuItems;

  // What arrived.
  std::vector<std::string> Progress;  // PHM_ShowProgress texts
  std::vector<std::string> Hints;     // OnHint texts
  std::vector<intptr_t> HintTags;
  std::vector<uint32_t> DispatcherMXCSR;
  std::vector<int32_t> MenuIDs;
  int LockDepth = 0;
  int LockCalls = 0;

 private:
  static TMiniHost* Of(TVanticHostRecord* H) { return reinterpret_cast<TMiniHost*>(H->HostReserved1); }

  static intptr_t VANTIC_CALL DispatcherCB(TVanticHostRecord* H, intptr_t, int32_t ID, int32_t Index,
                                           intptr_t Value) {
    TMiniHost* self = Of(H);
    self->DispatcherMXCSR.push_back(_mm_getcsr());
    switch (ID) {
      case PHM_GetProgramPath:
        return self->ProgramPath.empty() ? 0 : reinterpret_cast<intptr_t>(self->ProgramPath.c_str());
      case PHM_GetMainWindow:
        return self->MainWindow;
      case PHM_ShowProgress:
        self->Progress.push_back(reinterpret_cast<const char*>(Value));
        return 0;
      case PHM_GetMenuItem:
        self->MenuIDs.push_back(Index);
        if (Value < 0 || static_cast<size_t>(Value) >= self->MenuItems.size()) return 0;
        return reinterpret_cast<intptr_t>(&self->MenuItems[static_cast<size_t>(Value)]);
      default:
        return 0;
    }
  }

  TVanticHostRecord Record{};
  TVanticHostTable Table{};
};

// Tavmir.so opened by absolute path, closed again at the end of the scope.
struct TPluginLibrary {
  explicit TPluginLibrary(const std::string& Path) : Handle(dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (Handle) Create = reinterpret_cast<TCreatePlugInstance>(dlsym(Handle, VANTIC_EXPORT_NAME));
  }
  ~TPluginLibrary() {
    if (Handle) dlclose(Handle);
  }
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  void* Handle;
  TCreatePlugInstance Create = nullptr;
};
