/* A stand-in for LAMEEnc.so, for the MP3 writer's tests: every chunk
 * "encodes" to the text of its value count. Variants: FAKE_LAME_NO_CLOSE
 * lacks beCloseStream; FAKE_LAME_FAIL_THIRD_CHUNK refuses the third chunk. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "LameEncContract.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct {
  int Chunks;
} Stream;

EXPORT uint32_t beInitStream(const uint8_t* Config, uint32_t* Frames, uint32_t* OutputSize, TLameStream* Handle) {
  (void)Config;
  *Frames = LAME_CHUNK_FRAMES;
  *OutputSize = 64;
  *Handle = (TLameStream)calloc(1, sizeof(Stream));
  return LAME_OK;
}

EXPORT uint32_t beEncodeChunk(TLameStream Handle, uint32_t Count, const int16_t* Samples, uint8_t* Output,
                              uint32_t* Written) {
  (void)Samples;
  Stream* s = (Stream*)Handle;
  ++s->Chunks;
#ifdef FAKE_LAME_FAIL_THIRD_CHUNK
  if (s->Chunks == 3) return LAME_ENCODER_FAILED;
#endif
  *Written = (uint32_t)snprintf((char*)Output, 64, "%u\n", Count);
  return LAME_OK;
}

EXPORT uint32_t beDeinitStream(TLameStream Handle, uint8_t* Output, uint32_t* Written) {
  (void)Handle;
  memcpy(Output, "end\n", 4);
  *Written = 4;
  return LAME_OK;
}

#ifndef FAKE_LAME_NO_CLOSE
EXPORT uint32_t beCloseStream(TLameStream Handle) {
  free((void*)Handle);
  return LAME_OK;
}
#endif
