/* The records of oggio.so: the decode record that OggioLoadFile fills and
   OggioFreeInfo releases, and the encode record that OggioSaveInit reads.
   Both sides include this header.

   Fields stand in their documented order. Pointers are pointer-sized, so the
   64-bit offsets grow past the first pointer; the library's own area and the
   unused tail are reserved byte arrays of their documented sizes. Every byte
   starts as zero. */
#ifndef TAVMIR_OGGIO_RECORDS_H
#define TAVMIR_OGGIO_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TOggDecodeRecord {
  int32_t SampleRate;
  int32_t Channels;
  int32_t Frames;             /* frames per channel */
  float** ChannelData;        /* one block of Frames floats per channel */
  char* Title;                /* zero-terminated UTF-8, or null */
  char* Comment;              /* zero-terminated UTF-8, or null */
  float LimitSeconds;         /* set by the caller; 0 = no limit */
  uint8_t LibraryArea[128];   /* owned by the library */
} TOggDecodeRecord;

typedef struct TOggEncodeRecord {
  int32_t SampleRate;
  int32_t Channels;           /* 1 or 2 */
  float Quality;              /* -1..0: VBR at -Quality */
  const char* Software;       /* becomes ENCODER */
  const char* Title;          /* becomes TITLE */
  const char* Comment;        /* becomes COMMENT */
  int32_t Reserved24;
  int32_t Reserved28;
  int32_t Reserved32;
  int32_t Flags;              /* 1 */
  uint8_t Unused[124];
} TOggEncodeRecord;

/* Progress of a decode: frames so far and the announced total (0 unknown). */
typedef void (*TOggProgress)(int32_t Position, int32_t Total);

/* Every entry answers 0 on success. Load errors are negative: -1 for a file
   that cannot be opened, else libvorbisfile's code. */
typedef int32_t (*TOggioLoadFile)(const char* FileName, TOggDecodeRecord* Record, TOggProgress Progress);
typedef int32_t (*TOggioFreeInfo)(TOggDecodeRecord* Record);
typedef int32_t (*TOggioSaveInit)(const char* FileName, const TOggEncodeRecord* Record, void** Handle);
/* Frames interleaved frames of the record's channel count. */
typedef int32_t (*TOggioSaveEncode)(void* Handle, const float* Block, int32_t Frames);
/* Ends the stream, closes the file and frees the handle, whatever it answers. */
typedef int32_t (*TOggioSaveFinish)(void* Handle);

#if defined(__cplusplus)
#define OGGIO_STATIC_ASSERT static_assert
#else
#define OGGIO_STATIC_ASSERT _Static_assert
#endif

#if defined(__x86_64__)
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, ChannelData) == 16, "ChannelData");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, Title) == 24, "Title");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, Comment) == 32, "Comment");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, LimitSeconds) == 40, "LimitSeconds");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, LibraryArea) == 44, "LibraryArea");
OGGIO_STATIC_ASSERT(sizeof(TOggDecodeRecord) == 176, "decode record size");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Software) == 16, "Software");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Comment) == 32, "Comment");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Flags) == 52, "Flags");
OGGIO_STATIC_ASSERT(sizeof(TOggEncodeRecord) == 184, "encode record size");
#endif

#if defined(__i386__)
/* The documented 32-bit layout, checked by a -m32 syntax-only build. */
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, Channels) == 4, "Channels at 4");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, Frames) == 8, "Frames at 8");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, ChannelData) == 12, "ChannelData at 12");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, Title) == 16, "Title at 16");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, Comment) == 20, "Comment at 20");
OGGIO_STATIC_ASSERT(offsetof(TOggDecodeRecord, LimitSeconds) == 24, "LimitSeconds at 24");
OGGIO_STATIC_ASSERT(sizeof(TOggDecodeRecord) == 156, "decode record of 156 bytes");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Channels) == 4, "Channels at 4");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Quality) == 8, "Quality at 8");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Software) == 12, "Software at 12");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Title) == 16, "Title at 16");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Comment) == 20, "Comment at 20");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Reserved24) == 24, "reserved at 24");
OGGIO_STATIC_ASSERT(offsetof(TOggEncodeRecord, Flags) == 36, "Flags at 36");
OGGIO_STATIC_ASSERT(sizeof(TOggEncodeRecord) == 164, "encode record of 164 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif
