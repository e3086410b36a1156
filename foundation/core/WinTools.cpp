#include "WinTools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "MessageBox.h"

namespace {

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;  // a dangling link is taken too
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char UpperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Offset of the extension's "." within the last path element, npos when none.
size_t ExtensionStart(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return dot;
  const size_t slash = name.rfind('/');
  return slash != std::string::npos && slash > dot ? std::string::npos : dot;
}

}  // namespace

// ---- Files

bool IsSubDirName(const std::string& Name) { return Name != "." && Name != ".."; }

void AddTrailingBackslash(std::string& Path) {
  if (!Path.empty() && Path.back() != '/') Path += '/';
}

bool ForceFolder(const std::string& Dir) {
  if (Dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(Dir, ec);
  return IsFolder(Dir);
}

std::string GetTempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir && IsFolder(dir) ? dir : "/tmp";
  AddTrailingBackslash(folder);
  return folder;
}

std::string GetPrivateTempFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && runtime[0] == '/'
                           ? std::string(runtime) + "/Tavmir"
                           : GetTempFolder() + "tavmir-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return std::string();
  return folder + "/";
}

std::string CreateTempFile(const std::string& Prefix) {
  if (Prefix.find('/') != std::string::npos) return std::string();
  std::string path = GetTempFolder() + Prefix + "XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return std::string();
  close(fd);
  return path;
}

std::string CreateGUIDString() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

std::string MakeUniqueFileName(const std::string& FileName) {
  if (!PathExists(FileName)) return FileName;
  const size_t dot = ExtensionStart(FileName);
  std::string base = FileName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : FileName.substr(dot);

  // A "_digits" suffix (digits possibly none) gives the number to count on
  // from; one too large for 32 bits is part of the name like any other text.
  int64_t n = 1;
  size_t digits = base.size();
  while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
  if (digits > 0 && base[digits - 1] == '_') {
    int64_t value = 0;
    bool fits = true;
    for (size_t i = digits; i < base.size() && fits; ++i) {
      value = value * 10 + (base[i] - '0');
      fits = value <= INT32_MAX;
    }
    if (fits) {
      n = value;
      base.erase(digits - 1);
    }
  }
  std::string result;
  do {
    ++n;
    result = base + "_" + std::to_string(n) + ext;
  } while (PathExists(result));
  return result;
}

namespace {

struct TFindEntry {
  std::string Name;
  std::string Key;  // Name in lower case, for the order
};

bool FindIn(const std::string& dir, const std::string& prefix, const std::vector<std::string>& exts,
            std::vector<std::string>& list, uint8_t options) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  std::vector<TFindEntry> entries;
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!IsSubDirName(name)) continue;
    if (name[0] == '.' && !(options & ffHidden)) continue;
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), LowerASCII);
    entries.push_back({std::move(name), std::move(key)});
  }
  closedir(d);
  std::sort(entries.begin(), entries.end(), [](const TFindEntry& a, const TFindEntry& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.Name < b.Name;
  });

  bool found = false;
  for (const TFindEntry& entry : entries) {
    const std::string path = dir + entry.Name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (options & ffRecurse)
        found |= FindIn(path + "/", prefix + entry.Name + "/", exts, list, options);
      continue;
    }
    // A link counts as the file it points at; a link to a folder is never
    // walked, so a link back up the tree cannot make the walk endless.
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;

    const size_t dot = ExtensionStart(entry.Name);
    if (!exts.empty()) {
      std::string ext = dot == std::string::npos ? std::string() : entry.Name.substr(dot);
      std::transform(ext.begin(), ext.end(), ext.begin(), UpperASCII);
      if (std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;
    }
    found = true;
    if (options & ffTestOnly) break;
    std::string name = (options & ffRelativeNames) ? prefix + entry.Name : path;
    if ((options & ffNoExtension) && dot != std::string::npos)
      name.erase(name.size() - (entry.Name.size() - dot));
    list.push_back(std::move(name));
  }
  return found;
}

}  // namespace

bool FindFiles(const std::string& Dir, const std::vector<std::string>& Exts,
               std::vector<std::string>& List, uint8_t Options) {
  if (Dir.empty()) return false;
  std::string dir = Dir;
  AddTrailingBackslash(dir);
  return FindIn(dir, std::string(), Exts, List, Options);
}

namespace {

// Creates the missing folders of an absolute path, private to the user.
bool ForcePrivateFolder(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (!IsFolder(folder) && mkdir(folder.c_str(), 0700) != 0 && !IsFolder(folder)) return false;
    if (slash == std::string::npos) return true;
  }
}

std::string TrashFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/Trash";
  return std::string();
}

