// A set of futures driven together, whose outputs come out in the order the tasks completed
// (not the order they were added). The owner polls the set on one thread; each task has its
// own waker, so only tasks that were woken (or never polled) are polled again, and a task's
// wake-up, from any thread, also wakes whoever polled the set last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "async/future.h"

namespace async {

template <class T>
class TaskSet {
 public:
  TaskSet() : ready_(std::make_shared<ReadyList>()) {}
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  // Adds a task; it is first polled by a later poll_next.
  void push(Future<T> task) {
    const uint64_t id = next_id_++;
    tasks_.emplace(id, Entry{std::move(task), task_waker(id)});
    ready_->push(id);
  }

  // The output of the next task that completes: polls the woken tasks, each at most once per
  // call, until one completes. None when the set is empty; pending when no woken task
  // completed (the context's waker is woken once a task is woken again).
  Poll<std::optional<T>> poll_next(Context& cx) {
    ready_->set_outer(cx.waker());
    size_t budget = tasks_.size();
    while (budget > 0) {
      std::optional<uint64_t> id = ready_->pop();
      if (!id) break;
      auto it = tasks_.find(*id);
      if (it == tasks_.end()) continue;  // woken again after it completed
      --budget;
      Context task_cx(it->second.waker);
      Poll<T> polled = it->second.future.poll(task_cx);
      if (polled.is_ready()) {
        tasks_.erase(it);
        return std::optional<T>(std::move(polled).value());
      }
    }
    if (tasks_.empty()) return std::optional<T>();
    // Tasks still woken but over this call's budget: ask to be polled again.
    if (!ready_->empty()) cx.waker().wake();
    return kPending;
  }

  size_t size() const { return tasks_.size(); }
  bool empty() const { return tasks_.empty(); }

 private:
  // Ids of the woken tasks, appended by their wakers on any thread.
  class ReadyList {
   public:
    void push(uint64_t id) {
      Waker outer;
      {
        std::lock_guard lock(mutex_);
        ids_.push_back(id);
        outer = outer_;
      }
      outer.wake();  // outside the lock: a waker may take locks of its own
    }
    std::optional<uint64_t> pop() {
      std::lock_guard lock(mutex_);
      if (ids_.empty()) return std::nullopt;
      const uint64_t id = ids_.front();
      ids_.pop_front();
      return id;
    }
    bool empty() {
      std::lock_guard lock(mutex_);
      return ids_.empty();
    }
    void set_outer(const Waker& waker) {
      std::lock_guard lock(mutex_);
      if (!outer_.will_wake(waker)) outer_ = waker;
    }

   private:
    std::mutex mutex_;
    std::deque<uint64_t> ids_;
    Waker outer_;
  };

  struct Entry {
    Future<T> future;
    Waker waker;
  };

  // Holds the list weakly: a task woken after the set went wakes nothing.
  Waker task_waker(uint64_t id) const {
    return Waker::from_callback([list = std::weak_ptr<ReadyList>(ready_), id] {
      if (auto ready = list.lock()) ready->push(id);
    });
  }

  std::shared_ptr<ReadyList> ready_;
  std::unordered_map<uint64_t, Entry> tasks_;
  uint64_t next_id_ = 0;
};

}  // namespace async
