#include "Rex.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "LibraryLoader.h"

std::string REXLibraryName = REXLibraryFileName;

namespace {

using TOpen = int32_t (*)();
using TClose = void (*)();
using TCreate = int32_t (*)(REXHandle*, const char*, int32_t, REXCreateCallback, void*);
using TDelete = void (*)(REXHandle*);
using TGetInfo = int32_t (*)(REXHandle, int32_t, REXInfo*);
using TGetInfoFromBuffer = int32_t (*)(int32_t, const char*, int32_t, REXInfo*);
using TGetCreatorInfo = int32_t (*)(REXHandle, int32_t, REXCreatorInfo*);
using TGetSliceInfo = int32_t (*)(REXHandle, int32_t, int32_t, REXSliceInfo*);
using TSetOutputSampleRate = int32_t (*)(REXHandle, int32_t);
using TRenderSlice = int32_t (*)(REXHandle, int32_t, int32_t, float**);
using TStartPreview = int32_t (*)(REXHandle);
using TStopPreview = int32_t (*)(REXHandle);
using TRenderPreviewBatch = int32_t (*)(REXHandle, int32_t, float**);
using TSetPreviewTempo = int32_t (*)(REXHandle, int32_t);

struct TEntries {
  TOpen Open = nullptr;
  TClose Close = nullptr;
  TCreate Create = nullptr;
  TDelete Delete = nullptr;
  TGetInfo GetInfo = nullptr;
  TGetInfoFromBuffer GetInfoFromBuffer = nullptr;
  TGetCreatorInfo GetCreatorInfo = nullptr;
  TGetSliceInfo GetSliceInfo = nullptr;
  TSetOutputSampleRate SetOutputSampleRate = nullptr;
  TRenderSlice RenderSlice = nullptr;
  TStartPreview StartPreview = nullptr;
  TStopPreview StopPreview = nullptr;
  TRenderPreviewBatch RenderPreviewBatch = nullptr;
  TSetPreviewTempo SetPreviewTempo = nullptr;
};

std::mutex lock;
TLibrary library;
TEntries entries;
bool loaded = false;

const char moduleAnchor = 0;

template <typename T>
bool Bind(T& proc, const char* name) {
  proc = reinterpret_cast<T>(LibrarySymbol(library, name));
  return proc != nullptr;
}

bool BindAll() {
  bool all = true;
  all &= Bind(entries.Open, "Open");
  all &= Bind(entries.Close, "Close");
  all &= Bind(entries.Create, "REXCreate");
  all &= Bind(entries.Delete, "REXDelete");
  all &= Bind(entries.GetInfo, "REXGetInfo");
  all &= Bind(entries.GetInfoFromBuffer, "REXGetInfoFromBuffer");
  all &= Bind(entries.GetCreatorInfo, "REXGetCreatorInfo");
  all &= Bind(entries.GetSliceInfo, "REXGetSliceInfo");
  all &= Bind(entries.SetOutputSampleRate, "REXSetOutputSampleRate");
  all &= Bind(entries.RenderSlice, "REXRenderSlice");
  all &= Bind(entries.StartPreview, "REXStartPreview");
  all &= Bind(entries.StopPreview, "REXStopPreview");
  all &= Bind(entries.RenderPreviewBatch, "REXRenderPreviewBatch");
  all &= Bind(entries.SetPreviewTempo, "REXSetPreviewTempo");
  return all;
}

void FreeLibrary() {
  entries = TEntries();
  CloseLibrary(library);
  loaded = false;
}

// The library is freed when the program unloads.
struct TUnloadAtExit {
  ~TUnloadAtExit() { REXUnloadDLL(); }
} unloadAtExit;

}  // namespace

int32_t REXCheckVersion(const std::string& Soname) {
  const size_t at = Soname.rfind(".so.");
  if (at == std::string::npos) return REXTooOld;
  long parts[3] = {0, 0, 0};
  const char* p = Soname.c_str() + at + 4;
  for (int k = 0; k < 3; ++k) {
    char* end = nullptr;
    if (*p < '0' || *p > '9') return REXTooOld;
    parts[k] = std::strtol(p, &end, 10);
    p = end;
    if (k < 2) {
      if (*p != '.') return REXTooOld;
      ++p;
    }
  }
  if (*p != '\0' && *p != '.') return REXTooOld;
  if (parts[0] == 0) return REXTooOld;
  if (parts[0] > 1) return REXTooNew;
  return parts[0] * 1000000 + parts[1] * 1000 + parts[2] >= 1001001 ? REXOk : REXTooOld;
}

int32_t REXLoadDLL() {
  std::lock_guard<std::mutex> hold(lock);
  if (loaded) return REXOk;
  const std::string path = ResolveLibraryPath(REXLibraryName, &moduleAnchor);
  struct stat st;
  if (path.empty() || (stat(path.c_str(), &st) != 0 && errno == ENOENT)) return REXNotFound;
  library = OpenLibrary(path);
  if (!library.Available()) return REXLibraryMissing;
  const int32_t version = REXCheckVersion(LibrarySoname(library));
  if (version != REXOk) {
    CloseLibrary(library);
    return version;
  }
  loaded = true;
  if (!BindAll()) {
    FreeLibrary();
    return REXLibraryMissing;
  }
  return REXOk;
}

void REXUnloadDLL() {
  std::lock_guard<std::mutex> hold(lock);
  if (!loaded) return;
  if (entries.Close) entries.Close();
  FreeLibrary();
}

bool REXDLLLoaded() {
  std::lock_guard<std::mutex> hold(lock);
  return loaded;
}

int32_t REXCreate(REXHandle& Handle, const char* Buffer, int32_t Size, REXCreateCallback Callback, void* UserData) {
  if (!loaded || !entries.Create) return REXNotLoaded;
  return entries.Create(&Handle, Buffer, Size, Callback, UserData);
}

int32_t REXGetInfo(REXHandle Handle, int32_t RecordSize, REXInfo& Info) {
  if (!loaded || !entries.GetInfo) return REXNotLoaded;
  return entries.GetInfo(Handle, RecordSize, &Info);
}

int32_t REXGetCreatorInfo(REXHandle Handle, int32_t RecordSize, REXCreatorInfo& Info) {
  if (!loaded || !entries.GetCreatorInfo) return REXNotLoaded;
  return entries.GetCreatorInfo(Handle, RecordSize, &Info);
}

int32_t REXGetSliceInfo(REXHandle Handle, int32_t Index, int32_t RecordSize, REXSliceInfo& Info) {
  if (!loaded || !entries.GetSliceInfo) return REXNotLoaded;
  return entries.GetSliceInfo(Handle, Index, RecordSize, &Info);
}

int32_t REXRenderSlice(REXHandle Handle, int32_t Index, int32_t Frames, float* Buffers[2]) {
  if (!loaded || !entries.RenderSlice) return REXNotLoaded;
  return entries.RenderSlice(Handle, Index, Frames, Buffers);
}

void REXDelete(REXHandle& Handle) {
  if (loaded && entries.Delete) entries.Delete(&Handle);
}
