/* The contract of LAMEEnc.so, our MP3 encoder layer on libmp3lame: the
   331-byte configuration block its caller fills field by field (little-
   endian, every byte not listed 0), the result codes and the four entry
   points. Stream handles are pointer-sized; every stream has its own
   encoder. */
#ifndef TAVMIR_LAMEENC_CONTRACT_H
#define TAVMIR_LAMEENC_CONTRACT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAME_CONFIG_SIZE 331
#define LAME_CONFIG_KIND 256 /* the configuration layout read here */

/* Offsets of the 32-bit fields of the block. */
#define LAME_CFG_KIND 0
#define LAME_CFG_VERSION 4
#define LAME_CFG_SIZE 8
#define LAME_CFG_IN_RATE 12
#define LAME_CFG_OUT_RATE 16
#define LAME_CFG_MODE 20        /* 0 stereo, 1 joint stereo, 3 mono */
#define LAME_CFG_BITRATE 24     /* kbit/s */
#define LAME_CFG_MAX_BITRATE 28 /* kbit/s */
#define LAME_CFG_PRESET 32      /* 2: high quality */
#define LAME_CFG_MPEG_VERSION 36
#define LAME_CFG_PSY_MODEL 40
#define LAME_CFG_EMPHASIS 44
#define LAME_CFG_PRIVATE 48     /* Booleans: 0 false, any other value true */
#define LAME_CFG_CRC 52
#define LAME_CFG_COPYRIGHT 56
#define LAME_CFG_ORIGINAL 60
#define LAME_CFG_WRITE_VBR_HEADER 64
#define LAME_CFG_ENABLE_VBR 68

/* Frames per chunk. */
#define LAME_CHUNK_FRAMES 1152

/* Results. */
#define LAME_OK 0
#define LAME_BAD_KIND 1
#define LAME_BAD_PARAMETERS 2
#define LAME_ENCODER_FAILED 3
#define LAME_BAD_HANDLE 4

typedef uintptr_t TLameStream;

/* Opens a stream for Config; Frames gets the frames per chunk, OutputSize
   the bytes an output buffer needs for one chunk or the flush. */
typedef uint32_t (*TBeInitStream)(const uint8_t* Config, uint32_t* Frames, uint32_t* OutputSize,
                                  TLameStream* Stream);
/* Encodes Count 16-bit values (whole frames, at most one chunk). */
typedef uint32_t (*TBeEncodeChunk)(TLameStream Stream, uint32_t Count, const int16_t* Samples, uint8_t* Output,
                                   uint32_t* Written);
/* Flushes the encoder's last frames. */
typedef uint32_t (*TBeDeinitStream)(TLameStream Stream, uint8_t* Output, uint32_t* Written);
/* Frees the stream. */
typedef uint32_t (*TBeCloseStream)(TLameStream Stream);

#ifdef __cplusplus
}
#endif

#endif
