#include "test_support/alloc_counter.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Keeps the compiler from pairing an allocation with its release and dropping both.
void keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

TEST(AllocationScope, SeesHeapAllocationsOfThisThreadOnly) {
  test_support::AllocationScope none;
  int local[16] = {};
  local[3] = 1;
  EXPECT_EQ(none.count(), 0u);

  test_support::AllocationScope some;
  auto p = std::make_unique<int>(local[3]);
  std::vector<float> v(128);
  EXPECT_EQ(some.count(), 2u);
}

// What a loaded bundle's own C++ runtime ends in.
TEST(AllocationScope, CountsEachCallOfTheMallocFamilyOnce) {
  test_support::AllocationScope scope;
  void* a = std::malloc(24);
  keep(a);
  void* b = std::calloc(4, 8);
  keep(b);
  a = std::realloc(a, 4096);
  keep(a);
  void* c = std::aligned_alloc(64, 128);
  keep(c);
  void* d = nullptr;
  ASSERT_EQ(::posix_memalign(&d, 64, 32), 0);
  keep(d);
  void* e = ::memalign(32, 32);
  keep(e);
  EXPECT_EQ(scope.count(), 6u);
  for (void* p : {a, b, c, d, e}) std::free(p);
  EXPECT_EQ(scope.count(), 6u);
}

}  // namespace
