/*
 * PlugABI.h: the calling interface between a host and the synthesizer
 * library, as both sides see it. Valid C11 and C++; includes nothing of the
 * engine.
 *
 * The host calls the one export CreatePlugInstance(Host, Tag) and receives a
 * plugin object: a record whose first field points to a table of 18
 * operations. The plugin calls back through the host object's table. Every
 * operation takes its object as the first argument and uses the host's calling
 * convention (stdcall on 32-bit x86, the platform's C convention on x86-64).
 *
 * Values that may carry a pointer (instance and voice tags, window handles,
 * dispatcher values and answers) are pointer-sized; everything else is a
 * 32-bit integer. The 32-bit build keeps the documented offsets exactly.
 */
#ifndef TAVMIR_PLUG_ABI_H
#define TAVMIR_PLUG_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__i386__)
#define VANTIC_CALL __attribute__((stdcall))
#else
#define VANTIC_CALL
#endif

typedef struct TVanticPlugRecord TVanticPlugRecord;
typedef struct TVanticHostRecord TVanticHostRecord;
typedef struct TPlugStream TPlugStream;

/* ---- Plugin info record (one static record per library) ---------------- */

#define VANTIC_LAYOUT_VERSION 1
#define VANTIC_PLUG_FLAGS 0x00600011 /* bits 0, 4, 21 and 22 */

typedef struct TVanticPlugInfo {
  int32_t LayoutVersion;     /* 1 */
  const char* LongName;      /* "Tavmir" */
  const char* ShortName;     /* "Tavmir" */
  int32_t Flags;             /* VANTIC_PLUG_FLAGS */
  int32_t NumParams;         /* 597 */
  int32_t Reserved[33];      /* zero */
} TVanticPlugInfo;

/* ---- Records passed through the operations ----------------------------- */

/* The host's voice parameters, owned by the host and kept by pointer in the
   voice for its whole life. All fields are Singles; the plugin reads only the
   named ones. */
typedef struct TVanticVoiceParams {
  float Reserved0, Reserved4;
  float Pitch;        /* +8: the note's pitch in cents (note number x 100) */
  float Reserved12, Reserved16;
  float Pan;          /* +20: per-voice pan offset */
  float Volume;       /* +24: per-voice volume */
  float RelPitch;     /* +28: pitch in cents relative to note 60, may change */
  float ModX;         /* +32: per-voice modulation X offset */
  float ModY;         /* +36: per-voice modulation Y offset */
} TVanticVoiceParams;

/* The answer to PHM_GetMenuItem: one item of a host-supplied menu. */
#define VANTIC_MENU_DISABLED 1u
#define VANTIC_MENU_CHECKED 2u
typedef struct TVanticMenuItem {
  const char* Caption;
  uint32_t Flags;
} TVanticMenuItem;

/* The value of HPM_SetTimebase points at three dwords; the third is ticks per
   beat. */
typedef struct TVanticTimebase {
  int32_t Value0;
  int32_t Value1;
  int32_t TicksPerBeat;
} TVanticTimebase;

/* A byte stream handed to SaveLoadState. Read and Write move at most Count
   bytes, store the count they moved in *Done and answer 0 on success, a
   negative status on failure. */
typedef struct TPlugStreamTable {
  int32_t (VANTIC_CALL* Read)(TPlugStream* Self, void* Buffer, uint32_t Count, uint32_t* Done);
  int32_t (VANTIC_CALL* Write)(TPlugStream* Self, const void* Buffer, uint32_t Count, uint32_t* Done);
} TPlugStreamTable;

struct TPlugStream {
  const TPlugStreamTable* Table;
};

/* ---- Plugin operation table (host to plugin), slot order ----------------- */

typedef intptr_t (VANTIC_CALL* TVanticPlaceholder)(TVanticPlugRecord* Self);

/* The size of the host's name buffer handed to GetName. */
#define VANTIC_NAME_BUFFER_SIZE 256

