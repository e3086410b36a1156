#pragma once
// The binding of our MP3 encoder layer LAMEEnc.so (program folder): its four
// entry points, all required.
#include <string>

#include "LameEncContract.h"

inline constexpr const char* LameLibraryFileName = "LAMEEnc.so";
// The library's name: bare names are found beside the module that holds
// this binding; a path stands as it is (tests point at their fakes).
extern std::string LameLibraryName;

extern TBeInitStream beInitStream;
extern TBeEncodeChunk beEncodeChunk;
extern TBeDeinitStream beDeinitStream;
extern TBeCloseStream beCloseStream;

// True when the library is loaded with all four entries; a failed attempt
// leaves nothing loaded and the next call tries again.
bool LoadLameLibrary();
void UnloadLameLibrary();
