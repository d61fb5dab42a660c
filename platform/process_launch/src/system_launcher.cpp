#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <linux/close_range.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "process_launch/program_launcher.h"
#include "process_launch/program_output.h"
#include "process_launch/src/programs_allowed.h"
#include "process_launch/throttled_launcher.h"

extern char** environ;

namespace process_launch {
namespace {

// Stack of each child process below: enough for the few system calls they make.
constexpr size_t kChildStackBytes = 64 * 1024;

// Tells the launching thread why a child could not go on, then ends the child. Only system
// calls: the children share the host's memory, in which other threads may hold any lock.
[[noreturn]] void report_and_exit(int report_fd, int error) {
  ssize_t ignored = ::write(report_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// The launched program starts as a fresh process would: default signal handling, nothing
// blocked, the host's descriptors closed at exec, and its streams on the null device.
void prepare_grandchild(int report_fd) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) report_and_exit(report_fd, errno);
  for (int stream = 0; stream < 3; ++stream) {
    if (::dup2(null_fd, stream) < 0) report_and_exit(report_fd, errno);
  }
  if (null_fd > 2) ::close(null_fd);
  // Older kernels lack the call; the descriptors then stay as the host opened them.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
}

std::string failure_text(const std::string& program, int error) {
  return fmt::format("{}: {}", program, std::generic_category().message(error));
}

base::Status<std::string> stopped_before_start(const std::string& program) {
  return base::err(fmt::format("{}: stopped before it started", program));
}

// What the two children share with the launching thread, which waits for them.
struct Launch {
  char* const* argv;
  int report_fd;
  void* grandchild_stack_top;
};

int run_grandchild(void* arg) {
  const auto* launch = static_cast<const Launch*>(arg);
  prepare_grandchild(launch->report_fd);
  ::execve(launch->argv[0], launch->argv, environ);
  report_and_exit(launch->report_fd, errno);
}

// A session of its own, so the host's terminal signals and process-group kills pass the
// program by; then the program; then the middle process ends at once, so the program is
// nobody's child here and leaves no zombie behind when it ends.
int run_middle(void* arg) {
  const auto* launch = static_cast<const Launch*>(arg);
  if (::setsid() < 0) report_and_exit(launch->report_fd, errno);
  const int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
  if (::clone(run_grandchild, launch->grandchild_stack_top, flags, arg) < 0) {
    report_and_exit(launch->report_fd, errno);
  }
  ::_exit(0);
}

// The children are made with CLONE_VM | CLONE_VFORK, as posix_spawn makes its child: they run
// in the host's memory, on stacks of their own, until the program's exec, and only the
// launching thread (and a stop of the programs that came then) waits meanwhile. A fork would
// copy the page tables of the whole host (a large host's for a tenth of a second, with its
// memory and allocator locked against every other thread, the host's own among them).
class SystemLauncher final : public ProgramLauncher {
 public:
  explicit SystemLauncher(AtLaunchPoint at = {}) : at_(std::move(at)) {}

  base::Status<std::string> launch_detached(const std::string& program,
                                            const std::vector<std::string>& arguments) override {
    if (at_) at_(LaunchPoint::BeforeCheck);
    // A job that goes on after the last unload stopped the programs makes nothing more.
    if (programs_stopped()) return stopped_before_start(program);
    // Everything the children use is made before they start, and before the lock that a stop
    // waits on is taken.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    void* const stacks = ::mmap(nullptr, 2 * kChildStackBytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stacks == MAP_FAILED) return base::err(failure_text(program, errno));
    char* const base = static_cast<char*>(stacks);

    // The grandchild writes its exec error here; a successful exec closes the pipe unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
      const int error = errno;
      ::munmap(stacks, 2 * kChildStackBytes);
      return base::err(failure_text(program, error));
    }
    Launch launch{argv.data(), report[1], base + 2 * kChildStackBytes};

    if (at_) at_(LaunchPoint::BeforeStart);
    // Under the lock a stop takes, so that no program starts once a stop has returned: a stop
    // that came first leaves the clone unmade; a later one waits for it, which returns once the
    // middle process has ended, after the program's exec. The children never touch the lock.
    pid_t child = -1;
    int clone_error = 0;
    const bool allowed = with_programs_allowed([&] {
      // No handler of the host may run in a child before the grandchild has reset them all.
      sigset_t all;
      sigset_t old;
      ::sigfillset(&all);
      ::pthread_sigmask(SIG_SETMASK, &all, &old);
      child =
          ::clone(run_middle, base + kChildStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
      clone_error = errno;
      ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    });
    ::close(report[1]);
    if (!allowed || child < 0) {
      ::close(report[0]);
      ::munmap(stacks, 2 * kChildStackBytes);
      if (!allowed) return stopped_before_start(program);
      return base::err(failure_text(program, clone_error));
    }
    if (at_) at_(LaunchPoint::AfterStart);

    int status = 0;
    // ECHILD: the host reaps children itself (or ignores SIGCHLD); nothing is left to reap.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Both children have left the stacks: the middle has ended, the grandchild exec'd or ended.
    ::munmap(stacks, 2 * kChildStackBytes);
    int error = 0;
    ssize_t got = 0;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) return base::err(failure_text(program, error));
    return base::Unit{};
  }

 private:
  AtLaunchPoint at_;
};

}  // namespace

std::shared_ptr<ProgramLauncher> system_launcher() {
  // Shared by every instance in the process, so a burst from several editors is one burst.
  static const std::shared_ptr<ProgramLauncher> launcher =
      std::make_shared<ThrottledLauncher>(std::make_shared<SystemLauncher>());
  return launcher;
}

std::shared_ptr<ProgramLauncher> unthrottled_system_launcher(AtLaunchPoint at) {
  return std::make_shared<SystemLauncher>(std::move(at));
}

}  // namespace process_launch
