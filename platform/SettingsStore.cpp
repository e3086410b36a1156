#include "SettingsStore.h"

#include "AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The file, line by line (every line ends with '\n'):
//
//   TavmirSettings 1
//   [Software\Vornquist\Shared\General]
//   UseStylus="1"
//   [Software\Vornquist\Shared\Plugins\Tavmir\Favorite dirs]
//   Count=2
//   0="/home/me/Samples"
//   1="/home/me/Shapes"
//   end
//
// A line in brackets names a key by its full path ("[]" is the root) and the
// value lines after it belong to that key: a name, '=', then a string in
// double quotes or a decimal integer. Keys that hold no values but have
// sub-keys are implied by their sub-keys' lines. Bytes outside printable
// ASCII, '%', and the bytes that would end a field ('\' in key names, '=' in
// value names, '[' opening a value name) are written as '%' and two hex
// digits. The closing "end" line tells a complete file from a cut-off one.

namespace {

constexpr std::string_view Header = "TavmirSettings 1";
constexpr std::string_view EndMarker = "end";

// One mutex guards every store of the process and the table of stores.
std::mutex StoreMutex;

unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// ---------------------------------------------------------------- the text

enum class TField { KeyName, ValueName, Text };

bool MustEscape(unsigned char c, TField field, bool first) {
  if (c < 0x20 || c > 0x7E || c == '%') return true;
  switch (field) {
    case TField::KeyName: return c == '\\';
    case TField::ValueName: return c == '=' || (first && c == '[');
    case TField::Text: return false;
  }
  return false;
}

void AppendEscaped(std::string& out, std::string_view s, TField field) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (MustEscape(c, field, i == 0)) {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (s.size() - i < 3) return std::nullopt;
    const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool KeyPathFits(const TSettingsPath& path) {
  if (path.size() > MaxSettingsKeyDepth) return false;
  size_t length = path.empty() ? 0 : path.size() - 1;
  for (const std::string& name : path) {
    if (name.empty()) return false;
    length += name.size();
  }
  return length <= MaxSettingsKeyPathLength;
}

TSettingsKey* FindKey(TSettingsKey& root, std::span<const std::string> path) {
  TSettingsKey* key = &root;
  for (const std::string& name : path) {
    const auto it = key->Keys.find(name);
    if (it == key->Keys.end()) return nullptr;
    key = &it->second;
  }
  return key;
}

// An existing key keeps its spelling; missing ones are created on the way.
TSettingsKey& MakeKey(TSettingsKey& root, std::span<const std::string> path) {
  TSettingsKey* key = &root;
  for (const std::string& name : path) key = &key->Keys.try_emplace(name).first->second;
  return *key;
}

void SetValue(TSettingsKey& key, const std::string& name, const TSettingsValue& value) {
  const auto [it, inserted] = key.Values.try_emplace(name, value);
  if (!inserted) it->second = value;
}

// The content of a "[...]" line as a key path.
std::optional<TSettingsPath> ParseKeyPath(std::string_view content) {
  TSettingsPath path;
  if (content.empty()) return path;
  for (;;) {
    const size_t sep = content.find('\\');
    const std::string_view part = content.substr(0, sep);
    if (part.empty() || path.size() == MaxSettingsKeyDepth) return std::nullopt;
    std::optional<std::string> name = Unescape(part);
    if (!name) return std::nullopt;
    path.push_back(std::move(*name));
    if (sep == std::string_view::npos) break;
    content.remove_prefix(sep + 1);
  }
  if (!KeyPathFits(path)) return std::nullopt;
  return path;
}

bool ParseValueLine(std::string_view line, TSettingsKey& key) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::optional<std::string> name = Unescape(line.substr(0, eq));
  if (!name || name->size() > MaxSettingsNameLength) return false;
  const std::string_view data = line.substr(eq + 1);
  if (!data.empty() && data.front() == '"') {
    if (data.size() < 2 || data.back() != '"') return false;
    std::optional<std::string> text = Unescape(data.substr(1, data.size() - 2));
    if (!text || text->size() > MaxSettingsStringLength) return false;
    SetValue(key, *name, TSettingsValue::String(std::move(*text)));
    return true;
  }
  int32_t number = 0;
  const char* end = data.data() + data.size();
  const auto [ptr, ec] = std::from_chars(data.data(), end, number);
  if (ec != std::errc() || ptr != end) return false;
  SetValue(key, *name, TSettingsValue::Integer(number));
  return true;
}

void FormatKey(std::string& out, const TSettingsKey& key, std::string& path, bool root) {
  if (!key.Values.empty() || (!root && key.Keys.empty())) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [name, value] : key.Values) {
      AppendEscaped(out, name, TField::ValueName);
      out += '=';
      if (value.Kind == TSettingsValue::TKind::Integer) {
        char digits[16];
        const auto result = std::to_chars(digits, digits + sizeof digits, value.Number);
        out.append(digits, result.ptr);
      } else {
        out += '"';
        AppendEscaped(out, value.Text, TField::Text);
        out += '"';
      }
      out += '\n';
    }
  }
  for (const auto& [name, child] : key.Keys) {
    const size_t length = path.size();
    if (!root) path += '\\';
    AppendEscaped(path, name, TField::KeyName);
    FormatKey(out, child, path, false);
    path.resize(length);
  }
}

