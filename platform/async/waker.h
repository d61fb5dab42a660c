// Wake-ups for poll-style futures: a future that cannot finish yet keeps the waker of the
// context it was polled with and calls it, from any thread, once it can make progress.
// Wakers are copyable and thread-safe; copying one never allocates.
#pragma once

#include <functional>
#include <memory>

namespace async {

// What a waker calls; implemented by executors (and by tests). Must be callable from any
// thread and must not poll inline: a wake only schedules the next poll.
class WakeTarget {
 public:
  virtual ~WakeTarget() = default;
  virtual void wake() = 0;
};

class Waker {
 public:
  // A waker that does nothing (for polling loops that make progress on their own schedule).
  Waker() = default;
  explicit Waker(std::shared_ptr<WakeTarget> target) : target_(std::move(target)) {}

  static Waker noop() { return Waker(); }
  // Wraps a plain callback; the callback must be safe to call from any thread.
  static Waker from_callback(std::function<void()> callback);

  void wake() const {
    if (target_) target_->wake();
  }
  // True when both wake the same target, so a future can skip replacing a stored waker.
  bool will_wake(const Waker& other) const { return target_ == other.target_; }

 private:
  std::shared_ptr<WakeTarget> target_;
};

// What a future is polled with. Lives for one poll only; a future that needs to be woken
// later copies the waker.
class Context {
 public:
  explicit Context(const Waker& waker) : waker_(waker) {}
  const Waker& waker() const { return waker_; }

 private:
  const Waker& waker_;
};

}  // namespace async
