// Counts heap allocations (operator new in all its forms) made by the calling thread, so
// tests can prove that an audio-path call allocates nothing. Linking this module replaces
// the global operator new/delete of the test binary. Test-only; any thread.
#pragma once

#include <cstdint>

namespace test_support {

// operator new calls (plain, array, nothrow, aligned) by this thread so far.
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
