/* The host ABI as a C host sees it: Tavmir.so loaded by absolute path and
   driven through the header alone. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "PlugABI.h"

static int failures = 0;
#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                            \
    }                                                                        \
  } while (0)

static const char ProgramPath[] = TAVMIR_DIST_DIR "/";
static int LockDepth = 0;

static intptr_t VANTIC_CALL HostDispatcher(TVanticHostRecord* Host, intptr_t Tag, int32_t ID,
                                           int32_t Index, intptr_t Value) {
  (void)Host, (void)Tag, (void)Index, (void)Value;
  if (ID == PHM_GetProgramPath) return (intptr_t)ProgramPath;
  return 0;
}
static int32_t VANTIC_CALL HostOnParamChanged(TVanticHostRecord* H, intptr_t T, int32_t I, int32_t V) {
  (void)H, (void)T, (void)I, (void)V;
  return 0;
}
static int32_t VANTIC_CALL HostOnHint(TVanticHostRecord* H, intptr_t T, const char* Text) {
  (void)H, (void)T, (void)Text;
  return 0;
}
/* The host's voices: one record of exactly the documented 40 bytes each on
   the heap, so a read beyond it or after its end is caught by the address
   sanitizer. A voice the plugin ends itself (code 0) loses its record at
   once. Tags are 1000 + the slot. */
enum { VoiceSlots = 64 };
static TVanticVoiceParams* Records[VoiceSlots];
static int EndedWithZero[VoiceSlots];
static int32_t Queries[4096][2]; /* tag slot, ID */
static int QueryCount = 0;
static int EndCalls = 0, OtherEnds = 0, CallsAfterEnd = 0;

static int SlotOf(intptr_t Tag) {
  const intptr_t s = Tag - 1000;
  return s >= 0 && s < VoiceSlots ? (int)s : -1;
}
static TVanticVoiceParams* NewRecord(int Slot, int Note) {
  TVanticVoiceParams* r = (TVanticVoiceParams*)calloc(1, sizeof *r);
  r->Pitch = (float)Note * 100.0f;
  r->RelPitch = (float)(Note - 60) * 100.0f;
  r->Volume = 1.0f;
  Records[Slot] = r;
  EndedWithZero[Slot] = 0;
  return r;
}
static void FreeRecord(int Slot) {
  free(Records[Slot]);
  Records[Slot] = NULL;
}
static intptr_t FloatAnswer(float Value) {
  uint32_t bits;
  memcpy(&bits, &Value, sizeof bits);
  return (intptr_t)bits;
}

static int32_t VANTIC_CALL HostVoiceEnded(TVanticHostRecord* H, intptr_t T, int32_t Code) {
  (void)H;
  const int s = SlotOf(T);
  ++EndCalls;
  if (s < 0 || Code != 0) {
    ++OtherEnds;
    return 0;
  }
  if (EndedWithZero[s]) ++CallsAfterEnd;
  EndedWithZero[s] = 1;
  FreeRecord(s);
  return 0;
}
static intptr_t VANTIC_CALL HostVoiceDispatcher(TVanticHostRecord* H, intptr_t T, int32_t ID,
                                                int32_t I, intptr_t V) {
  (void)H, (void)I, (void)V;
  const int s = SlotOf(T);
  if (s >= 0 && EndedWithZero[s]) ++CallsAfterEnd;
  if (QueryCount < 4096) {
    Queries[QueryCount][0] = s;
    Queries[QueryCount][1] = ID;
    ++QueryCount;
  }
  if (ID == PVD_Velocity) return FloatAnswer(100.0f / 127.0f);
  if (ID == PVD_ReleaseVelocity) return FloatAnswer(64.0f / 127.0f);
  return 0;
}
static void VANTIC_CALL HostLock(TVanticHostRecord* H) { (void)H, ++LockDepth; }
static void VANTIC_CALL HostUnlock(TVanticHostRecord* H) { (void)H, --LockDepth; }
static double VANTIC_CALL HostGetSongTime(TVanticHostRecord* H) { (void)H; return 0.0; }
static float* VANTIC_CALL HostGetMixBuffer(TVanticHostRecord* H, int32_t Track) {
  (void)H, (void)Track;
  return NULL;
}
static void VANTIC_CALL HostMix(TVanticHostRecord* H) { (void)H; }

