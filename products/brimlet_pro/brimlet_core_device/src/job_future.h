// Futures that start their work only when first polled, as every request future must: a
// worker-pool job, and a chain of steps made at the first poll. The thread that polls the
// request.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "async/future.h"
#include "pelvar_worker_pool/first_poll.h"
#include "pelvar_worker_pool/job_handle.h"

namespace brimlet_core_device {

// `work` (owning copies of all it uses) run once on the worker pool, spawned at the first poll.
// It runs also when the future is dropped first, queued or running: what the user asked for (a
// page to open) still happens when nobody waits for the answer any more; the outcome is
// discarded.
template <class F>
auto job_future(F work) {
  return pelvar_worker_pool::start_at_first_poll([work = std::move(work)]() mutable {
    return pelvar_worker_pool::spawn_job(std::move(work), pelvar_worker_pool::WhenDropped::Finish);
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
