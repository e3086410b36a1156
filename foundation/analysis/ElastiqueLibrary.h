#pragma once
// What the three bindings of Elastique.so share: the library's one name and
// the way a binding loads it. Each binding keeps its own handle and lock and
// loads on first use; a missing library or creator leaves it without a
// handle, and the next use tries again with the name then in force.
#include <mutex>
#include <string>

#include "LibraryLoader.h"

// The library file: a bare name, found beside the module that holds the
// bindings (the program folder), or an absolute path taken as it stands.
extern std::string ElastiqueLibraryName;

// One binding's library and the creators it found.
struct TElastiqueBinding {
  std::mutex Lock;
  TLibrary Library;
  ~TElastiqueBinding();  // frees the handle at unload
};

// Loads Binding's library when it holds none, and looks up Count names into
// Slots. Answers whether the library is loaded with every name found; when a
// name is missing the library is freed again and every slot is null.
// Call with Binding.Lock held.
bool LoadElastiqueBinding(TElastiqueBinding& Binding, const char* const* Names, void** Slots, int Count);
