/* A scripted stand-in for Elastique.so: every object answers what the test
   set through ElStub_Set, and every call is written to a log the test reads
   through ElStub_Log. Built as variants: "scripted" and "no_marks" (without
   the pitch-marks creator). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ElastiqueABI.h"

#define EXPORT __attribute__((visibility("default")))

static char gLog[65536];
static int gInputAnswer = 512, gDrainForever = 0, gDrainFrames = 0, gBeats = 8, gDownbeat = 1;
static double gEstimate = 120.0;
static int gAnalyse = 0, gSegmentCount = 0;
static ElSegment gSegments[16];

static void Log(const char* text) {
  size_t n = strlen(gLog);
  if (n + strlen(text) + 2 < sizeof gLog) {
    strcat(gLog, text);
    strcat(gLog, " ");
  }
}

EXPORT const char* ElStub_Log(void) { return gLog; }
EXPORT void ElStub_ClearLog(void) { gLog[0] = 0; }
EXPORT void ElStub_Set(const char* key, double value) {
  if (!strcmp(key, "input")) gInputAnswer = (int)value;
  else if (!strcmp(key, "drain_forever")) gDrainForever = (int)value;
  else if (!strcmp(key, "drain_frames")) gDrainFrames = (int)value;
  else if (!strcmp(key, "beats")) gBeats = (int)value;
  else if (!strcmp(key, "downbeat")) gDownbeat = (int)value;
  else if (!strcmp(key, "estimate")) gEstimate = value;
  else if (!strcmp(key, "analyse")) gAnalyse = (int)value;
}
EXPORT void ElStub_SetSegment(int index, float pitch, int weight, int first, int last) {
  if (index < 0 || index >= 16) return;
  memset(&gSegments[index], 0, sizeof gSegments[index]);
  gSegments[index].Pitch = pitch;
  gSegments[index].Weight = weight;
  gSegments[index].FirstFrame = first;
  gSegments[index].LastFrame = last;
  if (index + 1 > gSegmentCount) gSegmentCount = index + 1;
}
EXPORT void ElStub_ClearSegments(void) { gSegmentCount = 0; }

static int32_t Unused(void* self) { (void)self; return -1; }

/* ---- stretch engine: op 1 writes BlockSize frames of 0.25, op 7 frames of 0.5 */
typedef struct { ElStretchEngine Base; int32_t Block, Channels; int drained; } TStretch;

static int32_t SRelease(void* s) { Log("0"); free(s); return 0; }
static int32_t SProcess(void* self, float* const* b, int32_t frames) {
  TStretch* s = (TStretch*)self;
  char t[32];
  snprintf(t, sizeof t, "1:%d", frames);
  Log(t);
  for (int c = 0; c < s->Channels; ++c)
    for (int i = 0; i < s->Block; ++i) b[c][i] = 0.25f;
  return 0;
}
static int32_t SInput(void* self) { (void)self; Log("3"); return gInputAnswer; }
static int32_t SFactors(void* self, float stretch, float* pitch) {
  (void)self;
  char t[48];
  snprintf(t, sizeof t, "5:%g,%g", stretch, pitch ? *pitch : -1.0f);
  Log(t);
  return 0;
}
static int32_t SReset(void* self) { ((TStretch*)self)->drained = 0; Log("6"); return 0; }
static int32_t SDrain(void* self, float* const* b) {
  TStretch* s = (TStretch*)self;
  Log("7");
  int n = gDrainForever ? s->Block : (gDrainFrames - s->drained < s->Block ? gDrainFrames - s->drained : s->Block);
  if (n <= 0) return 0;
  for (int c = 0; c < s->Channels; ++c)
    for (int i = 0; i < n; ++i) b[c][i] = 0.5f;
  s->drained += n;
  return n;
}
static int32_t SFactor(void* self, float f) { (void)self; char t[32]; snprintf(t, sizeof t, "10:%g", f); Log(t); return 0; }
static int32_t SOrder(void* self, int32_t o) { (void)self; char t[32]; snprintf(t, sizeof t, "11:%d", o); Log(t); return 0; }
static const ElStretchOps StretchOps = {SRelease, SProcess, Unused, SInput, Unused, SFactors,
                                        SReset, SDrain, Unused, Unused, SFactor, SOrder};

