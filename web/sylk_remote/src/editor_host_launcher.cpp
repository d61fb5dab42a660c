#include "sylk_remote/editor_host_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "sylk_remote/editor_host_copy.h"
#include "sylk_remote/endpoint.h"
#include "zorv_log/log.h"

extern char** environ;

namespace sylk_remote {
namespace {

constexpr std::string_view kTarget = "sylk_remote::launcher";
// How long an ended link's editor host gets to leave before it is killed.
constexpr std::chrono::milliseconds kExitBudget{2000};
// How long what the editor host's web engine processes write is still read after the editor
// host ended: they end with it, and their last words are often why it ended.
constexpr std::chrono::milliseconds kOutputDrain{2000};
// How long a start waits for its copy to be let go by a writer.
constexpr std::chrono::milliseconds kBusyCopyWait{5000};
// An editor host's error output goes to the log line by line, each cut at this length, and at
// most this many lines: a web engine repeating a warning must not fill the user's log.
constexpr size_t kOutputLineLength = 2000;
constexpr size_t kOutputLines = 500;

// `fd`, or a copy of it above the descriptors the editor host is given (0 to 4), kept in `made`
// for closing: handing one on into its place must not overwrite another still to be handed on,
// as the link on 4 and the copy on 3 did (the editor host then ran its link, and failed).
int above_handed_on(int fd, std::vector<int>& made) {
  if (fd < 0 || fd > 4) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 5);
  if (moved < 0) return fd;
  made.push_back(moved);
  return moved;
}

// Writes or checks the copy and starts it with `fd` (not taken over) as its link and `output`
// (not taken over; -1: nowhere) as its error output; its pid.
base::Result<pid_t, std::string> spawn(std::span<const uint8_t> image, int fd, int output) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return base::err(std::string("DISPLAY is not set"));
  auto folder = editor_host_folder();
  if (!folder.ok()) return base::err(std::move(folder).error());
  // What runs is the file checked here, through its open descriptor, so that nothing can
  // swap the copy between the check and the start.
  auto copy = open_editor_host(image, *folder);
  if (!copy.ok()) return base::err(std::move(copy).error());
  std::vector<int> made;
  const int exe = above_handed_on(copy->fd, made);
  fd = above_handed_on(fd, made);
  output = above_handed_on(output, made);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, fd, 3);
  // The checked copy is run through descriptor 4, which the editor host keeps open while it
  // runs: the copy's shared lock goes with it, so that no other build removes a copy that runs.
  posix_spawn_file_actions_adddup2(&actions, exe, 4);
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The host may block or ignore signals; the editor host starts with the defaults.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>("sylk-editor-host"), nullptr};
  pid_t pid = 0;
  // A copy held open for writing cannot run. That lasts a moment where it comes from a program
  // that another thread (of this process, or of another one writing the copy) started while the
  // copy was being written: the program holds the writing descriptor until it has started.
  int spawned = 0;
  auto pause = std::chrono::milliseconds(10);
  for (const auto until = std::chrono::steady_clock::now() + kBusyCopyWait;;) {
    spawned = posix_spawn(&pid, "/proc/self/fd/4", &actions, &attributes, argv, environ);
    if (spawned != ETXTBSY || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(copy->fd);
  for (int moved : made) ::close(moved);
  if (spawned != 0) {
    return base::err(fmt::format("the editor host did not start: {}", std::strerror(spawned)));
  }
  ZLOG_DEBUG(kTarget, "editor host {} started from {}", pid, copy->path.string());
  return pid;
}

// A started editor host as the supervisor keeps it.
class Child final : public EditorHostProcess, public std::enable_shared_from_this<Child> {
 public:
  void end() override;
  void kill() override;
};

// Starts, ends and reaps the editor hosts on a thread of its own, so that no host's thread
// waits for a spawn, a copy being written or checked, or a process that is slow to leave. The
// editor host asks for the death signal of its parent, which Linux ties to the thread that
// started it: that is this thread, which lives until the code is unloaded, not a host's thread
// that may end sooner.
class Supervisor {
 public:
  ~Supervisor() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  void start(std::span<const uint8_t> image, int fd, std::shared_ptr<Child> child,
             std::function<void(std::string)> failed) {
    add([this, image, fd, child = std::move(child), failed = std::move(failed)] {
      // The editor host's error output, and its web engine's, which inherit it: what GLib,
      // GTK and WebKit say before they abort is read here and logged. Only this end is
      // non-blocking; the writers wait for this thread rather than lose their words.
      int pipe_ends[2] = {-1, -1};
      if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        ZLOG_WARN(kTarget, "no pipe for the editor host's error output: {}", std::strerror(errno));
      } else {
        ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
      }
      auto pid = spawn(image, fd, pipe_ends[1]);
      if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
      if (!pid.ok()) {
        if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
        ZLOG_WARN(kTarget, "{}", pid.error());
        // Told before the link's far end closes, so that its owner hears why first.
        failed(pid.error());
        ::close(fd);
        return;
      }
      ::close(fd);
      running_.push_back({child, *pid, static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)),
                          std::nullopt});
      if (pipe_ends[0] >= 0) outputs_.push_back({*pid, pipe_ends[0]});
    });
  }

  // Ends `child`: at once (kill), or once it has had the time to leave by itself.
  void end(std::shared_ptr<Child> child, bool kill_now) {
    add([this, child = std::move(child), kill_now] {
      for (Running& r : running_) {
        if (r.child != child) continue;
        if (kill_now) {
          ::kill(r.pid, SIGKILL);
          r.kill_at = Clock::time_point::max();
        } else if (!r.kill_at) {
          r.kill_at = Clock::now() + kExitBudget;
        }
      }
    });
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Running {
    std::shared_ptr<Child> child;
    pid_t pid;
    int pidfd;  // -1 where the system has none: looked at every little while instead
    std::optional<Clock::time_point> kill_at;  // max once it was killed
  };
  // The read end of an editor host's error output, open until every writer closed it or, once
  // the editor host ended, for kOutputDrain.
  struct Output {
    pid_t pid;
    int fd;
    std::string partial;  // a line not ended yet
    size_t lines = 0;
    std::optional<Clock::time_point> close_at;
  };

  void add(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (wake_fd_ < 0) wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      jobs_.push_back(std::move(job));
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake();
  }

  void wake() {
    const uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
  }

  void run() {
    for (;;) {
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        jobs.swap(jobs_);
      }
      for (auto& job : jobs) job();
      wait_and_reap();
    }
    // The code goes: what still runs goes with it.
    for (Running& r : running_) {
      ::kill(r.pid, SIGKILL);
      ::waitpid(r.pid, nullptr, 0);
      if (r.pidfd >= 0) ::close(r.pidfd);
    }
    running_.clear();
    for (Output& output : outputs_) ::close(output.fd);
    outputs_.clear();
  }

  // Logs what `output` holds now; false once every writer has closed it.
  bool read_output(Output& output) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(output.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0 || errno != EAGAIN) {
          log_output_line(output, std::exchange(output.partial, {}));
          return false;
        }
        return true;
      }
      output.partial.append(buffer, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t end; (end = output.partial.find('\n', start)) != std::string::npos; start = end + 1) {
        log_output_line(output, output.partial.substr(start, end - start));
      }
      output.partial.erase(0, start);
      if (output.partial.size() > kOutputLineLength) {
        log_output_line(output, std::exchange(output.partial, {}));
      }
    }
  }

  void log_output_line(Output& output, std::string line) {
    if (line.empty() || output.lines > kOutputLines) return;
    if (++output.lines > kOutputLines) {
      ZLOG_INFO(kTarget, "editor host {}: further error output is not logged", output.pid);
      return;
    }
    if (line.size() > kOutputLineLength) line.resize(kOutputLineLength);
    // At info: GTK's warnings about windows gone with the host's window come at every close,
    // and a fatal message is followed by the editor host's death, which is logged as a warning.
    ZLOG_INFO(kTarget, "editor host {}: {}", output.pid, line);
  }

  // Waits for a job, an editor host that ended, one that is due to be killed, or error output.
  void wait_and_reap() {
    std::vector<pollfd> polled{{wake_fd_, POLLIN, 0}};
    int timeout_ms = -1;
    const auto now = Clock::now();
    for (const Output& output : outputs_) {
      polled.push_back({output.fd, POLLIN, 0});
      if (output.close_at) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*output.close_at - now).count();
        const int until = static_cast<int>(std::max<int64_t>(0, left));
        timeout_ms = timeout_ms < 0 ? until : std::min(timeout_ms, until);
      }
    }
    for (const Running& r : running_) {
      if (r.pidfd >= 0) polled.push_back({r.pidfd, POLLIN, 0});
      int until = r.pidfd >= 0 ? -1 : 100;
      if (r.kill_at && *r.kill_at != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*r.kill_at - now).count();
        until = until < 0 ? static_cast<int>(std::max<int64_t>(0, left))
                          : std::min(until, static_cast<int>(std::max<int64_t>(0, left)));
      }
      if (until >= 0) timeout_ms = timeout_ms < 0 ? until : std::min(timeout_ms, until);
    }
    if (::poll(polled.data(), polled.size(), timeout_ms) > 0 && (polled[0].revents & POLLIN)) {
      uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
    const auto after = Clock::now();
    std::erase_if(outputs_, [&](Output& output) {
      if (read_output(output) && !(output.close_at && *output.close_at <= after)) return false;
      log_output_line(output, std::exchange(output.partial, {}));
      ::close(output.fd);
      return true;
    });
    for (auto it = running_.begin(); it != running_.end();) {
      int status = 0;
      if (::waitpid(it->pid, &status, WNOHANG) == it->pid) {
        // A signal of its own (an abort, a trap of GLib's or WebKit's) says why it went; the
        // kill of one that would not end, or of the whole code, says nothing new.
        if (WIFSIGNALED(status) && it->kill_at != Clock::time_point::max()) {
          ZLOG_WARN(kTarget, "editor host {} was killed by signal {} ({})", it->pid,
                    WTERMSIG(status), strsignal(WTERMSIG(status)));
        }
        if (it->pidfd >= 0) ::close(it->pidfd);
        for (Output& output : outputs_) {
          if (output.pid == it->pid && !output.close_at) output.close_at = after + kOutputDrain;
        }
        it = running_.erase(it);
        continue;
      }
      if (it->kill_at && *it->kill_at != Clock::time_point::max() && *it->kill_at <= after) {
        ZLOG_WARN(kTarget, "the editor host {} did not end; killing it", it->pid);
        ::kill(it->pid, SIGKILL);
        it->kill_at = Clock::time_point::max();
      }
      ++it;
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  int wake_fd_ = -1;
  std::vector<Running> running_;  // the supervisor's thread only
  std::vector<Output> outputs_;   // likewise
  std::thread thread_;
};

// Set once the supervisor is gone (the code is being unloaded; it killed what it ran): a proxy
// that ends its editor host later, at its own unload, finds nothing left to do.
std::atomic<bool> g_supervisor_gone = false;
struct GoneOnExit {
  ~GoneOnExit() { g_supervisor_gone = true; }
};
// Destroyed in the reverse order: the flag is set before the supervisor goes.
Supervisor g_supervisor;
GoneOnExit g_gone_on_exit;

void Child::end() {
  if (!g_supervisor_gone) g_supervisor.end(shared_from_this(), false);
}
void Child::kill() {
  if (!g_supervisor_gone) g_supervisor.end(shared_from_this(), true);
}

}  // namespace

Launcher editor_host_launcher(std::span<const uint8_t> image) {
  return [image](int fd, std::function<void(std::string)> failed) {
    auto child = std::make_shared<Child>();
    g_supervisor.start(image, fd, child, std::move(failed));
    return std::shared_ptr<EditorHostProcess>(child);
  };
}

}  // namespace sylk_remote
