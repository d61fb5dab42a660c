#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <linux/close_range.h>

#include <cerrno>
#include <system_error>

#include "process_launch/program_launcher.h"
#include "process_launch/throttled_launcher.h"

extern char** environ;

namespace process_launch {
namespace {

// Tells the launching thread why a child could not go on, then ends the child. Only
// async-signal-safe calls: the host's other threads may have held locks at the fork.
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

class SystemLauncher final : public ProgramLauncher {
 public:
  base::Status<std::string> launch_detached(const std::string& program,
                                            const std::vector<std::string>& arguments) override {
    // Everything the children use is made before the fork.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The grandchild writes its exec error here; a successful exec closes the pipe unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return base::err(failure_text(program, errno));

    const pid_t child = ::fork();
    if (child < 0) {
      const int error = errno;
      ::close(report[0]);
      ::close(report[1]);
      return base::err(failure_text(program, error));
    }
    if (child == 0) {
      ::close(report[0]);
      // A session of its own: the host's terminal signals and process-group kills pass it by.
      if (::setsid() < 0) report_and_exit(report[1], errno);
      const pid_t grandchild = ::fork();
      if (grandchild < 0) report_and_exit(report[1], errno);
      // The middle process ends at once, so the program is nobody's child here and leaves
      // no zombie behind when it ends.
      if (grandchild > 0) ::_exit(0);
      prepare_grandchild(report[1]);
      ::execve(argv[0], argv.data(), environ);
      report_and_exit(report[1], errno);
    }

    ::close(report[1]);
    int status = 0;
    // ECHILD: the host reaps children itself (or ignores SIGCHLD); nothing is left to reap.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) return base::err(failure_text(program, error));
    return base::Unit{};
  }
};

}  // namespace

std::shared_ptr<ProgramLauncher> system_launcher() {
  // Shared by every instance in the process, so a burst from several editors is one burst.
  static const std::shared_ptr<ProgramLauncher> launcher =
      std::make_shared<ThrottledLauncher>(std::make_shared<SystemLauncher>());
  return launcher;
}

}  // namespace process_launch
