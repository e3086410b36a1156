/* The contract of Elastique.so, the time-stretch and analysis library of the
   program folder: four creators, and objects whose first field points to a
   table of operations. Every operation takes its object first; positions the
   object does not use hold a function answering -1, never null. Results are
   0 when done, negative when refused, unless a value is documented.

   Buffers are one float pointer per channel. A list handed out by an object
   (onsets, segments) belongs to it until the next call of that operation, a
   reset or the release. An object serves one thread at a time; objects on
   different threads run at once. */
#ifndef TAVMIR_ELASTIQUE_ABI_H
#define TAVMIR_ELASTIQUE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EL_STRETCH_CREATOR "ElPro_CreateInstance"
#define EL_TEMPO_CREATOR "Auftakt_CreateInstance"
#define EL_PITCH_MARKS_CREATOR "SolPitchAn_CreatePitchMarks"
#define EL_PITCH_CREATOR "SolPitchAn_CreateInstance"

typedef int32_t (*ElUnusedOp)(void* Self);

/* ---- Records */

typedef struct ElOnset {
  int32_t Frame;    /* where the attack starts */
  float Strength;   /* the onset descriptor there */
  int32_t Zero[2];
} ElOnset;

typedef struct ElBeat {
  int32_t Frame;
  float Tempo;      /* BPM from the intervals to its neighbours */
} ElBeat;

typedef struct ElSegment {
  float Pitch;      /* MIDI note number with fraction, 69 = 440 Hz */
  int32_t Zero0;
  int32_t Weight;   /* frames x RMS */
  int32_t FirstFrame;
  int32_t LastFrame;
  int32_t Zero1[2];
} ElSegment;

/* ---- Stretch engine */

typedef struct ElStretchOps {
  int32_t (*Release)(void* Self);                                    /* 0 */
  int32_t (*Process)(void* Self, float* const* Buffers, int32_t Frames); /* 1: BlockSize frames out */
  ElUnusedOp Unused2;
  int32_t (*InputWanted)(void* Self);                                /* 3: at least 1 */
  ElUnusedOp Unused4;
  int32_t (*SetFactors)(void* Self, float Stretch, float* Pitch);    /* 5: pitch used written back */
  int32_t (*Reset)(void* Self);                                      /* 6 */
  int32_t (*Drain)(void* Self, float* const* Buffers);               /* 7: frames, 0 after the last */
  ElUnusedOp Unused8;
  ElUnusedOp Unused9;
  int32_t (*SetEnvelopeFactor)(void* Self, float Factor);            /* 10 */
  int32_t (*SetEnvelopeOrder)(void* Self, int32_t Order);            /* 11 */
} ElStretchOps;

typedef struct ElStretchEngine {
  const ElStretchOps* Ops;
} ElStretchEngine;

/* ---- Tempo engine */

typedef struct ElTempoOps {
  int32_t (*Release)(void* Self);                                           /* 0 */
  ElUnusedOp Unused1;
  int32_t (*Feed)(void* Self, const float* const* Buffers, int32_t Frames); /* 2 */
  int32_t (*Finish)(void* Self, int32_t Zero);                              /* 3 */
  int32_t (*EstimateReady)(void* Self);                                     /* 4: non-zero = yes */
  double (*Estimate)(void* Self);                                           /* 5: BPM */
  int32_t (*Onsets)(void* Self, const ElOnset** List, int32_t* Count, int32_t* Out1, int32_t* Out2,
                    int32_t* Out3);                                         /* 6 */
  ElUnusedOp Unused7;
  ElUnusedOp Unused8;
  ElUnusedOp Unused9;
  int32_t (*BuildGrid)(void* Self, float LowestTempo, int32_t Zero1, int32_t Zero2, int32_t Zero3); /* 10 */
  int32_t (*BeatCount)(void* Self);                                         /* 11 */
  ElUnusedOp Unused12;
  int32_t (*DownbeatIndex)(void* Self, int32_t BeatsPerBar);                /* 13 */
  int32_t (*Beat)(void* Self, ElBeat* Record, int32_t Index);               /* 14 */
} ElTempoOps;

typedef struct ElTempoEngine {
  const ElTempoOps* Ops;
} ElTempoEngine;

/* ---- Pitch marks and pitch analyser */

