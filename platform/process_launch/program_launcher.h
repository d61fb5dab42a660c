// Starting another program from inside the host's process and letting it go, without tying it
// to the host: an argument vector handed to the program as it is (no shell reads it), standard
// streams on the null device, a session of its own, and nobody waiting for it or reading what it
// prints (the desktop's opener of default_handler.h, behind the throttle of
// throttled_launcher.h). A program whose output the caller reads, waited for within a deadline,
// is run by read_program_output (program_output.h) instead. Any thread but the audio thread;
// launching blocks only until the program has started or failed to.
#pragma once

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
// throttled_launcher.h; one shared instance.
std::shared_ptr<ProgramLauncher> system_launcher();

}  // namespace process_launch
