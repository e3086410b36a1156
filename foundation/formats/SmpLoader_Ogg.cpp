#include "SmpLoader_Ogg.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "AtomicSaveStream.h"
#include "LibraryLoader.h"
#include "OggioRecords.h"
#include "Rounding.h"
#include "core/AllTools.h"
#include "core/SysTools.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAVFiles.h"
#include "sample/WAVUnit.h"

std::string OggLibraryName = OggLibraryFileName;

namespace {

struct TEntries {
  TOggioLoadFile LoadFile = nullptr;
  TOggioFreeInfo FreeInfo = nullptr;
  TOggioSaveInit SaveInit = nullptr;
  TOggioSaveEncode SaveEncode = nullptr;
  TOggioSaveFinish SaveFinish = nullptr;
};

std::mutex lock;
TLibrary library;
TEntries entries;

const char moduleAnchor = 0;

template <typename T>
bool Bind(T& proc, const char* name) {
  proc = reinterpret_cast<T>(LibrarySymbol(library, name));
  return proc != nullptr;
}

// The floating-point state every call into the library finds and leaves.
struct TCleanFPU {
  TCleanFPU() { Reset(); }
  ~TCleanFPU() { Reset(); }
  static void Reset() {
    ResetX87();
    ApplyDefaultMXCSR();
  }
};

void ReportProgress(int32_t Position, int32_t Total) {
  TCleanFPU clean;
  CallProgress(nullptr, Position, Total);
}

// The entries, loading the library first when needed; null when it cannot be
// had.
const TEntries* Entries() {
  return LoadOggLibrary() ? &entries : nullptr;
}

// Interleaves the decoded channel blocks into a frame block of the sample.
int32_t TakeFrames(const TOggDecodeRecord& r, TWAVSample& s) {
  if (r.Channels != 1 && r.Channels != 2) return OggBadChannels;
  if (r.SampleRate <= 0 || r.Frames < 0 || !r.ChannelData) return OggBadChannels;
  s.SetFormatInfo(static_cast<uint8_t>(r.Channels), 1);
  s.SetSampleRate(0, r.SampleRate);
  auto* block = static_cast<float*>(AllocFrames(int64_t{r.Frames} * r.Channels * 4));
  if (r.Frames == 0)
    ;  // an empty file: no block
  else if (r.Channels == 1)
    std::memcpy(block, r.ChannelData[0], static_cast<size_t>(r.Frames) * 4);
  else
    ippsRealToCplx_32f(r.ChannelData[0], r.ChannelData[1], reinterpret_cast<Ipp32fc*>(block), r.Frames);
  s.AttachData(block, r.Frames);
  if (r.Title) s.Title = r.Title;
  if (r.Comment) s.Comment = r.Comment;
  return OggLoaded;
}

}  // namespace

bool LoadOggLibrary() {
  std::lock_guard<std::mutex> hold(lock);
  if (library.Available()) return true;
  const std::string path = ResolveLibraryPath(OggLibraryName, &moduleAnchor);
  if (path.empty()) return false;
  library = OpenLibrary(path);
  if (!library.Available()) return false;
  if (Bind(entries.LoadFile, "OggioLoadFile") && Bind(entries.FreeInfo, "OggioFreeInfo") &&
      Bind(entries.SaveInit, "OggioSaveInit") && Bind(entries.SaveEncode, "OggioSaveEncode") &&
      Bind(entries.SaveFinish, "OggioSaveFinish"))
    return true;
  entries = TEntries{};
  CloseLibrary(library);
  return false;
}

void UnloadOggLibrary() {
  std::lock_guard<std::mutex> hold(lock);
  entries = TEntries{};
  CloseLibrary(library);
}

namespace {
// Frees the library when the program ends.
struct TOggFinalizer {
  ~TOggFinalizer() { UnloadOggLibrary(); }
} finalizer;
}  // namespace

int32_t LoadOggFile(const std::string& FileName, TWAVSample& Sample) {
  const TEntries* e = Entries();
  if (!e || !ippsRealToCplx_32f) return OggLibraryMissing;
  TWAVSample fresh;
  CopyLoadOptions(Sample, fresh);
  TOggDecodeRecord record;
  std::memset(&record, 0, sizeof record);
  record.LimitSeconds = 0.0f;
  int32_t result;
  {
    TCleanFPU clean;
    try {
      result = e->LoadFile(FileName.c_str(), &record, ReportProgress);
    } catch (...) {
      result = OggLibraryRaised;
    }
  }
  if (result != 0) return result;
  try {
    result = TakeFrames(record, fresh);
  } catch (const std::exception&) {
    result = OggLibraryRaised;
  }
  {
    TCleanFPU clean;
    e->FreeInfo(&record);
  }
  if (result != OggLoaded) return result;
  fresh.FileName = FileName;
  TakeLoadedSample(Sample, fresh);
  return OggLoaded;
}

int32_t SaveOggFile(TWAVSample& Sample, const std::string& FileName, float Quality) {
  if (Sample.IsEmpty() || FileName.empty() || Sample.Channels > 2) return OggSaveFailed;
  const TEntries* e = Entries();
  if (!e) return OggSaveFailed;
  try {
    TAtomicSaveStream target(FileName);
    const std::string title = Sample.GetTitle();
    TOggEncodeRecord record;
    std::memset(&record, 0, sizeof record);
    record.SampleRate = Round(Sample.SampleRate);
    record.Channels = Sample.Channels;
    record.Quality = Quality;
    record.Software = WAVSoftwareText.c_str();
    record.Title = title.c_str();
    record.Comment = Sample.Comment.c_str();
    record.Flags = 1;
    void* handle = nullptr;
    {
      TCleanFPU clean;
      if (e->SaveInit(target.TempName().c_str(), &record, &handle) != 0) return OggSaveFailed;
    }
    std::vector<float> block(static_cast<size_t>(OggBlockFrames) * Sample.Channels);
    int32_t position = 0;
    bool encoded = true;
    while (position < Sample.Length) {
      const int32_t n = std::min(Sample.Length - position, OggBlockFrames);
      void* buffer = block.data();
      Sample.CopyFramesAs(buffer, position, position + n - 1, Sample.Channels, 1);
      int32_t r;
      {
        TCleanFPU clean;
        r = e->SaveEncode(handle, block.data(), n);
      }
      if (r != 0) {
        encoded = false;
        break;
      }
      position += n;
      CallProgress(nullptr, position, Sample.Length);
    }
    int32_t finished;
    {
      TCleanFPU clean;
      finished = e->SaveFinish(handle);
    }
    if (!encoded || finished != 0) return OggSaveFailed;
    target.Commit();
    return OggSaved;
  } catch (const std::exception&) {
    return OggSaveFailed;
  }
}
