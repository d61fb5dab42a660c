// An unbounded multi-producer, single-consumer queue: senders on any thread put values in,
// one consumer takes them out without waiting (it is drained by polling, never awaited).
// Once the receiver is closed or dropped the queue is closed: every later send is refused and
// the values still queued are dropped. Senders are copyable; the receiver is not.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace async::unbounded {

// The queue was closed; the value was not queued.
struct SendError {
  friend bool operator==(SendError, SendError) { return true; }
};
inline std::string_view send_error_text() { return "sending on a closed channel"; }

namespace detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::deque<T> values;
  bool closed = false;
};
}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> queue();

template <class T>
class Sender {
 public:
  // Queues the value; refused once the queue is closed.
  base::Status<SendError> send(T value) const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return base::err(SendError{});
    shared_->values.push_back(std::move(value));
    return base::Unit{};
  }

  bool is_closed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> queue<T>();
  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The oldest queued value, or none when the queue is empty (or closed).
  std::optional<T> try_receive() {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    if (shared_->values.empty()) return std::nullopt;
    T value = std::move(shared_->values.front());
    shared_->values.pop_front();
    return value;
  }

  // Refuses every later send and drops what is still queued. Also done by the destructor.
  void close() {
    if (!shared_) return;
    auto shared = std::move(shared_);
    std::deque<T> dropped;
    {
      std::lock_guard lock(shared->mutex);
      shared->closed = true;
      dropped.swap(shared->values);
    }
    // `dropped` goes here, outside the lock: a value's clean-up may take locks of its own.
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> queue<T>();
  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> queue() {
  auto shared = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace async::unbounded
