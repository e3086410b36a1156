// Interposes the malloc family: the definitions here take precedence over the
// C library's for the executable and every shared library it loads, and
// forward to the C library's own entry points.
#include "AllocCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<int> g_scopes{0};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_largest{0};

inline void Note(size_t n) {
  if (g_scopes.load(std::memory_order_relaxed) > 0) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const auto size = static_cast<int64_t>(n);
    int64_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
  }
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  Note(n);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Note(n * size);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Note(n);
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t align, size_t n) {
  Note(n);
  return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
  Note(n);
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
  Note(n);
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t n) {
  Note(n);
  return __libc_memalign(4096, n);
}
}

bool AllocCounterAvailable() { return true; }

AllocCountScope::AllocCountScope() {
  start_ = g_allocations.load();
  g_largest.store(0);
  g_scopes.fetch_add(1);
}
AllocCountScope::~AllocCountScope() { g_scopes.fetch_sub(1); }
int64_t AllocCountScope::Count() const { return g_allocations.load() - start_; }
int64_t AllocCountScope::Largest() const { return g_largest.load(); }
