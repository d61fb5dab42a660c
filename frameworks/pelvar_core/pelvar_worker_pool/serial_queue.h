// Jobs that must not overlap, such as the edits of one file: each job of a queue runs on the
// worker pool once the one started before it has finished, in the order they were started,
// so that two read-modify-write edits of one file can never lose each other's change. A queued
// job always runs, also when its handle is dropped first: an edit once accepted is not lost
// because the editor went away. Reads keep their place behind the jobs started before them,
// unless the queue is held up waiting for something outside this process. Any thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "pelvar_worker_pool/job_handle.h"
#include "pelvar_worker_pool/pool.h"

namespace pelvar_worker_pool {

class SerialQueue {
 public:
  SerialQueue() : state_(std::make_shared<State>()) {}

  // The process-wide queue for `key` (a file's path): one queue per key for the process's life.
  static std::shared_ptr<SerialQueue> for_key(const std::string& key);

  // Queues `work` (a callable owning all it needs) behind the jobs started before it.
  template <class F>
  JobHandle<detail::JobValue<F>> spawn(F work) {
    return queued(std::move(work), false);
  }

  // Queues `work`, which only reads what the queue guards, behind the jobs started before it;
  // while the queue is held up it runs at once instead.
  template <class F>
  JobHandle<detail::JobValue<F>> spawn_read(F work) {
    return queued(std::move(work), true);
  }

  // Told by the running job that it waits for something outside this process (another
  // process's lock on the file), and again when that wait is over: meanwhile the reads queued
  // behind it run at once, and so do reads queued until then.
  void set_held_up(bool held_up);

  struct Waiting {
    std::unique_ptr<Job> job;
    bool read = false;
  };
  struct State {
    std::mutex mutex;  // guards the fields below; never held while a job runs
    std::deque<Waiting> waiting;
    bool draining = false;  // one pool job is running the waiting jobs one after another
    bool held_up = false;
  };

 private:
  template <class F>
  JobHandle<detail::JobValue<F>> queued(F work, bool read) {
    auto pool = Pool::shared();
    auto [job, receiver] = detail::box_job(std::move(work));
    enqueue(std::move(job), pool, read);
    return JobHandle<detail::JobValue<F>>(nullptr, std::move(receiver), std::move(pool),
                                          WhenDropped::Finish);
  }
  void enqueue(std::unique_ptr<Job> job, const std::shared_ptr<Pool>& pool, bool read);

  std::shared_ptr<State> state_;
};

}  // namespace pelvar_worker_pool
