/* The reverb record: the settings, line layout and coefficients that the
   engine's reverb object keeps and that Reverb.so reads and updates through
   its one entry point. Both sides include this header; the library never
   sees the object's class, only this C struct.

   Fields stand in their documented order. Pointers are pointer-sized, so the
   64-bit offsets grow past the first pointer; each area that belongs to the
   library is a reserved byte array of its documented size. Every byte starts
   as zero. */
#ifndef TAVMIR_REVERB_RECORD_H
#define TAVMIR_REVERB_RECORD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define REVERB_LINE_COUNT 12     /* delay lines 0-11 */
#define REVERB_TAP_COUNT 7       /* output taps per channel */
#define REVERB_ENTRY_POINT "Process_Vantic_32FM_32FS"

typedef struct TReverbRecord {
  const void* ClassRef;           /* the object that owns the record */
  float LowCut;                   /* Hz, 0 = off */
  float HighCut;                  /* units of 100 Hz, 0 = off */
  int32_t PreDelay;               /* samples */
  int32_t Room;                   /* room size 0..100 */
  int32_t Diffusion;              /* percent 0..100 */
  float Decay;                    /* decay time (-60 dB) in samples */
  float HighDamp;                 /* units of 100 Hz, 0 = off */
  int32_t Colour;                 /* bass decay mode 0..4 */
  uint8_t LibraryArea36[68];      /* library-owned, kept across Clear */
  uint8_t RunState104[12];        /* library-owned, zeroed by Clear */
  float LowCutCoef;               /* first-order all-pass coefficient of the low cut */
  float LoopGain;                 /* gain of the main loop */
  float EarlyGain3;               /* all-pass gain of lines 4 and 8 */
  float EarlyGain4;               /* all-pass gain of lines 6 and 10 */
  float EarlyGain1;               /* all-pass gain of lines 0 and 1 */
  float EarlyGain2;               /* all-pass gain of lines 2 and 3 */
  float HighCutCoef;              /* one-pole coefficient of the high cut, 1 = off */
  float HighDampCoef;             /* one-pole coefficient of the damping, 1 = off */
  uint8_t RunState148[8];         /* library-owned, zeroed by Clear */
  float BassCrossCoef;            /* all-pass coefficient of the 500 Hz crossover */
  float BassGain;                 /* extra low-frequency loop gain, (Y - 1) / 2 */
  uint8_t RunState164[16];        /* library-owned, zeroed by Clear */
  int32_t BufferLength;           /* Singles in the line memory */
  float* LinePtrs[REVERB_LINE_COUNT];   /* start of each delay line */
  float* PreDelayPtr;                   /* start of the pre-delay line */
  uint8_t LibraryArea236[4];            /* library-owned */
  int32_t LinePos[REVERB_LINE_COUNT];   /* current position in each line */
  int32_t PreDelayPos;
  uint8_t LibraryArea292[4];            /* library-owned */
  int32_t LineLen[REVERB_LINE_COUNT];   /* current length of each line, at least 1 */
  int32_t PreDelayLen;                  /* max(PreDelay, 1) */
  uint8_t LibraryArea348[4];            /* library-owned */
  int32_t AllPassLenA[REVERB_TAP_COUNT];  /* left output taps */
  int32_t AllPassLenB[REVERB_TAP_COUNT];  /* right output taps */
  uint8_t LibraryArea408[128];          /* library-owned */
  int32_t LastRoom;                     /* Room when the lines were last cleared */
  uint8_t LibraryArea540[128];          /* library-owned */
  float* Lines;                         /* the line memory, BufferLength Singles */
  uint8_t Dirty;                        /* coefficients are recomputed before the next block */
  uint8_t LibraryArea673[3];            /* library-owned */
  int32_t Rate;                         /* sample rate */
} TReverbRecord;

/* Replaces Count frames of Dst (interleaved stereo) with the reverb of Count
   mono samples of Src, reading and updating Self. Src and Dst do not overlap.
   A record whose lines or positions lie outside its memory gives silence. */
typedef void (*TReverbProcessProc)(const float* Src, float* Dst, int32_t Count,
                                   TReverbRecord* Self);

#if defined(__cplusplus)
#define REVERB_STATIC_ASSERT static_assert
#else
#define REVERB_STATIC_ASSERT _Static_assert
#endif

#if defined(__x86_64__)
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LowCut) == 8, "LowCut");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Colour) == 36, "Colour");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, RunState104) == 108, "first running state");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LowCutCoef) == 120, "LowCutCoef");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, HighDampCoef) == 148, "HighDampCoef");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, RunState148) == 152, "second running state");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, BassGain) == 164, "BassGain");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, RunState164) == 168, "third running state");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, BufferLength) == 184, "BufferLength");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LinePtrs) == 192, "LinePtrs");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, PreDelayPtr) == 288, "PreDelayPtr");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LinePos) == 300, "LinePos");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, PreDelayPos) == 348, "PreDelayPos");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LineLen) == 356, "LineLen");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, PreDelayLen) == 404, "PreDelayLen");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, AllPassLenA) == 412, "AllPassLenA");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, AllPassLenB) == 440, "AllPassLenB");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LastRoom) == 596, "LastRoom");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Lines) == 728, "Lines");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Dirty) == 736, "Dirty");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Rate) == 740, "Rate");
REVERB_STATIC_ASSERT(sizeof(TReverbRecord) == 744, "record size");
#endif

#if defined(__i386__)
/* The documented 32-bit layout, checked by a -m32 syntax-only build. */
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LowCut) == 4, "LowCut at 4");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, HighCut) == 8, "HighCut at 8");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, PreDelay) == 12, "PreDelay at 12");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Room) == 16, "Room at 16");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Diffusion) == 20, "Diffusion at 20");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Decay) == 24, "Decay at 24");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, HighDamp) == 28, "HighDamp at 28");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Colour) == 32, "Colour at 32");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, RunState104) == 104, "running state at 104");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LowCutCoef) == 116, "LowCutCoef at 116");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LoopGain) == 120, "LoopGain at 120");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, EarlyGain3) == 124, "EarlyGain3 at 124");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, EarlyGain4) == 128, "EarlyGain4 at 128");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, EarlyGain1) == 132, "EarlyGain1 at 132");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, EarlyGain2) == 136, "EarlyGain2 at 136");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, HighCutCoef) == 140, "HighCutCoef at 140");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, HighDampCoef) == 144, "HighDampCoef at 144");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, RunState148) == 148, "running state at 148");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, BassCrossCoef) == 156, "BassCrossCoef at 156");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, BassGain) == 160, "BassGain at 160");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, RunState164) == 164, "running state at 164");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, BufferLength) == 180, "BufferLength at 180");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LinePtrs) == 184, "LinePtrs at 184");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, PreDelayPtr) == 232, "PreDelayPtr at 232");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LinePos) == 240, "LinePos at 240");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, PreDelayPos) == 288, "PreDelayPos at 288");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LineLen) == 296, "LineLen at 296");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, PreDelayLen) == 344, "PreDelayLen at 344");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, AllPassLenA) == 352, "AllPassLenA at 352");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, AllPassLenB) == 380, "AllPassLenB at 380");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, LastRoom) == 536, "LastRoom at 536");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Lines) == 668, "Lines at 668");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Dirty) == 672, "Dirty at 672");
REVERB_STATIC_ASSERT(offsetof(TReverbRecord, Rate) == 676, "Rate at 676");
REVERB_STATIC_ASSERT(sizeof(TReverbRecord) == 680, "record 680 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif /* TAVMIR_REVERB_RECORD_H */
