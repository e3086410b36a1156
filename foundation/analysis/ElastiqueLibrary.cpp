#include "ElastiqueLibrary.h"

#include "core/SysTools.h"

std::string ElastiqueLibraryName = "Elastique.so";

namespace {
const char gModuleAnchor = 0;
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
