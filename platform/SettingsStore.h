#pragma once
// The settings store that stands in for the user's registry: a tree of keys
// below the user's root, each key holding named values that are strings or
// 32-bit integers, kept in one text file per user. Key paths are written with
// '\' ("Software\Vornquist\Shared\General"); key and value names compare
// ignoring ASCII case and keep the spelling they were created with.
//
// Changes are kept in memory until Flush, which merges them into the file as
// it is on disk at that moment, under an advisory lock, and saves it
// atomically: two processes that change different values both keep them.
// Reading never changes the file. A malformed line is skipped and the rest of
// the file kept; a save rewrites the file as read with this store's changes,
// so keys and values of other programs stay. A file that cannot be read at
// all (not this store's format, larger than the limit, not a regular file or
// unreadable) reads as empty and is never replaced: a flush drops the changes
// with one message on standard error.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Limits on what the store holds; a line breaking one is skipped, a file
// larger than the limit is not read.
constexpr size_t MaxSettingsKeyDepth = 512;         // components of a key path
constexpr size_t MaxSettingsKeyPathLength = 4096;   // bytes of a key path, separators included
constexpr size_t MaxSettingsNameLength = 1024;      // bytes of a value name
constexpr size_t MaxSettingsStringLength = 16384;   // bytes of a string value
constexpr size_t MaxSettingsLineLength = 65536;     // bytes of one line of the file
constexpr size_t MaxSettingsFileSize = 4u << 20;    // bytes of the whole file

// A change the store cannot take (a name or value beyond the limits above).
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Orders names ignoring ASCII case; other bytes compare as they are.
struct TCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct TSettingsValue {
  enum class TKind : uint8_t { String, Integer };
  TKind Kind = TKind::String;
  std::string Text;   // a string value's text
  int32_t Number = 0; // an integer value's number

  static TSettingsValue String(std::string text) { return {TKind::String, std::move(text), 0}; }
  static TSettingsValue Integer(int32_t number) { return {TKind::Integer, {}, number}; }
  bool operator==(const TSettingsValue&) const = default;
};

struct TSettingsKey {
  std::map<std::string, TSettingsValue, TCaseLess> Values;
  std::map<std::string, TSettingsKey, TCaseLess> Keys;  // sub-keys by name
  bool operator==(const TSettingsKey&) const = default;
};

// A key path as its components, from the root down.
using TSettingsPath = std::vector<std::string>;

// Splits a path written with '\' into components; empty components (leading,
// trailing or doubled separators) are dropped.
TSettingsPath SplitKeyPath(std::string_view path);

// The file format: parses the text of a store file, skipping malformed
// lines, a last line cut off without its line end and anything after the end
// marker. Nullopt when the text is no store file at all: its first line is
// not the header, or it is larger than MaxSettingsFileSize. Empty text is an
// empty store.
std::optional<TSettingsKey> ParseSettingsText(std::string_view text);
// The text of a store file holding Root.
std::string FormatSettingsText(const TSettingsKey& root);

// The store file of this user: $TAVMIR_REGISTRY_FILE when set, else
// $XDG_CONFIG_HOME/Vornquist/registry when that is an absolute path, else
// ~/.config/Vornquist/registry. Empty when no home folder is known.
std::filesystem::path SettingsFileName();

// One store file as seen by this process. Every store of the process shares
// one mutex, so a store may be used from any thread.
class TSettingsStore {
 public:
  explicit TSettingsStore(std::filesystem::path fileName);
  TSettingsStore(const TSettingsStore&) = delete;
  TSettingsStore& operator=(const TSettingsStore&) = delete;

  const std::filesystem::path& FileName() const { return File; }

  // Reading: the file's current contents with this store's unsaved changes.
  std::optional<TSettingsValue> ReadValue(const TSettingsPath& key, std::string_view name);
  bool KeyExists(const TSettingsPath& key);

  // Changing: creates the keys it needs; throws ERegistryException when the
  // path, name or string is beyond the limits (nothing is changed then).
  void WriteValue(const TSettingsPath& key, std::string_view name, const TSettingsValue& value);
  void CreateKey(const TSettingsPath& key);
  // True when the value or key existed and is now gone. The root stays.
  bool DeleteValue(const TSettingsPath& key, std::string_view name);
  bool DeleteKey(const TSettingsPath& key);

  // Writes the unsaved changes into the file. True when there were none or
  // they are saved; on failure the file is as before and the changes stay
  // pending for the next flush. When the file cannot be read at all the
  // changes are dropped (false, one message on standard error).
  bool Flush();

 private:
  struct TOp {
    enum class TKind : uint8_t { SetValue, DeleteValue, CreateKey, DeleteKey };
    TKind Kind;
    TSettingsPath Key;
    std::string Name;
    TSettingsValue Value;
  };
  struct TFileState {
    bool Exists = false;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0, MTimeSec = 0, MTimeNsec = 0;
    bool operator==(const TFileState&) const = default;
  };

  void Refresh();
  static void Apply(TSettingsKey& root, const TOp& op);
  static TFileState StateOf(const std::filesystem::path& file);

  std::filesystem::path File;
  bool Loaded = false;
  TFileState DiskState;       // the file as it was when Disk was read
  bool DiskDamaged = false;   // the file exists but cannot be read at all
  TSettingsKey Disk;          // the file's contents (empty when missing or damaged)
  TSettingsKey View;          // Disk with the pending changes applied
  std::vector<TOp> Pending;   // unsaved changes, in order
};

// The store of SettingsFileName() as it names the file at this call: one
// object per file for the whole process, never destroyed before exit.
TSettingsStore& ProcessSettingsStore();
