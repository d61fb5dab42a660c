#include "test_support/alloc_counter.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The allocation wrappers run before a sanitizer's runtime has set itself up (it allocates
// while it starts), when instrumented code would touch shadow memory that is not there yet:
// they and everything they call stay uninstrumented, with plain builtins for atomics.
#define NOT_SANITIZED __attribute__((no_sanitize("address", "thread")))

namespace test_support {
namespace {

thread_local uint64_t t_count = 0;

// The next definitions of the allocation functions: the C library's, or a sanitizer's when
// one is loaded. Found on first use.
struct NextAllocator {
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void (*free)(void*);
  void* (*aligned_alloc)(size_t, size_t);
  int (*posix_memalign)(void**, size_t, size_t);
  void* (*memalign)(size_t, size_t);
};
NextAllocator g_next;
bool g_next_found = false;

// dlsym may allocate while it looks the functions up; those few allocations come from this
// arena, which free recognises and never hands on.
constexpr size_t kArenaBytes = 16384;
alignas(std::max_align_t) unsigned char g_arena[kArenaBytes];
size_t g_arena_used = 0;
thread_local bool t_looking_up = false;

NOT_SANITIZED void* arena_alloc(size_t size) {
  const size_t rounded = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                         alignof(std::max_align_t);
  const size_t at = __atomic_fetch_add(&g_arena_used, rounded, __ATOMIC_RELAXED);
  if (at + rounded > kArenaBytes) std::abort();
  return g_arena + at;
}

NOT_SANITIZED bool in_arena(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto start = reinterpret_cast<uintptr_t>(g_arena);
  return at >= start && at < start + kArenaBytes;
}

template <class Fn>
NOT_SANITIZED void find(Fn& slot, const char* name) {
  __atomic_store_n(&slot, reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name)), __ATOMIC_RELAXED);
}

// Threads that race here all store the same addresses.
NOT_SANITIZED const NextAllocator& next_allocator() {
  if (__atomic_load_n(&g_next_found, __ATOMIC_ACQUIRE)) return g_next;
  t_looking_up = true;
  find(g_next.malloc, "malloc");
  find(g_next.calloc, "calloc");
  find(g_next.realloc, "realloc");
  find(g_next.free, "free");
  find(g_next.aligned_alloc, "aligned_alloc");
  find(g_next.posix_memalign, "posix_memalign");
  find(g_next.memalign, "memalign");
  t_looking_up = false;
  __atomic_store_n(&g_next_found, true, __ATOMIC_RELEASE);
  return g_next;
}

NOT_SANITIZED void* counted_alloc(std::size_t size) {
  ++t_count;
  void* p = next_allocator().malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  return p;
}

NOT_SANITIZED void* counted_aligned(std::size_t size, std::align_val_t al) {
  ++t_count;
  std::size_t a = static_cast<std::size_t>(al);
  std::size_t rounded = (size + a - 1) / a * a;
  void* p = next_allocator().aligned_alloc(a, rounded == 0 ? a : rounded);
  if (!p) throw std::bad_alloc();
  return p;
}

NOT_SANITIZED void release(void* p) {
  if (p != nullptr && !in_arena(p)) next_allocator().free(p);
}

}  // namespace

uint64_t thread_allocation_count() { return t_count; }

}  // namespace test_support

using namespace test_support;

// Default visibility: the project builds with hidden symbols, and a hidden definition would
// leave a loaded bundle bound to the C library's own functions.
#define WRAPPED extern "C" __attribute__((visibility("default"))) NOT_SANITIZED

WRAPPED void* malloc(size_t size) noexcept {
  if (t_looking_up) return arena_alloc(size);
  ++t_count;
  return next_allocator().malloc(size);
}
WRAPPED void* calloc(size_t count, size_t size) noexcept {
  if (t_looking_up) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    // The arena is zero-filled static storage and never reused.
    return arena_alloc(count * size);
  }
  ++t_count;
  return next_allocator().calloc(count, size);
}
WRAPPED void* realloc(void* p, size_t size) noexcept {
  ++t_count;
  if (in_arena(p)) {
    void* moved = next_allocator().malloc(size);
    // Copying up to `size` stays inside the arena block's rest of the arena and inside the
    // new block.
    const size_t left =
        static_cast<size_t>(g_arena + kArenaBytes - static_cast<unsigned char*>(p));
    if (moved) __builtin_memcpy(moved, p, size < left ? size : left);
    return moved;
  }
  return next_allocator().realloc(p, size);
}
WRAPPED void free(void* p) noexcept { release(p); }
WRAPPED void* aligned_alloc(size_t alignment, size_t size) noexcept {
  ++t_count;
  return next_allocator().aligned_alloc(alignment, size);
}
WRAPPED int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  ++t_count;
  return next_allocator().posix_memalign(out, alignment, size);
}
WRAPPED void* memalign(size_t alignment, size_t size) noexcept {
  ++t_count;
  return next_allocator().memalign(alignment, size);
}

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a) { return counted_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_aligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
