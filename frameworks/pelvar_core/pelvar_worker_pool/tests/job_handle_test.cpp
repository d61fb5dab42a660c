#include "pelvar_worker_pool/job_handle.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

#include "await.h"

namespace pelvar_worker_pool {
namespace {

TEST(JobHandle, DeliversTheWorkValue) {
  auto out = await_job(spawn_job([] { return std::string("settings"); }));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), "settings");

  auto unit = await_job(spawn_job([] {}));
  EXPECT_TRUE(unit.ok());
}

TEST(JobHandle, ErrorsOfTheWorkArriveUnchanged) {
  auto out = await_job(spawn_job([]() -> base::Result<int, PelvarError> {
    return base::err(PelvarError(StatusCode::NotFound, "no settings file"));
  }));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().code(), StatusCode::NotFound);
  EXPECT_EQ(out.error().message(), "no settings file");
}

TEST(JobHandle, FailingWorkBecomesAnErrorAndTheWorkerCarriesOn) {
  struct Case {
    const char* name;
    std::function<int()> work;
    const char* message;
  };
  const Case cases[] = {
      {"exception", [] () -> int { throw std::runtime_error("disk gone"); },
       "pelvar_worker_pool job failed: disk gone"},
      {"non-exception", [] () -> int { throw 7; }, "pelvar_worker_pool job failed: unknown failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = std::make_shared<Pool>(PoolOptions{.max_threads = 1, .start_thread = {}});
    auto failed = await_job(spawn_job_on(pool, c.work));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), StatusCode::Internal);
    EXPECT_EQ(failed.error().message(), c.message);

    auto next = await_job(spawn_job_on(pool, [] { return 1; }));
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(pool->thread_count(), 1u);
  }
}

TEST(JobHandle, CompletionWakesTheAwaitingExecutor) {
  // The job cannot finish before the first poll, so its outcome has to arrive through the
  // worker's wake-up of the parked executor.
  std::latch polled(1);
  auto handle = spawn_job([&polled] {
    polled.wait();
    return std::this_thread::get_id();
  });
  using Output = JobHandle<std::thread::id>::Output;
  bool first = true;
  auto out = async::block_on(async::Future<Output>(
      [&, handle = std::move(handle)](async::Context& cx) mutable -> async::Poll<Output> {
        auto p = handle.poll(cx);
        if (first) {
          first = false;
          EXPECT_TRUE(p.is_pending());
          polled.count_down();
        }
        return p;
      }));
  ASSERT_TRUE(out.ok());
  EXPECT_NE(out.value(), std::this_thread::get_id());
}

}  // namespace
}  // namespace pelvar_worker_pool
