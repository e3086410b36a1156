/*
 * HostObject.h: the host object the plugin receives, as a C record. Its first
 * member is the record the interface defines, so the pointer the plugin holds
 * is also a pointer to this object; Owner leads back to the host that runs the
 * instance. The operations of its table forward to the THostCall... routines,
 * which the host implements.
 */
#ifndef TAVMIR_HOST_OBJECT_H
#define TAVMIR_HOST_OBJECT_H

#include "PlugABI.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct THostObject {
  TVanticHostRecord Record; /* what the plugin sees; MainWindow stays 0 */
  void* Owner;
} THostObject;

/* Fills Object: the host table, MainWindow 0, Owner. */
void InitHostObject(THostObject* Object, void* Owner);

/* The host's side of each operation. Mxcsr is the floating-point control
   word the plugin had when it called (0 where there is none). None of these
   lets an exception out. */
intptr_t HostCallDispatcher(void* Owner, intptr_t Tag, int32_t ID, int32_t Index, intptr_t Value,
                            uint32_t Mxcsr);
int32_t HostCallParamChanged(void* Owner, intptr_t Tag, int32_t Index, int32_t Value);
int32_t HostCallHint(void* Owner, intptr_t Tag, const char* Text);
int32_t HostCallVoiceEnded(void* Owner, intptr_t VoiceTag, int32_t Code);
intptr_t HostCallVoiceDispatcher(void* Owner, intptr_t VoiceTag, int32_t ID, int32_t Index,
                                 intptr_t Value);
void HostCallLock(void* Owner);
void HostCallUnlock(void* Owner);
double HostCallSongTime(void* Owner);
float* HostCallMixBuffer(void* Owner, int32_t Track);
void HostCallLockMix(void* Owner);
void HostCallUnlockMix(void* Owner);

#ifdef __cplusplus
}
#endif

#endif /* TAVMIR_HOST_OBJECT_H */
