// A one-shot channel: one value handed from any thread to one awaiting future. The receiver
// is a future of the value, or of `Canceled` when the sender went away without sending.
// Sender and receiver may live on different threads; each one is used by one thread at a time.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "async/poll.h"
#include "async/waker.h"
#include "base/fatal.h"
#include "base/result.h"

namespace async::oneshot {

// The sender was dropped without sending.
struct Canceled {
  friend bool operator==(Canceled, Canceled) { return true; }
};
inline std::string_view canceled_text() { return "oneshot canceled"; }

namespace detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  Waker waker;  // of the task that polled the receiver last
};
}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

template <class T>
class Sender {
 public:
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Hands the value over and wakes the receiver. False when the receiver is gone; the value
  // is dropped then. A sender sends once.
  bool send(T value) {
    BASE_ASSERT(shared_ != nullptr, "oneshot::Sender used after send");
    auto shared = std::move(shared_);
    Waker waker;
    {
      std::lock_guard lock(shared->mutex);
      shared->sender_gone = true;
      if (shared->receiver_gone) return false;
      shared->value.emplace(std::move(value));
      waker = std::move(shared->waker);
    }
    // Woken outside the lock: the waker may take the executor's own lock.
    waker.wake();
    return true;
  }

  // True once the receiver has been dropped or closed; sending would be wasted work.
  bool is_canceled() const {
    if (!shared_) return true;
    std::lock_guard lock(shared_->mutex);
    return shared_->receiver_gone;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  void release() {
    if (!shared_) return;
    auto shared = std::move(shared_);
    Waker waker;
    {
      std::lock_guard lock(shared->mutex);
      shared->sender_gone = true;
      waker = std::move(shared->waker);
    }
    waker.wake();
  }

  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  using Output = base::Result<T, Canceled>;

  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Ready with the value once sent, with `Canceled` once the sender is gone without sending;
  // otherwise keeps the caller's waker and stays pending.
  Poll<Output> poll(Context& cx) {
    BASE_ASSERT(shared_ != nullptr, "oneshot::Receiver polled after it completed");
    std::unique_lock lock(shared_->mutex);
    if (shared_->value) {
      Output out(std::move(*shared_->value));
      lock.unlock();
      shared_.reset();
      return out;
    }
    if (shared_->sender_gone) {
      lock.unlock();
      shared_.reset();
      return Output(base::err(Canceled{}));
    }
    if (!shared_->waker.will_wake(cx.waker())) shared_->waker = cx.waker();
    return kPending;
  }

  // Refuses any later send; a value already sent is dropped. Also done by the destructor.
  void close() {
    if (!shared_) return;
    auto shared = std::move(shared_);
    std::optional<T> dropped;
    Waker waker;
    {
      std::lock_guard lock(shared->mutex);
      shared->receiver_gone = true;
      dropped = std::move(shared->value);
      waker = std::move(shared->waker);
    }
    // The value and the waker die outside the lock: their destructors may run arbitrary code.
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto shared = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace async::oneshot
