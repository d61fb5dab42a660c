#include "base/thread_id.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ThreadId, StableWithinAThreadAndNeverReused) {
  const uint64_t mine = base::current_thread_number();
  EXPECT_EQ(base::current_thread_number(), mine);
  EXPECT_EQ(base::current_thread_id_text(), "ThreadId(" + std::to_string(mine) + ")");

  std::set<uint64_t> seen{mine};
  for (int round = 0; round < 3; ++round) {
    std::vector<uint64_t> numbers(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&numbers, i] { numbers[i] = base::current_thread_number(); });
    for (auto& t : threads) t.join();
    for (uint64_t n : numbers) EXPECT_TRUE(seen.insert(n).second) << n;
  }
}

}  // namespace