typedef struct TVanticPlugTable {
  void (VANTIC_CALL* DestroySelf)(TVanticPlugRecord* Self);                                /* 0 */
  intptr_t (VANTIC_CALL* Dispatcher)(TVanticPlugRecord* Self, int32_t ID, int32_t Index,
                                     intptr_t Value);                                      /* 1 */
  void (VANTIC_CALL* Idle)(TVanticPlugRecord* Self);                                       /* 2 */
  void (VANTIC_CALL* SaveLoadState)(TVanticPlugRecord* Self, TPlugStream* Stream,
                                    int32_t Save);                                         /* 3 */
  /* Name points at a host buffer of 256 bytes: the plugin writes at most 255
     bytes and the terminating zero. */
  void (VANTIC_CALL* GetName)(TVanticPlugRecord* Self, int32_t Section, int32_t Index,
                              int32_t Value, char* Name);                                  /* 4 */
  int32_t (VANTIC_CALL* ProcessEvent)(TVanticPlugRecord* Self, int32_t EventID,
                                      int32_t EventValue, int32_t Flags);                  /* 5 */
  int32_t (VANTIC_CALL* ProcessParam)(TVanticPlugRecord* Self, int32_t Index, int32_t Value,
                                      int32_t Flags);                                      /* 6 */
  TVanticPlaceholder Placeholder7;                                                         /* 7 */
  /* Buffer: interleaved stereo floats the plugin adds into; Length: frames. */
  void (VANTIC_CALL* RenderGenerator)(TVanticPlugRecord* Self, float* Buffer,
                                      int32_t* Length);                                    /* 8 */
  intptr_t (VANTIC_CALL* TriggerVoice)(TVanticPlugRecord* Self, TVanticVoiceParams* Params,
                                       intptr_t HostTag);                                  /* 9 */
  void (VANTIC_CALL* ReleaseVoice)(TVanticPlugRecord* Self, intptr_t Voice);               /* 10 */
  void (VANTIC_CALL* KillVoice)(TVanticPlugRecord* Self, intptr_t Voice);                  /* 11 */
  int32_t (VANTIC_CALL* VoiceEvent)(TVanticPlugRecord* Self, intptr_t Voice, int32_t EventID,
                                    int32_t EventValue, int32_t Flags);                    /* 12 */
  TVanticPlaceholder Placeholder13, Placeholder14, Placeholder15, Placeholder16,
      Placeholder17;                                                                       /* 13-17 */
} TVanticPlugTable;

/* The plugin object as the host sees it. */
#define VANTIC_PLUG_RESERVED_BYTES 132
struct TVanticPlugRecord {
  const TVanticPlugTable* Table;
  intptr_t Tag;                   /* the tag passed to CreatePlugInstance */
  const TVanticPlugInfo* Info;    /* set by the engine's constructor */
  intptr_t EditorHandle;          /* 0 until the host shows or hides the editor */
  uint8_t Reserved[VANTIC_PLUG_RESERVED_BYTES]; /* zero; the plugin never writes here */
};

/* ---- Host operation table (plugin to host), slot order ------------------- */

typedef void (VANTIC_CALL* TVanticHostReserved)(void);

