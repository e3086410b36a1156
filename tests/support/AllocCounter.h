#pragma once
// Counts heap allocations of the whole process (shared libraries included)
// while a scope is open. Plain builds interpose the malloc family; sanitizer
// and fuzz builds have no counter and AllocCounterAvailable() answers false.
#include <cstdint>

bool AllocCounterAvailable();

class AllocCountScope {
 public:
  AllocCountScope();
  ~AllocCountScope();
  int64_t Count() const;  // allocations since the scope opened
  // The size in bytes of the largest single allocation since the innermost
  // scope opened (0 without a counter).
  int64_t Largest() const;
 private:
  int64_t start_;
};

// Skips the calling test when the build has no counter.
#define REQUIRE_ALLOC_COUNTER()                                          \
  do {                                                                   \
    if (!AllocCounterAvailable()) GTEST_SKIP() << "no allocation counter"; \
  } while (0)