// ---------------------------------------------------------------- the file

struct TLoadedFile {
  bool Damaged = false;
  TSettingsKey Root;
};

// Reads at most one byte beyond the size limit, so an oversized file is
// recognised without reading all of it.
TLoadedFile LoadFile(int fd) {
  TLoadedFile result;
  result.Damaged = true;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return result;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > MaxSettingsFileSize) break;
  }
  if (std::optional<TSettingsKey> root = ParseSettingsText(text)) {
    result.Root = std::move(*root);
    result.Damaged = false;
  }
  return result;
}

// Creates the missing folders of Folder with mode 0700.
bool CreateFolders(const std::filesystem::path& folder) {
  std::filesystem::path path;
  for (const std::filesystem::path& part : folder) {
    path /= part;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Opens the sidecar lock file and takes the exclusive lock every writer of the
// store file takes; -1 on failure. Closing the descriptor releases the lock.
int LockStoreFile(const std::filesystem::path& file) {
  const std::string name = file.string() + ".lock";
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

}  // namespace

bool TCaseLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = LowerAscii(static_cast<unsigned char>(a[i]));
    const unsigned char y = LowerAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

TSettingsPath SplitKeyPath(std::string_view path) {
  TSettingsPath result;
  while (!path.empty()) {
    const size_t sep = path.find('\\');
    const std::string_view part = path.substr(0, sep);
    if (!part.empty()) result.emplace_back(part);
    if (sep == std::string_view::npos) break;
    path.remove_prefix(sep + 1);
  }
  return result;
}

std::optional<TSettingsKey> ParseSettingsText(std::string_view text) {
  if (text.size() > MaxSettingsFileSize) return std::nullopt;
  TSettingsKey root;
  if (text.empty()) return root;
  TSettingsKey* current = nullptr;  // the key of the last good "[...]" line
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // A last line without its line end was cut off: a value in it may be
    // cut short too, so it is not taken.
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // Not this store's file at all: nothing in it can be trusted.
      if (line != Header) return std::nullopt;
      first = false;
      continue;
    }
    if (line == EndMarker) break;
    bool printable = line.size() <= MaxSettingsLineLength;
    for (const char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) printable = false;
    // A malformed line is skipped; after a malformed key line its values
    // are too, since they belong to no key that can be named.
    if (!line.empty() && line.front() == '[') {
      std::optional<TSettingsPath> path;
      if (printable && line.size() >= 2 && line.back() == ']')
        path = ParseKeyPath(line.substr(1, line.size() - 2));
      current = path ? &MakeKey(root, *path) : nullptr;
    } else if (printable && current) {
      ParseValueLine(line, *current);
    }
  }
  if (first) return std::nullopt;  // no complete header line
  return root;
}

std::string FormatSettingsText(const TSettingsKey& root) {
  std::string out(Header);
  out += '\n';
  std::string path;
  FormatKey(out, root, path, true);
  out += EndMarker;
  out += '\n';
  return out;
}

std::filesystem::path SettingsFileName() {
  if (const char* file = std::getenv("TAVMIR_REGISTRY_FILE"); file && *file) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    return ec ? std::filesystem::path(file) : absolute;
  }
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else {
    const std::filesystem::path home = HomeFolder();
    if (home.empty()) return {};
    config = home / ".config";
  }
  return config / "Vornquist" / "registry";
}

// ---------------------------------------------------------------- the store

TSettingsStore::TSettingsStore(std::filesystem::path fileName) : File(std::move(fileName)) {}

TSettingsStore::TFileState TSettingsStore::StateOf(const std::filesystem::path& file) {
  TFileState state;
  struct stat st;
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return state;
  state.Exists = true;
  state.Device = st.st_dev;
  state.Inode = st.st_ino;
  state.Size = st.st_size;
  state.MTimeSec = st.st_mtim.tv_sec;
  state.MTimeNsec = st.st_mtim.tv_nsec;
  return state;
}

// Rereads the file when it changed since the last look (every save replaces
// it, so a new inode, size or time shows a change) and rebuilds the view.
// The caller holds the mutex.
void TSettingsStore::Refresh() {
  const TFileState now = StateOf(File);
  if (Loaded && now == DiskState) return;
  Disk = {};
  DiskDamaged = now.Exists;
  DiskState = now;
  if (now.Exists) {
    // Non-blocking, so a FIFO in the file's place cannot hang the reader.
    const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        TLoadedFile loaded = LoadFile(fd);
        Disk = std::move(loaded.Root);
        DiskDamaged = loaded.Damaged;
      }
      ::close(fd);
    }
  }
  Loaded = true;
  View = Disk;
  for (const TOp& op : Pending) Apply(View, op);
}

