#include "process_launch/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "base/no_destroy.h"
#include "process_launch/src/programs_allowed.h"

extern char** environ;

namespace process_launch {
namespace {

using Clock = std::chrono::steady_clock;

// The group's guard: a shell that reads its standard input, the reading end of a pipe whose
// other end only this process holds. It never gets a line; the read ends when this process's
// end closes, which happens however this process ends (killed too), and the guard then ends
// its whole group, itself included. While this process lives the guard does nothing: the
// group is ended from here. The program shares the guard's group and may signal it (a
// script's clean-up that runs `kill 0`, or any signal the program ignores itself): the guard
// ignores every signal a shell can ignore (guard_script), and says so on its standard output
// before the program is started.
constexpr const char* kGuardShell = "/bin/sh";

// Signals the guard does not ignore: KILL and STOP, which no process can; those whose default
// ends nobody (CHLD, CONT, URG, WINCH); and the two below the real-time ones that the C library
// keeps for itself and refuses to any program's handlers, the shell's too.
bool guard_keeps(int sig) {
  return sig == SIGKILL || sig == SIGSTOP || sig == SIGCHLD || sig == SIGCONT || sig == SIGURG ||
         sig == SIGWINCH || (sig > SIGSYS && sig < SIGRTMIN);
}

std::string guard_script() {
  std::string ignored;
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (!guard_keeps(sig)) ignored += fmt::format(" {}", sig);
  }
  return fmt::format("trap ''{}; echo; read -r line; kill -9 0", ignored);
}

// Where the system cannot tell at once that a program ended (no pidfd), it is looked at this
// often.
constexpr std::chrono::milliseconds kLookAgainAfter{10};

std::string failure_text(const std::string& program, int error) {
  return fmt::format("{}: {}", program, std::strerror(error));
}

OutputError stopped_error(const std::string& program) {
  return OutputError{OutputFailure::Stopped,
                     fmt::format("{}: stopped before it answered", program)};
}

// The groups of the programs being waited for (each led by its guard, or by the program when
// no guard could be started), and whether stop_waited_programs stopped them. An entry leaves
// before the group's processes are reaped, so a stop never reaches a group id that was handed
// on. A program is started and its group entered under the mutex (with_programs_allowed,
// programs_allowed.h, which the launcher of programs that are let go starts under too), so
// that a stop either comes first, and the program is never started, or finds its group.
struct Waited {
  std::mutex mutex;  // guards both fields; no other lock of ours is taken under it
  std::map<pid_t, bool> groups;
  bool stopped = false;  // by stop_waited_programs, until allow_programs_again
};

Waited& waited() {
  // A worker may still wait for a program while the process exits.
  static base::NoDestroy<Waited> instance;
  return instance.get();
}

// True when stop_waited_programs stopped it.
bool stop_waiting(pid_t group) {
  std::lock_guard lock(waited().mutex);
  auto node = waited().groups.extract(group);
  return !node.empty() && node.mapped();
}

// Starts `argv` with standard input from `input` (-1: the null device), standard output to
// `output` (-1: the null device), its errors thrown away and nothing else of ours open, in
// process group `group` (0: a new one that it leads). `own_signals`: with every signal's
// default action and none blocked, whatever the host and the calling thread set. The system's
// error number, or 0.
int spawn(pid_t& pid, const char* program, bool search_path, char* const* argv, int input,
          int output, pid_t group, bool own_signals = false) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, input, 0);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (output >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, output, 1);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETPGROUP;
  ::posix_spawnattr_setpgroup(&attributes, group);
  if (own_signals) {
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  ::posix_spawnattr_setflags(&attributes, flags);
  const int spawned = search_path
                          ? ::posix_spawnp(&pid, program, &actions, &attributes, argv, environ)
                          : ::posix_spawn(&pid, program, &actions, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

int reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the guard says it is ready (it ignores what the program may send its group), or
// until `end`; whether it said so.
bool guard_ready(int said, Clock::time_point end) {
  for (;;) {
    char line = 0;
    const ssize_t n = ::read(said, &line, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd polled{said, POLLIN, 0};
    ::poll(&polled, 1, static_cast<int>(left.count()));
  }
}

// Starts a guard in a group of its own, for the program to join, and waits for it to be ready
// (until `end` at most); -1 when none could be started (the program then leads its group,
// which nothing ends if this process dies). `life` is this process's end of the guard's pipe,
// -1 without a guard.
pid_t start_guard(int& life, Clock::time_point end) {
  life = -1;
  std::string script = guard_script();
  int lives[2];
  if (::pipe2(lives, O_CLOEXEC) != 0) return -1;
  int says[2];
  if (::pipe2(says, O_CLOEXEC) != 0) {
    ::close(lives[0]);
    ::close(lives[1]);
    return -1;
  }
  ::fcntl(says[0], F_SETFL, O_NONBLOCK);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(), nullptr};
  pid_t guard = -1;
  const int spawned = spawn(guard, kGuardShell, false, argv, lives[0], says[1], 0,
                            /*own_signals=*/true);
  ::close(lives[0]);
  ::close(says[1]);
  const bool ready = spawned == 0 && guard_ready(says[0], end);
  ::close(says[0]);
  if (!ready) {
    if (spawned == 0) {
      ::kill(-guard, SIGKILL);
      reap(guard);
    }
    ::close(lives[1]);
    return -1;
  }
  life = lives[1];
  return guard;
}

// Whether the child has ended, without reaping it (its id, and with it its group's, stays
// taken until then).
bool has_ended(pid_t child) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // ECHILD: a host that lets the system reap its children
  }
  return info.si_pid == child;
}

