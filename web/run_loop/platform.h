// Puts the run loop into the run-loop thread's CoreFoundation-shaped run loop: one shared
// state with the ready callbacks (any thread may append) and the callbacks due at a
// deadline, signalled to the host's loop through one source and one one-shot timer that sit
// in the common modes (which the host turns) and in a private mode of this run loop (which a
// blocking wait turns, so that only the run loop's own work runs meanwhile).
// `enqueue` may be called on any thread; everything else on the run-loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "run_loop/callback.h"

namespace run_loop {

using Clock = std::chrono::steady_clock;

// The state shared by the run loop, its senders and the host loop's source and timer.
class PlatformState;

// Appends a ready callback and signals the host's loop; false when the state is shut down
// (the callback is then released unrun, on the calling thread). Any thread.
bool enqueue(const std::shared_ptr<PlatformState>& state, Callback callback);

// One blocking wait's slicing: short slices during its first milliseconds, long ones after.
struct PollSession {
  PollSession() : start(Clock::now()) {}
  Clock::time_point start;
  bool long_slices = false;
};

class PlatformRunLoop {
 public:
  // Takes the calling thread's run loop and makes a new private mode.
  PlatformRunLoop();
  // Tears down.
  ~PlatformRunLoop();
  PlatformRunLoop(const PlatformRunLoop&) = delete;
  PlatformRunLoop& operator=(const PlatformRunLoop&) = delete;

  const std::shared_ptr<PlatformState>& state() const { return state_; }

  // Runs `callback` once at the first dispatch at or after now + `delay`. Gives its id, or
  // 0 when shut down (the callback is then released unrun). A delay past the clock's range
  // means never.
  uint64_t schedule_after(Clock::duration delay, Callback callback);
  // Removes the entry unrun if it has not fired; 0 and unknown ids change nothing.
  void unschedule(uint64_t id);

  // One slice of a blocking wait: turns only the private mode until posted work was
  // handled or the slice ends (6 ms during the first 6 ms of the wait, 1 s after that).
  void poll_once(PollSession& session);

  // Removes the source and the timer from the host's loop in every mode, stops and wakes
  // the loop, and releases every queued and scheduled callback unrun. Idempotent.
  void teardown();

  // For a stand-alone application (the plug-in never owns its thread's loop): turn the
  // default mode until `stop`, and turn the main thread's loop until `stop_app`.
  void run();
  void stop();
  void run_app();
  void stop_app();

  // The private mode's name.
  std::string mode_name() const;

 private:
  std::shared_ptr<PlatformState> state_;
  uint64_t next_id_ = 1;
  bool running_ = false;
};

// Base-36 digits (0-9, A-Z), most significant first, without leading zeros; "0" for 0.
std::string to_base36(uint64_t value);
// The current Unix time in whole milliseconds, in base 36.
std::string unix_millis_base36();

}  // namespace run_loop