void TSettingsStore::Apply(TSettingsKey& root, const TOp& op) {
  switch (op.Kind) {
    case TOp::TKind::SetValue:
      SetValue(MakeKey(root, op.Key), op.Name, op.Value);
      break;
    case TOp::TKind::DeleteValue:
      if (TSettingsKey* key = FindKey(root, op.Key)) {
        const auto it = key->Values.find(op.Name);
        if (it != key->Values.end()) key->Values.erase(it);
      }
      break;
    case TOp::TKind::CreateKey:
      MakeKey(root, op.Key);
      break;
    case TOp::TKind::DeleteKey:
      if (op.Key.empty()) break;
      if (TSettingsKey* parent = FindKey(root, std::span(op.Key).first(op.Key.size() - 1))) {
        const auto it = parent->Keys.find(op.Key.back());
        if (it != parent->Keys.end()) parent->Keys.erase(it);
      }
      break;
  }
}

std::optional<TSettingsValue> TSettingsStore::ReadValue(const TSettingsPath& key,
                                                        std::string_view name) {
  std::lock_guard lock(StoreMutex);
  Refresh();
  const TSettingsKey* found = FindKey(View, key);
  if (!found) return std::nullopt;
  const auto it = found->Values.find(name);
  if (it == found->Values.end()) return std::nullopt;
  return it->second;
}

bool TSettingsStore::KeyExists(const TSettingsPath& key) {
  std::lock_guard lock(StoreMutex);
  Refresh();
  return FindKey(View, key) != nullptr;
}

void TSettingsStore::WriteValue(const TSettingsPath& key, std::string_view name,
                                const TSettingsValue& value) {
  if (!KeyPathFits(key)) throw ERegistryException("settings key path too long");
  if (name.size() > MaxSettingsNameLength) throw ERegistryException("settings value name too long");
  if (value.Kind == TSettingsValue::TKind::String && value.Text.size() > MaxSettingsStringLength)
    throw ERegistryException("settings string too long");
  std::lock_guard lock(StoreMutex);
  Refresh();
  TOp op{TOp::TKind::SetValue, key, std::string(name), value};
  Apply(View, op);
  Pending.push_back(std::move(op));
}

void TSettingsStore::CreateKey(const TSettingsPath& key) {
  if (!KeyPathFits(key)) throw ERegistryException("settings key path too long");
  std::lock_guard lock(StoreMutex);
  Refresh();
  if (FindKey(View, key)) return;
  TOp op{TOp::TKind::CreateKey, key, {}, {}};
  Apply(View, op);
  Pending.push_back(std::move(op));
}

bool TSettingsStore::DeleteValue(const TSettingsPath& key, std::string_view name) {
  std::lock_guard lock(StoreMutex);
  Refresh();
  const TSettingsKey* found = FindKey(View, key);
  if (!found || found->Values.find(name) == found->Values.end()) return false;
  TOp op{TOp::TKind::DeleteValue, key, std::string(name), {}};
  Apply(View, op);
  Pending.push_back(std::move(op));
  return true;
}

bool TSettingsStore::DeleteKey(const TSettingsPath& key) {
  if (key.empty()) return false;
  std::lock_guard lock(StoreMutex);
  Refresh();
  if (!FindKey(View, key)) return false;
  TOp op{TOp::TKind::DeleteKey, key, {}, {}};
  Apply(View, op);
  Pending.push_back(std::move(op));
  return true;
}

bool TSettingsStore::Flush() {
  std::lock_guard lock(StoreMutex);
  if (Pending.empty()) return true;
  if (File.empty() || !CreateFolders(File.parent_path())) return false;
  const int lockFd = LockStoreFile(File);
  if (lockFd < 0) return false;
  // Under the lock the file is what other writers left; Refresh rereads it if
  // it changed and replays this store's changes on top.
  Refresh();
  if (DiskDamaged) {
    // The file holds what this store cannot read, perhaps another program's
    // data: it is never replaced, and the changes are dropped.
    std::fprintf(stderr, "Tavmir: the settings file \"%s\" cannot be read; the changes to it are not saved\n",
                 File.c_str());
    Pending.clear();
    View = Disk;
    ::close(lockFd);
    return false;
  }
  bool saved = true;
  if (View != Disk) {
    const std::string text = FormatSettingsText(View);
    saved = text.size() <= MaxSettingsFileSize && AtomicSaveFile(File, text, 0600);
    if (saved) {
      Disk = View;
      DiskDamaged = false;
      DiskState = StateOf(File);
    }
  }
  if (saved) Pending.clear();
  ::close(lockFd);
  return saved;
}

TSettingsStore& ProcessSettingsStore() {
  std::filesystem::path file = SettingsFileName();
  std::lock_guard lock(StoreMutex);
  static std::map<std::filesystem::path, std::unique_ptr<TSettingsStore>> Stores;
  std::unique_ptr<TSettingsStore>& store = Stores[file];
  if (!store) store = std::make_unique<TSettingsStore>(std::move(file));
  return *store;
}
