// Futures that start their work only when first polled, as every request future must: a
// worker-pool job, and a chain of steps made at the first poll. The thread that polls the
// request.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "async/future.h"
#include "pelvar_worker_pool/job_handle.h"

namespace brimlet_core_device {

template <class F>
using JobHandleOf = decltype(pelvar_worker_pool::spawn_job(std::declval<F>()));

// `work` (owning copies of all it uses) run once on the worker pool, spawned at the first poll.
// Dropping the future releases the job handle: a queued job is dropped, a running one finishes
// and its outcome is discarded.
template <class F>
async::Future<typename JobHandleOf<F>::Output> job_future(F work) {
  using Output = typename JobHandleOf<F>::Output;
  return async::Future<Output>(
      [work = std::optional<F>(std::move(work)),
       job = std::optional<JobHandleOf<F>>()](async::Context& cx) mutable -> async::Poll<Output> {
        if (!job) {
          job.emplace(pelvar_worker_pool::spawn_job(std::move(*work)));
          work.reset();
        }
        return job->poll(cx);
      });
}

// The future that `make` gives, made at the first poll (so that what `make` reads is read then).
template <class F>
auto deferred(F make) -> std::invoke_result_t<F&> {
  using Inner = std::invoke_result_t<F&>;
  using Output = typename Inner::Output;
  return Inner([make = std::optional<F>(std::move(make)),
                inner = Inner()](async::Context& cx) mutable -> async::Poll<Output> {
    if (make) {
      inner = (*make)();
      make.reset();
    }
    return inner.poll(cx);
  });
}

}  // namespace brimlet_core_device
