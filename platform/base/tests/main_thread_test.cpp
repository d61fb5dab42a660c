#include "base/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MainThread, InitialThreadRuleAndHostQuery) {
  // gtest runs tests on the process's initial thread.
  EXPECT_TRUE(base::is_main_thread());
  bool other = true;
  std::thread([&] { other = base::is_main_thread(); }).join();
  EXPECT_FALSE(other);

  static int host_marker = 0;
  static const void* seen = nullptr;
  base::set_main_thread_query(
      [](const void* ctx) {
        seen = ctx;
        return false;
      },
      &host_marker);
  EXPECT_FALSE(base::is_main_thread());
  EXPECT_EQ(seen, &host_marker);
  EXPECT_TRUE(base::is_initial_thread());

  base::set_main_thread_query(nullptr, nullptr);
  EXPECT_TRUE(base::is_main_thread());
}

}  // namespace
