#include "async/future.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace async {
namespace {

// A future that stays pending until `open` is set, counting its polls.
struct Gate {
  std::shared_ptr<bool> open = std::make_shared<bool>(false);
  std::shared_ptr<int> polls = std::make_shared<int>(0);
  Future<int> future(int value) {
    return Future<int>([open = open, polls = polls, value](Context&) -> Poll<int> {
      ++*polls;
      if (!*open) return kPending;
      return value;
    });
  }
};

Poll<int> poll_once(Future<int>& f) {
  Waker waker;
  Context cx(waker);
  return f.poll(cx);
}

TEST(Future, ReadyAndPendingHelpers) {
  auto r = ready(std::string("done"));
  Waker waker;
  Context cx(waker);
  auto p = r.poll(cx);
  ASSERT_TRUE(p.is_ready());
  EXPECT_EQ(p.value(), "done");
  EXPECT_TRUE(r.is_finished());

  auto never = pending<int>();
  EXPECT_TRUE(poll_once(never).is_pending());
  EXPECT_TRUE(poll_once(never).is_pending());
  EXPECT_FALSE(never.is_finished());
}

TEST(Future, MapAppliesOnlyOnceReady) {
  Gate gate;
  int calls = 0;
  Future<int> f = map(gate.future(20), [&](int v) {
    ++calls;
    return v + 1;
  });
  EXPECT_TRUE(poll_once(f).is_pending());
  EXPECT_EQ(calls, 0);
  *gate.open = true;
  auto p = poll_once(f);
  ASSERT_TRUE(p.is_ready());
  EXPECT_EQ(p.value(), 21);
  EXPECT_EQ(calls, 1);
}

TEST(Future, ThenChainsWithoutRepollingTheFirstFuture) {
  Gate first;
  Gate second;
  int made = 0;
  Future<int> f = then(first.future(2), [&](int v) {
    ++made;
    return map(second.future(10), [v](int w) { return v * w; });
  });
  EXPECT_TRUE(poll_once(f).is_pending());
  *first.open = true;
  EXPECT_TRUE(poll_once(f).is_pending());  // now waiting on the second
  EXPECT_EQ(made, 1);
  EXPECT_EQ(*first.polls, 2);
  *second.open = true;
  auto p = poll_once(f);
  ASSERT_TRUE(p.is_ready());
  EXPECT_EQ(p.value(), 20);
  EXPECT_EQ(*first.polls, 2);
  EXPECT_EQ(made, 1);
}

TEST(Future, CompletionReleasesWhatTheFutureHeld) {
  auto held = std::make_shared<int>(1);
  Future<int> f([held](Context&) -> Poll<int> { return 3; });
  EXPECT_EQ(held.use_count(), 2);
  EXPECT_TRUE(poll_once(f).is_ready());
  EXPECT_EQ(held.use_count(), 1);
}

TEST(FutureDeathTest, PollingAfterCompletionOrEmptyStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto f = ready(1);
        (void)poll_once(f);
        (void)poll_once(f);
      },
      "future polled after it completed");
  EXPECT_DEATH(
      {
        Future<int> f;
        (void)poll_once(f);
      },
      "empty future polled");
}

}  // namespace
}  // namespace async
