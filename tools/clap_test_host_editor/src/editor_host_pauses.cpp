#include "clap_test_host_editor/editor_host_pauses.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "clap_test_host/processes.h"
#include "user_dirs/user_dirs.h"

namespace clap_test_host_editor {
namespace {

namespace fs = std::filesystem;

// Where the plug-in writes its copy of the editor host and how it names it; the copy runs
// from there (through a descriptor, so the executable link shows the copy's path).
constexpr std::string_view kCopyFolder = "editor-host";
constexpr std::string_view kCopyPrefix = "editor-host-";
// What the kernel adds to the executable's path once the file was removed (a newer copy
// replaced it while the process ran).
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<fs::path> copy_folder() {
  const auto cache = user_dirs::cache_home();
  if (!cache) return std::nullopt;
  std::error_code ec;
  const fs::path folder = *cache / std::string(user_dirs::kMakerFolderName) / std::string(kCopyFolder);
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  return ec ? folder : resolved;
}

bool runs_copy(pid_t pid, const fs::path& folder) {
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec) return false;
  if (exe.ends_with(kDeletedSuffix)) exe.resize(exe.size() - kDeletedSuffix.size());
  const fs::path path(exe);
  if (!path.filename().string().starts_with(kCopyPrefix)) return false;
  const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
  return (ec ? path.parent_path() : parent) == folder;
}

// The system calls themselves: the C library's declarations of them cannot be linked from C++
// on this system's glibc.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool signal_pidfd(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool ended(int pidfd) {
  pollfd exited{pidfd, POLLIN, 0};
  return ::poll(&exited, 1, 0) > 0;
}

}  // namespace

std::vector<pid_t> editor_hosts_below(pid_t ancestor) {
  std::vector<pid_t> found;
  const auto folder = copy_folder();
  if (!folder) return found;
  for (const clap_test_host::ProcessRecord& record : clap_test_host::descendants_of(ancestor)) {
    if (runs_copy(record.pid, *folder)) found.push_back(record.pid);
  }
  return found;
}

EditorHostPauses::~EditorHostPauses() { resume_due(Clock::time_point::max()); }

std::vector<pid_t> EditorHostPauses::pause(Clock::time_point until) {
  std::vector<pid_t> stopped;
  for (pid_t pid : editor_hosts_below(::getpid())) {
    const int pidfd = open_pidfd(pid);
    if (pidfd < 0) continue;
    if (!signal_pidfd(pidfd, SIGSTOP)) {
      ::close(pidfd);
      continue;
    }
    paused_.push_back({pid, pidfd, until});
    stopped.push_back(pid);
  }
  return stopped;
}

std::optional<EditorHostPauses::Clock::time_point> EditorHostPauses::next_due() const {
  std::optional<Clock::time_point> due;
  for (const Paused& paused : paused_) due = due ? std::min(*due, paused.until) : paused.until;
  return due;
}

std::vector<std::pair<pid_t, bool>> EditorHostPauses::resume_due(Clock::time_point now) {
  std::vector<std::pair<pid_t, bool>> resumed;
  std::erase_if(paused_, [&](const Paused& paused) {
    if (paused.until > now) return false;
    const bool alive =
        !ended(paused.pidfd) && signal_pidfd(paused.pidfd, SIGCONT);
    ::close(paused.pidfd);
    resumed.emplace_back(paused.pid, alive);
    return true;
  });
  return resumed;
}

}  // namespace clap_test_host_editor
