#include "WAVClipboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "WAVFiles.h"
#include "WAVUnit.h"
#include "core/ClipboardTools.h"
#include "core/WinTools.h"

TClipboardFormat AudioClipboardFormat = 0;

namespace {

std::mutex fileLock;
std::string lastFile;  // this process's latest clipboard file

// The real path of Path's folder, without a trailing '/'; empty when it
// cannot be resolved.
std::string RealFolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return std::string();
  const std::string folder = slash == 0 ? "/" : Path.substr(0, slash);
  char resolved[PATH_MAX];
  return realpath(folder.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool WriteAll(int fd, const uint8_t* bytes, int64_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= n;
  }
  return true;
}

// The image as a new private file; its path, or empty.
std::string SaveClipboardFile(const TMemoryStream& Image) {
  const std::string folder = GetPrivateTempFolder();
  if (folder.empty()) return std::string();
  std::string path = folder + "Audio clipboard-XXXXXX.wav";
  if (static_cast<int32_t>(path.size()) > AudioClipboardMaxPath) return std::string();
  const int fd = mkostemps(path.data(), 4, O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return std::string();
  const bool written = WriteAll(fd, Image.Memory(), const_cast<TMemoryStream&>(Image).Size());
  if (close(fd) != 0 || !written) {
    unlink(path.c_str());
    return std::string();
  }
  std::lock_guard<std::mutex> hold(fileLock);
  if (!lastFile.empty()) unlink(lastFile.c_str());
  lastFile = path;
  return path;
}

// The path a record names, when it is one the paste may open: a regular
// file (not a link) directly inside the private folder.
std::string CheckedRecordPath(const std::vector<uint8_t>& Record) {
  if (static_cast<int32_t>(Record.size()) < AudioClipboardRecordSize) return std::string();
  const uint8_t* text = Record.data() + 4;
  const void* zero = std::memchr(text, 0, AudioClipboardMaxPath + 1);
  if (!zero) return std::string();
  const std::string path(reinterpret_cast<const char*>(text), static_cast<const uint8_t*>(zero) - text);
  const std::string folder = GetPrivateTempFolder();
  if (path.empty() || folder.empty()) return std::string();
  const std::string realFolder = RealFolderOf(folder + ".");
  struct stat st;
  if (realFolder.empty() || RealFolderOf(path) != realFolder || lstat(path.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return std::string();
  return path;
}

// Parses the clipboard's CF_WAVE into a fresh buffer with Sample's load
// options and swaps it in when complete, as LoadWAVFile does for a file.
int32_t LoadClipboardImage(TWAVSample& Sample) {
  TWAVSample fresh;
  CopyLoadOptions(Sample, fresh);
  int32_t result;
  {
    TParseWAV parser(&fresh, WAVChunkHandler);
    result = parser.LoadFromClipboard();
  }
  if (result == WAVLoaded) TakeLoadedSample(Sample, fresh);
  return result;
}

}  // namespace

void InitWAVClipboard() { AudioClipboardFormat = RegisterClipboardFormat("Audio clipboard file"); }

bool CopyWAVToClipboard(TWAVSample& Sample, int32_t Start, int32_t End, uint8_t Flags) {
  try {
    TMemoryStream image;
    WriteWAVChunks(Sample, image, Start, End, Flags);
    if (StreamToClipboard(CF_WAVE, image)) return true;
    const std::string path = SaveClipboardFile(image);
    if (path.empty()) return false;
    TMemoryStream record;
    record.SetSize(AudioClipboardRecordSize);
    std::memcpy(record.Memory() + 4, path.data(), path.size());
    return StreamToClipboard(AudioClipboardFormat, record);
  } catch (const std::exception&) {
    return false;
  }
}

int32_t PasteWAVFromClipboard(TWAVSample& Sample) {
  std::vector<uint8_t> record;
  bool hasRecord;
  {
    TClipboardScope clipboard;
    hasRecord = clipboard->Get(AudioClipboardFormat, record);
  }
  if (!hasRecord) return LoadClipboardImage(Sample);
  const std::string path = CheckedRecordPath(record);
  if (path.empty()) return WAVCannotOpen;
  try {
    return LoadWAVFile(Sample, path);
  } catch (const std::exception&) {
    return WAVCannotOpen;
  }
}

bool ClipboardHasAudio() {
  TClipboardScope clipboard;
  return clipboard->Has(CF_WAVE) || clipboard->Has(AudioClipboardFormat);
}

int32_t TParseWAV::LoadFromClipboard() {
  std::vector<uint8_t> image;
  {
    TClipboardScope clipboard;
    if (!clipboard->Get(CF_WAVE, image)) return WAVNoClipboardData;
  }
  return LoadFromMemory(image.data(), static_cast<int64_t>(image.size()));
}

bool TWAVSample::CopyToClipboard(int32_t Start, int32_t End) { return CopyWAVToClipboard(*this, Start, End, 0); }

int32_t TWAVSample::PasteFromClipboard() { return PasteWAVFromClipboard(*this); }
