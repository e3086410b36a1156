#pragma once
// The binding of DSP_IPP.so, the signal-processing library of the program
// folder: one procedure variable per entry point the system calls, each named
// like its export, and the rule by which the library file is found and bound.
//
// The file is always opened by absolute path. A bare or relative
// IPPLibraryName is resolved against the folder of the module that holds this
// binding (the program folder), never through the loader's search path. A
// missing library or entry point leaves its variables nil: callers that can
// run without the library test IPPLibraryComplete() first; the others are
// reached only while it holds.
#include <atomic>
#include <string>

// The library's header gives the types; its prototypes are left out, since
// the names belong to the variables below. A file that includes this header
// must not include dsp_ipp.h with prototypes before it.
#ifndef DSP_IPP_NO_PROTOTYPES
#define DSP_IPP_NO_PROTOTYPES
#endif
#include "dsp_ipp.h"

// Every entry point the binding looks up, X(name) each: the signal entry
// points and the image entry points of the user interface.
#define IPP_BOUND_ENTRY_POINTS(X) DSP_IPP_SIGNAL_ENTRY_POINTS(X) DSP_IPP_IMAGE_ENTRY_POINTS(X)

// The procedure variables, nil until bound. Hidden, so that no library loaded
// later can bind its own calls to these data symbols by name.
#define IPP_DECLARE_PROC(name) extern __attribute__((visibility("hidden"))) name##_t name;
IPP_BOUND_ENTRY_POINTS(IPP_DECLARE_PROC)
#undef IPP_DECLARE_PROC

// The file name of the library in the program folder.
inline constexpr const char* IPPLibraryFileName = "DSP_IPP.so";

// The library file: a full path, or a name taken relative to the folder of
// the module that holds the binding. Starts as IPPLibraryFileName; the plugin
// bridge sets IPPLibraryPathIn(program folder) before its first load.
extern std::string IPPLibraryName;

// The loaded library; null while it is not loaded.
extern std::atomic<void*> IPPLibraryHandle;

// Folder joined with IPPLibraryFileName; a separator is added when Folder
// lacks a trailing one. An empty Folder gives the bare file name.
std::string IPPLibraryPathIn(const std::string& Folder);

// The absolute path LoadIPPLibrary would open for the current IPPLibraryName;
// empty when there is none (an empty name, or no module folder).
std::string ResolvedIPPLibraryPath();

// Loads and binds the library once per process. Answers True when it was
// already loaded (whatever IPPLibraryName says now, and even when that binding
// was incomplete), or when it was loaded now with every entry point found.
// A file that does not load leaves the handle unset, so a later call tries
// again with the name then in force. A missing export leaves its variable nil,
// makes the answer False and binding goes on. After a load the library's
// flush-to-zero and denormals-are-zero modes are switched on and the program's
// floating-point state is re-established on the calling thread. Safe to call
// from any thread; concurrent first calls load the library once.
bool LoadIPPLibrary();

// The address of the export Name of the loaded library; null when the library
// is not loaded or lacks the export.
void* IPPLibrarySymbol(const char* Name);

// Looks Name up in the loaded library and stores its address in P (nil when
// the library is not loaded or lacks the export); answers whether found.
template <typename Proc>
bool BindIPPProc(Proc& P, const char* Name) {
  void* address = IPPLibrarySymbol(Name);
  P = reinterpret_cast<Proc>(address);
  return address != nullptr;
}

// Sets every procedure variable to nil, unsets the handle and closes the
// library when it is loaded; otherwise does nothing.
void UnloadIPPLibrary();

// True while the library is loaded and every listed entry point is bound.
bool IPPLibraryComplete();
