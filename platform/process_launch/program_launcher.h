// Starting another program from inside the host's process and letting it go, without tying it
// to the host: an argument vector handed to the program as it is (no shell reads it), standard
// streams on the null device, a session of its own, and nobody waiting for it or reading what it
// prints (the desktop's opener of default_handler.h, behind the throttle of
// throttled_launcher.h). A program whose output the caller reads, waited for within a deadline,
// is run by read_program_output (program_output.h) instead. Any thread but the audio thread;
// launching blocks only until the program has started or failed to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace process_launch {

// The seam through which the plug-in starts the programs it lets go; tests substitute a
// recording fake.
class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts `program` (a path) with `arguments` as its arguments after the program name. Only a
  // failure to start is an error ("<program>: <system reason>"); what the program does later is
  // not observed.
  virtual base::Status<std::string> launch_detached(const std::string& program,
                                                    const std::vector<std::string>& arguments) = 0;
};

// The real launcher (a middle process in a new session, the program, exec) behind the throttle of
// throttled_launcher.h; one shared instance. From stop_waited_programs (program_output.h) until
// allow_programs_again it starts nothing ("<program>: stopped before it started"); a stop
// waits for a launch that is starting its program.
std::shared_ptr<ProgramLauncher> system_launcher();

// The points of a launch, for a test to stop the programs at each of them: before the launcher
// looks whether programs are stopped, between that look and the program's start, and once the
// program was started.
enum class LaunchPoint { BeforeCheck, BeforeStart, AfterStart };
using AtLaunchPoint = std::function<void(LaunchPoint)>;

// The real launcher alone, without the throttle; `at` (tests) is called at each point of a
// launch.
std::shared_ptr<ProgramLauncher> unthrottled_system_launcher(AtLaunchPoint at);

}  // namespace process_launch
