// The run loop: lets any thread post work to one thread, the run-loop thread (in the
// plug-in the host's main thread, which is also the GUI thread), and runs one-shot
// callbacks, tasks and blocking waits there inside that thread's existing loop, which the
// host keeps turning. The run loop exists while at least one RunLoopGuard lives; the last
// guard shuts it down and a later init may start a new one on any thread.
// `RunLoop`'s static calls work on any thread; `RunLoopLocal` and `RunLoopGuard` belong to
// the run-loop thread.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "async/future.h"
#include "async/local_executor.h"
#include "async/wait_in_place.h"
#include "base/result.h"
#include "run_loop/blocking_variable.h"
#include "run_loop/callback.h"
#include "run_loop/error.h"
#include "run_loop/handle.h"
#include "run_loop/platform.h"
#include "run_loop/run_loop_sender.h"
#include "run_loop/task.h"

namespace run_loop {

class RunLoopInner;
class WeakRunLoopLocal;

// The run loop as seen from its own thread. Copies share one run loop; a copy kept after
// shutdown stays harmless (what needs a live loop refuses).
class RunLoopLocal {
 public:
  explicit RunLoopLocal(std::shared_ptr<RunLoopInner> inner) : inner_(std::move(inner)) {}

  // A sender for this run loop, stamped with the calling thread.
  RunLoopSender new_sender() const;
  // Runs `callback` once, at the first dispatch at or after now + `delay`. After shutdown
  // the callback is released unrun and the handle is empty.
  Handle schedule(Clock::duration delay, Callback callback) const;
  // Starts a task; its first poll runs at the next dispatch, not inside this call. After
  // shutdown the future is released unrun (with an error line) and the task is cancelled.
  TaskHandle spawn(async::Future<base::Unit> future) const;
  // Polls `future` to completion on this thread, turning only the run loop's private mode
  // in between, so that the run loop's own callbacks, timers and tasks keep running but
  // the host's other events wait. Inside another blocking wait, inside a NoPumpRegion, or
  // after shutdown it logs one warning and waits without turning anything.
  template <class T>
  T block_on(async::Future<T> future) const;

  // For a stand-alone application; the plug-in never calls them.
  void run() const;
  void stop() const;
  void run_app() const;
  void stop_app() const;

  bool is_shut_down() const;
  WeakRunLoopLocal downgrade() const;
  // Entries in the task list (tasks spawned and not yet pruned).
  size_t tracked_tasks() const;

 private:
  enum class WaitKind { Pumped, Unpumped };
  // Turns the run loop until `poll(f, cx)` answers true, or answers Unpumped without
  // polling when this wait must not turn the run loop.
  WaitKind pumped_wait(void* f, bool (*poll)(void*, async::Context&)) const;

  std::shared_ptr<RunLoopInner> inner_;
};

// A reference that does not keep the run loop alive.
class WeakRunLoopLocal {
 public:
  WeakRunLoopLocal() = default;
  explicit WeakRunLoopLocal(std::weak_ptr<RunLoopInner> inner) : inner_(std::move(inner)) {}
  // The run loop while it lives and is not shut down.
  std::optional<RunLoopLocal> upgrade() const;

 private:
  std::weak_ptr<RunLoopInner> inner_;
};

// One user of the run loop. Made and released on the run-loop thread; releasing the last
// guard shuts the run loop down: waiting run_blocking callers get NotInitialized, queued
// and scheduled callbacks are released unrun, tasks are aborted, and the thread is
// forgotten.
class RunLoopGuard {
 public:
  explicit RunLoopGuard(RunLoopLocal local) : local_(std::move(local)) {}
  RunLoopGuard(RunLoopGuard&& other) noexcept
      : local_(std::exchange(other.local_, std::nullopt)) {}
  RunLoopGuard& operator=(RunLoopGuard&&) = delete;
  ~RunLoopGuard();

  const RunLoopLocal& local() const { return *local_; }

 private:
  std::optional<RunLoopLocal> local_;  // empty once moved from
};

class RunLoop {
 public:
  // A guard on the calling thread's run loop, starting one when none exists.
  // AlreadyInitialized or WrongThread (a run loop exists on another thread).
  static base::Result<RunLoopGuard, Error> init();
  // The run loop of the calling thread: NotInitialized, or WrongThread elsewhere.
  static base::Result<RunLoopLocal, Error> current_local();
  static bool is_run_loop_thread();
  // True while a guard exists.
  static bool is_initialized();
  // A sender of the current run loop, or NotInitialized.
  static base::Result<RunLoopSender, Error> sender();

