#pragma once
// The ini-style view of the settings store: an object opened on a key path,
// whose sections are sub-key paths relative to that key (they may contain
// '\', "Tools\MEBlurToolForm") and whose idents are value names. Integers
// and Booleans are stored as decimal text in string values. Reading never
// creates a key; writing creates the keys it needs. Changes reach the file
// when the object is destroyed or UpdateFile is called.
#include "SettingsStore.h"

#include <cstdint>
#include <string>
#include <string_view>

class TRegIniFile {
 public:
  // Opens KeyPath below the user's root of the process's settings store.
  explicit TRegIniFile(std::string_view keyPath);
  virtual ~TRegIniFile();  // writes the changes (failures are kept for the next write)
  TRegIniFile(const TRegIniFile&) = delete;
  TRegIniFile& operator=(const TRegIniFile&) = delete;

  // A missing value reads as Default; an integer value as its decimal text.
  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def);
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);

  // A string value counts as a number only when it is blanks, an optional
  // sign and decimal digits within 32 bits; anything else reads as Default.
  // An integer value reads as its number.
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def);
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);

  // Stored as "1" and "0"; reads as ReadInteger(..., Default) != 0.
  bool ReadBool(std::string_view section, std::string_view ident, bool def);
  void WriteBool(std::string_view section, std::string_view ident, bool value);

  bool SectionExists(std::string_view section);
  bool ValueExists(std::string_view section, std::string_view ident);
  void EraseSection(std::string_view section);  // the sub-key with all it holds
  void DeleteKey(std::string_view section, std::string_view ident);  // one value

  // Writes the changes now; false when the file could not be saved.
  bool UpdateFile();

 private:
  TSettingsPath SectionPath(std::string_view section) const;

  TSettingsStore& Store;
  TSettingsPath Key;
};

// Used exactly like TRegIniFile.
class TQuickRegIniFile : public TRegIniFile {
 public:
  using TRegIniFile::TRegIniFile;
};
