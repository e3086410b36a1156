#include "PluginLibrary.h"

#include <dlfcn.h>

#include "LibraryLoader.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

TPluginLibrary::~TPluginLibrary() { Close(); }

void TPluginLibrary::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  create_ = nullptr;
}

bool TPluginLibrary::Open(const std::string& file) {
  Close();
  error_.clear();
  std::error_code ec;
  // The canonical form is absolute, so dlopen never searches for it.
  const fs::path path = fs::canonical(fs::absolute(fs::path(file), ec), ec);
  if (ec) {
    error_ = "cannot load the plugin \"" + file + "\": no such file";
    return false;
  }
  if (!fs::is_regular_file(path, ec)) {
    error_ = "cannot load the plugin \"" + file + "\": not a file";
    return false;
  }
  file_ = path.string();
  folder_ = path.parent_path().string();
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';

  // The loader would map a cut-off or foreign file and die of it.
  if (const std::string fault = CheckLibraryFile(file_); !fault.empty()) {
    error_ = "cannot load the plugin \"" + file_ + "\": " + fault;
    return false;
  }
  dlerror();
  handle_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* text = dlerror();
    error_ = "cannot load the plugin: " + std::string(text ? text : file_.c_str());
    return false;
  }
  void* symbol = dlsym(handle_, VANTIC_EXPORT_NAME);
  if (!symbol) {
    error_ = "the plugin \"" + file_ + "\" does not export " VANTIC_EXPORT_NAME;
    Close();
    return false;
  }
  create_ = reinterpret_cast<TCreatePlugInstance>(symbol);
  return true;
}

std::string DefaultPluginFile() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return (program.parent_path() / "Tavmir.so").string();
}
