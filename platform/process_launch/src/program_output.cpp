#include "process_launch/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "base/no_destroy.h"

extern char** environ;

namespace process_launch {
namespace {

std::string failure_text(const std::string& program, int error) {
  return fmt::format("{}: {}", program, std::strerror(error));
}

// The programs being waited for, by process id (each leads a process group of its own), and
// whether stop_waited_programs stopped them. An entry leaves before its program is reaped, so
// a stop never reaches a process id that was handed on.
struct Waited {
  std::mutex mutex;  // guards `programs`
  std::map<pid_t, bool> programs;
};

Waited& waited() {
  // A worker may still wait for a program while the process exits.
  static base::NoDestroy<Waited> instance;
  return instance.get();
}

void start_waiting(pid_t child) {
  std::lock_guard lock(waited().mutex);
  waited().programs[child] = false;
}

// True when stop_waited_programs stopped it.
bool stop_waiting(pid_t child) {
  std::lock_guard lock(waited().mutex);
  auto node = waited().programs.extract(child);
  return !node.empty() && node.mapped();
}

int wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

base::Result<ProgramOutput, OutputError> read_program_output(
    const std::string& program, const std::vector<std::string>& arguments,
    std::chrono::milliseconds deadline, size_t max_bytes) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    return base::err(OutputError{OutputFailure::Failed, failure_text(program, errno)});
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else the host has open reaches the tool.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A group of its own: stopping it stops what it started too (a shell's commands, a pager),
  // which would otherwise keep its output open.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = -1;
  const int spawned =
      ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return base::err(
        OutputError{spawned == ENOENT ? OutputFailure::NotFound : OutputFailure::Failed,
                    failure_text(program, spawned)});
  }

  start_waiting(child);

  ProgramOutput result;
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buffer[16384];
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd pfd{out[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timed_out = true;
      break;
    }
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the tool closed its output
    const size_t room = max_bytes - result.text.size();
    result.text.append(buffer, std::min(room, static_cast<size_t>(n)));
    if (static_cast<size_t>(n) >= room) {
      result.cut = true;
      break;
    }
  }
  ::close(out[0]);
  if (timed_out || result.cut) ::kill(-child, SIGKILL);
  const bool stopped = stop_waiting(child);
  result.exit_status = wait_for(child);
  if (stopped) {
    return base::err(OutputError{OutputFailure::Stopped,
                                 fmt::format("{}: stopped before it answered", program)});
  }
  if (timed_out) {
    return base::err(OutputError{OutputFailure::TimedOut, fmt::format("{}: no answer within {} ms",
                                                                      program, deadline.count())});
  }
  return result;
}

void stop_waited_programs() {
  std::lock_guard lock(waited().mutex);
  for (auto& [child, stopped] : waited().programs) {
    stopped = true;
    ::kill(-child, SIGKILL);
  }
}

}  // namespace process_launch
