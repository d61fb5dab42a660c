#include "base/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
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

// A host record may be freed once its query is replaced, so the replacement must wait
// until no thread still runs the old query.
TEST(MainThread, ANewRegistrationWaitsForQueriesStillRunning) {
  static std::latch entered(1);
  static std::latch release(1);
  static std::atomic<bool> replaced{false};
  static std::atomic<bool> replaced_while_running{true};
  static std::atomic<std::thread::id> reader_id;
  base::set_main_thread_query(
      [](const void*) {
        if (std::this_thread::get_id() != reader_id.load()) return false;
        entered.count_down();
        release.wait();
        replaced_while_running = replaced.load();
        return false;
      },
      nullptr);
  std::thread reader([] {
    reader_id = std::this_thread::get_id();
    (void)base::is_main_thread();
  });
  entered.wait();
  std::thread writer([] {
    base::set_main_thread_query([](const void*) { return true; }, nullptr);
    replaced = true;
  });
  // Once the new query answers, the writer is waiting for the old one to finish.
  while (!base::is_main_thread()) {
  }
  release.count_down();
  reader.join();
  writer.join();
  EXPECT_FALSE(replaced_while_running.load());
  base::set_main_thread_query(nullptr, nullptr);
}

}  // namespace
