/*
 * ProbePlugin.c: a small plugin for the host stand-in's tests, written
 * against the interface header alone. It records what the host sends and, on
 * the commands of ProbeCommands.h, calls the host's operations. It takes no
 * heap memory: instances and voices come from fixed pools.
 *
 * Build switches: PROBE_LAYOUT_VERSION (the info record's version),
 * PROBE_NIL_INSTANCE (creation answers nil), PROBE_NO_EXPORT (the library
 * lacks CreatePlugInstance).
 */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include "PlugABI.h"
#include "ProbeCommands.h"

#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#ifndef PROBE_LAYOUT_VERSION
#define PROBE_LAYOUT_VERSION VANTIC_LAYOUT_VERSION
#endif

#define PROBE_INSTANCES 4
#define PROBE_VOICES 64
#define PROBE_LOG_SIZE 64

typedef struct TProbeVoice {
  intptr_t HostTag;
  TVanticVoiceParams* Params;
  int32_t Alive;
  int32_t Released;
  int32_t SilentRepeats; /* VoiceEnded(tag, -1) calls per render */
  int32_t Kills;
  intptr_t Answers[8]; /* VoiceDispatcher answers by ID */
} TProbeVoice;

typedef struct TProbeLogEntry {
  int32_t Id;
  intptr_t Value;
} TProbeLogEntry;

typedef struct TProbe {
  TVanticPlugRecord Record; /* first: the host sees this */
  TVanticHostRecord* Host;
  atomic_int InUse;
  atomic_int InRender;
  /* Voices and the send settings belong to whoever holds the host lock. */
  TProbeVoice Voices[PROBE_VOICES];
  int32_t VoiceCount;
  int32_t SendTrack;
  float SendAmount;
  int32_t VoicesSound;
  int32_t RefuseVoices;
  /* Messages and events: control thread only. */
  TProbeLogEntry Log[PROBE_LOG_SIZE];
  int32_t LogCount;
  TVanticTimebase Timebase;
  char ProgramPath[1024];
} TProbe;

static const TVanticPlugInfo ProbeInfo = {
    PROBE_LAYOUT_VERSION, "Probe plugin", "Probe", VANTIC_PLUG_FLAGS, 597, {0}};

static TProbe Probes[PROBE_INSTANCES];
static atomic_llong Counters[PROBE_COUNT_Last];
static atomic_int HoldingLock;

static void Count(int counter) { atomic_fetch_add(&Counters[counter], 1); }

static TProbe* ProbeOf(TVanticPlugRecord* Self) { return (TProbe*)Self; }

static void HostLock(TProbe* probe) { probe->Host->Table->Lock(probe->Host); }
static void HostUnlock(TProbe* probe) { probe->Host->Table->Unlock(probe->Host); }

/* The most recent voice with HostTag, alive or not; caller holds the lock. */
static TProbeVoice* FindVoice(TProbe* probe, intptr_t hostTag) {
  for (int32_t i = probe->VoiceCount - 1; i >= 0; --i)
    if (probe->Voices[i].HostTag == hostTag) return &probe->Voices[i];
  return NULL;
}

static TProbeVoice* VoiceOfHandle(TProbe* probe, intptr_t handle) {
  if (handle < 1 || handle > probe->VoiceCount) return NULL;
  return &probe->Voices[handle - 1];
}

static void AddLog(TProbe* probe, int32_t id, intptr_t value) {
  if (probe->LogCount < PROBE_LOG_SIZE) {
    probe->Log[probe->LogCount].Id = id;
    probe->Log[probe->LogCount].Value = value;
    ++probe->LogCount;
  }
}

static void SleepMilliseconds(intptr_t ms) {
  struct timespec span = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  while (nanosleep(&span, &span) != 0) {
  }
}

static void VANTIC_CALL DestroySelf(TVanticPlugRecord* Self) {
  atomic_fetch_sub(&Counters[PROBE_COUNT_Instances], 1);
  atomic_store(&ProbeOf(Self)->InUse, 0);
}