typedef struct ElPitchMarksOps {
  int32_t (*Release)(void* Self);                     /* 0 */
  ElUnusedOp Unused1;
  ElUnusedOp Unused2;
  int32_t (*SetBufferSize)(void* Self, int32_t Size); /* 3: <= 0 keeps 8192 */
} ElPitchMarksOps;

typedef struct ElPitchMarks {
  const ElPitchMarksOps* Ops;
} ElPitchMarks;

typedef struct ElPitchOps {
  int32_t (*Release)(void* Self);                                           /* 0 */
  int32_t (*Feed)(void* Self, const float* const* Buffers, int32_t Frames); /* 1 */
  ElUnusedOp Unused2;
  ElUnusedOp Unused3;
  int32_t (*Analyse)(void* Self);                                           /* 4: 0 = a segment found */
  int32_t (*Segments)(void* Self, const ElSegment** List);                  /* 5: count */
  ElUnusedOp Unused6;
  ElUnusedOp Unused7;
  ElUnusedOp Unused8;
  float (*ReferencePitch)(void* Self);                                      /* 9 */
} ElPitchOps;

typedef struct ElPitchAnalyser {
  const ElPitchOps* Ops;
} ElPitchAnalyser;

/* ---- Creators: null for channels outside 1..2, a rate not finite or not
   above 0, a block size outside 1..65536, or null pitch marks. */

typedef ElStretchEngine* (*ElPro_CreateInstance_t)(int32_t BlockSize, int32_t Channels, float Rate,
                                                    int32_t Mode);
typedef ElTempoEngine* (*Auftakt_CreateInstance_t)(int32_t Rate, int32_t Channels);
typedef ElPitchMarks* (*SolPitchAn_CreatePitchMarks_t)(void);
typedef ElPitchAnalyser* (*SolPitchAn_CreateInstance_t)(void* PitchMarks, float Rate, int32_t Channels);

/* ---- Layout */

#ifdef __cplusplus
#define EL_STATIC_ASSERT static_assert
#else
#define EL_STATIC_ASSERT _Static_assert
#endif
#define EL_AT(type, field, k) EL_STATIC_ASSERT(offsetof(type, field) == (k) * sizeof(void*), #type "." #field)

EL_AT(ElStretchOps, Release, 0);
EL_AT(ElStretchOps, Process, 1);
EL_AT(ElStretchOps, InputWanted, 3);
EL_AT(ElStretchOps, SetFactors, 5);
EL_AT(ElStretchOps, Reset, 6);
EL_AT(ElStretchOps, Drain, 7);
EL_AT(ElStretchOps, SetEnvelopeFactor, 10);
EL_AT(ElStretchOps, SetEnvelopeOrder, 11);
EL_AT(ElTempoOps, Release, 0);
EL_AT(ElTempoOps, Feed, 2);
EL_AT(ElTempoOps, Finish, 3);
EL_AT(ElTempoOps, EstimateReady, 4);
EL_AT(ElTempoOps, Estimate, 5);
EL_AT(ElTempoOps, Onsets, 6);
EL_AT(ElTempoOps, BuildGrid, 10);
EL_AT(ElTempoOps, BeatCount, 11);
EL_AT(ElTempoOps, DownbeatIndex, 13);
EL_AT(ElTempoOps, Beat, 14);
EL_AT(ElPitchMarksOps, Release, 0);
EL_AT(ElPitchMarksOps, SetBufferSize, 3);
EL_AT(ElPitchOps, Release, 0);
EL_AT(ElPitchOps, Feed, 1);
EL_AT(ElPitchOps, Analyse, 4);
EL_AT(ElPitchOps, Segments, 5);
EL_AT(ElPitchOps, ReferencePitch, 9);
EL_STATIC_ASSERT(sizeof(ElOnset) == 16 && offsetof(ElOnset, Strength) == 4, "onset record");
EL_STATIC_ASSERT(sizeof(ElBeat) == 8 && offsetof(ElBeat, Tempo) == 4, "beat record");
EL_STATIC_ASSERT(sizeof(ElSegment) == 28 && offsetof(ElSegment, Weight) == 8 &&
                     offsetof(ElSegment, FirstFrame) == 12 && offsetof(ElSegment, LastFrame) == 16,
                 "segment record");
#undef EL_AT

#ifdef __cplusplus
}
#endif

#endif
