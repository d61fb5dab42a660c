#include "test_support/alloc_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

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

}  // namespace
