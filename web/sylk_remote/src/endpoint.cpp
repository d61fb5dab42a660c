#include "sylk_remote/endpoint.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "zorv_log/log.h"

namespace sylk_remote {
namespace {

constexpr std::string_view kTarget = "sylk_remote::endpoint";
// The reader stops taking messages off the socket while this many wait: a flooding side then
// blocks in its own writes instead of growing our memory.
constexpr size_t kQueueLimit = 512;

bool read_exactly(int fd, void* into, size_t count) {
  auto* at = static_cast<uint8_t*>(into);
  while (count > 0) {
    const ssize_t n = ::recv(fd, at, count, 0);
    if (n > 0) {
      at += n;
      count -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::pair<int, int>> socket_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
  return std::pair{fds[0], fds[1]};
}

Endpoint::Endpoint(int fd, std::function<void()> wake, std::chrono::milliseconds send_budget)
    : fd_(fd), wake_(std::move(wake)), send_budget_(send_budget) {
  reader_ = std::thread([this] { read_loop(); });
}

Endpoint::~Endpoint() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  ::shutdown(fd_, SHUT_RDWR);
  reader_.join();
  ::close(fd_);
}

void Endpoint::read_loop() {
  for (;;) {
    uint8_t head[kHeaderSize];
    std::optional<Header> header;
    Message message;
    if (read_exactly(fd_, head, sizeof head)) header = decode_header(head);
    if (header) {
      message.kind = header->kind;
      message.number = header->number;
      message.op = header->op;
      message.payload.resize(header->length);
      if (!read_exactly(fd_, message.payload.data(), header->length)) header.reset();
    }
    std::unique_lock lock(mutex_);
    if (!header) {
      ended_ = true;
      lock.unlock();
      changed_.notify_all();
      wake_();
      return;
    }
    changed_.wait(lock, [this] { return stopping_ || queue_.size() < kQueueLimit; });
    if (stopping_) return;
    queue_.push_back(std::move(message));
    lock.unlock();
    changed_.notify_all();
    wake_();
  }
}

bool Endpoint::write(const Message& message) {
  if (write_failed_ || closed_) return false;
  const std::string bytes = encode(message);
  std::lock_guard lock(write_mutex_);
  size_t at = 0;
  const auto deadline = std::chrono::steady_clock::now() + send_budget_;
  while (at < bytes.size()) {
    const ssize_t n =
        ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLOUT, 0};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left.count() > 0 &&
        ::poll(&p, 1, static_cast<int>(left.count())) > 0) {
      continue;
    }
    ZLOG_WARN(kTarget, "link broken while sending op {}", static_cast<int>(message.op));
    mark_broken();
    return false;
  }
  return true;
}

void Endpoint::mark_broken() {
  write_failed_ = true;
  ::shutdown(fd_, SHUT_RDWR);
}

bool Endpoint::post(Op op, std::string payload) {
  return write(Message{MessageKind::Post, 0, op, std::move(payload)});
}

void Endpoint::handle(const Message& message) {
  if (message.kind == MessageKind::Answer) return;  // a call of ours that gave up waiting
  if (message.kind == MessageKind::Post) {
    if (handler_) handler_(message, nullptr);
    return;
  }
  Writer answer;
  if (handler_) handler_(message, &answer);
  write(Message{MessageKind::Answer, message.number, message.op, answer.take()});
}

std::optional<std::string> Endpoint::call(Op op, std::string payload,
                                          std::chrono::milliseconds budget) {
  const uint32_t number = ++next_number_;
  if (!write(Message{MessageKind::Call, number, op, std::move(payload)})) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + budget;
  for (;;) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [this] { return !queue_.empty() || ended_; })) {
      lock.unlock();
      ZLOG_WARN(kTarget, "no answer to op {} in {} ms", static_cast<int>(op), budget.count());
      mark_broken();
      return std::nullopt;
    }
    if (queue_.empty()) return std::nullopt;  // ended
    Message message = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    changed_.notify_all();
    if (message.kind == MessageKind::Answer && message.number == number) {
      return std::move(message.payload);
    }
    if (message.kind == MessageKind::Post) {
      deferred_.push_back(std::move(message));
    } else {
      handle(message);
    }
  }
}

bool Endpoint::serve(size_t max) {
  for (size_t served = 0; served < max; ++served) {
    Message message;
    if (!deferred_.empty()) {
      message = std::move(deferred_.front());
      deferred_.pop_front();
    } else {
      std::unique_lock lock(mutex_);
      if (queue_.empty()) return false;
      message = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      changed_.notify_all();
    }
    handle(message);
  }
  std::lock_guard lock(mutex_);
  return !deferred_.empty() || !queue_.empty();
}

bool Endpoint::broken() const {
  if (!deferred_.empty()) return false;
  std::lock_guard lock(mutex_);
  return queue_.empty() && (ended_ || write_failed_ || closed_);
}

void Endpoint::close() {
  closed_ = true;
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace sylk_remote
