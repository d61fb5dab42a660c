// Device jobs: `spawn_job` runs a piece of work on the worker pool and gives a `JobHandle`,
// a future of the work's outcome that the caller awaits on its own executor. Dropping the
// handle before a worker took the job cancels it, unless the job was started to finish
// regardless (a file write the user was already answered about must not vanish because the
// editor closed); a job already running finishes and its outcome is discarded. Any thread.
#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "async/future.h"
#include "async/oneshot.h"
#include "base/fatal.h"
#include "base/result.h"
#include "pelvar_error/pelvar_error.h"
#include "pelvar_worker_pool/job_slot.h"
#include "pelvar_worker_pool/pool.h"

namespace pelvar_worker_pool {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

// What dropping a job's handle does to a job no worker has taken yet.
enum class WhenDropped {
  Cancel,  // the work never runs
  Finish,  // the work still runs; its outcome is discarded
};

template <class T>
class JobHandle {
 public:
  using Output = base::Result<T, PelvarError>;

  // `slot` may be empty for a job that a handle can never take back (see SerialQueue).
  JobHandle(std::shared_ptr<JobSlot> slot, async::oneshot::Receiver<Output> receiver,
            std::shared_ptr<Pool> pool, WhenDropped when_dropped = WhenDropped::Cancel)
      : slot_(std::move(slot)),
        receiver_(std::move(receiver)),
        pool_(std::move(pool)),
        when_dropped_(when_dropped) {}
  JobHandle(JobHandle&&) noexcept = default;
  JobHandle& operator=(JobHandle&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
      receiver_ = std::move(other.receiver_);
      pool_ = std::move(other.pool_);
      when_dropped_ = other.when_dropped_;
    }
    return *this;
  }
  ~JobHandle() { release(); }

  // Pending until the job has sent its outcome (its worker then wakes the last poller).
  async::Poll<Output> poll(async::Context& cx) {
    auto p = receiver_.poll(cx);
    if (p.is_pending()) return async::kPending;
    if (p.value().ok()) return std::move(p).value().value();
    // The job went away unsent; that cannot end the host, so it is an error like any other.
    return Output(base::err(
        PelvarError(StatusCode::Cancelled, "pelvar_worker_pool job was dropped without running")));
  }

 private:
  void release() {
    // Close first, so that dropping the job's sender below wakes nobody.
    receiver_.close();
    if (slot_ && when_dropped_ == WhenDropped::Cancel) {
      // Dropped here, on the caller's thread, when no worker has taken it yet.
      std::unique_ptr<Job> job = slot_->take();
      job.reset();
    }
    // A job left to finish stays queued: the pool's queue holds the slot's other reference.
    slot_.reset();
    // May be the pool's last holder: the pool then shuts down, without waiting for its jobs.
    pool_.reset();
  }

  std::shared_ptr<JobSlot> slot_;
  async::oneshot::Receiver<Output> receiver_;
  std::shared_ptr<Pool> pool_;
  WhenDropped when_dropped_ = WhenDropped::Cancel;
};

namespace detail {

template <class R>
struct JobValueOf {
  using type = R;
};
template <>
struct JobValueOf<void> {
  using type = base::Unit;
};
// Work that already answers a Result with a PelvarError hands its value or error through.
template <class T>
struct JobValueOf<base::Result<T, PelvarError>> {
  using type = T;
};

template <class F>
using JobValue = typename JobValueOf<std::invoke_result_t<F&>>::type;

template <class T, class F>
class BoxedJob final : public Job {
 public:
  using Output = base::Result<T, PelvarError>;

  BoxedJob(F work, async::oneshot::Sender<Output> sender)
      : work_(std::move(work)), sender_(std::move(sender)) {}

  void run() override { sender_.send(invoke()); }  // a gone receiver discards the outcome
  void fail(PelvarError error) override { sender_.send(Output(base::err(std::move(error)))); }

 private:
  Output invoke() {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        work_();
        return base::Unit{};
      } else {
        return Output(work_());
      }
    } catch (const std::exception& e) {
      return failure(e.what());
    } catch (...) {
      return failure("unknown failure");
    }
  }
  static Output failure(std::string_view what) {
    return Output(base::err(PelvarError(
        StatusCode::Internal, fmt::format("pelvar_worker_pool job failed: {}", what))));
  }

  F work_;
  async::oneshot::Sender<Output> sender_;
};

}  // namespace detail

namespace detail {

// The boxed job for `work` and the receiving end of its outcome.
template <class F>
auto box_job(F work) {
  using T = JobValue<F>;
  using Output = base::Result<T, PelvarError>;
  auto [sender, receiver] = async::oneshot::channel<Output>();
  std::unique_ptr<Job> job = std::make_unique<BoxedJob<T, F>>(std::move(work), std::move(sender));
  return std::make_pair(std::move(job), std::move(receiver));
}

}  // namespace detail

// Runs `work` (a callable owning all it needs, run once on a worker thread) on `pool`.
template <class F>
JobHandle<detail::JobValue<F>> spawn_job_on(std::shared_ptr<Pool> pool, F work,
                                            WhenDropped when_dropped = WhenDropped::Cancel) {
  BASE_ASSERT(pool != nullptr, "spawn_job_on without a pool");
  auto [job, receiver] = detail::box_job(std::move(work));
  auto slot = std::make_shared<JobSlot>(std::move(job));
  auto scheduled = pool->schedule(slot);
  if (!scheduled.ok()) {
    if (auto unrun = slot->take()) unrun->fail(std::move(scheduled).error());
  }
  return JobHandle<detail::JobValue<F>>(std::move(slot), std::move(receiver),
                                        std::move(pool), when_dropped);
}

// Runs `work` on the process-wide pool. Starting a job never fails for the caller: a pool
// that cannot run it at all answers the handle with an error.
template <class F>
JobHandle<detail::JobValue<F>> spawn_job(F work, WhenDropped when_dropped = WhenDropped::Cancel) {
  return spawn_job_on(Pool::shared(), std::move(work), when_dropped);
}

}  // namespace pelvar_worker_pool
