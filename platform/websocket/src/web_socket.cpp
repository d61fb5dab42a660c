#include "websocket/web_socket.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "base/utf8.h"
#include "net/tcp.h"
#include "websocket/frame.h"

namespace websocket {
namespace {

Error already_closed() { return {ErrorKind::AlreadyClosed, "the connection is already closed"}; }

std::string close_payload(uint16_t code, std::string_view reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  payload += reason.substr(0, kMaxControlPayload - 2);
  return payload;
}

}  // namespace

bool is_valid_close_code(uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014);
}

WebSocket::WebSocket(net::UniqueFd socket, Config config, std::string received)
    : socket_(std::move(socket)), config_(config), in_(std::move(received)) {}

base::Result<Message, Error> WebSocket::fail(Error error) {
  state_ = State::Ended;
  return base::err(std::move(error));
}

bool WebSocket::fits(size_t frame_bytes) const {
  return buffered() + frame_bytes <= config_.max_write_buffer_size;
}

base::Result<size_t, Error> WebSocket::receive(size_t wanted) {
  const size_t old_size = in_.size();
  in_.resize(old_size + wanted);
  net::IoResult received =
      net::receive_some(socket_.get(), std::span<char>(in_.data() + old_size, wanted));
  in_.resize(old_size + (received.ok() ? *received : 0));
  if (!received.ok()) {
    if (net::is_would_block(received.error())) return base::err(Error::would_block());
    return base::err(Error::io(received.error()));
  }
  if (*received == 0) {
    return base::err(
        Error{ErrorKind::Closed, "the peer ended the connection without a close frame"});
  }
  return *received;
}

base::Result<Message, Error> WebSocket::read() {
  if (state_ == State::Ended) return base::err(already_closed());
  size_t frames_left = config_.max_read_frames;
  size_t bytes_left = config_.max_read_bytes;
  while (true) {
    auto taken = take_message(frames_left);
    if (!taken.ok()) return fail(std::move(taken).error());
    if (*taken) return std::move(**taken);
    if (frames_left == 0 || bytes_left == 0) return base::err(Error::would_block());
    if (in_taken_ > 0) {
      in_.erase(0, in_taken_);
      in_taken_ = 0;
    }
    if (ahead_end_) return fail(*ahead_end_);
    auto received = receive(std::min(config_.read_buffer_size, bytes_left));
    if (!received.ok()) {
      if (received.error().kind == ErrorKind::WouldBlock) return base::err(received.error());
      return fail(std::move(received).error());
    }
    bytes_left -= *received;
  }
}

base::Result<std::optional<Message>, Error> WebSocket::take_message(size_t& frames_left) {
  while (frames_left > 0) {
    const size_t before = in_taken_;
    auto frame = take_frame();
    if (in_taken_ != before) --frames_left;
    if (!frame.ok() || *frame || in_taken_ == before) return frame;
  }
  return std::optional<Message>();
}