static int ReservedIsZero(const TVanticPlugRecord* P) {
  for (int i = 0; i < VANTIC_PLUG_RESERVED_BYTES; ++i)
    if (P->Reserved[i] != 0) return 0;
  return 1;
}

/* Dispatcher IDs with a handler of their own in the engine. */
static int IsListedID(int32_t ID) {
  static const int32_t listed[] = {HPM_ShowEditor,   HPM_SetFlags,       HPM_Reset,
                                   HPM_SetBlockLength, HPM_SetSampleRate, HPM_Query7,
                                   HPM_SongEvent11,  HPM_SetSongSync,    HPM_SongEvent13,
                                   HPM_SetTimebase,  HPM_SetTrackCount,  HPM_LoadShapeFile,
                                   HPM_SetAnimationInterval, HPM_EditorCommand, HPM_GetParamFlags};
  for (size_t i = 0; i < sizeof listed / sizeof listed[0]; ++i)
    if (listed[i] == ID) return 1;
  return 0;
}

static void RoundOfCalls(TVanticPlugRecord* P) {
  const TVanticPlugTable* t = P->Table;
  for (int32_t id = -5; id <= 200; ++id)
    if (!IsListedID(id)) CHECK(t->Dispatcher(P, id, 3, 77) == 0);
  const int32_t pairs[][2] = {{0, 0}, {1, -1}, {596, 123456}, {-7, 2147483647}};
  for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i)
    CHECK(t->Dispatcher(P, HPM_Query7, pairs[i][0], pairs[i][1]) == 2);
  for (int32_t id = -1; id <= 2; ++id) CHECK(t->ProcessEvent(P, id, 1, 0) == 0);
  CHECK(t->Placeholder7(P) == 0);
  CHECK(t->Placeholder13(P) == 0);
  CHECK(t->Placeholder14(P) == 0);
  CHECK(t->Placeholder15(P) == 0);
  CHECK(t->Placeholder16(P) == 0);
  CHECK(t->Placeholder17(P) == 0);
  t->Idle(P);
}

/* The IDs asked for Slot since query First, as digits ("23": IDs 2, 3). */
static void QueriesSince(int First, int Slot, char* Out) {
  int n = 0;
  for (int i = First; i < QueryCount && n < 30; ++i)
    if (Queries[i][0] == Slot) Out[n++] = (char)('0' + Queries[i][1]);
  Out[n] = 0;
}

