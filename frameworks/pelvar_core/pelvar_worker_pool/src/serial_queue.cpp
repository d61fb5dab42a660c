#include "pelvar_worker_pool/serial_queue.h"

#include <unordered_map>
#include <vector>

namespace pelvar_worker_pool {

namespace {

// Runs the queue's waiting jobs one after another until none is left; the flag is cleared
// under the same lock that finds the queue empty, so a job queued meanwhile is either run
// here or starts the next drain.
class Drain final : public Job {
 public:
  explicit Drain(std::shared_ptr<SerialQueue::State> state) : state_(std::move(state)) {}

  void run() override {
    for (;;) {
      std::unique_ptr<Job> next;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->waiting.empty()) {
          state_->draining = false;
          return;
        }
        next = std::move(state_->waiting.front());
        state_->waiting.pop_front();
      }
      next->run();
    }
  }

  void fail(pelvar_error::PelvarError error) override {
    // No worker could be started: everything waiting is answered with the failure.
    std::deque<std::unique_ptr<Job>> waiting;
    {
      std::lock_guard lock(state_->mutex);
      waiting.swap(state_->waiting);
      state_->draining = false;
    }
    for (auto& job : waiting) job->fail(pelvar_error::PelvarError(error.code(), error.message()));
  }

 private:
  std::shared_ptr<SerialQueue::State> state_;
};

}  // namespace

std::shared_ptr<SerialQueue> SerialQueue::for_key(const std::string& key) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<SerialQueue>> queues;
  std::lock_guard lock(mutex);
  auto& queue = queues[key];
  if (!queue) queue = std::make_shared<SerialQueue>();
  return queue;
}

void SerialQueue::enqueue(std::unique_ptr<Job> job, const std::shared_ptr<Pool>& pool) {
  {
    std::lock_guard lock(state_->mutex);
    state_->waiting.push_back(std::move(job));
    if (state_->draining) return;
    state_->draining = true;
  }
  auto slot = std::make_shared<JobSlot>(std::make_unique<Drain>(state_));
  auto scheduled = pool->schedule(slot);
  if (!scheduled.ok()) {
    if (auto drain = slot->take()) drain->fail(std::move(scheduled).error());
  }
}

}  // namespace pelvar_worker_pool