static intptr_t Command(TProbe* probe, int32_t ID, int32_t Index, intptr_t Value) {
  TVanticHostRecord* host = probe->Host;
  intptr_t answer = 0;
  TProbeVoice* voice;
  switch (ID) {
    case PROBE_Counter:
      return (Index >= 0 && Index < PROBE_COUNT_Last) ? (intptr_t)atomic_load(&Counters[Index]) : 0;
    case PROBE_SilentEachRender:
      HostLock(probe);
      if ((voice = FindVoice(probe, Value)) != NULL) voice->SilentRepeats = Index;
      HostUnlock(probe);
      return 0;
    case PROBE_EndNow:
      HostLock(probe);
      if ((voice = FindVoice(probe, Value)) != NULL && voice->Alive) {
        if (Index == 0) voice->Alive = 0;
        host->Table->VoiceEnded(host, Value, Index);
      }
      HostUnlock(probe);
      return 0;
    case PROBE_HoldLock:
      for (int32_t i = 0; i < Index; ++i) HostLock(probe);
      atomic_store(&HoldingLock, 1);
      SleepMilliseconds(Value);
      atomic_store(&HoldingLock, 0);
      for (int32_t i = 0; i < Index; ++i) HostUnlock(probe);
      Count(PROBE_COUNT_LockHolds);
      return 0;
    case PROBE_VoiceAnswer:
      HostLock(probe);
      if ((voice = FindVoice(probe, Value)) != NULL && Index >= 0 && Index < 8)
        answer = voice->Answers[Index];
      HostUnlock(probe);
      return answer;
    case PROBE_VoiceKills:
      HostLock(probe);
      voice = FindVoice(probe, Value);
      answer = voice ? voice->Kills : -1;
      HostUnlock(probe);
      return answer;
    case PROBE_VoiceRecord:
      HostLock(probe);
      voice = FindVoice(probe, Value);
      answer = voice ? (intptr_t)voice->Params : 0;
      HostUnlock(probe);
      return answer;
    case PROBE_SendToTrack: {
      const uint32_t bits = (uint32_t)Value;
      HostLock(probe);
      probe->SendTrack = Index;
      memcpy(&probe->SendAmount, &bits, sizeof bits);
      HostUnlock(probe);
      return 0;
    }
    case PROBE_VoicesSound:
      HostLock(probe);
      probe->VoicesSound = Index;
      HostUnlock(probe);
      return 0;
    case PROBE_RefuseVoices:
      HostLock(probe);
      probe->RefuseVoices = Index;
      HostUnlock(probe);
      return 0;
    case PROBE_MixBuffer:
      return (intptr_t)host->Table->GetMixBuffer(host, Index);
    case PROBE_SongTime: {
      const double time = host->Table->GetSongTime(host);
      int64_t bits;
      memcpy(&bits, &time, sizeof bits);
      return (intptr_t)bits;
    }
    case PROBE_Log:
      return (Index >= 0 && Index < probe->LogCount) ? probe->Log[Index].Id : -1;
    case PROBE_LogValue:
      return (Index >= 0 && Index < probe->LogCount) ? probe->Log[Index].Value : 0;
    case PROBE_ProgramPath:
      return (intptr_t)probe->ProgramPath;
    case PROBE_Hint:
      host->Table->OnHint(host, probe->Record.Tag, (const char*)Value);
      return 0;
    case PROBE_Timebase:
      return Index == 0 ? probe->Timebase.Value0
             : Index == 1 ? probe->Timebase.Value1
             : Index == 2 ? probe->Timebase.TicksPerBeat
                          : 0;
    default:
      return 0;
  }
}

static intptr_t VANTIC_CALL Dispatcher(TVanticPlugRecord* Self, int32_t ID, int32_t Index,
                                       intptr_t Value) {
  TProbe* probe = ProbeOf(Self);
  if (ID >= PROBE_Counter) return Command(probe, ID, Index, Value);
  AddLog(probe, ID, Value);
  if (ID == HPM_SetTimebase && Value != 0) probe->Timebase = *(const TVanticTimebase*)Value;
  return ID == HPM_Query7 ? 2 : 0;
}

