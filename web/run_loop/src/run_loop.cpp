#include "run_loop/run_loop.h"

#include <mutex>
#include <optional>
#include <vector>

#include "base/thread_id.h"
#include "run_loop/failure.h"
#include "run_loop/src/run_loop_inner.h"
#include "zorv_log/log.h"

namespace run_loop {
namespace {

constexpr std::string_view kTarget = "quorvane_run_loop::run_loop";

// Process-wide state. Lock order: the init lock before any other run-loop lock; every
// other mutex here is taken alone.
std::mutex g_init_lock;
std::atomic<unsigned> g_guard_count{0};

std::mutex g_thread_mutex;
std::optional<uint64_t> g_run_loop_thread;  // a process-unique thread number
// Set (under the init lock) before the thread is recorded, released after the record is
// cleared; outside the init lock only the recorded thread reads it, under g_thread_mutex.
std::shared_ptr<RunLoopInner> g_current_inner;

std::mutex g_sender_mutex;
std::optional<RunLoopSender> g_global_sender;

std::mutex g_pending_mutex;
std::vector<std::weak_ptr<detail::PendingCallBase>> g_pending_calls;

RunLoopSender sender_for(const RunLoopInner& inner) {
  return RunLoopSender(inner.platform->state(), inner.shutdown_flag, kernel_thread_id());
}

// Shuts the current run loop down; the init lock is held.
void shut_down_locked() {
  if (g_current_inner != nullptr) {
    RunLoopInner& inner = *g_current_inner;
    inner.is_shut_down.store(true);
    inner.shutdown_flag->store(true);

    std::vector<std::weak_ptr<detail::PendingCallBase>> pending;
    {
      std::lock_guard lock(g_pending_mutex);
      pending.swap(g_pending_calls);
    }
    for (auto& weak : pending) {
      if (auto call = weak.lock()) call->cancel();
    }

    inner.platform->teardown();

    {
      std::lock_guard lock(inner.tasks_mutex);
      for (auto& weak : inner.tasks) {
        auto task = weak.lock();
        if (task == nullptr) continue;
        try {
          task->abort();
        } catch (...) {
          ZLOG_ERROR(kTarget, "panic during task abort in shutdown (ignored to prevent crash): {}",
                     "Any { .. }");
        }
      }
    }
    {
      std::lock_guard lock(inner.tasks_mutex);
      inner.tasks.clear();
    }
  }
  std::shared_ptr<RunLoopInner> released;
  {
    std::lock_guard lock(g_thread_mutex);
    g_run_loop_thread.reset();
  }
  released = std::move(g_current_inner);
  {
    std::lock_guard lock(g_sender_mutex);
    g_global_sender.reset();
  }
}

}  // namespace

// --- RunLoopInner ---

RunLoopInner::RunLoopInner()
    : platform(std::make_unique<PlatformRunLoop>()),
      shutdown_flag(std::make_shared<std::atomic<bool>>(false)) {}

RunLoopInner::~RunLoopInner() {
  is_shut_down.store(true);
  size_t alive = 0;
  {
    std::lock_guard lock(tasks_mutex);
    for (const auto& weak : tasks) alive += weak.expired() ? 0 : 1;
  }
  if (alive > 0) ZLOG_WARN(kTarget, "Warning: RunLoop dropped with {} active tasks", alive);
  platform.reset();
  tasks.clear();
  shutdown_flag.reset();
}

// --- RunLoop ---

base::Result<RunLoopGuard, Error> RunLoop::init() {
  std::lock_guard init(g_init_lock);
  if (g_guard_count.load() != 0) {
    if (!is_run_loop_thread()) return base::err(Error::WrongThread);
    auto local = current_local();
    if (!local.ok()) return base::err(local.error());
    g_guard_count.fetch_add(1);
    return RunLoopGuard(std::move(local).value());
  }
  auto inner = std::make_shared<RunLoopInner>();
  RunLoopSender sender = sender_for(*inner);
  if (g_current_inner != nullptr) return base::err(Error::AlreadyInitialized);
  g_current_inner = inner;
  {
    std::lock_guard lock(g_sender_mutex);
    g_global_sender = std::move(sender);
  }
  {
    std::lock_guard lock(g_thread_mutex);
    g_run_loop_thread = base::current_thread_number();
  }
  g_guard_count.store(1);
  auto local = current_local();
  if (!local.ok()) return base::err(local.error());
  return RunLoopGuard(std::move(local).value());
}

base::Result<RunLoopLocal, Error> RunLoop::current_local() {
  std::lock_guard lock(g_thread_mutex);
  if (!g_run_loop_thread) return base::err(Error::NotInitialized);
  if (*g_run_loop_thread != base::current_thread_number()) return base::err(Error::WrongThread);
  if (g_current_inner == nullptr || g_current_inner->is_shut_down.load()) {
    return base::err(Error::NotInitialized);
  }
  return RunLoopLocal(g_current_inner);
}

bool RunLoop::is_run_loop_thread() {
  std::lock_guard lock(g_thread_mutex);
  return g_run_loop_thread && *g_run_loop_thread == base::current_thread_number();
}

bool RunLoop::is_initialized() { return g_guard_count.load() != 0; }

base::Result<RunLoopSender, Error> RunLoop::sender() {
  std::lock_guard lock(g_sender_mutex);
  if (!g_global_sender) return base::err(Error::NotInitialized);
  return *g_global_sender;
}

// --- RunLoopGuard ---

RunLoopGuard::~RunLoopGuard() {
  if (!local_) return;
  {
    std::lock_guard init(g_init_lock);
    if (g_guard_count.fetch_sub(1) == 1) shut_down_locked();
  }
  local_.reset();
}

// --- RunLoopLocal ---

RunLoopSender RunLoopLocal::new_sender() const { return sender_for(*inner_); }

Handle RunLoopLocal::schedule(Clock::duration delay, Callback callback) const {
  if (inner_->is_shut_down.load()) return Handle();
  const uint64_t id = inner_->platform->schedule_after(delay, std::move(callback));
  return Handle([weak = std::weak_ptr<RunLoopInner>(inner_), id] {
    if (auto inner = weak.lock()) inner->platform->unschedule(id);
  });
}

TaskHandle RunLoopLocal::spawn(async::Future<base::Unit> future) const {
  if (inner_->is_shut_down.load()) {
    ZLOG_ERROR(kTarget, "Cannot spawn task on shut down RunLoop");
    auto task = std::make_shared<Task>(new_sender(), async::Future<base::Unit>());
    task->abort();
    return task;
  }
  auto task = std::make_shared<Task>(new_sender(), std::move(future));
  {
    std::lock_guard lock(inner_->tasks_mutex);
    auto& tasks = inner_->tasks;
    tasks.push_back(task);
    if (tasks.size() > 100) {
      std::erase_if(tasks, [](const std::weak_ptr<Task>& t) { return t.expired(); });
    }
  }
  task->schedule();
  return task;
}

void RunLoopLocal::run() const { inner_->platform->run(); }
void RunLoopLocal::stop() const { inner_->platform->stop(); }
void RunLoopLocal::run_app() const { inner_->platform->run_app(); }
void RunLoopLocal::stop_app() const { inner_->platform->stop_app(); }

bool RunLoopLocal::is_shut_down() const { return inner_->is_shut_down.load(); }

WeakRunLoopLocal RunLoopLocal::downgrade() const { return WeakRunLoopLocal(inner_); }

size_t RunLoopLocal::tracked_tasks() const {
  std::lock_guard lock(inner_->tasks_mutex);
  return inner_->tasks.size();
}

std::optional<RunLoopLocal> WeakRunLoopLocal::upgrade() const {
  auto inner = inner_.lock();
  if (inner == nullptr || inner->is_shut_down.load()) return std::nullopt;
  return RunLoopLocal(std::move(inner));
}

// --- run_blocking ---

namespace detail {

void register_pending_call(const std::shared_ptr<PendingCallBase>& call) {
  std::lock_guard lock(g_pending_mutex);
  std::erase_if(g_pending_calls, [](const auto& weak) { return weak.expired(); });
  g_pending_calls.push_back(call);
}

void log_run_blocking_failure() noexcept {
  log_escaped_failure(kTarget, "RunLoop::run_blocking callback");
}

}  // namespace detail

}  // namespace run_loop