base::Result<std::optional<Message>, Error> WebSocket::take_frame() {
  const std::span<const char> available(in_.data() + in_taken_, in_.size() - in_taken_);
  const std::optional<FrameHeader> header = decode_frame_header(available);
  if (!header) return std::optional<Message>();
  if (header->reserved != 0) return base::err(Error::protocol("reserved bits set"));
  if (!is_known_opcode(header->opcode)) {
    return base::err(Error::protocol(fmt::format("unknown opcode {}", header->opcode)));
  }
  const uint64_t length = header->payload_length;
  const bool control = is_control(header->opcode);
  if (control && !header->fin) return base::err(Error::protocol("fragmented control frame"));
  if (control && length > kMaxControlPayload) {
    return base::err(Error::protocol("control frame longer than 125 bytes"));
  }
  if (!header->masked && !config_.accept_unmasked_frames) {
    return base::err(Error::protocol("unmasked frame from the client"));
  }
  if (length > config_.max_frame_size) {
    return base::err(Error{ErrorKind::Capacity,
                           fmt::format("frame too long: {} > {}", length, config_.max_frame_size)});
  }
  const auto opcode = static_cast<Opcode>(header->opcode);
  if (!control) {
    if (opcode == Opcode::Continuation && !message_kind_) {
      return base::err(Error::protocol("continuation frame without a message to continue"));
    }
    if (opcode != Opcode::Continuation && message_kind_) {
      return base::err(Error::protocol("new message before the fragmented one ended"));
    }
    // An empty fragment that does not end its message counts as one byte, so a peer
    // streaming them reaches the limit as surely as one streaming bytes.
    const uint64_t total = message_charge_ + (length == 0 && !header->fin ? 1 : length);
    if (total > config_.max_message_size) {
      return base::err(Error{ErrorKind::Capacity, fmt::format("message too long: {} > {}", total,
                                                              config_.max_message_size)});
    }
  }
  if (available.size() - header->header_length < length) return std::optional<Message>();

  const std::span<const char> wire = available.subspan(header->header_length, length);
  in_taken_ += header->header_length + length;
  // A data frame's payload goes straight onto its message and is unmasked there.
  const auto unmask_appended = [&](std::string& out) {
    const size_t at = out.size();
    out.append(wire.data(), wire.size());
    if (header->masked) apply_mask(std::span<char>(out).subspan(at), header->mask);
  };

  if (!control) {
    if (opcode != Opcode::Continuation) {
      message_kind_ = opcode == Opcode::Text ? MessageKind::Text : MessageKind::Binary;
    }
    unmask_appended(message_);
    message_charge_ += length == 0 && !header->fin ? 1 : length;
    if (!header->fin) return std::optional<Message>();
    Message message{*message_kind_, std::move(message_), std::nullopt};
    message_kind_.reset();
    message_.clear();
    message_charge_ = 0;
    if (message.kind == MessageKind::Text && !base::is_valid_utf8(message.payload)) {
      return base::err(Error::protocol("text message is not valid UTF-8"));
    }
    return std::optional<Message>(std::move(message));
  }

  std::string payload;
  unmask_appended(payload);
  switch (opcode) {
    case Opcode::Text:
    case Opcode::Binary:
    case Opcode::Continuation:
      break;  // data frames are done above
    case Opcode::Ping:
      // Answered as the socket's own business; a peer that pings without reading does not
      // grow the buffer past its maximum (only the latest ping needs an answer anyway).
      if (state_ == State::Open && fits(frame_size(payload.size()))) {
        append_frame(out_, Opcode::Pong, payload);
      }
      return std::optional<Message>(Message{MessageKind::Ping, std::move(payload), std::nullopt});
    case Opcode::Pong:
      return std::optional<Message>(Message{MessageKind::Pong, std::move(payload), std::nullopt});
    case Opcode::Close: {
      Message message{MessageKind::Close, {}, std::nullopt};
      if (payload.size() >= 2) {
        message.close_code = static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) |
                                                   static_cast<uint8_t>(payload[1]));
        message.payload = payload.substr(2);
      }
      std::optional<Error> fault;
      uint16_t fault_code = kProtocolErrorCloseCode;
      if (payload.size() == 1) {
        fault = Error::protocol("close frame of one byte");
      } else if (message.close_code && !is_valid_close_code(*message.close_code)) {
        fault = Error::protocol(fmt::format("close code {} is not allowed", *message.close_code));
      } else if (!base::is_valid_utf8(message.payload)) {
        fault = Error::protocol("close reason is not valid UTF-8");
        fault_code = kInvalidDataCloseCode;
      }
      if (state_ == State::Open) {
        // The closing handshake's answer, sent at once as far as the socket takes it: the
        // owner is expected to drop the connection now. A code the peer may not send is not
        // echoed (some stand for local events and must never be on the wire).
        std::string answer;
        if (fault) {
          answer = close_payload(fault_code, {});
        } else if (message.close_code) {
          answer = close_payload(*message.close_code, {});
        }
        append_frame(out_, Opcode::Close, answer);
        (void)flush();
      }
      state_ = State::Ended;
      if (fault) return base::err(std::move(*fault));
      return std::optional<Message>(std::move(message));
    }
  }
  return base::err(Error::protocol("unknown opcode"));
}

