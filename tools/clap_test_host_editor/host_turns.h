// How long the host's main thread goes without waiting: the longest turn of its loop, from the
// moment its wait (poll) returns to the moment it enters the next one. A turn is the time the
// host spends in the plug-in's callbacks (timers, descriptors, on_main_thread, and the GUI and
// parameter calls its commands make) and in its own handling of its window and commands: what
// a user feels as a frozen host. The host's deliberate work on a test's behalf, which no real
// host does and no plug-in causes (a screenshot's capture and PNG encoding, a block it was told
// to make, its scans of /proc), is left out. The first turn runs from the start of the session
// (the plug-in's init and the editor's opening) to the loop's first wait. The host's main thread.
#pragma once

#include <chrono>

namespace clap_test_host_editor {

class HostTurns {
 public:
  using Clock = std::chrono::steady_clock;

  // A turn is under way from `start`.
  explicit HostTurns(Clock::time_point start) : turn_start_(start) {}

  // The loop enters its wait: the turn under way ends.
  void entering_wait(Clock::time_point now);
  // The loop's wait returned: a turn begins.
  void left_wait(Clock::time_point now);
  // Deliberate work of the host's own that took `length` within the turn under way.
  void exclude(Clock::duration length) { excluded_ += length; }
  Clock::duration longest() const { return longest_; }

 private:
  Clock::time_point turn_start_;
  Clock::duration excluded_{};
  Clock::duration longest_{};
};

// Leaves the work done during its lifetime out of the turn under way.
class ExcludedFromTurn {
 public:
  explicit ExcludedFromTurn(HostTurns& turns) : turns_(turns), start_(HostTurns::Clock::now()) {}
  ~ExcludedFromTurn() { turns_.exclude(HostTurns::Clock::now() - start_); }
  ExcludedFromTurn(const ExcludedFromTurn&) = delete;
  ExcludedFromTurn& operator=(const ExcludedFromTurn&) = delete;

 private:
  HostTurns& turns_;
  HostTurns::Clock::time_point start_;
};

}  // namespace clap_test_host_editor
