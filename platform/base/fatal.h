// Stops the process when a design invariant is broken: writes the text to standard error
// (and the process log, when one is installed) and aborts. Callable from any thread.
#pragma once

#include <string_view>

namespace base {

using FatalHook = void (*)(std::string_view message);

// Installed once by the process logger so that the fatal text also reaches the log file.
void set_fatal_hook(FatalHook hook);

[[noreturn]] void fatal(std::string_view message);

}  // namespace base

// Checks a design invariant in every build type.
#define BASE_ASSERT(cond, message)          \
  do {                                      \
    if (!(cond)) ::base::fatal(message);    \
  } while (0)
