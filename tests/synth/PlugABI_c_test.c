/* The host ABI as a C host sees it: Tavmir.so loaded by absolute path and
   driven through the header alone. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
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
static int32_t VANTIC_CALL HostVoiceEnded(TVanticHostRecord* H, intptr_t T, int32_t Code) {
  (void)H, (void)T, (void)Code;
  return 0;
}
static intptr_t VANTIC_CALL HostVoiceDispatcher(TVanticHostRecord* H, intptr_t T, int32_t ID,
                                                int32_t I, intptr_t V) {
  (void)H, (void)T, (void)ID, (void)I, (void)V;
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
  CHECK(ReservedIsZero(a) && ReservedIsZero(b));
  CHECK(a->EditorHandle == 0 && b->EditorHandle == 0);
  CHECK(LockDepth == 0);

  a->Table->DestroySelf(a);
  b->Table->DestroySelf(b);
  dlclose(library);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
