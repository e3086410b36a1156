#pragma once
// A plugin library opened by the host: the file, its folder (the program
// folder the host reports to the plugin) and the one export. The library is
// opened by absolute path with immediate binding and local symbols, never
// through the loader's search path.
#include "PlugABI.h"

#include <string>

class TPluginLibrary {
 public:
  TPluginLibrary() = default;
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // Opens File (a relative name is taken from the working folder) and
  // resolves CreatePlugInstance. False with Error() when the file cannot be
  // loaded or lacks the export.
  bool Open(const std::string& file);

  bool Loaded() const { return create_ != nullptr; }
  const std::string& Error() const { return error_; }
  const std::string& File() const { return file_; }      // absolute, links resolved
  const std::string& Folder() const { return folder_; }  // ends in '/'
  TCreatePlugInstance CreateInstance() const { return create_; }

 private:
  void Close();

  void* handle_ = nullptr;
  TCreatePlugInstance create_ = nullptr;
  std::string file_, folder_, error_;
};

// Tavmir.so in the folder of the running program; empty when that folder
// cannot be found.
std::string DefaultPluginFile();
