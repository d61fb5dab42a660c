// A call stack recorded where an error was made. Capture is switched on for the whole process
// by PELVAR_BACKTRACE=1 (read once, on the first capture); otherwise a trace is only a marker.
// Not for the audio thread: capturing allocates.
#pragma once

#include <string>
#include <vector>

namespace pelvar_error {

class StackTrace {
 public:
  // Records the caller's stack when capture is on, else an empty "not captured" trace.
  static StackTrace capture();
  // A trace that was deliberately not captured.
  StackTrace() = default;

  bool captured() const { return captured_; }
  // One frame per line; names are resolved here, not at capture, so unprinted traces stay cheap.
  std::string text() const;

 private:
  std::vector<void*> frames_;
  bool captured_ = false;
};

// Whether this process captures traces (the environment is read on the first call only).
bool stack_trace_capture_enabled();

}  // namespace pelvar_error