static void VANTIC_CALL Idle(TVanticPlugRecord* Self) { Count(PROBE_COUNT_Idles); }

static void VANTIC_CALL SaveLoadState(TVanticPlugRecord* Self, TPlugStream* Stream,
                                      int32_t Save) {}

static void VANTIC_CALL GetName(TVanticPlugRecord* Self, int32_t Section, int32_t Index,
                                int32_t Value, char* Name) {
  snprintf(Name, 256, "Probe %d", (int)Index);
}

static int32_t VANTIC_CALL ProcessEvent(TVanticPlugRecord* Self, int32_t EventID,
                                        int32_t EventValue, int32_t Flags) {
  AddLog(ProbeOf(Self), PROBE_LOG_EVENT + EventID, EventValue);
  return 0;
}

/* Values read back distinguishably, negative ones included. */
static int32_t VANTIC_CALL ProcessParam(TVanticPlugRecord* Self, int32_t Index, int32_t Value,
                                        int32_t Flags) {
  return Index * 7 - 1000;
}

static intptr_t VANTIC_CALL Placeholder(TVanticPlugRecord* Self) { return 0; }

static void VANTIC_CALL RenderGenerator(TVanticPlugRecord* Self, float* Buffer, int32_t* Length) {
  TProbe* probe = ProbeOf(Self);
  TVanticHostRecord* host = probe->Host;
  const int32_t frames = *Length;
  atomic_store(&probe->InRender, 1);
  Count(PROBE_COUNT_Renders);
  int held = atomic_load(&HoldingLock);

  for (int32_t i = 0; i < probe->VoiceCount; ++i) {
    TProbeVoice* voice = &probe->Voices[i];
    if (!voice->Alive) continue;
    for (int32_t k = 0; k < voice->SilentRepeats; ++k)
      host->Table->VoiceEnded(host, voice->HostTag, -1);
  }
  if (probe->SendTrack >= 0) {
    float* track = host->Table->GetMixBuffer(host, probe->SendTrack);
    host->Table->LockMix(host);
    if (track)
      for (int32_t i = 0; i < 2 * frames; ++i) track[i] += probe->SendAmount;
    host->Table->UnlockMix(host);
    host->Table->LockMix(host);
    for (int32_t i = 0; i < 2 * frames; ++i) Buffer[i] += probe->SendAmount;
    host->Table->UnlockMix(host);
  }

  if (probe->VoicesSound) {
    host->Table->LockMix(host);
    for (int32_t v = 0; v < probe->VoiceCount; ++v) {
      const TProbeVoice* voice = &probe->Voices[v];
      if (!voice->Alive || voice->Released) continue;
      const float note = voice->Params->Pitch / 100.0f;
      for (int32_t i = 0; i < frames; ++i) {
        Buffer[2 * i] += note;
        Buffer[2 * i + 1] += 1.0f;
      }
    }
    host->Table->UnlockMix(host);
  }

  held |= atomic_load(&HoldingLock);
  if (held) Count(PROBE_COUNT_RendersWhileHeld);
  atomic_store(&probe->InRender, 0);
}

static intptr_t VANTIC_CALL TriggerVoice(TVanticPlugRecord* Self, TVanticVoiceParams* Params,
                                         intptr_t HostTag) {
  TProbe* probe = ProbeOf(Self);
  TVanticHostRecord* host = probe->Host;
  if (probe->VoiceCount >= PROBE_VOICES || probe->RefuseVoices) return 0;
  TProbeVoice* voice = &probe->Voices[probe->VoiceCount++];
  memset(voice, 0, sizeof *voice);
  voice->HostTag = HostTag;
  voice->Params = Params;
  voice->Alive = 1;
  voice->Answers[PVD_GlideInvert] = host->Table->VoiceDispatcher(host, HostTag, PVD_GlideInvert, 0, 0);
  voice->Answers[PVD_Velocity] = host->Table->VoiceDispatcher(host, HostTag, PVD_Velocity, 0, 0);
  voice->Answers[PVD_Query6] = host->Table->VoiceDispatcher(host, HostTag, PVD_Query6, 0, 0);
  Count(PROBE_COUNT_Triggers);
  return probe->VoiceCount; /* the handle: index + 1 */
}

