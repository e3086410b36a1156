#include "ElastiqueLibrary.h"

#include "core/SysTools.h"

std::string ElastiqueLibraryName = "Elastique.so";

namespace {
const char gModuleAnchor = 0;
}

std::string ResolveLibraryPath(const std::string& Name, const void* Anchor) {
  if (Name.empty()) return std::string();
  if (Name.front() == '/') return Name;
  const std::string folder = ModuleFolderOf(Anchor);
  if (folder.empty()) return std::string();
  return folder + Name;  // ModuleFolderOf ends in '/'
}

TElastiqueBinding::~TElastiqueBinding() { CloseLibrary(Library); }

bool LoadElastiqueBinding(TElastiqueBinding& Binding, const char* const* Names, void** Slots, int Count) {
  if (Binding.Library.Available()) return true;
  const std::string path = ResolveLibraryPath(ElastiqueLibraryName, &gModuleAnchor);
  if (path.empty()) return false;
  TLibrary library = OpenLibrary(path);
  if (!library.Available()) return false;
  // The library's start-up (and the ones it pulls in) may change the
  // floating-point state of this thread.
  ResetX87();
  ApplyDefaultMXCSR();
  for (int i = 0; i < Count; ++i) {
    Slots[i] = LibrarySymbol(library, Names[i]);
    if (!Slots[i]) {
      for (int k = 0; k < Count; ++k) Slots[k] = nullptr;
      CloseLibrary(library);
      return false;
    }
  }
  Binding.Library = library;
  return true;
}
