/* A stand-in for oggio.so, for the binding's tests. Its "decode" of any file
 * is two channels of four frames (left 0.25 * (i + 1), right the negative),
 * titled "Fake"; its "encode" writes the frame counts it gets as text.
 * Variants: FAKE_OGGIO_DIRTY_FP leaves a changed MXCSR behind every call;
 * FAKE_OGGIO_LOAD_ONLY exports only the two load entries;
 * FAKE_OGGIO_FAIL_SECOND_BLOCK refuses the second block it is given. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include "OggioRecords.h"

#define EXPORT __attribute__((visibility("default")))

static void Dirty(void) {
#ifdef FAKE_OGGIO_DIRTY_FP
  _mm_setcsr(0x5F80); /* round toward zero, flush to zero off */
#endif
}

EXPORT int32_t OggioLoadFile(const char* FileName, TOggDecodeRecord* Record, TOggProgress Progress) {
  (void)FileName;
  Dirty();
  Record->SampleRate = 22050;
  Record->Channels = 2;
  Record->Frames = 4;
  Record->ChannelData = (float**)calloc(2, sizeof(float*));
  for (int c = 0; c < 2; ++c) {
    Record->ChannelData[c] = (float*)malloc(4 * sizeof(float));
    for (int i = 0; i < 4; ++i) Record->ChannelData[c][i] = (c ? -0.25f : 0.25f) * (float)(i + 1);
  }
  Record->Title = strdup("Fake");
  if (Progress) Progress(4, 4);
  Dirty();
  return 0;
}

EXPORT int32_t OggioFreeInfo(TOggDecodeRecord* Record) {
  Dirty();
  for (int c = 0; c < Record->Channels; ++c) free(Record->ChannelData[c]);
  free(Record->ChannelData);
  free(Record->Title);
  free(Record->Comment);
  memset(Record, 0, sizeof *Record);
  return 0;
}

#ifndef FAKE_OGGIO_LOAD_ONLY
typedef struct {
  FILE* File;
  int Blocks;
} Encoder;

EXPORT int32_t OggioSaveInit(const char* FileName, const TOggEncodeRecord* Record, void** Handle) {
  (void)Record;
  Dirty();
  Encoder* e = (Encoder*)calloc(1, sizeof(Encoder));
  e->File = fopen(FileName, "wb");
  if (!e->File) {
    free(e);
    return -1;
  }
  fputs("FAKE\n", e->File);
  *Handle = e;
  return 0;
}

EXPORT int32_t OggioSaveEncode(void* Handle, const float* Block, int32_t Frames) {
  (void)Block;
  Dirty();
  Encoder* e = (Encoder*)Handle;
  ++e->Blocks;
  fprintf(e->File, "%d\n", Frames);
#ifdef FAKE_OGGIO_FAIL_SECOND_BLOCK
  if (e->Blocks == 2) return -7;
#endif
  return 0;
}

EXPORT int32_t OggioSaveFinish(void* Handle) {
  Dirty();
  Encoder* e = (Encoder*)Handle;
  const int closed = fclose(e->File);
  free(e);
  return closed == 0 ? 0 : -2;
}
#endif