static void VANTIC_CALL ReleaseVoice(TVanticPlugRecord* Self, intptr_t Voice) {
  TProbe* probe = ProbeOf(Self);
  TProbeVoice* voice = VoiceOfHandle(probe, Voice);
  Count(PROBE_COUNT_Releases);
  if (voice) voice->Released = 1;
  if (voice)
    voice->Answers[PVD_ReleaseVelocity] = probe->Host->Table->VoiceDispatcher(
        probe->Host, voice->HostTag, PVD_ReleaseVelocity, 0, 0);
}

static void VANTIC_CALL KillVoice(TVanticPlugRecord* Self, intptr_t Voice) {
  TProbe* probe = ProbeOf(Self);
  TProbeVoice* voice = VoiceOfHandle(probe, Voice);
  Count(PROBE_COUNT_Kills);
  if (atomic_load(&probe->InRender)) Count(PROBE_COUNT_KillsInRender);
  if (!voice || !voice->Alive) {
    Count(PROBE_COUNT_DeadKills);
    return;
  }
  voice->Alive = 0;
  ++voice->Kills;
}

static int32_t VANTIC_CALL VoiceEvent(TVanticPlugRecord* Self, intptr_t Voice, int32_t EventID,
                                      int32_t EventValue, int32_t Flags) {
  return 0;
}

static const TVanticPlugTable ProbeTable = {
    DestroySelf, Dispatcher, Idle, SaveLoadState, GetName, ProcessEvent, ProcessParam,
    Placeholder, RenderGenerator, TriggerVoice, ReleaseVoice, KillVoice, VoiceEvent,
    Placeholder, Placeholder, Placeholder, Placeholder, Placeholder};

#ifdef PROBE_NO_EXPORT
#define PROBE_ENTRY ProbeCreateInstance
#else
#define PROBE_ENTRY CreatePlugInstance
#endif

__attribute__((visibility("default"))) TVanticPlugRecord* VANTIC_CALL
PROBE_ENTRY(TVanticHostRecord* Host, intptr_t Tag) {
#ifdef PROBE_NIL_INSTANCE
  return NULL;
#endif
  for (int i = 0; i < PROBE_INSTANCES; ++i) {
    TProbe* probe = &Probes[i];
    int expected = 0;
    if (!atomic_compare_exchange_strong(&probe->InUse, &expected, 1)) continue;
    memset(probe->Voices, 0, sizeof probe->Voices);
    memset(probe->Log, 0, sizeof probe->Log);
    memset(&probe->Record, 0, sizeof probe->Record);
    probe->Record.Table = &ProbeTable;
    probe->Record.Tag = Tag;
    probe->Record.Info = &ProbeInfo;
    probe->Host = Host;
    probe->VoiceCount = 0;
    probe->SendTrack = -1;
    probe->SendAmount = 0.0f;
    probe->VoicesSound = 0;
    probe->RefuseVoices = 0;
    probe->LogCount = 0;
    atomic_store(&probe->InRender, 0);
    Host->Table->Dispatcher(Host, Tag, PHM_GetMainWindow, 0, 0);
    const char* path = (const char*)Host->Table->Dispatcher(Host, Tag, PHM_GetProgramPath, 0, 0);
    snprintf(probe->ProgramPath, sizeof probe->ProgramPath, "%s", path ? path : "");
    atomic_fetch_add(&Counters[PROBE_COUNT_Instances], 1);
    return &probe->Record;
  }
  return NULL;
}