typedef struct TVanticHostTable {
  intptr_t (VANTIC_CALL* Dispatcher)(TVanticHostRecord* Host, intptr_t Tag, int32_t ID,
                                     int32_t Index, intptr_t Value);                        /* 0 */
  int32_t (VANTIC_CALL* OnParamChanged)(TVanticHostRecord* Host, intptr_t Tag, int32_t Index,
                                        int32_t Value);                                     /* 1 */
  int32_t (VANTIC_CALL* OnHint)(TVanticHostRecord* Host, intptr_t Tag, const char* Text);   /* 2 */
  TVanticHostReserved Reserved3, Reserved4;                                                 /* 3-4 */
  /* Code -1: the voice has fallen silent (the host kills it later);
     Code 0: the plugin has freed the voice itself. */
  int32_t (VANTIC_CALL* VoiceEnded)(TVanticHostRecord* Host, intptr_t VoiceTag, int32_t Code); /* 5 */
  /* Answers to IDs 3 and 5 carry the bits of a 32-bit float in their low 32 bits. */
  intptr_t (VANTIC_CALL* VoiceDispatcher)(TVanticHostRecord* Host, intptr_t VoiceTag, int32_t ID,
                                          int32_t Index, intptr_t Value);                   /* 6 */
  void (VANTIC_CALL* Lock)(TVanticHostRecord* Host);                                        /* 7 */
  void (VANTIC_CALL* Unlock)(TVanticHostRecord* Host);                                      /* 8 */
  TVanticHostReserved Reserved9, Reserved10, Reserved11, Reserved12, Reserved13, Reserved14,
      Reserved15, Reserved16;                                                               /* 9-16 */
  double (VANTIC_CALL* GetSongTime)(TVanticHostRecord* Host);                               /* 17 */
  TVanticHostReserved Reserved18, Reserved19;                                               /* 18-19 */
  float* (VANTIC_CALL* GetMixBuffer)(TVanticHostRecord* Host, int32_t Track);               /* 20 */
  TVanticHostReserved Reserved21, Reserved22, Reserved23, Reserved24, Reserved25, Reserved26,
      Reserved27, Reserved28, Reserved29, Reserved30, Reserved31, Reserved32, Reserved33;   /* 21-33 */
  void (VANTIC_CALL* LockMix)(TVanticHostRecord* Host);                                     /* 34 */
  void (VANTIC_CALL* UnlockMix)(TVanticHostRecord* Host);                                   /* 35 */
} TVanticHostTable;

/* The host object as the plugin sees it: the table and, as the fourth
   pointer-sized field, the main window handle. */
struct TVanticHostRecord {
  const TVanticHostTable* Table;
  intptr_t HostReserved1;
  intptr_t HostReserved2;
  intptr_t MainWindow;
};

/* ---- The export -------------------------------------------------------- */

typedef TVanticPlugRecord* (VANTIC_CALL* TCreatePlugInstance)(TVanticHostRecord* Host, intptr_t Tag);
#define VANTIC_EXPORT_NAME "CreatePlugInstance"

/* ---- Host-to-plugin messages (plugin Dispatcher) ----------------------- */

#define HPM_ShowEditor 0            /* Value: parent window, 0 = hide */
#define HPM_SetFlags 1              /* Value: host flags; bit 4 = render quality */
#define HPM_Reset 2
#define HPM_SetBlockLength 3        /* Value: maximum frames per block */
#define HPM_SetSampleRate 4         /* Value: Hz */
#define HPM_Query7 7                /* answers 2 */
#define HPM_SongEvent11 11
#define HPM_SetSongSync 12          /* Value: 1 = song sync on */
#define HPM_SongEvent13 13
#define HPM_SetTimebase 14          /* Value: pointer to TVanticTimebase */
#define HPM_SetTrackCount 17        /* Value: highest selectable mixer track */
#define HPM_LoadShapeFile 18        /* Value: pointer to a file name */
#define HPM_SetAnimationInterval 21 /* Value: milliseconds */
#define HPM_EditorCommand 23        /* Index: command code; answers 1 when handled */
#define HPM_GetParamFlags 26        /* Index: parameter */

#define HPM_FLAG_RENDER_QUALITY 16

/* Outside the documented range, for the host stand-in and the tests: without
   an editor these are its only route to the editor menu's DX7 import.
   HPM_ReadDX7File: Value points at a zero-terminated file name; reads the bank
   and converts its first voice; answers the number of voices read (0 when
   the file gave none). HPM_ConvertDX7Voice: Index is a voice of the bank read
   last (from 0); answers 1 when it was converted, else 0. */
#define HPM_ReadDX7File 0x54560001
#define HPM_ConvertDX7Voice 0x54560002

/* ---- Events (ProcessEvent) --------------------------------------------- */

