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
        next = std::move(state_->waiting.front().job);
        state_->waiting.pop_front();
      }
      next->run();
    }
  }

  void fail(pelvar_error::PelvarError error) override {
    // No worker could be started: everything waiting is answered with the failure.
    std::deque<SerialQueue::Waiting> waiting;
    {
      std::lock_guard lock(state_->mutex);
      waiting.swap(state_->waiting);
      state_->draining = false;
    }
    for (auto& entry : waiting) {
      entry.job->fail(pelvar_error::PelvarError(error.code(), error.message()));
    }
  }

 private:
  std::shared_ptr<SerialQueue::State> state_;
};

// Runs `job` on the pool by itself; a pool that can start no worker answers it with the failure.
void schedule_alone(std::unique_ptr<Job> job, const std::shared_ptr<Pool>& pool) {
  auto slot = std::make_shared<JobSlot>(std::move(job));
  auto scheduled = pool->schedule(slot);
  if (!scheduled.ok()) {
    if (auto unrun = slot->take()) unrun->fail(std::move(scheduled).error());
  }
}

}  // namespace

std::shared_ptr<SerialQueue> SerialQueue::for_key(const std::string& key) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<SerialQueue>> queues;
  std::lock_guard lock(mutex);
  auto& queue = queues[key];
  if (!queue) queue = std::make_shared<SerialQueue>();
  return queue;
}

void SerialQueue::enqueue(std::unique_ptr<Job> job, const std::shared_ptr<Pool>& pool, bool read) {
  {
    std::lock_guard lock(state_->mutex);
    if (!(read && state_->held_up)) {
      state_->waiting.push_back({std::move(job), read});
      if (state_->draining) return;
      state_->draining = true;
    }
  }
  // A read passing a held-up queue, or the drain that runs the queue's jobs.
  schedule_alone(job ? std::move(job) : std::make_unique<Drain>(state_), pool);
}

void SerialQueue::set_held_up(bool held_up) {
  std::vector<std::unique_ptr<Job>> passing;
  {
    std::lock_guard lock(state_->mutex);
    state_->held_up = held_up;
    if (!held_up) return;
    auto& waiting = state_->waiting;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->read) {
        passing.push_back(std::move(it->job));
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (passing.empty()) return;
  auto pool = Pool::shared();
  for (auto& read : passing) schedule_alone(std::move(read), pool);
}

}  // namespace pelvar_worker_pool
