// TCP on the loopback interface for local tools: a non-blocking listener on 127.0.0.1, the
// non-blocking connections it accepts, partial sends and receives that never block and never
// raise SIGPIPE, and probes of which loopback ports have a listener. Every socket is closed
// on exec, so a host's child processes never inherit one. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "net/unique_fd.h"

namespace net {

using IoResult = base::Result<size_t, std::error_code>;

// True for the error of a non-blocking call that has nothing to do yet.
bool is_would_block(const std::error_code& error);

// A non-blocking listener bound to 127.0.0.1 at `port` (0: a port the system chooses).
base::Result<UniqueFd, std::error_code> listen_loopback(uint16_t port = 0);
// The local port a socket is bound to.
base::Result<uint16_t, std::error_code> local_port(int socket);
// One waiting connection, already non-blocking; would-block when none waits.
base::Result<UniqueFd, std::error_code> accept_connection(int listener);

// Sends what the socket takes now: the count sent, or would-block when it takes nothing.
IoResult send_some(int socket, std::span<const char> bytes);
// Receives what has arrived, up to the buffer's size: 0 at the end of the stream,
// would-block when nothing has arrived.
IoResult receive_some(int socket, std::span<char> buffer);
// Bytes that have arrived and wait to be read (0 when that cannot be told).
size_t unread_bytes(int socket);

enum class PeerEnd : uint8_t {
  Open,
  // The peer has ended its side of the stream (or the connection failed), however much of
  // what it sent before is still unread.
  Ended,
  // Bytes wait unread and nothing tells whether an end is queued behind them: only reading
  // them finds out.
  Unknown,
};
struct PeerState {
  PeerEnd end = PeerEnd::Open;
  std::string unknown_because;  // why nothing could tell, for Unknown
};
// Whether the peer has ended its side of the stream, also when the end is still on its way or
// queued on the peer's side behind what this side has not read (a loopback peer, whose socket the
// kernel's socket diagnostics describe; Unknown where they cannot be asked or give no answer,
// and for a peer on another machine, while bytes wait unread). Never waits.
PeerState peer_state(int socket);

// For each port, whether a connection to it on 127.0.0.1 was accepted within `timeout`.
// All probes run at once, so the whole call waits at most `timeout`; a probe that is
// accepted is closed again at once.
std::vector<bool> probe_loopback_ports(std::span<const uint16_t> ports,
                                       std::chrono::milliseconds timeout);

}  // namespace net
