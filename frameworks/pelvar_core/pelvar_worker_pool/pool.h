// The process-wide pool of background threads on which device jobs (file work, launching
// other programs) run. It grows on demand up to a fixed cap, never shrinks, and lives only
// while somebody holds it: every outstanding job handle does. When the last holder lets go
// (often on the host's thread) the workers finish what is queued and end, and a thread of
// their own joins them: letting go never waits for a job. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "pelvar_error/pelvar_error.h"
#include "pelvar_worker_pool/job_slot.h"

namespace pelvar_worker_pool {

// Jobs are short file and launch work; a burst beyond this many waits in the queue rather
// than pile threads (and their stack reservations) into the host's process.
inline constexpr size_t kMaxWorkerThreads = 64;
inline constexpr std::string_view kWorkerThreadName = "pelvar-worker-pool";
// The thread that joins the workers of ended pools.
inline constexpr std::string_view kJoinerThreadName = "pelvar-pool-end";
// How long settle_jobs waits after calling `overdue`, for jobs that were waiting on what it
// ended (a program it stopped) to come back.
inline constexpr std::chrono::milliseconds kSettleGrace{500};
inline constexpr std::string_view kLogTarget = "pelvar_worker_pool";

// Starts a thread running `body`, or says why it could not.
using ThreadStarter =
    std::function<base::Result<std::thread, std::string>(std::function<void()> body)>;

struct PoolOptions {
  size_t max_threads = kMaxWorkerThreads;
  ThreadStarter start_thread;  // empty: a plain std::thread
};

class Pool {
 public:
  explicit Pool(PoolOptions options = {});
  // Shuts down without waiting: the workers finish what is queued and end, and the joiner
  // thread joins them (all but the calling thread, when the last holder lets go on one of the
  // pool's own workers).
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // The current process-wide pool, created when none is alive.
  static std::shared_ptr<Pool> shared();

  // Queues the slot, waking an idle worker or starting a new one. Fails only when no
  // worker exists and none could be started; the slot is not queued then.
  base::Status<pelvar_error::PelvarError> schedule(std::shared_ptr<JobSlot> slot);

  size_t max_threads() const { return max_threads_; }
  size_t thread_count() const;
  size_t idle_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  ThreadStarter start_thread_;
  size_t max_threads_;
};

// For the last unload of this code: waits up to `bound` for every worker of every pool to end
// (those of ended pools end once their queue is done; those of a pool still held never do),
// then calls `overdue`, which may end what jobs wait for (programs they started), and waits
// up to kSettleGrace more. When none is left it joins every thread the pools started and
// answers 0; otherwise it answers how many workers still run this code, which must then stay
// loaded. Any thread but a worker.
size_t settle_jobs(std::chrono::milliseconds bound, const std::function<void()>& overdue);

}  // namespace pelvar_worker_pool
