// Hands one value from one thread to another that waits for it. Share it by counted
// reference between the waiting side and the delivering side; it can carry any number of
// hand-overs, one at a time. Any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace run_loop {

template <class T>
class BlockingVariable {
 public:
  // Stores the value (releasing one that no one took) and wakes every waiter.
  void set(T value) {
    std::optional<T> replaced;
    {
      std::lock_guard lock(mutex_);
      replaced = std::exchange(value_, std::optional<T>(std::move(value)));
    }
    ready_.notify_all();
  }

  // Blocks until a value is present, without time limit, and takes it.
  T wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return value_.has_value(); });
    T value = std::move(*value_);
    value_.reset();
    return value;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
};

}  // namespace run_loop