enum class Read { More, Closed, Full };

// Reads what the program has printed so far, up to `max_bytes` in all.
Read read_available(int fd, size_t max_bytes, std::string& text) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Read::More;
    if (n <= 0) return Read::Closed;
    const size_t room = max_bytes - text.size();
    text.append(buffer, std::min(room, static_cast<size_t>(n)));
    if (static_cast<size_t>(n) >= room) return Read::Full;
  }
}

}  // namespace

base::Result<ProgramOutput, OutputError> read_program_output(
    const std::string& program, const std::vector<std::string>& arguments,
    std::chrono::milliseconds deadline, size_t max_bytes, const AtStartPoint& at) {
  const Clock::time_point end = Clock::now() + deadline;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    return base::err(OutputError{OutputFailure::Failed, failure_text(program, errno)});
  }
  // Only this end: the program's end blocks as a program's output does.
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  const auto close_output = [&] {
    ::close(out[0]);
    ::close(out[1]);
  };
  if (at) at(StartPoint::BeforeGuard);
  if (programs_stopped()) {
    close_output();
    return base::err(stopped_error(program));
  }
  // The guard comes first and the program joins its group, so that from the program's start
  // on nothing of the group outlives this process. A group of its own also means that
  // stopping it stops what the program started (a shell's commands, a pager).
  int life = -1;
  const pid_t guard = start_guard(life, end);
  const auto end_guard = [&] {
    if (guard <= 0) return;
    ::kill(-guard, SIGKILL);
    reap(guard);
    ::close(life);
  };
  if (at) at(StartPoint::BeforeProgram);
  pid_t child = -1;
  pid_t group = -1;
  int spawned = 0;
  const bool stopped_first = !with_programs_allowed([&] {
    spawned = spawn(child, program.c_str(), true, argv.data(), -1, out[1], guard > 0 ? guard : 0);
    group = guard > 0 ? guard : child;
    if (spawned == 0) waited().groups[group] = false;
  });
  if (stopped_first || spawned != 0) {
    close_output();
    end_guard();
    if (stopped_first) return base::err(stopped_error(program));
    return base::err(
        OutputError{spawned == ENOENT ? OutputFailure::NotFound : OutputFailure::Failed,
                    failure_text(program, spawned)});
  }
  ::close(out[1]);
  if (at) at(StartPoint::AfterProgram);

  // The deadline runs from the start to the program's end, whether it closed its output
  // early or not. Where there is no pidfd the program's end is looked at every little while.
  const int ended_fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  ProgramOutput result;
  bool output_open = true;
  bool timed_out = false;
  for (;;) {
    // Whatever the program printed before it ended is in the pipe by now.
    const bool ended = has_ended(child);
    if (output_open) {
      const Read read = read_available(out[0], max_bytes, result.text);
      output_open = read == Read::More;
      result.cut = read == Read::Full;
    }
    if (ended || result.cut) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd polled[2];
    nfds_t count = 0;
    if (output_open) polled[count++] = {out[0], POLLIN, 0};
    if (ended_fd >= 0) polled[count++] = {ended_fd, POLLIN, 0};
    const auto wait = ended_fd >= 0 ? left : std::min(left, kLookAgainAfter);
    ::poll(polled, count, static_cast<int>(wait.count()));
  }
  ::close(out[0]);
  if (ended_fd >= 0) ::close(ended_fd);
  // The program at the deadline or the limit, and whatever it left running in its group, end
  // here; the guard with them.
  ::kill(-group, SIGKILL);
  const bool stopped = stop_waiting(group);
  result.exit_status = reap(child);
  end_guard();
  if (stopped) return base::err(stopped_error(program));
  if (timed_out) {
    return base::err(OutputError{OutputFailure::TimedOut, fmt::format("{}: no answer within {} ms",
                                                                      program, deadline.count())});
  }
  return result;
}

namespace detail {

bool run_unless_stopped(void (*start)(void*), void* context) {
  std::lock_guard lock(waited().mutex);
  if (waited().stopped) return false;
  start(context);
  return true;
}

}  // namespace detail

void stop_waited_programs() {
  std::lock_guard lock(waited().mutex);
  waited().stopped = true;
  for (auto& [group, stopped] : waited().groups) {
    stopped = true;
    ::kill(-group, SIGKILL);
  }
}

bool programs_stopped() {
  std::lock_guard lock(waited().mutex);
  return waited().stopped;
}

void allow_programs_again() {
  std::lock_guard lock(waited().mutex);
  waited().stopped = false;
}

}  // namespace process_launch
