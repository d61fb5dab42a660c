#include "pelvar_worker_pool/pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "await.h"
#include "pelvar_worker_pool/job_handle.h"
#include "zorv_log/log_capture.h"

namespace pelvar_worker_pool {
namespace {

std::string current_thread_name() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// The name as the platform keeps it (Linux cuts names to 15 bytes).
std::string expected_worker_name() {
#if defined(__linux__)
  return std::string(kWorkerThreadName.substr(0, 15));
#else
  return std::string(kWorkerThreadName);
#endif
}

// Waits until `n` workers sit idle; workers get there on their own, without a signal.
void wait_idle(const Pool& pool, size_t n) {
  while (pool.idle_count() < n) std::this_thread::yield();
}

TEST(Pool, FirstJobStartsOneNamedWorker) {
  auto handle = spawn_job([] { return current_thread_name(); });
  auto pool = Pool::shared();  // the handle keeps the same pool alive
  EXPECT_EQ(pool->max_threads(), kMaxWorkerThreads);
  auto out = await_job(std::move(handle));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), expected_worker_name());
  EXPECT_EQ(pool->thread_count(), 1u);
}

TEST(Pool, GrowsOnlyWhileNoWorkerIsIdle) {
  auto pool = std::make_shared<Pool>();
  std::latch gate(1);
  auto blocked = spawn_job_on(pool, [&gate] { gate.wait(); });
  auto second = spawn_job_on(pool, [] { return 2; });  // the first worker is busy
  EXPECT_EQ(pool->thread_count(), 2u);
  EXPECT_TRUE(await_job(std::move(second)).ok());
  gate.count_down();
  EXPECT_TRUE(await_job(std::move(blocked)).ok());

  wait_idle(*pool, 2);
  auto third = spawn_job_on(pool, [] { return 3; });
  EXPECT_EQ(await_job(std::move(third)).value(), 3);
  EXPECT_EQ(pool->thread_count(), 2u);
}

TEST(Pool, JobsBeyondTheThreadCapWaitInTheQueue) {
  auto pool = std::make_shared<Pool>(PoolOptions{.max_threads = 2, .start_thread = {}});
  std::latch started(2);
  std::latch gate(1);
  auto busy = [&] {
    started.count_down();
    gate.wait();
  };
  auto a = spawn_job_on(pool, busy);
  auto b = spawn_job_on(pool, busy);
  started.wait();
  std::atomic<bool> ran{false};
  auto c = spawn_job_on(pool, [&ran] { ran = true; });
  EXPECT_EQ(pool->thread_count(), 2u);
  EXPECT_FALSE(ran.load());
  gate.count_down();
  EXPECT_TRUE(await_job(std::move(c)).ok());
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(pool->thread_count(), 2u);
  // Nothing waits for a job once its pool is let go: these use the test's latches.
  EXPECT_TRUE(await_job(std::move(a)).ok());
  EXPECT_TRUE(await_job(std::move(b)).ok());
}

TEST(Pool, DroppingAHandleBeforeTheJobStartsCancelsItUnlessItWasStartedToFinish) {
  auto pool = std::make_shared<Pool>(PoolOptions{.max_threads = 1, .start_thread = {}});
  std::latch started(1);
  std::latch gate(1);
  auto blocker = spawn_job_on(pool, [&] {
    started.count_down();
    gate.wait();
  });
  started.wait();
  std::atomic<bool> ran{false};
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  {
    auto cancelled = spawn_job_on(pool, [&ran, owned = std::move(owned)] { ran = true; });
  }
  EXPECT_TRUE(watch.expired());  // the work was dropped by the handle, not by a worker
  std::atomic<bool> finished{false};
  {
    auto kept = spawn_job_on(
        pool, [&finished] { finished = true; }, WhenDropped::Finish);
  }
  auto later = spawn_job_on(pool, [] { return 1; });
  gate.count_down();
  EXPECT_TRUE(await_job(std::move(later)).ok());  // one worker, queue order: the slot was passed
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(await_job(std::move(blocker)).ok());
}

TEST(Pool, DroppingAHandleWhileTheJobRunsLetsItFinish) {
  auto pool = std::make_shared<Pool>();  // held here, so dropping the handle does not join
  std::latch started(1);
  std::latch gate(1);
  std::latch finished(1);
  {
    auto handle = spawn_job_on(pool, [&] {
      started.count_down();
      gate.wait();
      finished.count_down();
      return 5;
    });
    started.wait();
  }
  gate.count_down();
  finished.wait();
}

TEST(Pool, LastHandleEndsThePoolAndTheNextJobGetsANewOne) {
  std::weak_ptr<Pool> first;
  {
    auto handle = spawn_job([] { return 1; });
    first = Pool::shared();
    EXPECT_TRUE(await_job(std::move(handle)).ok());
  }
  EXPECT_TRUE(first.expired());

  auto handle = spawn_job([] { return 2; });
  auto second = Pool::shared();
  EXPECT_EQ(await_job(std::move(handle)).value(), 2);
  EXPECT_EQ(second->thread_count(), 1u);
}

// The last holder often lets go on the host's thread (an editor that closes drops its requests
// there) while a job still runs, perhaps for seconds (waiting for another process's lock, or a
// slow program): letting go never waits for the job, which still finishes.
TEST(Pool, TheLastHolderLettingGoDoesNotWaitForARunningJob) {
  std::mutex order_mutex;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard lock(order_mutex);
    order.emplace_back(what);
  };
  std::latch started(1);
  std::promise<void> release;
  std::latch finished(1);
  auto handle = spawn_job([&, go = release.get_future()] {
    started.count_down();
    // Bounded only so that a pool that waits for this job cannot hang the test.
    go.wait_for(std::chrono::seconds(20));
    note("job finished");
    finished.count_down();
  });
  started.wait();
  { auto last = std::move(handle); }  // the pool's only holder
  note("let go");
  release.set_value();
  finished.wait();
  std::lock_guard lock(order_mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"let go", "job finished"}));
}