PeerEndCheck WebSocket::check_peer_end() {
  if (ahead_end_) return {ahead_end_, std::nullopt};
  if (state_ == State::Ended) return {already_closed(), std::nullopt};
  const Error ended{ErrorKind::Closed, "the peer has ended its side of the stream"};
  net::PeerState peer = net::peer_state(socket_.get());
  if (peer.end == net::PeerEnd::Ended) return {ended, std::nullopt};
  if (peer.end == net::PeerEnd::Open || config_.max_read_ahead == 0) return {};
  read_ahead();
  // What was read may have made room for the end to arrive.
  std::optional<Error> end = ahead_end_;
  if (!end && net::peer_state(socket_.get()).end == net::PeerEnd::Ended) end = ended;
  return {std::move(end), std::move(peer.unknown_because)};
}

void WebSocket::read_ahead() {
  // What was parsed goes first once it is a piece's worth or half of what is held: the buffer
  // stays near its bound, and each byte moves a bounded number of times.
  if (in_taken_ > 0 && (in_taken_ >= config_.max_read_bytes || in_taken_ >= in_.size() / 2)) {
    in_.erase(0, in_taken_);
    in_taken_ = 0;
  }
  size_t piece = config_.max_read_bytes;
  while (piece > 0) {
    const size_t held = in_.size() - in_taken_;
    if (held >= config_.max_read_ahead) {
      // Yet more is there: a peer that sends faster than it is read, whether or not it is
      // still there, would have this side hold more and more.
      if (net::unread_bytes(socket_.get()) > 0) {
        ahead_end_ = Error{ErrorKind::Capacity,
                           fmt::format("the peer sent more than {} bytes ahead of the frames read",
                                       config_.max_read_ahead)};
      }
      return;
    }
    auto received =
        receive(std::min({config_.read_buffer_size, piece, config_.max_read_ahead - held}));
    if (!received.ok()) {
      if (received.error().kind != ErrorKind::WouldBlock) ahead_end_ = std::move(received).error();
      return;
    }
    piece -= *received;
  }
}

base::Status<Error> WebSocket::write_text(std::string_view text) {
  if (state_ != State::Open) return base::err(already_closed());
  const size_t size = frame_size(text.size());
  if (!fits(size)) {
    return base::err(Error{ErrorKind::WriteBufferFull,
                           fmt::format("write buffer full: {} bytes buffered, frame of {} bytes, "
                                       "at most {}",
                                       buffered(), size, config_.max_write_buffer_size)});
  }
  append_frame(out_, Opcode::Text, text);
  if (buffered() >= config_.write_buffer_size) return flush();
  return base::ok_status<Error>();
}

base::Status<Error> WebSocket::close(uint16_t code, std::string_view reason) {
  if (state_ != State::Open) return base::err(already_closed());
  const std::string payload = close_payload(code, reason);
  if (!fits(frame_size(payload.size()))) {
    return base::err(Error{ErrorKind::WriteBufferFull, "write buffer full"});
  }
  append_frame(out_, Opcode::Close, payload);
  state_ = State::CloseSent;
  return base::ok_status<Error>();
}

base::Status<Error> WebSocket::flush() {
  while (out_sent_ < out_.size()) {
    net::IoResult sent = net::send_some(
        socket_.get(), std::span<const char>(out_.data() + out_sent_, out_.size() - out_sent_));
    if (!sent.ok() || *sent == 0) {
      out_.erase(0, out_sent_);
      out_sent_ = 0;
      if (sent.ok() || net::is_would_block(sent.error())) return base::err(Error::would_block());
      state_ = State::Ended;
      return base::err(Error::io(sent.error()));
    }
    out_sent_ += *sent;
  }
  out_.clear();
  out_sent_ = 0;
  return base::ok_status<Error>();
}

}  // namespace websocket