#define PE_Tempo 0       /* EventValue: the bits of a float, beats per minute */
#define PE_VoiceLimit 1  /* EventValue: most main voices at once, 0 = no limit */

/* ---- Plugin-to-host messages (host Dispatcher) ------------------------- */

#define PHM_ParamMenuAction 0
#define PHM_EditorResized 2
#define PHM_GetMenuItem 18      /* answers a TVanticMenuItem*, nil after the last item */
#define PHM_NoteOn 20
#define PHM_NoteOff 21
#define PHM_ShowProgress 22     /* Value: pointer to a text */
#define PHM_Startup23 23
#define PHM_GetProgramPath 29   /* answers a folder path ending in '/' */
#define PHM_Startup33 33
#define PHM_DragActive 40
#define PHM_GetMainWindow 46

/* ---- Per-voice queries (host VoiceDispatcher) -------------------------- */

#define PVD_GlideInvert 2
#define PVD_Velocity 3
#define PVD_ReleaseVelocity 5
#define PVD_Query6 6

/* ---- Layout checks ----------------------------------------------------- */

#if defined(__cplusplus)
#define VANTIC_STATIC_ASSERT static_assert
#else
#define VANTIC_STATIC_ASSERT _Static_assert
#endif

VANTIC_STATIC_ASSERT(offsetof(TVanticVoiceParams, Pitch) == 8, "voice record");
VANTIC_STATIC_ASSERT(offsetof(TVanticVoiceParams, Pan) == 20, "voice record");
VANTIC_STATIC_ASSERT(offsetof(TVanticVoiceParams, ModY) == 36, "voice record");
VANTIC_STATIC_ASSERT(sizeof(TVanticTimebase) == 12, "time-base record");
VANTIC_STATIC_ASSERT(sizeof(TVanticPlugTable) == 18 * sizeof(void*), "plugin table");
VANTIC_STATIC_ASSERT(sizeof(TVanticHostTable) == 36 * sizeof(void*), "host table");
VANTIC_STATIC_ASSERT(offsetof(TVanticHostTable, UnlockMix) == 35 * sizeof(void*), "host slot 35");
VANTIC_STATIC_ASSERT(offsetof(TVanticHostTable, GetSongTime) == 17 * sizeof(void*), "host slot 17");
VANTIC_STATIC_ASSERT(offsetof(TVanticHostTable, GetMixBuffer) == 20 * sizeof(void*), "host slot 20");
VANTIC_STATIC_ASSERT(offsetof(TVanticPlugTable, VoiceEvent) == 12 * sizeof(void*), "plugin slot 12");
VANTIC_STATIC_ASSERT(offsetof(TVanticHostRecord, MainWindow) == 3 * sizeof(void*), "MainWindow");
VANTIC_STATIC_ASSERT(offsetof(TVanticPlugRecord, Reserved) == 4 * sizeof(void*), "plugin record");
VANTIC_STATIC_ASSERT(offsetof(TVanticPlugInfo, Reserved) == 8 + 3 * sizeof(void*), "info record");
#if defined(__i386__)
/* The documented 32-bit layout, checked by a -m32 syntax-only build. */
VANTIC_STATIC_ASSERT(sizeof(TVanticPlugRecord) == 148, "plugin object 148 bytes");
VANTIC_STATIC_ASSERT(sizeof(TVanticPlugInfo) == 152, "info record 152 bytes");
VANTIC_STATIC_ASSERT(offsetof(TVanticHostRecord, MainWindow) == 12, "MainWindow at 12");
VANTIC_STATIC_ASSERT(sizeof(TVanticPlugTable) == 72, "plugin table 72 bytes");
VANTIC_STATIC_ASSERT(offsetof(TVanticHostTable, UnlockMix) == 140, "host slot 35 at 140");
VANTIC_STATIC_ASSERT(sizeof(TVanticMenuItem) == 8, "menu record 8 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif /* TAVMIR_PLUG_ABI_H */
