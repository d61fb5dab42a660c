#include "pelvar_worker_pool/pool.h"

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/no_destroy.h"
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

// What outlives the pools: how many workers are still in their loop, and the threads of ended
// pools that the joiner has still to join. The joiner ends once it has joined everything; the
// next one joins it first, and the code's last unload joins the last one.
struct Ending {
  std::mutex mutex;  // guards the fields below; taken after a pool state's lock, never before
  std::condition_variable changed;
  size_t running = 0;  // workers started and not yet out of their loop, in every pool
  std::vector<std::thread> to_join;
  std::optional<std::thread> joiner;  // the latest joiner, running or ended
  bool joiner_running = false;
};

Ending& ending() {
  // Workers still running while the process exits use it after the statics are gone.
  static base::NoDestroy<Ending> instance;
  return instance.get();
}

void name_thread(std::string_view name) {
#if defined(__APPLE__)
  pthread_setname_np(std::string(name).c_str());
#elif defined(__linux__)
  // Linux keeps at most 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
#endif
}

void joiner_main() {
  name_thread(kJoinerThreadName);
  Ending& e = ending();
  std::unique_lock lock(e.mutex);
  while (!e.to_join.empty()) {
    std::vector<std::thread> ended;
    ended.swap(e.to_join);
    lock.unlock();
    for (std::thread& thread : ended) thread.join();
    lock.lock();
  }
  e.joiner_running = false;
}

// Gives the threads of an ended pool to the joiner, starting one when none runs. Only when no
// joiner can be started are they joined here, as a last resort.
void hand_over(std::vector<std::thread> threads) {
  Ending& e = ending();
  {
    std::lock_guard lock(e.mutex);
    for (std::thread& thread : threads) e.to_join.push_back(std::move(thread));
    if (e.joiner_running) return;
    // The joiner before has ended (or is ending): the new one joins it with the rest.
    if (e.joiner) e.to_join.push_back(std::exchange(*e.joiner, std::thread()));
    try {
      e.joiner.emplace(joiner_main);
      e.joiner_running = true;
      return;
    } catch (const std::system_error& error) {
      ZLOG_ERROR(kLogTarget, "pelvar_worker_pool could not start its joiner thread: {}",
                 error.what());
      e.joiner.reset();
      // Every thread still to be joined, this pool's too, is joined here instead.
      threads = std::exchange(e.to_join, {});
    }
  }
  const auto self = std::this_thread::get_id();
  for (std::thread& thread : threads) {
    if (thread.get_id() == self) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void count_worker(std::ptrdiff_t change) {
  Ending& e = ending();
  {
    std::lock_guard lock(e.mutex);
    e.running = static_cast<size_t>(static_cast<std::ptrdiff_t>(e.running) + change);
  }
  e.changed.notify_all();
}

base::Result<std::thread, std::string> start_std_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return base::err(std::string(e.what()));
  }
}

void worker_main(const std::shared_ptr<Pool::State>& state) {
  name_thread(kWorkerThreadName);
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
  lock.unlock();
  count_worker(-1);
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
  for (const std::thread& thread : threads) {
    if (thread.get_id() == self) {
      // This worker ends once the queue is empty, after it has returned from here; the joiner
      // joins it then.
      ZLOG_ERROR(kLogTarget, "pelvar_worker_pool pool was dropped on its own worker thread");
    }
  }
  // Joined elsewhere: the last holder is often the host's thread, and a job may run for long.
  hand_over(std::move(threads));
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
      count_worker(+1);
      auto started = start_thread_([state = state_] { worker_main(state); });
      if (started.ok()) {
        state_->threads.push_back(std::move(started).value());
      } else {
        count_worker(-1);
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

size_t settle_jobs(std::chrono::milliseconds bound, const std::function<void()>& overdue) {
  Ending& e = ending();
  std::unique_lock lock(e.mutex);
  const auto none_running = [&e] { return e.running == 0; };
  if (!e.changed.wait_for(lock, bound, none_running)) {
    lock.unlock();
    if (overdue) overdue();
    lock.lock();
    if (!e.changed.wait_for(lock, kSettleGrace, none_running)) return e.running;
  }
  // Every worker is out of its loop: the joiner joins them and ends.
  std::optional<std::thread> joiner = std::exchange(e.joiner, std::nullopt);
  lock.unlock();
  if (joiner) joiner->join();
  return 0;
}

}  // namespace pelvar_worker_pool
