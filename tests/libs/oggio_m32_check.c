/* Compiled for the 32-bit target only (-fsyntax-only): the records header's
   static assertions then check the documented 32-bit offsets. */
#include "OggioRecords.h"

#if !defined(__i386__)
#error "this check is meant for the 32-bit target (-m32)"
#endif
