// The outgoing queue of one browser connection: its command replies and its subscriptions'
// pushes, as the compact JSON texts the socket carries, in the order they were queued.
// Producers are on any thread; the bridge's tick is the one consumer.
// The queue is bounded in bytes: once a browser stops reading, its socket and write buffer
// fill up, then this queue; the send that does not fit is refused and marks the queue
// overrun, and the bridge then disconnects that browser instead of letting the host's memory
// grow. A message too large to ever fit the socket's write buffer is refused at once, so it
// never holds up what is queued behind it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "async/unbounded_queue.h"
#include "base/result.h"
#include "json/value.h"

namespace quorvane_gui_bridge {

struct OutgoingLimits {
  size_t queued_bytes = 0;   // texts waiting for the consumer, in total
  size_t message_bytes = 0;  // one text
};

struct OutgoingError {
  enum class Kind : uint8_t {
    Closed,    // the connection has gone
    Full,      // the browser stopped reading
    TooLarge,  // the message can never be sent
  };
  Kind kind = Kind::Closed;
  size_t bytes = 0;  // the refused text's size
  size_t limit = 0;  // the limit it broke
};

// "sending on a closed channel"; the other two name the sizes.
std::string outgoing_error_text(const OutgoingError& error);

class OutgoingSender;
class OutgoingReceiver;
std::pair<OutgoingSender, OutgoingReceiver> outgoing_queue(OutgoingLimits limits);

namespace detail {
struct OutgoingShared {
  explicit OutgoingShared(OutgoingLimits limits) : limits(limits) {}
  const OutgoingLimits limits;
  std::atomic<size_t> queued_bytes{0};
  std::atomic<bool> overrun{false};
};
}  // namespace detail

class OutgoingSender {
 public:
  // Writes the value as compact JSON with its object keys in byte order, and queues it.
  base::Status<OutgoingError> send(const json::Value& value) const;

 private:
  friend std::pair<OutgoingSender, OutgoingReceiver> outgoing_queue(OutgoingLimits);
  OutgoingSender(async::unbounded::Sender<std::string> queue,
                 std::shared_ptr<detail::OutgoingShared> shared)
      : queue_(std::move(queue)), shared_(std::move(shared)) {}

  async::unbounded::Sender<std::string> queue_;
  std::shared_ptr<detail::OutgoingShared> shared_;
};

class OutgoingReceiver {
 public:
  // The oldest queued text, or none.
  std::optional<std::string> try_receive();
  // True once a send was refused for want of room.
  bool overrun() const { return shared_->overrun.load(); }
  // Refuses every later send and drops what is queued. Also done when the receiver goes.
  void close() { queue_.close(); }

 private:
  friend std::pair<OutgoingSender, OutgoingReceiver> outgoing_queue(OutgoingLimits);
  OutgoingReceiver(async::unbounded::Receiver<std::string> queue,
                   std::shared_ptr<detail::OutgoingShared> shared)
      : queue_(std::move(queue)), shared_(std::move(shared)) {}

  async::unbounded::Receiver<std::string> queue_;
  std::shared_ptr<detail::OutgoingShared> shared_;
};

}  // namespace quorvane_gui_bridge
