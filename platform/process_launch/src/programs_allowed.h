// The lock that stopping the programs takes (stop_waited_programs, program_output.h), shared by
// both ways this module starts a program, so that nothing is started once a stop has returned:
// a start is made under it, and a stop either comes first, and the start makes nothing, or
// waits until the program was started. Any thread but the audio thread; never in a child made
// with CLONE_VM, which shares this process's memory, and with it the lock its parent holds.
#pragma once

#include <memory>
#include <type_traits>

namespace process_launch {

namespace detail {
bool run_unless_stopped(void (*start)(void*), void* context);
}  // namespace detail

// Runs `start` under the lock unless programs are stopped; whether it ran. `start` only starts
// a process and notes it: a stop waits for it.
template <class Start>
bool with_programs_allowed(Start&& start) {
  using Call = std::remove_reference_t<Start>;
  return detail::run_unless_stopped(
      [](void* call) { (*static_cast<Call*>(call))(); },
      const_cast<void*>(static_cast<const void*>(std::addressof(start))));
}

}  // namespace process_launch
