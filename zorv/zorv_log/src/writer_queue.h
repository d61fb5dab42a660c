// The log writer's bounded queue (many senders, one receiver) and the one-shot reply of a
// flush request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "zorv_log/log_files.h"

namespace zorv_log::file_logger {

using FlushOutcome = base::Status<LogError>;

// One answer from the writer to a waiting flush; "closed" when the request died unanswered.
class FlushReply {
 public:
  void send(FlushOutcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!outcome_ && !closed_) outcome_.emplace(std::move(outcome));
    cv_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }
  // None when the reply was closed without an answer.
  std::optional<FlushOutcome> wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return outcome_.has_value() || closed_; });
    return std::move(outcome_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<FlushOutcome> outcome_;
  bool closed_ = false;
};

// The writer's end of a reply: closes it when dropped without answering.
class FlushReplySender {
 public:
  explicit FlushReplySender(std::shared_ptr<FlushReply> reply) : reply_(std::move(reply)) {}
  FlushReplySender(FlushReplySender&&) noexcept = default;
  FlushReplySender& operator=(FlushReplySender&&) noexcept = default;
  ~FlushReplySender() {
    if (reply_) reply_->close();
  }
  void send(FlushOutcome outcome) {
    if (!reply_) return;
    reply_->send(std::move(outcome));
    reply_.reset();
  }

 private:
  std::shared_ptr<FlushReply> reply_;
};

using LogWriterMessage = std::variant<std::string, FlushReplySender>;

class WriterQueue {
 public:
  explicit WriterQueue(size_t capacity) : capacity_(capacity) {}

  enum class SendResult { Accepted, Full, Closed };

  SendResult try_send(LogWriterMessage&& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (receiver_closed_ || sender_closed_) return SendResult::Closed;
    if (items_.size() >= capacity_) return SendResult::Full;
    items_.push_back(std::move(message));
    readable_.notify_one();
    return SendResult::Accepted;
  }

  // Waits for room; false when the queue closed.
  bool send(LogWriterMessage&& message) {
    std::unique_lock<std::mutex> lock(mutex_);
    writable_.wait(lock, [&] {
      return receiver_closed_ || sender_closed_ || items_.size() < capacity_;
    });
    if (receiver_closed_ || sender_closed_) return false;
    items_.push_back(std::move(message));
    readable_.notify_one();
    return true;
  }

  enum class ReceiveStatus { Message, Timeout, Closed };

  // Closed only once the senders are gone and everything queued has been taken.
  ReceiveStatus receive_until(std::chrono::steady_clock::time_point deadline,
                              std::optional<LogWriterMessage>& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    readable_.wait_until(lock, deadline, [&] { return !items_.empty() || sender_closed_; });
    if (!items_.empty()) {
      out.emplace(std::move(items_.front()));
      items_.pop_front();
      writable_.notify_one();
      return ReceiveStatus::Message;
    }
    return sender_closed_ ? ReceiveStatus::Closed : ReceiveStatus::Timeout;
  }

  void close_sending() {
    std::lock_guard<std::mutex> lock(mutex_);
    sender_closed_ = true;
    readable_.notify_all();
    writable_.notify_all();
  }

  // The receiver is gone: unanswered flush requests are closed as they are dropped.
  void close_receiving() {
    std::deque<LogWriterMessage> orphans;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      receiver_closed_ = true;
      orphans.swap(items_);
      writable_.notify_all();
    }
  }

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::deque<LogWriterMessage> items_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

}  // namespace zorv_log::file_logger
