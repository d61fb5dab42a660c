// Counts heap allocations made by the calling thread, so tests can prove that an audio-path
// call allocates nothing. Linking this module replaces the test binary's global operator
// new/delete and wraps the C library's allocation functions (malloc, calloc, realloc and the
// aligned forms) for the whole process: a loaded bundle carries its own static C++ runtime,
// whose operator new is out of reach but ends in malloc. Test-only; any thread.
#pragma once

#include <cstdint>

namespace test_support {

// Heap allocations (operator new in all its forms, the malloc family) by this thread so far;
// an operator new counts once.
uint64_t thread_allocation_count();

// Counts the allocations of this thread while it lives.
class AllocationScope {
 public:
  AllocationScope() : start_(thread_allocation_count()) {}
  uint64_t count() const { return thread_allocation_count() - start_; }

 private:
  uint64_t start_;
};

}  // namespace test_support
