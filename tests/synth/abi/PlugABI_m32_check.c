/* Compiled for the 32-bit target only, as C and as C++ (-fsyntax-only): the
   header's static assertions then check the documented 32-bit layout. */
#include "PlugABI.h"

#if !defined(__i386__)
#error "this check is meant for the 32-bit target (-m32)"
#endif
