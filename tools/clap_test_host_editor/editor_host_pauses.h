// The editor host paused from outside, as a loaded machine, a swapped-out process or a debugger
// pauses it: found among the host's descendants in /proc as the process whose executable is
// the plug-in's copy of the editor host in the user's cache folder
// (<cache home>/Quorvane/editor-host/editor-host-*), stopped with SIGSTOP and continued with
// SIGCONT when its time is up, without the host's loop waiting meanwhile. The plug-in offers
// nothing for it: this is what any program beside it could do. The host's main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace clap_test_host_editor {

// The live processes below `ancestor` that run the editor-host copy.
std::vector<pid_t> editor_hosts_below(pid_t ancestor);

class EditorHostPauses {
 public:
  using Clock = std::chrono::steady_clock;

  EditorHostPauses() = default;
  // Continues every process still paused: none is left stopped behind the host.
  ~EditorHostPauses();
  EditorHostPauses(const EditorHostPauses&) = delete;
  EditorHostPauses& operator=(const EditorHostPauses&) = delete;

  // Stops every editor host below this process until `until`; their pids (empty: none found).
  std::vector<pid_t> pause(Clock::time_point until);
  // When the next paused process is due to continue.
  std::optional<Clock::time_point> next_due() const;
  // Continues the processes due by `now`: each as (pid, whether it was still alive).
  std::vector<std::pair<pid_t, bool>> resume_due(Clock::time_point now);

 private:
  struct Paused {
    pid_t pid;
    int pidfd;  // holds on to this very process, whatever becomes of its pid
    Clock::time_point until;
  };
  std::vector<Paused> paused_;
};

}  // namespace clap_test_host_editor
