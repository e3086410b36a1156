#include "SmpLoader_REX.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Rex.h"
#include "Streams.h"
#include "sample/WAVUnit.h"

namespace {

// Deletes the library's handle on every way out.
struct THandleGuard {
  REXHandle Handle = 0;
  bool Created = false;
  ~THandleGuard() {
    if (Created) REXDelete(Handle);
  }
};

std::string Field(const char* text) { return std::string(text, strnlen(text, 256)); }

std::string CreatorComment(const REXCreatorInfo& c) {
  return "Created by: " + Field(c.Name) + "\r\nCopyright: " + Field(c.Copyright) + "\r\nURL: " + Field(c.URL) +
         "\r\nEmail: " + Field(c.Email) + "\r\n\r\n" + Field(c.FreeText);
}

int32_t Import(const std::string& FileName, TWAVSample& s) {
  const std::string file = ReadInputFile(FileName, MaxInt, "the REX file");
  THandleGuard guard;
  if (REXCreate(guard.Handle, file.data(), static_cast<int32_t>(file.size()), nullptr, nullptr) != 1) return REXFailed;
  guard.Created = true;
  REXInfo info{};
  if (REXGetInfo(guard.Handle, sizeof info, info) != 1) return REXFailed;
  if (info.SampleRate <= 0 || info.SliceCount < 0 || info.SliceCount > REXMaxSlices) return REXFailed;
  REXCreatorInfo creator{};
  if (REXGetCreatorInfo(guard.Handle, sizeof creator, creator) == 1) s.Comment = CreatorComment(creator);

  int64_t total = 0, longest = 0;
  for (int32_t i = 0; i < info.SliceCount; ++i) {
    TWAVRegion r;
    InitWAVRegion(r);
    r.Start = static_cast<int32_t>(total);
    r.Note = "REX slice #" + std::to_string(i + 1);
    r.CueID = 0;
    REXSliceInfo slice{};
    if (REXGetSliceInfo(guard.Handle, i, sizeof slice, slice) == 1) {
      const int32_t length = std::max(slice.SampleLength, 0);
      r.CueID = length;
      total += length;
      if (total > MaxInt) return REXFailed;
      r.Value = static_cast<float>(slice.PPQPos / double(REXTicksPerQuarter));
      longest = std::max<int64_t>(longest, length);
    }
    s.Regions.push_back(std::move(r));
  }
  if (total == 0) return REXFailed;

  const int32_t channels = std::clamp(info.Channels, 1, 2);
  s.SetFormatInfo(static_cast<uint8_t>(channels), 1);
  s.AllocateData(static_cast<int32_t>(total), true);  // an unrendered slice stays silent
  std::vector<float> buffers(static_cast<size_t>(2 * longest));
  float* pointers[2] = {buffers.data(), channels == 2 ? buffers.data() + longest : nullptr};
  auto* out = reinterpret_cast<float*>(s.Data);
  for (int32_t i = 0; i < info.SliceCount; ++i) {
    const TWAVRegion& r = s.Regions[static_cast<size_t>(i)];
    const int32_t length = r.CueID;
    if (length <= 0) continue;
    std::fill(buffers.begin(), buffers.end(), 0.0f);
    if (REXRenderSlice(guard.Handle, i, length, pointers) != 1) continue;
    float* at = out + int64_t{r.Start} * channels;
    for (int32_t f = 0; f < length; ++f)
      for (int32_t c = 0; c < channels; ++c) at[int64_t{f} * channels + c] = pointers[c][f];
  }
  s.SetSampleRate(0, info.SampleRate);
  s.SetBeatCount(info.PPQLength / double(REXTicksPerQuarter));
  s.TempoSync = ReadAcidSync;
  s.InfoFlags |= InfoCuePoints;
  if (!s.ReadRegions) s.Regions.clear();
  s.ConvertToAllowedFormat(true);
  s.FileName = FileName;
  return REXLoaded;
}

}  // namespace

int32_t LoadREXFile(const std::string& FileName, TWAVSample& Sample) {
  if (REXLoadDLL() != REXOk) return REXFailed;
  TWAVSample fresh;
  CopyLoadOptions(Sample, fresh);
  try {
    if (Import(FileName, fresh) != REXLoaded) return REXFailed;
  } catch (const std::exception&) {
    return REXFailed;
  }
  TakeLoadedSample(Sample, fresh);
  return REXLoaded;
}
