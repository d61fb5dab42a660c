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

// Writes or checks the copy and starts it with `fd` (not taken over) as its link; its pid.
base::Result<pid_t, std::string> spawn(std::span<const uint8_t> image, int fd) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return base::err(std::string("DISPLAY is not set"));
  auto folder = editor_host_folder();
  if (!folder.ok()) return base::err(std::move(folder).error());
  // What runs is the file checked here, through its open descriptor, so that nothing can
  // swap the copy between the check and the start.
  auto copy = open_editor_host(image, *folder);
  if (!copy.ok()) return base::err(std::move(copy).error());
  const int exe = copy->fd;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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
  const int spawned = posix_spawn(&pid, "/proc/self/fd/4", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(exe);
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
      auto pid = spawn(image, fd);
      if (!pid.ok()) {
        ZLOG_WARN(kTarget, "{}", pid.error());
        // Told before the link's far end closes, so that its owner hears why first.
        failed(pid.error());
        ::close(fd);
        return;
      }
      ::close(fd);
      running_.push_back({child, *pid, static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)),
                          std::nullopt});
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
  }

  // Waits for a job, an editor host that ended, or one that is due to be killed.
  void wait_and_reap() {
    std::vector<pollfd> polled{{wake_fd_, POLLIN, 0}};
    int timeout_ms = -1;
    const auto now = Clock::now();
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
    for (auto it = running_.begin(); it != running_.end();) {
      if (::waitpid(it->pid, nullptr, WNOHANG) == it->pid) {
        if (it->pidfd >= 0) ::close(it->pidfd);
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
