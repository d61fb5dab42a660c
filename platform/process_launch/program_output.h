// Running a helper program to read what it prints (a system tool asked for a report), bounded
// in time and size, so that a hung or chatty tool can neither stall nor flood the caller. The
// program gets no input and no inherited descriptors; its errors are thrown away. It runs in a
// process group of its own, which ends with it: at its deadline (counted from its start to its
// end, whether it closed its output early or not), at the size limit, when it ends (whatever
// it left running), at stop_waited_programs, and, through a guard process in the group, when
// this process ends however it ends. Programs that are started and let go, with nobody waiting
// (the desktop's opener), go through ProgramLauncher (program_launcher.h) instead. Blocking:
// worker threads only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"

namespace process_launch {

struct ProgramOutput {
  std::string text;     // at most the limit
  bool cut = false;     // the program printed more and was stopped
  int exit_status = 0;  // as the program ended (-1 when stopped)
};

enum class OutputFailure {
  NotFound,  // no such program on PATH
  Failed,    // it could not be started
  TimedOut,  // stopped at the deadline
  Stopped,   // stopped by stop_waited_programs
};

struct OutputError {
  OutputFailure failure;
  std::string text;
};

// Runs `program` (looked up on PATH when it has no "/") with `arguments` and answers once it
// ended; stops it at `deadline` (a failure: "<program>: no answer within <deadline> ms") or
// once `max_bytes` were read (the output is then cut).
base::Result<ProgramOutput, OutputError> read_program_output(
    const std::string& program, const std::vector<std::string>& arguments,
    std::chrono::milliseconds deadline, size_t max_bytes);

// Stops every program a read_program_output of this process is waiting for (with what each
// started), so that the calls come back at once with OutputFailure::Stopped: for the code's
// last unload, when the jobs that wait must end. Any thread.
void stop_waited_programs();

}  // namespace process_launch
