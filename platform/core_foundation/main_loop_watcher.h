// Waits, on a thread of its own, for what a turn of a MainLoopPump left its context waiting
// for (a watched descriptor becoming ready, or the wait the context asked for running out),
// and then asks for the next turn through `request_turn`, once per turn. It never turns the
// context itself: the turn stays on the host's main thread, whenever the host answers. For a
// host that offers no timer callbacks: it needs only CLAP's request_callback. `watch` on the
// main thread after each turn; `request_turn` runs on the watcher's thread.
// `request_turn` is the host's code and may take any time (a host may even wait in it for its
// main thread), so stopping waits for a call under way only briefly (kStopWait, then a Warn
// line): the thread keeps what it uses alive itself, and a stopped thread still inside
// `request_turn` is joined later by `reap_stopped`.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "core_foundation/main_loop_pump.h"

namespace core_foundation {

class MainLoopWatcher {
 public:
  // A host may drop a request (one made while it could not answer); when no turn follows
  // within this time the watcher asks again.
  static constexpr std::chrono::milliseconds kAskAgainAfter{1000};
  // How long stopping waits for a call of `request_turn` that began before it; a host that
  // answers request_callback promptly never reaches it.
  static constexpr std::chrono::milliseconds kStopWait{100};
  // The thread's name, as /proc and debuggers show it.
  static constexpr const char* kThreadName = "main-loop-watch";

  // How stopping waits for a call of `request_turn` under way: it is handed the wait itself
  // (`wait_for_call(bound)`: true once the call has returned, false when `bound` passed
  // first) and answers whether the call returned. Unset, it waits kStopWait; tests set it to
  // decide what the thread does around that wait.
  using StopWait =
      std::function<bool(const std::function<bool(std::chrono::milliseconds)>& wait_for_call)>;

  // Starts the thread; it waits for the first `watch`. `checked`, when given, runs on the
  // thread between its stop check and `request_turn`, for tests that hold it there.
  explicit MainLoopWatcher(std::function<void()> request_turn,
                           std::function<void()> checked = {}, StopWait stop_wait = {});
  // Stops the thread. A `request_turn` that began before (or passed its stop check) is waited
  // for up to kStopWait, so that normally none runs once this returns; past that this returns
  // without it and logs a Warn line. The thread is joined here when it is outside
  // `request_turn`, else by a later `reap_stopped`.
  ~MainLoopWatcher();
  MainLoopWatcher(const MainLoopWatcher&) = delete;
  MainLoopWatcher& operator=(const MainLoopWatcher&) = delete;

  // What the context waits for after the turn `pump` has just made.
  void watch(const MainLoopPump& pump);

  // Joins the threads of stopped watchers that are outside `request_turn`; gives how many are
  // still inside it (they end by themselves once it returns, running this module's code until
  // then). Any thread.
  static size_t reap_stopped();

 private:
  struct Shared;
  struct Stopped;
  // The threads of stopped watchers not joined yet.
  static Stopped& stopped();

  std::shared_ptr<Shared> shared_;  // also held by the thread, which may outlive this
  std::thread thread_;
};

}  // namespace core_foundation
