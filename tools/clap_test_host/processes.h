// The processes the system runs, as a host's checks see them from /proc: who started whom, so
// that a test can tell what a plug-in left running. Any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace clap_test_host {

struct ProcessRecord {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;  // the kernel's command name (at most 15 bytes)
};

// Every live process (zombies left out), by ascending pid.
std::vector<ProcessRecord> live_processes();
// The live processes below `ancestor`: its children, theirs, and so on.
std::vector<ProcessRecord> descendants_of(pid_t ancestor);

}  // namespace clap_test_host