// Percent-escapes every byte of an absolute path but the unreserved ones and '/'.
std::string EscapePath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Moves without ever replacing what is already at the target.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return !PathExists(to) && rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

void DeleteToRecycleBin(const std::string& FileName) {
  if (FileName.empty() || !PathExists(FileName)) return;
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(FileName, ec).string();
  if (ec) return;
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  const size_t slash = absolute.rfind('/');
  const std::string name = absolute.substr(slash + 1);
  if (name.empty() || !IsSubDirName(name)) return;

  const std::string trash = TrashFolder();
  if (trash.empty() || !ForcePrivateFolder(trash + "/files") || !ForcePrivateFolder(trash + "/info"))
    return;

  char date[32];
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string info =
      "[Trash Info]\nPath=" + EscapePath(absolute) + "\nDeletionDate=" + date + "\n";

  // The info file is created first, exclusively, to claim the name; the file
  // follows it into files/ under the same name.
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
  for (int n = 1; n < 10000; ++n) {
    const std::string trashName = n == 1 ? name : stem + "_" + std::to_string(n) + ext;
    const std::string infoPath = trash + "/info/" + trashName + ".trashinfo";
    const std::string filesPath = trash + "/files/" + trashName;
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    const bool written = WriteAll(fd, info);
    if (close(fd) != 0 || !written) {
      unlink(infoPath.c_str());
      return;
    }
    if (!PathExists(filesPath) && RenameNoReplace(absolute, filesPath)) return;
    const bool taken = PathExists(filesPath);
    unlink(infoPath.c_str());
    if (!taken) return;  // the file cannot be moved there: it stays
  }
}

// ---- Texts and messages

std::string UncapitalizeFirst(const std::string& S) {
  if (S.size() < 2 || (S[1] >= 'A' && S[1] <= 'Z')) return S;
  std::string result = S;
  result[0] = LowerASCII(result[0]);
  return result;
}

int32_t ShowMessageBox(const std::string& Msg, int32_t Flags) {
  const size_t bar = Msg.find('|');
  if (bar == std::string::npos) return ShowSinkMessage(Msg, Msg, static_cast<uint32_t>(Flags));
  return ShowSinkMessage(Msg.substr(0, bar), Msg.substr(bar + 1), static_cast<uint32_t>(Flags));
}

void ShowDebugMessage(const std::string& Msg) {
  ShowSinkMessage("Debug", Msg, MsgIconInformation);
}

// ---- Busy cursor

namespace {
std::atomic<int32_t> BusyCount{0};
}

void BeginBusyCursor() { BusyCount.fetch_add(1); }

void EndBusyCursor() {
  int32_t n = BusyCount.load();
  while (n > 0 && !BusyCount.compare_exchange_weak(n, n - 1)) {
  }
}

int32_t BusyCursorCount() { return BusyCount.load(); }

// ---- Drag threshold

TPoint DragOrigin;

void SetDragOrigin(int32_t X, int32_t Y) { DragOrigin = {X, Y}; }

bool DragThresholdExceeded(int32_t X, int32_t Y, int32_t Threshold) {
  constexpr int64_t PlatformDragDistance = 4;
  const int64_t limit = Threshold >= 0 ? Threshold : Threshold == -1 ? 8 : PlatformDragDistance;
  const int64_t dx = std::abs(int64_t{DragOrigin.X} - X);
  const int64_t dy = std::abs(int64_t{DragOrigin.Y} - Y);
  return dx > limit || dy > limit;
}

// ---- TIStreamToStream

TIStreamToStream::TIStreamToStream(IStream* Stream) : stream_(Stream) {
  if (!stream_) throw EStreamError("no stream");
  stream_->AddRef();
}

TIStreamToStream::~TIStreamToStream() { stream_->Release(); }

// The count starts at 0 and counts only with a successful status, so a
// failing or silent stream shows up as a short transfer.
int32_t TIStreamToStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  uint32_t done = 0;
  if (stream_->Read(Buffer, static_cast<uint32_t>(Count), &done) < 0) return 0;
  return static_cast<int32_t>(std::min(done, static_cast<uint32_t>(Count)));
}

int32_t TIStreamToStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  uint32_t done = 0;
  if (stream_->Write(Buffer, static_cast<uint32_t>(Count), &done) < 0) return 0;
  return static_cast<int32_t>(std::min(done, static_cast<uint32_t>(Count)));
}

int64_t TIStreamToStream::Seek(int64_t Offset, int Origin) {
  uint64_t position = 0;
  if (Origin < soBeginning || Origin > soEnd) return -1;
  if (stream_->Seek(Offset, static_cast<uint32_t>(Origin), &position) < 0) return -1;
  return static_cast<int64_t>(position);
}
