// A job that every request made while it runs shares: the first request starts it and later ones
// wait for the same outcome, a copy of its value or error, instead of starting another (a burst
// of "generate support file" makes one archive, not sixty). The thread that polls the requests;
// the job runs on the worker pool.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "async/future.h"
#include "async/oneshot.h"
#include "base/result.h"
#include "pelvar_error/pelvar_error.h"
#include "pelvar_worker_pool/job_handle.h"

namespace brimlet_core_device {

template <class T>
class SharedRun {
 public:
  using Outcome = base::Result<T, pelvar_error::PelvarError>;

  // At the first poll: joins the run under way, or starts `work`, which then finishes even when
  // every request that waited for it has gone.
  async::Future<Outcome> join(std::function<Outcome()> work) {
    return async::Future<Outcome>([this, work = std::move(work), run = std::shared_ptr<Run>(),
                                   answer = std::optional<async::oneshot::Receiver<Outcome>>()](
                                      async::Context& cx) mutable -> async::Poll<Outcome> {
      if (!answer) std::tie(run, answer) = enter(std::move(work));
      auto polled = answer->poll(cx);
      if (polled.is_pending()) return async::kPending;
      if (!polled.value().ok()) {
        return Outcome(base::err(pelvar_error::PelvarError(
            pelvar_error::StatusCode::Cancelled, "The shared job ended without an answer")));
      }
      return std::move(polled).value().value();
    });
  }

 private:
  struct Waiters {
    std::mutex mutex;  // guards both fields
    std::vector<async::oneshot::Sender<Outcome>> senders;
    bool done = false;
  };
  // Held by every request waiting for it; its job handle keeps the pool alive meanwhile.
  struct Run {
    std::shared_ptr<Waiters> waiters = std::make_shared<Waiters>();
    std::optional<pelvar_worker_pool::JobHandle<base::Unit>> job;
  };

  static Outcome copy(const Outcome& outcome) {
    if (outcome.ok()) return outcome.value();
    return base::err(pelvar_error::PelvarError(outcome.error().code(), outcome.error().message()));
  }

  std::pair<std::shared_ptr<Run>, async::oneshot::Receiver<Outcome>> enter(
      std::function<Outcome()> work) {
    auto [sender, receiver] = async::oneshot::channel<Outcome>();
    std::lock_guard lock(mutex_);
    if (auto run = current_.lock()) {
      std::lock_guard waiting(run->waiters->mutex);
      if (!run->waiters->done) {
        run->waiters->senders.push_back(std::move(sender));
        return {run, std::move(receiver)};
      }
    }
    auto run = std::make_shared<Run>();
    run->waiters->senders.push_back(std::move(sender));
    run->job.emplace(pelvar_worker_pool::spawn_job(
        [waiters = run->waiters, work = std::move(work)] {
          const Outcome outcome = work();
          std::vector<async::oneshot::Sender<Outcome>> senders;
          {
            std::lock_guard lock(waiters->mutex);
            waiters->done = true;
            senders.swap(waiters->senders);
          }
          for (auto& s : senders) s.send(copy(outcome));
        },
        pelvar_worker_pool::WhenDropped::Finish));
    current_ = run;
    return {run, std::move(receiver)};
  }

  std::mutex mutex_;  // guards current_; taken before a run's waiters' mutex
  std::weak_ptr<Run> current_;
};

}  // namespace brimlet_core_device
