// Waits, on a thread of its own, for what a turn of a MainLoopPump left its context waiting
// for (a watched descriptor becoming ready, or the wait the context asked for running out),
// and then asks for the next turn through `request_turn`, once per turn. It never turns the
// context itself: the turn stays on the host's main thread, whenever the host answers. For a
// host that offers no timer callbacks: it needs only CLAP's request_callback. `watch` on the
// main thread after each turn; `request_turn` runs on the watcher's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core_foundation/main_loop_pump.h"

namespace core_foundation {

class MainLoopWatcher {
 public:
  // A host may drop a request (one made while it could not answer); when no turn follows
  // within this time the watcher asks again.
  static constexpr std::chrono::milliseconds kAskAgainAfter{1000};

  // Starts the thread; it waits for the first `watch`.
  explicit MainLoopWatcher(std::function<void()> request_turn);
  // Stops and joins the thread: `request_turn` is not called any more once this returns.
  ~MainLoopWatcher();
  MainLoopWatcher(const MainLoopWatcher&) = delete;
  MainLoopWatcher& operator=(const MainLoopWatcher&) = delete;

  // What the context waits for after the turn `pump` has just made.
  void watch(const MainLoopPump& pump);

 private:
  using Clock = std::chrono::steady_clock;
  enum class Woken { Due, Changed, Stopped };
  void run();
  // Waits until a descriptor is ready or `due` has passed (Due), or a watch newer than
  // `generation` or the stop came.
  Woken wait_until_due(const std::vector<WatchedFd>& fds, std::optional<Clock::time_point> due,
                       uint64_t generation);
  void signal();

  std::function<void()> request_turn_;
  int wake_fd_ = -1;  // an eventfd, written by each watch and by the stop
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;  // counts watch calls
  std::vector<WatchedFd> fds_;
  std::optional<Clock::time_point> due_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace core_foundation
