#include "LibraryLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <climits>
#include <cstdlib>
#include <unistd.h>

TLibrary OpenLibrary(const std::string& path) {
  TLibrary library;
  if (path.empty() || path[0] != '/') {
    // dlopen searches the library path for a bare name and resolves a
    // relative one against the working folder: neither names a fixed file.
    library.Error = "not available: \"" + path + "\" is not an absolute path";
    return library;
  }
  dlerror();
  library.Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.Handle) {
    const char* text = dlerror();
    library.Error = std::string("not available: ") + (text ? text : path.c_str());
  }
  return library;
}

void* LibrarySymbol(const TLibrary& library, const char* name) {
  if (!library.Handle || !name) return nullptr;
  return dlsym(library.Handle, name);
}

void CloseLibrary(TLibrary& library) {
  if (library.Handle) dlclose(library.Handle);
  library.Handle = nullptr;
  library.Error = "not available: closed";
}

static std::string FolderOf(const std::string& file) {
  std::string path = file;
  if (char* real = realpath(file.c_str(), nullptr)) {
    path = real;
    free(real);
  }
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

std::string ModuleFolderOf(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
    return std::string();
  // The program itself has an empty name in the loader's list; its file is
  // found through /proc, whatever the working folder is now.
  if (map->l_name && map->l_name[0] != '\0') return FolderOf(map->l_name);
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return FolderOf(std::string(buffer, static_cast<size_t>(n)));
}