EXPORT ElStretchEngine* ElPro_CreateInstance(int32_t BlockSize, int32_t Channels, float Rate, int32_t Mode) {
  (void)Rate, (void)Mode;
  Log("create");
  TStretch* s = (TStretch*)calloc(1, sizeof *s);
  s->Base.Ops = &StretchOps;
  s->Block = BlockSize;
  s->Channels = Channels;
  return &s->Base;
}

/* ---- tempo engine: beat i at frame 1000 (i + 1), tempo 120 */
typedef struct { ElTempoEngine Base; } TTempo;
static int32_t TRelease(void* t) { free(t); return 0; }
static int32_t TFeed(void* self, const float* const* b, int32_t frames) { (void)self, (void)b, (void)frames; return 0; }
static int32_t TFinish(void* self, int32_t z) { (void)self, (void)z; return 0; }
static int32_t TReady(void* self) { (void)self; return 1; }
static double TEstimate(void* self) { (void)self; return gEstimate; }
static int32_t TOnsets(void* self, const ElOnset** l, int32_t* n, int32_t* a, int32_t* b, int32_t* c) {
  (void)self, (void)a, (void)b, (void)c;
  *l = 0;
  *n = 0;
  return 0;
}
static int32_t TGrid(void* self, float low, int32_t a, int32_t b, int32_t c) { (void)self, (void)low, (void)a, (void)b, (void)c; return 0; }
static int32_t TCount(void* self) { (void)self; return gBeats; }
static int32_t TDown(void* self, int32_t per) { (void)self, (void)per; return gDownbeat; }
static int32_t TBeat(void* self, ElBeat* r, int32_t i) {
  (void)self;
  if (i < 0 || i >= gBeats) return -1;
  r->Frame = 1000 * (i + 1);
  r->Tempo = 120.0f;
  return 0;
}
static const ElTempoOps TempoOps = {TRelease, Unused, TFeed, TFinish, TReady, TEstimate, TOnsets, Unused,
                                    Unused, Unused, TGrid, TCount, Unused, TDown, TBeat};
EXPORT ElTempoEngine* Auftakt_CreateInstance(int32_t Rate, int32_t Channels) {
  (void)Rate, (void)Channels;
  TTempo* t = (TTempo*)calloc(1, sizeof *t);
  t->Base.Ops = &TempoOps;
  return &t->Base;
}

/* ---- pitch objects: the segments the test set; feeds logged as "feed:N" */
typedef struct { ElPitchMarks Base; } TMarks;
typedef struct { ElPitchAnalyser Base; } TPitch;
static int32_t MRelease(void* m) { free(m); return 0; }
static int32_t MSize(void* self, int32_t n) { (void)self; char t[32]; snprintf(t, sizeof t, "marks:%d", n); Log(t); return 0; }
static const ElPitchMarksOps MarksOps = {MRelease, Unused, Unused, MSize};
static int32_t PRelease(void* p) { free(p); return 0; }
static int32_t PFeed(void* self, const float* const* b, int32_t n) { (void)self, (void)b; char t[32]; snprintf(t, sizeof t, "feed:%d", n); Log(t); return 0; }
static int32_t PAnalyse(void* self) { (void)self; return gAnalyse; }
static int32_t PSegments(void* self, const ElSegment** l) { (void)self; *l = gSegments; return gSegmentCount; }
static float PReference(void* self) { (void)self; return 0.0f; }
static const ElPitchOps PitchOps = {PRelease, PFeed, Unused, Unused, PAnalyse, PSegments, Unused, Unused, Unused, PReference};

#ifndef STUB_NO_MARKS
EXPORT ElPitchMarks* SolPitchAn_CreatePitchMarks(void) {
  TMarks* m = (TMarks*)calloc(1, sizeof *m);
  m->Base.Ops = &MarksOps;
  return &m->Base;
}
#endif
EXPORT ElPitchAnalyser* SolPitchAn_CreateInstance(void* marks, float Rate, int32_t Channels) {
  (void)Rate, (void)Channels;
  if (!marks) return 0;
  TPitch* p = (TPitch*)calloc(1, sizeof *p);
  p->Base.Ops = &PitchOps;
  return &p->Base;
}
