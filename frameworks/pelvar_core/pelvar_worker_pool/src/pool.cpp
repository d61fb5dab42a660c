#include "pelvar_worker_pool/pool.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "zorv_log/log.h"

namespace pelvar_worker_pool {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

// Shared by the pool handle and every worker; outlives the pool while workers finish.
struct Pool::State {
  mutable std::mutex mutex;  // guards the four fields below; never held while a job runs
  std::deque<std::shared_ptr<JobSlot>> queue;
  std::vector<std::thread> threads;
  size_t idle = 0;
  bool shutdown = false;
  std::condition_variable work_ready;
};

namespace {

void name_worker_thread() {
#if defined(__APPLE__)
  pthread_setname_np(std::string(kWorkerThreadName).c_str());
#elif defined(__linux__)
  // Linux keeps at most 15 bytes of a thread name.
  std::string name(kWorkerThreadName.substr(0, 15));
  pthread_setname_np(pthread_self(), name.c_str());
#endif
}

base::Result<std::thread, std::string> start_std_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return base::err(std::string(e.what()));
  }
}

void worker_main(const std::shared_ptr<Pool::State>& state) {
  name_worker_thread();
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (state->queue.empty()) {
      if (state->shutdown) break;
      ++state->idle;
      state->work_ready.wait(lock);
      --state->idle;
      continue;
    }
    std::shared_ptr<JobSlot> slot = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    {
      // A slot whose handle was dropped first is empty and skipped. The job (and with it
      // whatever the work owns) is destroyed here, before the pool lock is taken again.
      std::unique_ptr<Job> job = slot->take();
      if (job) job->run();
    }
    slot.reset();
    lock.lock();
  }
}

// The process-wide weak reference through which later callers find the live pool.
struct SharedPoolRegistry {
  std::mutex mutex;
  std::weak_ptr<Pool> current;
};

SharedPoolRegistry& registry() {
  static SharedPoolRegistry instance;
  return instance;
}

}  // namespace

Pool::Pool(PoolOptions options)
    : state_(std::make_shared<State>()),
      start_thread_(options.start_thread ? std::move(options.start_thread) : start_std_thread),
      max_threads_(options.max_threads) {}

Pool::~Pool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    state_->shutdown = true;
    threads.swap(state_->threads);
  }
  state_->work_ready.notify_all();
  const auto self = std::this_thread::get_id();
  for (std::thread& thread : threads) {
    if (thread.get_id() == self) {
      // Joining ourselves would never return; this worker ends on its own once the queue
      // is empty.
      ZLOG_ERROR(kLogTarget, "pelvar_worker_pool pool was dropped on its own worker thread");
      thread.detach();
    } else {
      thread.join();
    }
  }
}

std::shared_ptr<Pool> Pool::shared() {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto pool = reg.current.lock()) return pool;
  auto pool = std::make_shared<Pool>();
  reg.current = pool;
  return pool;
}

base::Status<PelvarError> Pool::schedule(std::shared_ptr<JobSlot> slot) {
  std::optional<std::string> start_failure;
  bool unqueued = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(slot));
    if (state_->idle > 0) state_->work_ready.notify_one();
    if (state_->queue.size() > state_->idle && state_->threads.size() < max_threads_) {
      auto started = start_thread_([state = state_] { worker_main(state); });
      if (started.ok()) {
        state_->threads.push_back(std::move(started).value());
      } else {
        start_failure = std::move(started).error();
        if (state_->threads.empty()) {
          // Nobody would ever run it: the failure goes to the job's caller instead.
          state_->queue.pop_back();
          unqueued = true;
        }
      }
    }
  }
  if (!start_failure) return base::ok_status<PelvarError>();
  std::string message = fmt::format("failed to spawn pelvar_worker_pool thread: {}", *start_failure);
  ZLOG_ERROR(kLogTarget, "{}", message);
  if (unqueued) return base::err(PelvarError(StatusCode::ResourceExhausted, std::move(message)));
  // Otherwise the job stays queued for the workers that exist.
  return base::ok_status<PelvarError>();
}

size_t Pool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads.size();
}

size_t Pool::idle_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle;
}

}  // namespace pelvar_worker_pool
