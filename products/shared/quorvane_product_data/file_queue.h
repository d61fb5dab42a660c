// A change of a per-user file queued on the file's serial queue (reads go there with
// `spawn_read`): it runs after the jobs queued before it in this process, and tells the queue
// while it waits for another process's lock, so that the reads queued behind it are answered
// from the file as it is instead of waiting with it. Any thread; the jobs run on the worker
// pool.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "pelvar_worker_pool/serial_queue.h"
#include "quorvane_product_data/edit_lock.h"

namespace quorvane_product_data {

// Queues `change` (const EditTurn&), a read-change-write of the file that takes the file's edit
// lock with that turn; `cancel` (may be null) ends its wait for another process.
template <class F>
auto queue_file_change(const std::shared_ptr<pelvar_worker_pool::SerialQueue>& queue,
                       std::shared_ptr<const LockWaitCancel> cancel, F change) {
  EditTurn turn{std::chrono::steady_clock::now(), std::move(cancel),
                [queue = std::weak_ptr(queue)](bool held_up) {
                  if (auto alive = queue.lock()) alive->set_held_up(held_up);
                }};
  return queue->spawn([change = std::move(change), turn = std::move(turn)]() mutable {
    return change(std::as_const(turn));
  });
}

}  // namespace quorvane_product_data
