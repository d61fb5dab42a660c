// One queued job and the cell that lets either a worker or the job's dropped handle take it,
// whichever comes first, so that the job runs at most once. Any thread.
#pragma once

#include <memory>
#include <mutex>

#include "pelvar_error/pelvar_error.h"

namespace pelvar_worker_pool {

// The boxed job: the work together with the sending end of its outcome channel.
class Job {
 public:
  virtual ~Job() = default;
  // Runs the work and sends its outcome; a failure inside the work becomes an error outcome.
  virtual void run() = 0;
  // Sends `error` as the outcome without running the work.
  virtual void fail(pelvar_error::PelvarError error) = 0;
};

class JobSlot {
 public:
  explicit JobSlot(std::unique_ptr<Job> job) : job_(std::move(job)) {}

  // Removes the job; nothing when a worker or the handle took it already.
  std::unique_ptr<Job> take() {
    std::lock_guard lock(mutex_);
    return std::move(job_);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Job> job_;
};

}  // namespace pelvar_worker_pool