static void VoiceCalls(TVanticPlugRecord* P) {
  const TVanticPlugTable* t = P->Table;
  char ids[32];
  t->Dispatcher(P, HPM_SetSampleRate, 0, 44100);

  /* One note: the handle, the queries at start and at release. */
  int first = QueryCount;
  const intptr_t h = t->TriggerVoice(P, NewRecord(0, 57), 1000);
  CHECK(h != 0);
  QueriesSince(first, 0, ids);
  CHECK(strcmp(ids, "23") == 0);
  first = QueryCount;
  t->ReleaseVoice(P, h);
  QueriesSince(first, 0, ids);
  CHECK(strcmp(ids, "5") == 0);
  t->KillVoice(P, h);
  FreeRecord(0);
  /* Handle 0 is ignored by every voice operation. */
  t->ReleaseVoice(P, 0);
  t->KillVoice(P, 0);
  CHECK(t->VoiceEvent(P, 0, 1, 2, 3) == 0);

  /* Twenty notes at unison 9 with the sub layer, each released and killed. */
  CHECK(t->ProcessParam(P, 11, 9, 1) == 9);
  CHECK(t->ProcessParam(P, 15, 64, 1) == 64);
  for (int i = 0; i < 20; ++i) {
    const intptr_t v = t->TriggerVoice(P, NewRecord(1, 40 + i), 1001);
    CHECK(v != 0);
    t->ReleaseVoice(P, v);
    t->KillVoice(P, v);
    FreeRecord(1);
  }

  /* Render quality changes: the plugin ends each main voice itself, once,
     and reads nothing of it afterwards. */
  EndCalls = 0;
  for (int s = 2; s < 5; ++s) CHECK(t->TriggerVoice(P, NewRecord(s, 50 + s), 1000 + s) != 0);
  t->Dispatcher(P, HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
  CHECK(EndCalls == 3);
  for (int s = 2; s < 5; ++s) CHECK(EndedWithZero[s] && Records[s] == NULL);
  const intptr_t after = t->TriggerVoice(P, NewRecord(5, 60), 1005);
  CHECK(after != 0);
  t->ReleaseVoice(P, after);
  t->KillVoice(P, after);
  FreeRecord(5);
  t->Dispatcher(P, HPM_SetFlags, 0, 0);
  CHECK(EndCalls == 3);
  CHECK(OtherEnds == 0);
  CHECK(CallsAfterEnd == 0);
  CHECK(t->ProcessParam(P, 11, 1, 1) == 1);
  CHECK(t->ProcessParam(P, 15, 0, 1) == 0);
}

int main(void) {
  void* library = dlopen(TAVMIR_DIST_DIR "/Tavmir.so", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "cannot load Tavmir.so: %s\n", dlerror());
    return 1;
  }
  TCreatePlugInstance create;
  void* symbol = dlsym(library, VANTIC_EXPORT_NAME);
  memcpy(&create, &symbol, sizeof create);
  CHECK(create != NULL);
  if (!create) return 1;

  TVanticHostTable table;
  memset(&table, 0, sizeof table);
  table.Dispatcher = HostDispatcher;
  table.OnParamChanged = HostOnParamChanged;
  table.OnHint = HostOnHint;
  table.VoiceEnded = HostVoiceEnded;
  table.VoiceDispatcher = HostVoiceDispatcher;
  table.Lock = HostLock;
  table.Unlock = HostUnlock;
  table.GetSongTime = HostGetSongTime;
  table.GetMixBuffer = HostGetMixBuffer;
  table.LockMix = HostMix;
  table.UnlockMix = HostMix;
  TVanticHostRecord host = {&table, 0, 0, 0};

  TVanticPlugRecord* a = create(&host, 11);
  TVanticPlugRecord* b = create(&host, 22);
  CHECK(a != NULL && b != NULL && a != b);
  if (!a || !b) return 1;
  CHECK(a->Tag == 11);
  CHECK(b->Tag == 22);
  CHECK(a->Info != NULL && a->Info == b->Info);
  const TVanticPlugInfo* info = a->Info;
  CHECK(info->LayoutVersion == VANTIC_LAYOUT_VERSION && info->LayoutVersion == 1);
  CHECK(strcmp(info->LongName, "Tavmir") == 0);
  CHECK(strcmp(info->ShortName, "Tavmir") == 0);
  CHECK(info->Flags == 0x00600011);
  CHECK(info->NumParams == 597);
  for (int i = 0; i < 33; ++i) CHECK(info->Reserved[i] == 0);

  CHECK(ReservedIsZero(a) && ReservedIsZero(b));
  CHECK(a->EditorHandle == 0 && b->EditorHandle == 0);
  RoundOfCalls(a);
  RoundOfCalls(b);
  VoiceCalls(a);
  CHECK(ReservedIsZero(a) && ReservedIsZero(b));
  CHECK(a->EditorHandle == 0 && b->EditorHandle == 0);
  CHECK(LockDepth == 0);

  a->Table->DestroySelf(a);
  b->Table->DestroySelf(b);
  dlclose(library);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
