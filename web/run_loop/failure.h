// What the run loop does with a failure that escapes a callback, timer or task it runs: it
// logs it at error level and goes on with the next one, so one faulty callback never ends
// the host's process. Run-loop thread.
#pragma once

#include <string_view>

namespace run_loop {

// Logs the exception being handled as "{what} failed: {message}" with `target`. Call only
// inside a catch block.
void log_escaped_failure(std::string_view target, std::string_view what) noexcept;

// Runs `body`, logging whatever escapes it. True when it returned normally.
template <class Body>
bool run_isolated(std::string_view target, std::string_view what, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    log_escaped_failure(target, what);
    return false;
  }
}

}  // namespace run_loop
