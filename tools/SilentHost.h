#pragma once
// The host an engine instance needs when nothing hosts it (the build's data
// generators, the state fuzzer): every call answers nothing, and its locks
// are those of the one thread that uses the instance.
#include "abi/PlugABI.h"

struct TSilentHost {
  TSilentHost() {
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
  TSilentHost(const TSilentHost&) = delete;
  TSilentHost& operator=(const TSilentHost&) = delete;

  TVanticHostTable Table{};
  TVanticHostRecord Record{};
};