// Threads of this process whose name is `name` (as Linux keeps it, 15 bytes at most).
size_t threads_named(std::string_view name) {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    count += comm == name.substr(0, 15) ? 1 : 0;
  }
  return count;
}

// Before the code is unloaded every thread of the pools must have ended: settling waits a
// bound for the jobs, then lets the caller end what they wait for (`overdue`), and answers how
// many workers still run (the code must stay loaded for them), or joins them all.
TEST(Pool, SettlingWaitsABoundForJobsThenJoinsEveryThreadOrSaysHowManyStillRun) {
  using namespace std::chrono_literals;
  enum class Job { EndsByItself, EndedByOverdue, StillRuns, NoneButAPoolStillHeld };
  struct Case {
    const char* name;
    Job job;
    std::chrono::milliseconds bound;
    size_t running;
  };
  const Case cases[] = {
      {"a job that ends within the bound", Job::EndsByItself, 20000ms, 0},
      {"a job that waits for what overdue ends", Job::EndedByOverdue, 50ms, 0},
      {"a job that still runs after it", Job::StillRuns, 50ms, 1},
      {"an idle worker of a pool still held", Job::NoneButAPoolStillHeld, 50ms, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = std::make_shared<Pool>();
    std::latch started(1);
    std::latch release(1);
    {
      auto handle = spawn_job_on(pool, [&] {
        started.count_down();
        if (c.job != Job::NoneButAPoolStillHeld) release.wait();
      });
      started.wait();
    }
    if (c.job != Job::NoneButAPoolStillHeld) pool.reset();
    if (c.job == Job::EndsByItself) release.count_down();
    int overdue = 0;
    EXPECT_EQ(settle_jobs(c.bound,
                          [&] {
                            ++overdue;
                            if (c.job == Job::EndedByOverdue) release.count_down();
                          }),
              c.running);
    EXPECT_EQ(overdue, c.job == Job::EndsByItself ? 0 : 1);
    if (c.running != 0) {
      if (c.job == Job::StillRuns) release.count_down();
      pool.reset();
      EXPECT_EQ(settle_jobs(20000ms, {}), 0u);
    }
    EXPECT_EQ(threads_named(kWorkerThreadName), 0u);
    EXPECT_EQ(threads_named(kJoinerThreadName), 0u);
  }
}

TEST(Pool, PoolReleasedOnItsOwnWorkerLogsAndDoesNotJoinItself) {
  zorv_log::LogCapture log;
  // Owns the pool's last reference and is destroyed with the job's work, on the worker.
  struct LastHolder {
    LastHolder(std::shared_ptr<Pool> p, std::latch& r) : pool(std::move(p)), released(r) {}
    ~LastHolder() {
      pool.reset();  // a join of the worker itself would never return
      released.count_down();
    }
    std::shared_ptr<Pool> pool;
    std::latch& released;
  };
  std::latch started(1);
  std::latch gate(1);
  std::latch released(1);
  auto pool = std::make_shared<Pool>();
  auto holder = std::make_shared<LastHolder>(pool, released);
  auto handle = spawn_job_on(pool, [holder = std::move(holder), &started, &gate] {
    started.count_down();
    gate.wait();
  });
  pool.reset();
  started.wait();
  { auto running = std::move(handle); }  // a running job is not cancelled
  gate.count_down();
  released.wait();
  EXPECT_EQ(log.count("pelvar_worker_pool pool was dropped on its own worker thread"), 1u);
}

TEST(Pool, ThreadStartFailureComesBackAsAnError) {
  zorv_log::LogCapture log;
  auto failing = [](std::function<void()>) -> base::Result<std::thread, std::string> {
    return base::err(std::string("Resource temporarily unavailable"));
  };
  auto pool = std::make_shared<Pool>(PoolOptions{.start_thread = failing});
  auto out = await_job(spawn_job_on(pool, [] { return 1; }));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().code(), StatusCode::ResourceExhausted);
  const char* text = "failed to spawn pelvar_worker_pool thread: Resource temporarily unavailable";
  EXPECT_EQ(out.error().message(), text);
  EXPECT_EQ(log.count(text), 1u);
  EXPECT_EQ(pool->thread_count(), 0u);
}

TEST(Pool, ThreadStartFailureWithWorkersLeavesTheJobQueued) {
  zorv_log::LogCapture log;
  int starts = 0;
  auto once = [&starts](std::function<void()> body) -> base::Result<std::thread, std::string> {
    if (starts++ > 0) return base::err(std::string("no more threads"));
    return std::thread(std::move(body));
  };
  auto pool = std::make_shared<Pool>(PoolOptions{.start_thread = once});
  std::latch started(1);
  std::latch gate(1);
  auto first = spawn_job_on(pool, [&] {
    started.count_down();
    gate.wait();
  });
  started.wait();
  auto second = spawn_job_on(pool, [] { return 2; });
  EXPECT_EQ(log.count("failed to spawn pelvar_worker_pool thread: no more threads"), 1u);
  gate.count_down();
  EXPECT_EQ(await_job(std::move(second)).value(), 2);
  EXPECT_EQ(pool->thread_count(), 1u);
}

}  // namespace
}  // namespace pelvar_worker_pool
