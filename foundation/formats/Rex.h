#pragma once
// The binding of the REX shared library, which reads sliced drum loops
// (REX, RX2, RCY). The library is opened by absolute path from the program
// folder, its version (the module's SONAME) is checked, and all fourteen
// entry points must resolve. Without it, REX files are not read.
#include <cstdint>
#include <string>

// Binding results.
inline constexpr int32_t REXOk = 1;
inline constexpr int32_t REXOutOfMemory = 100;
inline constexpr int32_t REXLibraryMissing = 101;  // not loadable, or an entry point missing
inline constexpr int32_t REXTooOld = 102;          // too old, or no version
inline constexpr int32_t REXNotFound = 103;
inline constexpr int32_t REXTooNew = 104;
inline constexpr int32_t REXNotLoaded = 200;

// The records exchanged with the library.
struct REXInfo {
  int32_t Channels;
  int32_t SampleRate;
  int32_t SliceCount;
  int32_t Tempo;
  int32_t OriginalTempo;
  int32_t PPQLength;  // ticks, 15360 per quarter note
  int32_t TimeSignNom;
  int32_t TimeSignDenom;
  int32_t BitDepth;
};
struct REXCreatorInfo {
  char Name[256];
  char Copyright[256];
  char URL[256];
  char Email[256];
  char FreeText[256];
};
struct REXSliceInfo {
  int32_t PPQPos;
  int32_t SampleLength;
};
static_assert(sizeof(REXInfo) == 36, "the loop info record is 36 bytes");
static_assert(sizeof(REXCreatorInfo) == 1280, "the creator record is 1280 bytes");
static_assert(sizeof(REXSliceInfo) == 8, "the slice record is 8 bytes");

inline constexpr int32_t REXTicksPerQuarter = 15360;

// A loop opened by the library.
using REXHandle = intptr_t;
static_assert(sizeof(REXHandle) == sizeof(void*), "the handle is pointer-sized");
using REXCreateCallback = int32_t (*)(int32_t Percent, void* UserData);

// The library file: a full path, or a name in the program folder.
extern std::string REXLibraryName;
inline constexpr const char* REXLibraryFileName = "REX Shared Library.so";

// Loads and checks the library once; REXOk when it is ready.
int32_t REXLoadDLL();
// Closes and frees the library when loaded (also at unload).
void REXUnloadDLL();
bool REXDLLLoaded();

// The wrappers: REXNotLoaded while the library is not loaded, else the
// library's answer (1 for success).
int32_t REXCreate(REXHandle& Handle, const char* Buffer, int32_t Size, REXCreateCallback Callback, void* UserData);
int32_t REXGetInfo(REXHandle Handle, int32_t RecordSize, REXInfo& Info);
int32_t REXGetCreatorInfo(REXHandle Handle, int32_t RecordSize, REXCreatorInfo& Info);
int32_t REXGetSliceInfo(REXHandle Handle, int32_t Index, int32_t RecordSize, REXSliceInfo& Info);
int32_t REXRenderSlice(REXHandle Handle, int32_t Index, int32_t Frames, float* Buffers[2]);
void REXDelete(REXHandle& Handle);

// The version of a SONAME "....so.MAJOR.MINOR.RELEASE[.BUILD]" as a binding
// result: REXOk, REXTooOld or REXTooNew.
int32_t REXCheckVersion(const std::string& Soname);
