// One end of the link between the plug-in and its editor host: a reader thread takes whole
// messages off the socket into a bounded queue and tells the owner through `wake`; the owner's
// thread serves them a bounded number at a time, sends posts without waiting, and makes calls
// that wait a bounded time for their answer while serving the calls the other side makes
// meanwhile (the two sides' calls nest). Posts that arrive during such a wait are kept for the
// next serve, so that an event never runs inside a call of the owner. Everything but `wake`
// runs on the owner's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sylk_remote/wire.h"

namespace sylk_remote {

// How long a call waits for its answer before the other side counts as dead.
inline constexpr std::chrono::milliseconds kCallBudget{2000};

class Endpoint {
 public:
  // Handles one message of the other side; for a call it writes the answer's payload into
  // `answer` (null for a post).
  using Handler = std::function<void(const Message& message, Writer* answer)>;

  // Owns `fd`, a connected stream socket. `wake` runs on the reader thread whenever a message
  // was queued or the link ended; it must only signal the owner's loop. A message that cannot
  // be sent within `send_budget` (the other side reads nothing) breaks the link.
  Endpoint(int fd, std::function<void()> wake, std::chrono::milliseconds send_budget = kCallBudget);
  // Closes the link and joins the reader.
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  void set_handler(Handler handler) { handler_ = std::move(handler); }

  // False when the link is broken (the message is then lost).
  bool post(Op op, std::string payload);
  // The answer's payload; none when the link broke or no answer came within `budget`, which
  // breaks the link.
  std::optional<std::string> call(Op op, std::string payload,
                                  std::chrono::milliseconds budget = kCallBudget);
  // Serves up to `max` waiting messages; true when more are waiting.
  bool serve(size_t max);
  // The link ended (the other side closed it, a read or write failed, a call timed out, or
  // close was called) and every message that came before has been served.
  bool broken() const;
  // Ends the link: the other side reads the end of its socket.
  void close();

 private:
  void read_loop();
  bool write(const Message& message);
  void mark_broken();
  void handle(const Message& message);

  const int fd_;
  const std::function<void()> wake_;
  const std::chrono::milliseconds send_budget_;
  Handler handler_;
  std::thread reader_;

  mutable std::mutex mutex_;  // guards the fields below; never held while handling
  std::condition_variable changed_;
  std::deque<Message> queue_;
  bool ended_ = false;  // the reader saw the end or a fault
  bool stopping_ = false;

  std::mutex write_mutex_;  // one message at a time on the socket
  bool write_failed_ = false;  // owner thread
  bool closed_ = false;        // owner thread
  uint32_t next_number_ = 0;
  std::deque<Message> deferred_;  // posts that arrived during a call; owner thread
};

// A connected pair of stream sockets for a link, close-on-exec; none when the system refuses.
std::optional<std::pair<int, int>> socket_pair();

}  // namespace sylk_remote
