// Counts the pthread lock calls (mutex and read-write lock, waiting or trying) made by the
// calling thread in any library of the process: the test executable defines those symbols,
// so a bundle opened with dlopen binds to them, as it binds to the counting operator new.
// Test-only; any thread.
#pragma once

#include <cstdint>

namespace brimlet_plugin::testing {

uint64_t thread_lock_count();

// Counts the lock calls of this thread while it lives.
class LockScope {
 public:
  LockScope() : start_(thread_lock_count()) {}
  uint64_t count() const { return thread_lock_count() - start_; }

 private:
  uint64_t start_;
};

}  // namespace brimlet_plugin::testing