  // Runs `callback(RunLoopLocal&)` on the run-loop thread and waits for its value: inline on
  // the run-loop thread, else posted there while the calling thread blocks. NotInitialized
  // when there is no run loop, or it shut down before the callback ran. A failure thrown
  // by the callback reaches the caller as if it had run inline (and is logged when it ran
  // posted). A callback without a value gives base::Unit.
  template <class F>
  static auto run_blocking(F callback);
};

namespace detail {

// An outstanding cross-thread run_blocking call, which a shutdown can release.
class PendingCallBase {
 public:
  virtual ~PendingCallBase() = default;
  // Releases the waiting thread with NotInitialized unless the call already delivered.
  virtual void cancel() = 0;
};

// Registers the call for cancellation at shutdown (pruning ended calls first).
void register_pending_call(const std::shared_ptr<PendingCallBase>& call);
// Logs a failure that escaped a run_blocking callback run as a posted callback.
void log_run_blocking_failure() noexcept;

template <class R>
class PendingCall final : public PendingCallBase {
 public:
  struct Outcome {
    base::Result<R, Error> result;
    std::exception_ptr failure;
  };

  void cancel() override { deliver(Outcome{base::err(Error::NotInitialized), nullptr}); }

  template <class F>
  void run(F& callback) {
    auto local = RunLoop::current_local();
    if (!local.ok()) return deliver(Outcome{base::err(local.error()), nullptr});
    try {
      deliver(Outcome{invoke(callback, *local), nullptr});
    } catch (...) {
      log_run_blocking_failure();
      deliver(Outcome{base::err(Error::NotInitialized), std::current_exception()});
    }
  }

  base::Result<R, Error> wait() {
    Outcome outcome = variable_.wait();
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    return std::move(outcome.result);
  }

  template <class F>
  static R invoke(F& callback, RunLoopLocal& local) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, RunLoopLocal&>>) {
      callback(local);
      return base::Unit{};
    } else {
      return callback(local);
    }
  }

 private:
  // Whichever comes first, the callback or the shutdown, delivers.
  void deliver(Outcome outcome) {
    if (!done_.exchange(true)) variable_.set(std::move(outcome));
  }

  BlockingVariable<Outcome> variable_;
  std::atomic<bool> done_{false};
};

// Logs the warning of a blocking wait that does not turn the run loop.
void warn_unpumped_wait() noexcept;

}  // namespace detail

template <class T>
T RunLoopLocal::block_on(async::Future<T> future) const {
  std::optional<T> output;
  auto poll = [&](async::Context& cx) {
    async::Poll<T> p = future.poll(cx);
    if (p.is_pending()) return false;
    output.emplace(std::move(p).value());
    return true;
  };
  const WaitKind kind = pumped_wait(&poll, [](void* f, async::Context& cx) {
    return (*static_cast<decltype(poll)*>(f))(cx);
  });
  // Parks without an executor of its own: this wait may sit inside one (a host that calls in
  // from a task it drives), where entering a second would stop the process.
  if (kind == WaitKind::Unpumped) return async::wait_in_place(std::move(future));
  return std::move(*output);
}

template <class F>
auto RunLoop::run_blocking(F callback) {
  using Raw = std::invoke_result_t<F&, RunLoopLocal&>;
  using R = std::conditional_t<std::is_void_v<Raw>, base::Unit, Raw>;
  using Call = detail::PendingCall<R>;
  using Out = base::Result<R, Error>;
  if (is_run_loop_thread()) {
    auto local = current_local();
    if (!local.ok()) return Out(base::err(local.error()));
    return Out(Call::invoke(callback, *local));
  }
  auto sender = RunLoop::sender();
  if (!sender.ok()) return Out(base::err(sender.error()));
  auto call = std::make_shared<Call>();
  detail::register_pending_call(call);
  const bool queued = sender->post(
      [call, callback = std::move(callback)]() mutable { call->run(callback); });
  if (!queued) return Out(base::err(Error::NotInitialized));
  return call->wait();
}

}  // namespace run_loop
