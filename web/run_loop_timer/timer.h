// A repeating callback on the run-loop thread: once started, it is called again and again,
// each call one interval after the previous call returned (callback time adds to the
// period; missed periods are not caught up). Stopping it, or dropping it, cancels the next
// call. Run-loop thread only.
#pragma once

#include <memory>

#include "run_loop/callback.h"
#include "run_loop/platform.h"
#include "run_loop/run_loop.h"

namespace run_loop_timer {

class Timer {
 public:
  using Callback = run_loop::UniqueFunction<void(run_loop::RunLoopLocal&)>;

  // A stopped timer; nothing is scheduled yet.
  Timer(run_loop::Clock::duration interval, Callback callback);
  // Stops the timer.
  ~Timer();
  // The moved-from timer is inert: stopped, and start and stop do nothing.
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&&) = delete;

  // Starts a stopped timer on `run_loop`: the first call comes one interval from now.
  // Does nothing when started. On a shut-down run loop nothing is scheduled.
  void start(const run_loop::RunLoopLocal& run_loop);
  // Stops the timer and cancels its next call.
  void stop();
  bool is_started() const;

  struct Record;

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace run_loop_timer
