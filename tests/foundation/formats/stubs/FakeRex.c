/* A stand-in for the REX shared library, for tests and the fuzz build. It
 * reads its "file" as text lines of its own, never the real format:
 *   channels N / rate N / ticks N
 *   creator NAME|RIGHTS|URL|EMAIL|FREE
 *   fail create / fail info / fail creator
 *   slice TICKS FRAMES [noinfo] [norender]
 * and renders slice i as the constant (i + 1) / 8 on the left and its
 * negative on the right. Every call answers 1 for success. The fuzz build
 * sets FAKE_REX_FRAME_LIMIT, the most frames a slice may have. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
  int32_t ticks, frames, noInfo, noRender;
} Slice;

typedef struct {
  int32_t channels, rate, ticks;
  int failInfo, failCreator;
  char creator[5][256];
  Slice* slices;
  int32_t count;
} Loop;

static void Line(Loop* loop, const char* line, int* failCreate) {
  char word[32] = {0}, rest[1300] = {0};
  if (sscanf(line, "%31s %1299[^\n]", word, rest) < 1) return;
  if (strcmp(word, "channels") == 0) loop->channels = (int32_t)strtol(rest, NULL, 10);
  else if (strcmp(word, "rate") == 0) loop->rate = (int32_t)strtol(rest, NULL, 10);
  else if (strcmp(word, "ticks") == 0) loop->ticks = (int32_t)strtol(rest, NULL, 10);
  else if (strcmp(word, "fail") == 0) {
    if (strcmp(rest, "create") == 0) *failCreate = 1;
    if (strcmp(rest, "info") == 0) loop->failInfo = 1;
    if (strcmp(rest, "creator") == 0) loop->failCreator = 1;
  } else if (strcmp(word, "creator") == 0) {
    const char* p = rest;
    for (int k = 0; k < 5 && p; ++k) {
      const char* bar = strchr(p, '|');
      size_t n = bar ? (size_t)(bar - p) : strlen(p);
      if (n > 255) n = 255;
      memcpy(loop->creator[k], p, n);
      p = bar ? bar + 1 : NULL;
    }
  } else if (strcmp(word, "slice") == 0) {
    Slice s = {0, 0, 0, 0};
    char flags[2][16] = {{0}, {0}};
    sscanf(rest, "%d %d %15s %15s", &s.ticks, &s.frames, flags[0], flags[1]);
    for (int k = 0; k < 2; ++k) {
      if (strcmp(flags[k], "noinfo") == 0) s.noInfo = 1;
      if (strcmp(flags[k], "norender") == 0) s.noRender = 1;
    }
#ifdef FAKE_REX_FRAME_LIMIT
    /* The fuzz build keeps each slice small enough for the fuzzer's memory limit. */
    if (s.frames > FAKE_REX_FRAME_LIMIT) s.frames = FAKE_REX_FRAME_LIMIT;
#endif
    Slice* grown = realloc(loop->slices, sizeof(Slice) * (size_t)(loop->count + 1));
    if (!grown) return;
    loop->slices = grown;
    loop->slices[loop->count++] = s;
  }
}

EXPORT int32_t Open(void) { return 1; }
EXPORT void Close(void) {}

EXPORT int32_t REXCreate(intptr_t* handle, const char* buffer, int32_t size, void* callback, void* user) {
  (void)callback;
  (void)user;
  if (!handle || !buffer || size < 0) return 0;
  Loop* loop = calloc(1, sizeof(Loop));
  if (!loop) return 0;
  loop->channels = 2;
  loop->rate = 44100;
  int failCreate = 0;
  char line[1400];
  int32_t at = 0;
  while (at < size && loop->count < 200000) {
    int32_t n = 0;
    while (at + n < size && buffer[at + n] != '\n') ++n;
    const int32_t take = n < (int32_t)sizeof line - 1 ? n : (int32_t)sizeof line - 1;
    memcpy(line, buffer + at, (size_t)take);
    line[take] = 0;
    Line(loop, line, &failCreate);
    at += n + 1;
  }
  if (failCreate) {
    free(loop->slices);
    free(loop);
    return 0;
  }
  *handle = (intptr_t)loop;
  return 1;
}

EXPORT void REXDelete(intptr_t* handle) {
  if (!handle || !*handle) return;
  Loop* loop = (Loop*)*handle;
  free(loop->slices);
  free(loop);
  *handle = 0;
}

EXPORT int32_t REXGetInfo(intptr_t handle, int32_t size, int32_t* info) {
  Loop* loop = (Loop*)handle;
  if (!loop || size != 36 || loop->failInfo) return 0;
  memset(info, 0, 36);
  info[0] = loop->channels;
  info[1] = loop->rate;
  info[2] = loop->count;
  info[5] = loop->ticks;
  return 1;
}

EXPORT int32_t REXGetInfoFromBuffer(int32_t size, const char* buffer, int32_t infoSize, int32_t* info) {
  (void)size;
  (void)buffer;
  (void)infoSize;
  (void)info;
  return 0;
}

EXPORT int32_t REXGetCreatorInfo(intptr_t handle, int32_t size, char* info) {
  Loop* loop = (Loop*)handle;
  if (!loop || size != 1280 || loop->failCreator) return 0;
  memcpy(info, loop->creator, 1280);
  return 1;
}

EXPORT int32_t REXGetSliceInfo(intptr_t handle, int32_t index, int32_t size, int32_t* info) {
  Loop* loop = (Loop*)handle;
  if (!loop || size != 8 || index < 0 || index >= loop->count || loop->slices[index].noInfo) return 0;
  info[0] = loop->slices[index].ticks;
  info[1] = loop->slices[index].frames;
  return 1;
}

EXPORT int32_t REXSetOutputSampleRate(intptr_t handle, int32_t rate) {
  (void)handle;
  (void)rate;
  return 1;
}

EXPORT int32_t REXRenderSlice(intptr_t handle, int32_t index, int32_t frames, float* buffers[2]) {
  Loop* loop = (Loop*)handle;
  if (!loop || index < 0 || index >= loop->count || loop->slices[index].noRender) return 0;
  if (frames != loop->slices[index].frames || frames < 0) return 0;
  const float value = (float)(index + 1) / 8.0f;
  for (int32_t f = 0; f < frames; ++f) {
    buffers[0][f] = value;
    if (buffers[1]) buffers[1][f] = -value;
  }
  return 1;
}

EXPORT int32_t REXStartPreview(intptr_t handle) {
  (void)handle;
  return 1;
}
EXPORT int32_t REXStopPreview(intptr_t handle) {
  (void)handle;
  return 1;
}
EXPORT int32_t REXRenderPreviewBatch(intptr_t handle, int32_t frames, float* buffers[2]) {
  (void)handle;
  (void)frames;
  (void)buffers;
  return 1;
}
#ifndef FAKE_REX_NO_PREVIEW_TEMPO
EXPORT int32_t REXSetPreviewTempo(intptr_t handle, int32_t tempo) {
  (void)handle;
  (void)tempo;
  return 1;
}
#endif
