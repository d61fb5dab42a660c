// One end of the link between the plug-in and its editor host. A reader thread takes whole
// messages off the socket into a bounded queue and tells the owner through `wake`; a writer
// thread sends what the owner posts, so that posting never waits for the other side, however
// slow it is. The owner's thread serves the queued messages a bounded number at a time, and may
// make calls that wait a bounded time for their answer while serving the calls the other side
// makes meanwhile (the two sides' calls nest). A call that gets no answer in time gives up
// without ending the link: slowness never ends it, and the late answer is dropped. Posts that
// arrive during a call are kept for the next serve, so that an event never runs inside a call
// of the owner. Everything but `wake` runs on the owner's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "sylk_remote/wire.h"

namespace sylk_remote {

// How long a call waits for its answer before it gives up with none.
inline constexpr std::chrono::milliseconds kCallBudget{2000};
// What may wait to be sent before the other side counts as gone: it has read nothing for so
// long that the owner's posts reached this size.
inline constexpr size_t kSendQueueLimit = size_t{256} << 20;

class Endpoint {
 public:
  using Clock = std::chrono::steady_clock;
  // Handles one message of the other side; for a call it writes the answer's payload into
  // `answer` (null for a post).
  using Handler = std::function<void(const Message& message, Writer* answer)>;

  // Owns `fd`, a connected stream socket. `wake` runs on the reader thread whenever a message
  // was queued or the link ended; it must only signal the owner's loop.
  Endpoint(int fd, std::function<void()> wake);
  // Closes the link and joins both threads.
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  void set_handler(Handler handler) { handler_ = std::move(handler); }

  // Queues a message to be sent; never waits. A message with a merge key replaces the one of
  // the same op and key that still waits to be sent (the newest state wins, sent after what was
  // posted before it). False when the link is broken (the message is then lost).
  bool post(Op op, std::string payload, std::optional<uint64_t> merge_key = std::nullopt);
  // The answer's payload; none when the link broke or no answer came within `budget`.
  std::optional<std::string> call(Op op, std::string payload,
                                  std::chrono::milliseconds budget = kCallBudget);
  // Serves up to `max` waiting messages; true when more are waiting.
  bool serve(size_t max);
  // The link ended (the other side closed it, a read or write failed, or close was called) and
  // every message that came before has been served.
  bool broken() const;
  // Ends the link: the other side reads the end of its socket.
  void close();

  // When a message of the other side last arrived; the present while the reader holds back
  // because this side has not served what came (the other side is evidently there).
  Clock::time_point last_heard() const;
  // How many calls this end has made: each one is a wait of the owner's thread.
  uint64_t calls_made() const { return calls_made_; }

 private:
  struct Outgoing {
    Message message;
    std::optional<uint64_t> merge_key;
  };
  void read_loop();
  void read_messages();
  void write_loop();
  void handle(const Message& message);
  void end_link();

  const int fd_;
  const std::function<void()> wake_;
  Handler handler_;

  mutable std::mutex mutex_;  // guards the incoming side; never held while handling
  std::condition_variable changed_;
  std::deque<Message> queue_;
  bool ended_ = false;  // the reader saw the end or a fault
  bool stopping_ = false;
  std::atomic<int64_t> last_heard_;  // Clock ticks
  std::atomic<bool> reader_held_ = false;

  mutable std::mutex send_mutex_;  // guards the outgoing side; never held while sending
  std::condition_variable send_changed_;
  std::list<Outgoing> outgoing_;
  std::map<std::pair<Op, uint64_t>, std::list<Outgoing>::iterator> mergeable_;
  size_t outgoing_bytes_ = 0;
  bool send_failed_ = false;
  bool send_stopping_ = false;

  bool closed_ = false;  // owner thread
  uint32_t next_number_ = 0;
  uint64_t calls_made_ = 0;
  std::deque<Message> deferred_;  // posts that arrived during a call; owner thread

  std::thread reader_;
  std::thread writer_;
};

// A connected pair of stream sockets for a link, close-on-exec; none when the system refuses.
std::optional<std::pair<int, int>> socket_pair();

namespace testing {
// Runs `hook` on every link's reader thread right before that thread ends (none: nothing), so
// that a test can hold a reader back and see who waits for it. Any thread.
void at_reader_end(std::function<void()> hook);
}  // namespace testing

}  // namespace sylk_remote
