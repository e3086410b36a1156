#include "DSP_IPP.h"

#include <mutex>

#include "LibraryLoader.h"
#include "core/SysTools.h"

#define IPP_DEFINE_PROC(name) name##_t name = nullptr;
IPP_BOUND_ENTRY_POINTS(IPP_DEFINE_PROC)
#undef IPP_DEFINE_PROC

std::string IPPLibraryName = IPPLibraryFileName;
std::atomic<void*> IPPLibraryHandle{nullptr};

namespace {

// Guards the first load and the unload. Once the handle is set, LoadIPPLibrary
// answers from the handle alone.
std::mutex gLoadMutex;
TLibrary gLibrary;
std::atomic<bool> gComplete{false};

// An object of this module: its address names the module's file.
const char gModuleAnchor = 0;

void ClearProcs() {
#define IPP_CLEAR_PROC(name) name = nullptr;
  IPP_BOUND_ENTRY_POINTS(IPP_CLEAR_PROC)
#undef IPP_CLEAR_PROC
}

template <typename Proc>
bool BindFrom(const TLibrary& library, Proc& P, const char* Name) {
  void* address = LibrarySymbol(library, Name);
  P = reinterpret_cast<Proc>(address);
  return address != nullptr;
}

// Binds every listed entry point; a missing one stays nil and the rest are
// still bound. Answers whether all were found.
bool BindAll(const TLibrary& library) {
  bool all = true;
#define IPP_BIND_PROC(name) all = BindFrom(library, name, #name) && all;
  IPP_BOUND_ENTRY_POINTS(IPP_BIND_PROC)
#undef IPP_BIND_PROC
  return all;
}

}  // namespace

std::string IPPLibraryPathIn(const std::string& Folder) {
  if (Folder.empty()) return IPPLibraryFileName;
  if (Folder.back() == '/') return Folder + IPPLibraryFileName;
  return Folder + "/" + IPPLibraryFileName;
}

std::string ResolvedIPPLibraryPath() { return ResolveLibraryPath(IPPLibraryName, &gModuleAnchor); }

bool LoadIPPLibrary() {
  if (IPPLibraryHandle.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(gLoadMutex);
  if (IPPLibraryHandle.load(std::memory_order_relaxed)) return true;

  const std::string path = ResolvedIPPLibraryPath();
  if (path.empty()) return false;
  TLibrary library = OpenLibrary(path);
  if (!library.Available()) return false;

  const bool complete = BindAll(library);
  if (ippSetFlushToZero) ippSetFlushToZero(1, nullptr);
  if (ippSetDenormAreZeros) ippSetDenormAreZeros(1);
  // The library's start-up and its control calls may have changed the
  // floating-point state of this thread.
  ResetX87();
  ApplyDefaultMXCSR();

  gLibrary = library;
  gComplete.store(complete, std::memory_order_relaxed);
  // Published last: a caller that sees the handle sees every variable bound.
  IPPLibraryHandle.store(library.Handle, std::memory_order_release);
  return complete;
}

void* IPPLibrarySymbol(const char* Name) {
  if (!IPPLibraryHandle.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(gLoadMutex);
  return LibrarySymbol(gLibrary, Name);
}

void UnloadIPPLibrary() {
  std::lock_guard<std::mutex> lock(gLoadMutex);
  if (!IPPLibraryHandle.load(std::memory_order_relaxed)) return;
  // Nothing may keep pointing into the library once it is gone.
  ClearProcs();
  gComplete.store(false, std::memory_order_relaxed);
  IPPLibraryHandle.store(nullptr, std::memory_order_release);
  CloseLibrary(gLibrary);
}

bool IPPLibraryComplete() {
  return IPPLibraryHandle.load(std::memory_order_acquire) != nullptr &&
         gComplete.load(std::memory_order_relaxed);
}
