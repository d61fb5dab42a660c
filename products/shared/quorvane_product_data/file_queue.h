// The jobs on a per-user file's serial queue, each started at the first poll of its future on
// the queue that `queue` () gives then. A change runs after the jobs queued before it in this
// process, and tells the queue while it waits for another process's lock, so that the reads
// queued behind it are answered from the file as it is instead of waiting with it. The thread
// that polls; the jobs run on the worker pool.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "pelvar_worker_pool/first_poll.h"
#include "pelvar_worker_pool/serial_queue.h"
#include "quorvane_product_data/edit_lock.h"

namespace quorvane_product_data {

// Queues `read` (), which only reads the file, behind the jobs queued before it.
template <class Queue, class F>
auto start_file_read(Queue queue, F read) {
  return pelvar_worker_pool::start_at_first_poll(
      [queue = std::move(queue), read = std::move(read)]() mutable {
        return queue()->spawn_read(std::move(read));
      });
}

// Queues `change` (const EditTurn&), a read-change-write of the file that takes the file's edit
// lock with that turn; `cancel` (may be null) ends its wait for another process.
template <class Queue, class F>
auto start_file_change(Queue queue, std::shared_ptr<const LockWaitCancel> cancel, F change) {
  return pelvar_worker_pool::start_at_first_poll(
      [queue = std::move(queue), cancel = std::move(cancel), change = std::move(change)]() mutable {
        const std::shared_ptr<pelvar_worker_pool::SerialQueue> file = queue();
        EditTurn turn{std::chrono::steady_clock::now(), std::move(cancel),
                      [file = std::weak_ptr(file)](bool held_up) {
                        if (auto alive = file.lock()) alive->set_held_up(held_up);
                      }};
        return file->spawn([change = std::move(change), turn = std::move(turn)]() mutable {
          return change(std::as_const(turn));
        });
      });
}

}  // namespace quorvane_product_data
