// A job started only when its future is first polled, as the futures of device requests must:
// a request that is never polled starts no work, and what the job reads is read then. The
// thread that polls the future.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "async/future.h"

namespace pelvar_worker_pool {

// The future of the job handle that `start` () gives (spawn_job or SerialQueue::spawn),
// called at the first poll.
template <class Start>
auto start_at_first_poll(Start start) {
  using Handle = std::invoke_result_t<Start&>;
  using Output = typename Handle::Output;
  return async::Future<Output>(
      [start = std::optional<Start>(std::move(start)),
       job = std::optional<Handle>()](async::Context& cx) mutable -> async::Poll<Output> {
        if (!job) {
          job.emplace((*start)());
          start.reset();
        }
        return job->poll(cx);
      });
}

}  // namespace pelvar_worker_pool
