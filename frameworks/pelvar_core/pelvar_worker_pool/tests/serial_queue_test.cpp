#include "pelvar_worker_pool/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "await.h"

namespace pelvar_worker_pool {
namespace {

TEST(SerialQueue, JobsRunOneAtATimeInTheOrderTheyWereStarted) {
  SerialQueue queue;
  std::latch gate(1);
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::vector<int> order;  // written only by the one job running at a time
  auto job = [&](int n) {
    return [&, n] {
      const int now = ++inside;
      int seen = most_inside.load();
      while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
      }
      order.push_back(n);
      --inside;
      return n;
    };
  };
  auto first = queue.spawn([&] { gate.wait(); });
  std::vector<JobHandle<int>> handles;
  for (int n = 0; n < 50; ++n) handles.push_back(queue.spawn(job(n)));
  gate.count_down();
  for (int n = 0; n < 50; ++n) EXPECT_EQ(await_job(std::move(handles[n])).value(), n);
  EXPECT_TRUE(await_job(std::move(first)).ok());

  std::vector<int> expected;
  for (int n = 0; n < 50; ++n) expected.push_back(n);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(most_inside.load(), 1);
}

TEST(SerialQueue, AJobWhoseHandleIsDroppedStillRunsBeforeTheNext) {
  SerialQueue queue;
  std::latch gate(1);
  auto blocker = queue.spawn([&] { gate.wait(); });
  std::vector<int> order;
  {
    auto dropped = queue.spawn([&] { order.push_back(1); });
  }
  auto next = queue.spawn([&] { order.push_back(2); });
  gate.count_down();
  EXPECT_TRUE(await_job(std::move(next)).ok());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SerialQueue, ReadsPassAJobHeldUpOutsideTheProcessAndOtherwiseKeepTheirPlace) {
  SerialQueue queue;
  std::mutex mutex;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    order.push_back(std::move(what));
  };
  std::latch queued(1);
  std::latch reads_ran(2);
  auto held = queue.spawn([&] {
    queued.wait();
    queue.set_held_up(true);  // as a change does while another process holds the file
    reads_ran.wait();
    queue.set_held_up(false);
    note("held up");
  });
  auto read_behind = queue.spawn_read([&] {
    note("read");
    reads_ran.count_down();
  });
  auto edit = queue.spawn([&] { note("edit"); });
  auto read_after_edit = queue.spawn_read([&] {
    note("read");
    reads_ran.count_down();
  });
  queued.count_down();
  EXPECT_TRUE(await_job(std::move(held)).ok());
  EXPECT_TRUE(await_job(std::move(edit)).ok());
  EXPECT_TRUE(await_job(std::move(read_behind)).ok());
  EXPECT_TRUE(await_job(std::move(read_after_edit)).ok());
  EXPECT_EQ(order, (std::vector<std::string>{"read", "read", "held up", "edit"}));

  // Not held up: a read waits for the jobs started before it, and the next job for the read.
  order.clear();
  std::latch gate(1);
  auto busy = queue.spawn([&] {
    gate.wait();
    note("busy");
  });
  auto read = queue.spawn_read([&] { note("read"); });
  auto next = queue.spawn([&] { note("next"); });
  gate.count_down();
  EXPECT_TRUE(await_job(std::move(next)).ok());
  EXPECT_TRUE(await_job(std::move(read)).ok());
  EXPECT_TRUE(await_job(std::move(busy)).ok());
  EXPECT_EQ(order, (std::vector<std::string>{"busy", "read", "next"}));
}

TEST(SerialQueue, OneQueuePerKey) {
  EXPECT_EQ(SerialQueue::for_key("/a/settings.json"), SerialQueue::for_key("/a/settings.json"));
  EXPECT_NE(SerialQueue::for_key("/a/settings.json"), SerialQueue::for_key("/b/settings.json"));
}

}  // namespace
}  // namespace pelvar_worker_pool
