#include "SmpLoader.h"

#include "BeatSlicer_Tools.h"
#include "SmpLoader_AIFF.h"
#include "SmpLoader_MP3.h"
#include "SmpLoader_REX.h"
#include "SmpLoader_WavPack.h"
#include "core/AllTools.h"
#include "sample/WAVUnit.h"

namespace {

struct TExtensionKind {
  const char* Extension;
  int32_t Kind;
};

constexpr TExtensionKind ExtensionKinds[] = {
    {".WAV", SampleFileWAV},  {".AIF", SampleFileAIFF}, {".AIFF", SampleFileAIFF},
    {".SND", SampleFileAIFF}, {".WV", SampleFileWavPack}, {".MP3", SampleFileMP3},
    {".RX2", SampleFileREX},  {".REX", SampleFileREX},  {".RCY", SampleFileREX},
    {".OGG", SampleFileOgg},
};

// The loader of a known kind, after its caption.
int32_t RunLoader(int32_t Kind, TWAVSample& Sample, const std::string& FileName) {
  switch (Kind) {
    case SampleFileWAV:
      ShowLoadingCaption("Loading", FileName);
      return LoadWAVFile(Sample, FileName);
    case SampleFileREX:
      ShowLoadingCaption("Importing", FileName);
      return LoadREXFile(FileName, Sample);
    case SampleFileAIFF:
      ShowLoadingCaption("Loading", FileName);
      return LoadAIFFFile(FileName, Sample);
    case SampleFileMP3:
      ShowLoadingCaption("Decoding", FileName);
      return LoadMP3File(FileName, Sample);
    case SampleFileOgg:
      ShowLoadingCaption("Decoding", FileName);
      return SampleLoaderNotAvailable;
    case SampleFileWavPack:
      ShowLoadingCaption("Loading", FileName);
      return LoadWavPackFile(Sample, FileName);
    default:
      return SampleFileUnknown;
  }
}

}  // namespace

int32_t GetSampleFileKind(const std::string& FileName) {
  const std::string ext = ExtractFileExtUpper(FileName);
  for (const TExtensionKind& e : ExtensionKinds)
    if (ext == e.Extension) return e.Kind;
  return SampleFileUnknown;
}

void ShowLoadingCaption(const std::string& Verb, const std::string& FileName) {
  ProgressText = Verb + ": " + ExtractFileNameLower(FileName);
  CallProgress(nullptr, 0, 0);
}

int32_t LoadSample(TWAVSample& Sample, const std::string& FileName) {
  const int32_t kind = GetSampleFileKind(FileName);
  if (kind == SampleFileUnknown) return SampleFileUnknown;
  int32_t result;
  try {
    result = RunLoader(kind, Sample, FileName);
  } catch (...) {
    return SampleLoaderRaised;
  }
  if (result != 0) return result;
  Sample.FileName = FileName;
  LoadSliceGrid(Sample, FileName, true);
  return result;
}
