/*
 * Records raw return addresses when capture is on and turns them into text only on request.
 */
#include "pelvar_error/stack_trace.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelvar_error {
namespace {
// Deeper stacks are cut at this many frames, which loses the outermost callers.
constexpr int kMaxFrames = 64;
}

bool stack_trace_capture_enabled() {
  // The static initialiser runs once, so changing the variable later has no effect. Only the exact
  // value "1" switches capture on.
  static const bool enabled = [] {
    const char* value = std::getenv("PELVAR_BACKTRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return enabled;
}

StackTrace StackTrace::capture() {
  StackTrace trace;
  if (!stack_trace_capture_enabled()) return trace;
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  // Frame 0 is this function; the caller wants the stack from its own frame on.
  const int skip = count > 1 ? 1 : 0;
  trace.frames_.assign(frames + skip, frames + count);
  trace.captured_ = true;
  return trace;
}

std::string StackTrace::text() const {
  if (!captured_) return "<stack trace not captured; set PELVAR_BACKTRACE=1 to capture>";
  if (frames_.empty()) return "<empty stack trace>";
  // The names come as one malloc'd block, so a single free releases the array and its strings. A
  // null result falls back to printing addresses.
  std::unique_ptr<char*, decltype(&std::free)> names(
      ::backtrace_symbols(frames_.data(), static_cast<int>(frames_.size())), &std::free);
  std::string out;
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (i > 0) out += '\n';
    out += std::to_string(i);
    out += ": ";
    if (names) {
      out += names.get()[i];
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frames_[i]);
      out += address;
    }
  }
  return out;
}

}  // namespace pelvar_error
