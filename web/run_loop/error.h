// The run loop's error: why a run loop could not be made, reached or used. Value type; any
// thread.
#pragma once

#include <string_view>

namespace run_loop {

enum class Error {
  AlreadyInitialized,
  NotInitialized,
  // The caller is not the run-loop thread.
  WrongThread,
};

// The display text of each kind.
std::string_view error_text(Error error);

}  // namespace run_loop
