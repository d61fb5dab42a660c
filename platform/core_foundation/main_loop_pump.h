// Turns the common modes of the calling thread's run loop (a GLib main context of the run
// loop's own, which no host turns) from the host's callbacks: after each turn the pump names
// the descriptors the context waits on and how long it may wait, for the host or a watcher
// to wait on. One thread: the host's main thread.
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
  // How long after the last turn the context wants its next turn at the latest when no
  // descriptor wakes it: -1 no limit, 0 at once (the turn ended on its bound, or something
  // is ready).
  int next_wait_ms() const { return next_wait_ms_; }

 private:
  struct Context;
  Context* context_;
  std::vector<WatchedFd> watched_;
  int next_wait_ms_ = 0;
};

}  // namespace core_foundation
