#include "BeatSlicer_Tools.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "MessageBox.h"
#include "Rounding.h"
#include "core/SpanReader.h"
#include "core/WinTools.h"

namespace {

constexpr char GridHeaderText[] = "Zero-X Grid";
constexpr int32_t GridTempoOffset = 27;
constexpr int32_t GridBarsOffset = 39;
constexpr int32_t GridWord1Offset = 43;
constexpr int32_t GridWord2Offset = 47;
constexpr int32_t GridGapBeforePositions = 9;
constexpr int32_t GridGapBeforeNames = 5;

const char* const GridFormatError = "Error|Grid file is not correctly formatted.";
const char* const GridObsoleteError =
    "Error|The format of this grid file is obsolete and not supported anymore.\r\r"
    "Please use the latest version of your slicing tool to convert this file to the new format.";

template <typename T>
T HeaderField(const TGridHeader& header, int32_t offset) {
  T v;
  std::memcpy(&v, header + offset, sizeof v);
  return v;
}

// Reads exactly Count bytes; False when the stream ends first.
bool ReadExactly(TStream& s, void* buffer, int64_t count) {
  return count <= 0 || s.Read(buffer, static_cast<int32_t>(count)) == count;
}

bool ReadI32(TStream& s, int32_t& v) { return ReadExactly(s, &v, 4); }

int64_t Remaining(TStream& s) { return s.Size() - s.Position(); }

// Skips Count bytes that must be there.
bool Skip(TStream& s, int64_t count) {
  if (count > Remaining(s)) return false;
  return s.Seek(count, soCurrent) >= 0;
}

bool SameTextASCII(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

double GridTempo(const TGridHeader& Header) { return HeaderField<double>(Header, GridTempoOffset); }

int32_t GridBars(const TGridHeader& Header) { return HeaderField<int32_t>(Header, GridBarsOffset); }

bool ReadGridFile(TStream& Stream, TGridHeader& Header, std::vector<TGridSlice>& Slices, bool ShowErrors) {
  std::memset(Header, 0, GridHeaderSize);
  Slices.clear();
  uint32_t headerSize = 0;
  if (!ReadExactly(Stream, &headerSize, 4)) return false;
  const int64_t taken = std::min<int64_t>(headerSize, GridHeaderSize);
  if (!ReadExactly(Stream, Header, taken) || !Skip(Stream, int64_t{headerSize} - taken)) return false;
  if (std::memcmp(Header, GridHeaderText, sizeof GridHeaderText - 1) != 0) {
    if (ShowErrors) ShowMessageBox(GridFormatError, MsgIconError);
    return false;
  }
  const uint32_t word1 = HeaderField<uint32_t>(Header, GridWord1Offset);
  const uint32_t word2 = HeaderField<uint32_t>(Header, GridWord2Offset);
  if (word1 == 0 || word2 != 0) {
    if (ShowErrors) ShowMessageBox(GridObsoleteError, MsgIconError);
    return false;
  }
  const uint32_t key = word1 * word1;

  int32_t count = 0;
  if (!Skip(Stream, GridGapBeforePositions) || !ReadI32(Stream, count)) return false;
  if (count < 0 || count > MaxInt / 4 || int64_t{count} * 4 > Remaining(Stream)) return false;
  std::vector<uint32_t> stored(static_cast<size_t>(count));
  if (!ReadExactly(Stream, stored.data(), int64_t{count} * 4)) return false;
  std::vector<TGridSlice> slices(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    slices[i].Position = static_cast<int32_t>(stored[static_cast<size_t>(count - 1 - i)] ^ key);

  int32_t names = 0;
  if (!Skip(Stream, GridGapBeforeNames) || !ReadI32(Stream, names) || names < 0) return false;
  std::string bytes;
  for (int32_t i = 0; i < names; ++i) {
    int32_t length = 0;
    if (!ReadI32(Stream, length) || length < 0 || length > Remaining(Stream)) return false;
    bytes.resize(static_cast<size_t>(length));
    if (!ReadExactly(Stream, bytes.data(), length)) return false;
    if (i < count) slices[i].Name = BytesToUTF8(reinterpret_cast<const uint8_t*>(bytes.data()), length);
  }
  Slices = std::move(slices);
  return true;
}

void LoadSliceGridStream(TWAVSample& Sample, TStream& Stream, double Ratio) {
  TGridHeader header;
  std::vector<TGridSlice> slices;
  if (!ReadGridFile(Stream, header, slices, false) || slices.size() < 2) return;
  Sample.InfoFlags |= InfoCuePoints;
  if (Sample.ReadRegions) {
    for (size_t i = 0; i + 1 < slices.size(); ++i) {
      TWAVRegion r;
      InitWAVRegion(r);
      r.Start = Round(slices[i].Position * Ratio);
      r.Name = slices[i].Name;
      r.Note = "ZGR slice #" + std::to_string(i + 1);
      Sample.Regions.push_back(std::move(r));
    }
    Sample.CheckRegionsAll();
  }
  Sample.SetBeatCount(4.0 * static_cast<double>(GridBars(header)));
  const double tempo = GridTempo(header);
  if (std::isfinite(tempo) && tempo > 0.0) Sample.Tempo = tempo;
  Sample.TempoSync = ReadAcidSync;
}

std::string FindSliceGridFile(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  const size_t dot = FileName.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string gridPath = (hasExt ? FileName.substr(0, dot) : FileName) + ".ZGR";
  if (IsRegularFile(gridPath)) return gridPath;

  const std::string folder = slash == std::string::npos ? "." : FileName.substr(0, slash + 1);
  const std::string gridName = slash == std::string::npos ? gridPath : gridPath.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::vector<std::string> matches;
  while (const dirent* e = ::readdir(dir))
    if (SameTextASCII(e->d_name, gridName)) matches.emplace_back(e->d_name);
  ::closedir(dir);
  std::sort(matches.begin(), matches.end());
  for (const std::string& name : matches) {
    const std::string path = slash == std::string::npos ? name : folder + name;
    if (IsRegularFile(path)) return path;
  }
  return {};
}

void LoadSliceGrid(TWAVSample& Sample, const std::string& FileName, bool OnlyWithoutRegions) {
  if (OnlyWithoutRegions && !Sample.Regions.empty()) return;
  try {
    const std::string grid = FindSliceGridFile(FileName);
    if (grid.empty()) return;
    TFileStream stream(grid, TFileMode::OpenRead);
    LoadSliceGridStream(Sample, stream, Sample.SampleRate / Sample.NominalRate);
  } catch (const std::exception&) {
    // A grid that cannot be read leaves the sample as it was.
  }
}
