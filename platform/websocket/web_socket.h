// The server side of one WebSocket connection (RFC 6455) over a non-blocking socket whose
// opening handshake is done. Nothing here waits: a read gives the next whole message or says
// that nothing more has arrived, a write puts a frame into the write buffer (or says it does
// not fit), a flush sends what the socket takes now. Limits come from the owner's Config and
// hold before the bytes arrive: a frame or message announced larger than allowed ends the
// connection at its header. A read does a bounded amount of work (bytes taken from the socket,
// frames parsed) and then gives the caller's loop back, so a peer that streams without end
// cannot hold the thread. Pings are answered by the socket itself; a peer's close frame is
// answered with a close frame carrying a code that may be sent. Whether the peer has ended is
// asked of the kernel; where it cannot tell, the socket reads ahead of the frames it has parsed
// to find the end, in bounded pieces and up to a bound. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/unique_fd.h"
#include "websocket/error.h"

namespace websocket {

struct Config {
  size_t max_message_size = 0;  // incoming data message, however it is fragmented
  size_t max_frame_size = 0;    // incoming frame payload
  size_t read_buffer_size = 0;  // bytes taken from the socket per receive
  // Buffered outgoing bytes are sent once they reach this size, or at a flush.
  size_t write_buffer_size = 0;
  // A frame is only buffered when the bytes already buffered plus the whole frame fit.
  size_t max_write_buffer_size = 0;
  bool accept_unmasked_frames = false;
  // What one read may do before it answers WouldBlock and leaves the rest to a later read:
  // bytes taken from the socket, and frames parsed (fragments and control frames included).
  size_t max_read_bytes = 0;
  size_t max_read_frames = 0;
  // Bytes received and not parsed yet that a check of the peer's end may hold when it reads
  // ahead (at most max_read_bytes a check); a peer with more than this ahead of the frames read
  // ends the connection (Capacity). 0: it never reads ahead.
  size_t max_read_ahead = 0;
};

// Whether a close frame may carry `code` (RFC 6455, section 7.4): the defined codes that
// mean something to the peer, and those for libraries and applications. 1005, 1006 and 1015
// stand only for what happened locally and never go on the wire.
bool is_valid_close_code(uint16_t code);
// What a close frame answers a peer whose close code was not one of those.
inline constexpr uint16_t kProtocolErrorCloseCode = 1002;
// What a close frame answers a peer whose close reason is not UTF-8 text.
inline constexpr uint16_t kInvalidDataCloseCode = 1007;

enum class MessageKind : uint8_t { Text, Binary, Ping, Pong, Close };

struct Message {
  MessageKind kind = MessageKind::Text;
  std::string payload;                 // text or binary data; for a close frame its reason
  std::optional<uint16_t> close_code;  // a close frame's status code, when it had one
};

// What a check of the peer's end found.
struct PeerEndCheck {
  // Why the connection cannot go on, when it cannot: Closed once the peer has ended its side of
  // the stream or the socket failed; when reading ahead, the socket's error, or Capacity when
  // the peer sent more ahead of the frames read than the socket may hold.
  std::optional<Error> end;
  // Why the kernel could not tell whether an end waited behind bytes not read yet, when it
  // could not: the check then read ahead to find it.
  std::optional<std::string> read_ahead_because;
};

class WebSocket {
 public:
  // `received` holds bytes that arrived together with the handshake request.
  WebSocket(net::UniqueFd socket, Config config, std::string received = {});
  WebSocket(WebSocket&&) noexcept = default;
  WebSocket& operator=(WebSocket&&) noexcept = default;

  // The next whole message. Errors: WouldBlock (nothing more has arrived, or this read's
  // share of work is done: the next read goes on whether or not more arrives), Closed (the peer
  // ended the stream without a close frame), AlreadyClosed (after a close frame or an error
  // was read), Io, Protocol, Capacity. Any error but WouldBlock ends the connection.
  base::Result<Message, Error> read();
  // Buffers a text message as one frame, sending the buffer once it reaches the write
  // buffer size. WriteBufferFull leaves nothing buffered; WouldBlock means the frame is
  // buffered and the socket takes nothing more now.
  base::Status<Error> write_text(std::string_view text);
  // Buffers a close frame; afterwards only flushing is possible.
  base::Status<Error> close(uint16_t code, std::string_view reason);
  // Sends buffered bytes: WouldBlock when some are left for later.
  base::Status<Error> flush();

  size_t buffered() const { return out_.size() - out_sent_; }
  // Whether the peer has ended its side of the stream or the socket failed, even while frames
  // it sent before are still unread: nothing it sends can arrive any more. Where the kernel
  // cannot tell of an end queued behind unread bytes, reads ahead of the frames parsed (what it
  // reads is parsed by later reads, in order), one piece a check, until it meets the end; a
  // peer that keeps more than max_read_ahead bytes coming ahead of the reads ends it.
  PeerEndCheck check_peer_end();

 private:
  enum class State : uint8_t { Open, CloseSent, Ended };

  // A whole message from the bytes received so far, or none when more must arrive or
  // `frames_left` ran out; counts the frames it parses off `frames_left`.
  base::Result<std::optional<Message>, Error> take_message(size_t& frames_left);
  base::Result<std::optional<Message>, Error> take_frame();
  bool fits(size_t frame_bytes) const;
  base::Result<Message, Error> fail(Error error);
  // Receives up to `wanted` bytes onto the bytes not taken yet: how many, or why none came
  // (would-block, the end of the stream as Closed, or the socket's error).
  base::Result<size_t, Error> receive(size_t wanted);
  // Receives what the socket has (some is there), in one check's piece and up to the
  // read-ahead bound; records an end or an error it meets, or that the bound was passed, for
  // the check and for the read that reaches it.
  void read_ahead();

  net::UniqueFd socket_;
  Config config_;
  State state_ = State::Open;
  std::string in_;  // received, not yet taken; starts at in_taken_
  size_t in_taken_ = 0;
  // How the stream ended (Closed) or failed, met by reading ahead: the read that has taken
  // every byte before it gives it.
  std::optional<Error> ahead_end_;
  std::optional<MessageKind> message_kind_;  // a data message under assembly
  std::string message_;
  // What the message under assembly counts against the message limit: its bytes, with an
  // empty fragment counted as one so that a stream of them cannot go on for ever.
  size_t message_charge_ = 0;
  std::string out_;  // buffered frames; sent up to out_sent_
  size_t out_sent_ = 0;
};

}  // namespace websocket
