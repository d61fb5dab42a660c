#include "base/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PoisonMutex, AHolderThatThrowsPoisonsIt) {
  base::PoisonMutex<int> m(1);
  EXPECT_FALSE(m.is_poisoned());
  try {
    auto g = m.lock();
    *g = 2;
    throw std::runtime_error("fails mid-update");
  } catch (const std::exception&) {
  }
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_EQ(*m.lock(), 2);  // the data is still reachable
  m.clear_poison();
  EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonMutex, NormalReleaseAndExplicitPoison) {
  base::PoisonMutex<int> m;
  { *m.lock() = 5; }
  EXPECT_FALSE(m.is_poisoned());
  m.lock().poison();
  EXPECT_TRUE(m.is_poisoned());
}

}  // namespace
