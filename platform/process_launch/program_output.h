// Running a helper program to read what it prints (a system tool asked for a report), bounded
// in time and size, so that a hung or chatty tool can neither stall nor flood the caller. The
// program gets no input and no inherited descriptors; its errors are thrown away. It runs in a
// process group of its own, which ends with it: at its deadline (counted from its start to its
// end, whether it closed its output early or not), at the size limit, when it ends (whatever
// it left running), at stop_waited_programs, and, through a guard process in the group, when
// this process ends however it ends (the guard ignores every signal a shell can ignore, which
// the program or a script's clean-up may send its own group). A process that leaves the group
// (setsid, setpgid) is not followed. Programs that are started and let go, with nobody waiting
// (the desktop's opener), go through ProgramLauncher (program_launcher.h) instead. Blocking:
// worker threads only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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

// The points of a start, for a test to stop the waited programs at each of them: before the
// guard is started, between the guard and the program, and once the program runs.
enum class StartPoint { BeforeGuard, BeforeProgram, AfterProgram };
using AtStartPoint = std::function<void(StartPoint)>;

// Runs `program` (looked up on PATH when it has no "/") with `arguments` and answers once it
// ended; stops it at `deadline` (a failure: "<program>: no answer within <deadline> ms") or
// once `max_bytes` were read (the output is then cut). `at` (tests) is called at each point of
// the start.
base::Result<ProgramOutput, OutputError> read_program_output(
    const std::string& program, const std::vector<std::string>& arguments,
    std::chrono::milliseconds deadline, size_t max_bytes, const AtStartPoint& at = {});

// Stops every program a read_program_output of this process is waiting for (with what each
// started), so that the calls come back at once with OutputFailure::Stopped: for the code's
// last unload, when the jobs that wait must end. A start under way is waited for until its
// program runs (and is stopped) or is never started; so is a launch of system_launcher's
// (program_launcher.h) until its program was started. From then on every read_program_output
// answers OutputFailure::Stopped at once and starts nothing, so that a job's next program
// does not keep it running, and the launcher of the programs that are let go starts nothing
// either, until allow_programs_again. Any thread.
void stop_waited_programs();
// Lets programs be started again after stop_waited_programs: for the code's next init, when it
// stayed loaded. Any thread.
void allow_programs_again();
// Whether programs are stopped: from stop_waited_programs to allow_programs_again. Any thread.
bool programs_stopped();

}  // namespace process_launch
