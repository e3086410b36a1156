/* The host's operation table: each entry finds its host from the record the
   plugin passes and forwards the call. Slots the plugin never calls stay
   empty. */
#include "HostObject.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
static uint32_t CallerMxcsr(void) { return _mm_getcsr(); }
#else
static uint32_t CallerMxcsr(void) { return 0; }
#endif

static void* OwnerOf(TVanticHostRecord* Host) { return ((THostObject*)Host)->Owner; }

static intptr_t VANTIC_CALL Dispatcher(TVanticHostRecord* Host, intptr_t Tag, int32_t ID,
                                       int32_t Index, intptr_t Value) {
  const uint32_t mxcsr = CallerMxcsr();
  return HostCallDispatcher(OwnerOf(Host), Tag, ID, Index, Value, mxcsr);
}

static int32_t VANTIC_CALL OnParamChanged(TVanticHostRecord* Host, intptr_t Tag, int32_t Index,
                                          int32_t Value) {
  return HostCallParamChanged(OwnerOf(Host), Tag, Index, Value);
}

static int32_t VANTIC_CALL OnHint(TVanticHostRecord* Host, intptr_t Tag, const char* Text) {
  return HostCallHint(OwnerOf(Host), Tag, Text);
}

static int32_t VANTIC_CALL VoiceEnded(TVanticHostRecord* Host, intptr_t VoiceTag, int32_t Code) {
  return HostCallVoiceEnded(OwnerOf(Host), VoiceTag, Code);
}

static intptr_t VANTIC_CALL VoiceDispatcher(TVanticHostRecord* Host, intptr_t VoiceTag, int32_t ID,
                                            int32_t Index, intptr_t Value) {
  return HostCallVoiceDispatcher(OwnerOf(Host), VoiceTag, ID, Index, Value);
}

static void VANTIC_CALL Lock(TVanticHostRecord* Host) { HostCallLock(OwnerOf(Host)); }
static void VANTIC_CALL Unlock(TVanticHostRecord* Host) { HostCallUnlock(OwnerOf(Host)); }
static double VANTIC_CALL GetSongTime(TVanticHostRecord* Host) {
  return HostCallSongTime(OwnerOf(Host));
}
static float* VANTIC_CALL GetMixBuffer(TVanticHostRecord* Host, int32_t Track) {
  return HostCallMixBuffer(OwnerOf(Host), Track);
}
static void VANTIC_CALL LockMix(TVanticHostRecord* Host) { HostCallLockMix(OwnerOf(Host)); }
static void VANTIC_CALL UnlockMix(TVanticHostRecord* Host) { HostCallUnlockMix(OwnerOf(Host)); }

static const TVanticHostTable HostTable = {
    .Dispatcher = Dispatcher,
    .OnParamChanged = OnParamChanged,
    .OnHint = OnHint,
    .VoiceEnded = VoiceEnded,
    .VoiceDispatcher = VoiceDispatcher,
    .Lock = Lock,
    .Unlock = Unlock,
    .GetSongTime = GetSongTime,
    .GetMixBuffer = GetMixBuffer,
    .LockMix = LockMix,
    .UnlockMix = UnlockMix,
};

void InitHostObject(THostObject* Object, void* Owner) {
  memset(Object, 0, sizeof *Object);
  Object->Record.Table = &HostTable;
  Object->Record.MainWindow = 0;
  Object->Owner = Owner;
}
