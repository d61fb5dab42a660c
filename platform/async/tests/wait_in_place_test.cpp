#include "async/wait_in_place.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "async/local_executor.h"
#include "async/oneshot.h"

namespace async {
namespace {

// A future of the value another thread sends once the first poll has happened.
Future<int> answered_by(std::thread& other, std::latch& polled) {
  auto [tx, rx] = oneshot::channel<int>();
  other = std::thread([&polled, tx = std::move(tx)]() mutable {
    polled.wait();
    tx.send(7);
  });
  return Future<int>([rx = std::move(rx), &polled, counted = false](Context& cx) mutable
                     -> Poll<int> {
    auto p = rx.poll(cx);
    if (!counted) {
      counted = true;
      polled.count_down();
    }
    if (p.is_pending()) return kPending;
    return p.value().ok() ? p.value().value() : -1;
  });
}

TEST(WaitInPlace, ParksUntilAnotherThreadCompletesTheFuture) {
  std::thread other;
  std::latch polled(1);
  EXPECT_EQ(wait_in_place(answered_by(other, polled)), 7);
  other.join();
}

TEST(WaitInPlace, MayBeEnteredInsideAnExecutorOnTheSameThread) {
  std::thread other;
  std::latch polled(1);
  LocalExecutor executor;
  const int got = executor.block_on(Future<int>([&](Context&) -> Poll<int> {
    return wait_in_place(answered_by(other, polled)) + 1;
  }));
  EXPECT_EQ(got, 8);
  other.join();
}

}  // namespace
}  // namespace async
