// Included by a file built for AVX after its other headers, so that no code
// they define is built for AVX (an inline function built so could be the copy
// the whole program runs): what follows is built for AVX, up to AvxEnd.h.
// Such code runs only where the processor record reports AVX. GCC takes the
// target for the rest of the file; clang needs the attribute on every
// function, pushed here and popped by AvxEnd.h. No include guard: each file
// that includes it ends the region with AvxEnd.h.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC target("avx")
#endif
