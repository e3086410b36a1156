#pragma once
// Raw key access to the settings store, as the favourite-folder lists use it:
// open a key, then read and write typed values in it. Integers written here
// are integer values (not text). Changes reach the file on CloseKey and when
// the object is destroyed.
#include "SettingsStore.h"

#include <cstdint>
#include <string>
#include <string_view>

class TRegistry {
 public:
  TRegistry();   // the current key is the user's root
  ~TRegistry();  // CloseKey
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Makes Key the current key: a path starting with '\' counts from the root,
  // any other from the current key. Without CanCreate a missing key is not
  // opened and the answer is false; with it the missing keys are created.
  bool OpenKey(std::string_view key, bool canCreate);
  // Writes the changes and makes the root the current key again.
  void CloseKey();

  bool ValueExists(std::string_view name);
  // Throws ERegistryException when the value is missing or not an integer.
  int32_t ReadInteger(std::string_view name);
  void WriteInteger(std::string_view name, int32_t value);
  // A missing value reads as ""; a value that is not a string throws
  // ERegistryException.
  std::string ReadString(std::string_view name);
  void WriteString(std::string_view name, std::string_view value);
  bool DeleteValue(std::string_view name);  // true when it existed

 private:
  TSettingsStore& Store;
  TSettingsPath Current;
};
