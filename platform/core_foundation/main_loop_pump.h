// Turns the common modes of the calling thread's run loop (the GLib main context GTK and
// WebKitGTK use) from a host that does not turn it itself but offers timer and
// file-descriptor callbacks: after each turn the pump names the descriptors the context
// waits on, for the host to watch. One thread: the host's main thread.
#pragma once

#include <cstdint>
#include <vector>

namespace core_foundation {

// What a watched descriptor waits for (bits).
inline constexpr uint32_t kFdRead = 1;
inline constexpr uint32_t kFdWrite = 2;
inline constexpr uint32_t kFdError = 4;

struct WatchedFd {
  int fd;
  uint32_t events;
  friend bool operator==(const WatchedFd&, const WatchedFd&) = default;
};

class MainLoopPump {
 public:
  MainLoopPump();
  ~MainLoopPump();
  MainLoopPump(const MainLoopPump&) = delete;
  MainLoopPump& operator=(const MainLoopPump&) = delete;

  // Runs what is ready and due without waiting, a few passes at most, and refreshes the
  // watched descriptors. Does nothing while another thread turns the context.
  void turn();
  // The descriptors of the last turn, by ascending number; empty before the first turn.
  const std::vector<WatchedFd>& watched_fds() const { return watched_; }

 private:
  struct Context;
  Context* context_;
  std::vector<WatchedFd> watched_;
};

}  // namespace core_foundation
