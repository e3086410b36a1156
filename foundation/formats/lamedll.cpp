#include "lamedll.h"

#include <mutex>

#include "LibraryLoader.h"

std::string LameLibraryName = LameLibraryFileName;

TBeInitStream beInitStream = nullptr;
TBeEncodeChunk beEncodeChunk = nullptr;
TBeDeinitStream beDeinitStream = nullptr;
TBeCloseStream beCloseStream = nullptr;

namespace {

std::mutex lock;
TLibrary library;
const char moduleAnchor = 0;

template <typename T>
bool Bind(T& proc, const char* name) {
  proc = reinterpret_cast<T>(LibrarySymbol(library, name));
  return proc != nullptr;
}

void Forget() {
  beInitStream = nullptr;
  beEncodeChunk = nullptr;
  beDeinitStream = nullptr;
  beCloseStream = nullptr;
  CloseLibrary(library);
}

// Frees the library when the program ends.
struct TLameFinalizer {
  ~TLameFinalizer() { UnloadLameLibrary(); }
} finalizer;

}  // namespace

bool LoadLameLibrary() {
  std::lock_guard<std::mutex> hold(lock);
  if (library.Available()) return true;
  const std::string path = ResolveLibraryPath(LameLibraryName, &moduleAnchor);
  if (path.empty()) return false;
  library = OpenLibrary(path);
  if (!library.Available()) return false;
  if (Bind(beInitStream, "beInitStream") && Bind(beEncodeChunk, "beEncodeChunk") &&
      Bind(beDeinitStream, "beDeinitStream") && Bind(beCloseStream, "beCloseStream"))
    return true;
  Forget();
  return false;
}

void UnloadLameLibrary() {
  std::lock_guard<std::mutex> hold(lock);
  Forget();
}
