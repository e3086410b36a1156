// Ends the AVX region that AvxBegin.h opened (at the end of the file).
#if defined(__clang__)
#pragma clang attribute pop
#endif
