/*
 * Carries framed messages both ways over one stream socket, with a reader and a writer thread per
 * endpoint so that the owner's thread waits on the socket only through call(). The reader decodes
 * messages into a bounded queue and calls the wake callback; the owner then takes them out with
 * serve(), or while waiting inside call(). Posts, calls and answers go into an outgoing list that
 * the writer empties. mutex_ guards the incoming side and send_mutex_ the outgoing one, while the
 * deferred posts have no lock, so call(), serve() and broken() belong on one thread. A failure on
 * either side shuts the socket down, which the reader reports as the end.
 */
#include "sylk_remote/endpoint.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "zorv_log/log.h"

namespace sylk_remote {
namespace {

constexpr std::string_view kTarget = "sylk_remote::endpoint";
// The reader stops taking messages off the socket while this many wait: a flooding side then
// waits in its own writes instead of growing our memory.
constexpr size_t kQueueLimit = 512;

// False on an error and also when the other side closes midway, so a partial message is never
// taken for a whole one. A count of 0 succeeds without touching the socket, as for an empty
// payload.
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

// Header and payload go out from where they are: the writer's thread allocates nothing, so
// that it keeps no memory of its own between messages.
bool write_message(int fd, const Message& message) {
  const auto header = encode_header(message);
  const size_t total = header.size() + message.payload.size();
  size_t at = 0;
  while (at < total) {
    iovec parts[2];
    int count = 0;
    if (at < header.size()) {
      parts[count++] = {const_cast<uint8_t*>(header.data()) + at, header.size() - at};
    }
    // A send may stop anywhere, so both parts are worked out anew from `at`. With a header of 12
    // bytes and 20 sent, the header part is left out and the payload goes on from its byte 8.
    const size_t in_payload = at > header.size() ? at - header.size() : 0;
    if (in_payload < message.payload.size()) {
      parts[count++] = {const_cast<char*>(message.payload.data()) + in_payload,
                        message.payload.size() - in_payload};
    }
    msghdr out{};
    out.msg_iov = parts;
    out.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL turns a write to a closed link into an error return; without it SIGPIPE could
    // end the process.
    const ssize_t n = ::sendmsg(fd, &out, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

int64_t ticks(Endpoint::Clock::time_point t) { return t.time_since_epoch().count(); }

std::mutex g_reader_end_mutex;
std::function<void()> g_reader_end_hook;

}  // namespace

namespace testing {
void at_reader_end(std::function<void()> hook) {
  std::lock_guard lock(g_reader_end_mutex);
  g_reader_end_hook = std::move(hook);
}
}  // namespace testing

// The caller owns both descriptors. Close-on-exec keeps started programs from inheriting an end,
// which would hold the link open after its owner closed it.
std::optional<std::pair<int, int>> socket_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
  return std::pair{fds[0], fds[1]};
}

Endpoint::Endpoint(int fd, std::function<void()> wake)
    : fd_(fd), wake_(std::move(wake)), last_heard_(ticks(Clock::now())) {
  reader_ = std::thread([this] { read_loop(); });
  writer_ = std::thread([this] { write_loop(); });
}

// The flags are set under their locks so that a thread about to wait cannot miss them. The
// shutdown gets both threads out of a blocked read or write, and the descriptor is closed only
// after the joins, since its number could otherwise be reused under them. The wake callback may
// still run until the reader is joined.
Endpoint::~Endpoint() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  {
    std::lock_guard lock(send_mutex_);
    send_stopping_ = true;
  }
  send_changed_.notify_all();
  ::shutdown(fd_, SHUT_RDWR);
  reader_.join();
  writer_.join();
  ::close(fd_);
}

void Endpoint::read_loop() {
  read_messages();
  std::function<void()> hook;
  {
    std::lock_guard lock(g_reader_end_mutex);
    hook = g_reader_end_hook;
  }
  if (hook) hook();
}

void Endpoint::read_messages() {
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
      // A payload cut short counts as the end of the link, just like a missing or undecodable
      // header.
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
    last_heard_ = ticks(Clock::now());
    if (queue_.size() >= kQueueLimit) {
      // While the reader is held here it cannot hear the other side, so last_heard() reports the
      // present instead of a growing silence.
      reader_held_ = true;
      changed_.wait(lock, [this] { return stopping_ || queue_.size() < kQueueLimit; });
      reader_held_ = false;
      last_heard_ = ticks(Clock::now());
    }
    if (stopping_) return;
    queue_.push_back(std::move(message));
    lock.unlock();
    changed_.notify_all();
    wake_();
  }
}

void Endpoint::write_loop() {
  std::unique_lock lock(send_mutex_);
  for (;;) {
    send_changed_.wait(lock, [this] { return send_stopping_ || !outgoing_.empty(); });
    if (send_stopping_ || send_failed_) return;
    Outgoing next = std::move(outgoing_.front());
    outgoing_.pop_front();
    // The entry holds an iterator to the element just removed, so it must go under the same lock,
    // before a post() with that key could follow it.
    if (next.merge_key) mergeable_.erase({next.message.op, *next.merge_key});
    outgoing_bytes_ -= next.message.payload.size();
    lock.unlock();
    const bool sent = write_message(fd_, next.message);
    lock.lock();
    if (!sent) {
      if (!send_stopping_) {
        ZLOG_WARN(kTarget, "link broken while sending op {}", static_cast<int>(next.message.op));
      }
      send_failed_ = true;
      outgoing_.clear();
      mergeable_.clear();
      lock.unlock();
      end_link();
      return;
    }
  }
}

void Endpoint::end_link() {
  // The reader then sees the end, and the owner hears of it through the reader.
  ::shutdown(fd_, SHUT_RDWR);
}

// True means queued, not delivered. A post with a merge key replaces a waiting one of the same op
// and key, and takes its place at the back: A1, B, then A2 with A's key leaves B, A2. One the
// writer has already taken is no longer replaced.
bool Endpoint::post(Op op, std::string payload, std::optional<uint64_t> merge_key) {
  if (closed_) return false;
  bool over_limit = false;
  {
    std::lock_guard lock(send_mutex_);
    if (send_failed_) return false;
    if (merge_key) {
      if (auto it = mergeable_.find({op, *merge_key}); it != mergeable_.end()) {
        outgoing_bytes_ -= it->second->message.payload.size();
        outgoing_.erase(it->second);
        mergeable_.erase(it);
      }
    }
    outgoing_bytes_ += payload.size();
    outgoing_.push_back({Message{MessageKind::Post, 0, op, std::move(payload)}, merge_key});
    if (merge_key) mergeable_[{op, *merge_key}] = std::prev(outgoing_.end());
    if (outgoing_bytes_ > kSendQueueLimit) {
      over_limit = true;
      send_failed_ = true;
      outgoing_.clear();
      mergeable_.clear();
    }
  }
  if (over_limit) {
    ZLOG_WARN(kTarget, "the other side has read nothing of {} MiB: link ended",
              kSendQueueLimit >> 20);
    end_link();
    return false;
  }
  send_changed_.notify_one();
  return true;
}

void Endpoint::handle(const Message& message) {
  if (message.kind == MessageKind::Answer) return;  // a call of ours that gave up waiting
  if (message.kind == MessageKind::Post) {
    if (handler_) handler_(message, nullptr);
    return;
  }
  Writer answer;
  // A call is answered even without a handler, with an empty payload, so that the caller does not
  // wait out its budget.
  if (handler_) handler_(message, &answer);
  if (closed_) return;
  {
    std::lock_guard lock(send_mutex_);
    if (send_failed_) return;
    outgoing_bytes_ += answer.data().size();
    outgoing_.push_back({Message{MessageKind::Answer, message.number, message.op, answer.take()},
                         std::nullopt});
  }
  send_changed_.notify_one();
}

// Nothing is returned if the link is closed or broken, or if the budget runs out. Calls from the
// other side are handled during the wait, so two sides calling each other do not block one
// another; the handler can therefore run inside this call.
std::optional<std::string> Endpoint::call(Op op, std::string payload,
                                          std::chrono::milliseconds budget) {
  if (closed_) return std::nullopt;
  ++calls_made_;
  const uint32_t number = ++next_number_;
  {
    std::lock_guard lock(send_mutex_);
    if (send_failed_) return std::nullopt;
    outgoing_bytes_ += payload.size();
    outgoing_.push_back({Message{MessageKind::Call, number, op, std::move(payload)}, std::nullopt});
  }
  send_changed_.notify_one();
  // Fixed once, so that other messages arriving meanwhile do not prolong the wait.
  const auto deadline = Clock::now() + budget;
  for (;;) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [this] { return !queue_.empty() || ended_; })) {
      lock.unlock();
      ZLOG_WARN(kTarget, "no answer to op {} in {} ms; going on without it",
                static_cast<int>(op), budget.count());
      return std::nullopt;
    }
    if (queue_.empty()) return std::nullopt;  // ended
    Message message = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Wakes the reader if it was held at the queue limit.
    changed_.notify_all();
    if (message.kind == MessageKind::Answer && message.number == number) {
      return std::move(message.payload);
    }
    if (message.kind == MessageKind::Post) {
      // Posts wait for serve(), which takes them before the queue and so keeps their order of
      // arrival.
      deferred_.push_back(std::move(message));
    } else {
      handle(message);
    }
  }
}

// Handles at most `max` messages and tells whether more are waiting, so the owner can spread a
// backlog over several turns.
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

// Stays false while received messages are unserved, so that the last ones sent before the end are
// still handled.
bool Endpoint::broken() const {
  if (!deferred_.empty()) return false;
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) return false;
    if (ended_ || closed_) return true;
  }
  {
    std::lock_guard lock(send_mutex_);
    failed = send_failed_;
  }
  return failed;
}

// The threads and the descriptor remain until destruction; the shutdown makes the reader see the
// end and wake the owner once more.
void Endpoint::close() {
  closed_ = true;
  // What still waits to be sent goes nowhere now; the writer stops without a word, however
  // long before this end is destroyed.
  {
    std::lock_guard lock(send_mutex_);
    send_stopping_ = true;
  }
  send_changed_.notify_all();
  end_link();
}

Endpoint::Clock::time_point Endpoint::last_heard() const {
  if (reader_held_) return Clock::now();
  return Clock::time_point(Clock::duration(last_heard_.load()));
}

}  // namespace sylk_remote
