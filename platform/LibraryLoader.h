#pragma once
// Loading of outside libraries. A library is opened by absolute path only,
// never through the loader's search path, so what gets loaded is always the
// file the caller named. A library that cannot be opened is "not available"
// and carries the loader's text; a missing entry point answers null and the
// caller treats its feature as unavailable.
#include <string>

struct TLibrary {
  void* Handle = nullptr;  // null when the library is not available
  std::string Error;       // why not, when Handle is null

  bool Available() const { return Handle != nullptr; }
};

// Opens Path with immediate binding and local symbols (RTLD_NOW | RTLD_LOCAL).
// A relative or bare name is refused without asking the loader, and so is a
// file that CheckLibraryFile refuses: the loader maps a file's segments
// without checking them, and a cut-off library would end the process.
TLibrary OpenLibrary(const std::string& path);

// Empty when Path is a regular file holding a shared object this process
// can load as far as its headers tell: an ELF header of this machine's class,
// byte order and architecture, and every loadable segment inside the file.
// Else the reason it is not.
std::string CheckLibraryFile(const std::string& path);

// The entry point Name of an opened library; null when the library is not
// available or lacks the entry point.
void* LibrarySymbol(const TLibrary& library, const char* name);

// Closes the library (when open) and leaves it "not available".
void CloseLibrary(TLibrary& library);

// The folder of the module (program or shared library) that holds Address,
// ending in '/'; empty when no module holds it.
std::string ModuleFolderOf(const void* address);

// The one rule by which the system finds a library of its program folder:
// a Name starting with '/' as it stands, else ModuleFolderOf(Anchor) + Name;
// empty when there is no such folder (or no name).
std::string ResolveLibraryPath(const std::string& name, const void* anchor);

// The SONAME an opened library declares in its dynamic section; empty when
// it declares none or the library is not available.
std::string LibrarySoname(const TLibrary& library);
