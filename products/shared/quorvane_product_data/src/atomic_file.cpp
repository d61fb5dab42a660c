#include "quorvane_product_data/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

namespace quorvane_product_data {
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close (a full disk may only show here) is reported.
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::atomic<uint64_t> g_temp_counter{0};

// What stands at a name when it is not a regular file, in the words of an error message.
std::string_view kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something";
}

base::Status<std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::err(last_error());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::ok_status<std::error_code>();
}

constexpr int kMostLinkHops = 40;
// A temporary left by a writer is removed only when its writer no longer runs and it is older
// than this: a writer in another pid namespace (a sandboxed host sharing the folder) may show
// no process here and still be writing.
constexpr auto kStaleTemporaryAge = std::chrono::minutes(10);
constexpr std::string_view kTemporaryMark = ".tmp-";

// The writer's pid of a temporary of ours (".<name>.tmp-<pid>-<n>"), or 0.
pid_t temporary_writer(std::string_view name) {
  const size_t mark = name.rfind(kTemporaryMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) return 0;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return 0;
  const auto digits = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view pid = rest.substr(0, dash);
  if (!digits(pid) || !digits(rest.substr(dash + 1)) || pid.size() > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Removes the temporaries in `folder` whose writers were killed or crashed mid-write.
void remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return;
  const auto now = std::chrono::system_clock::now();
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    const pid_t writer = temporary_writer(name);
    if (writer <= 0 || (::kill(writer, 0) == 0 || errno != ESRCH)) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - written < kStaleTemporaryAge) continue;
    ::unlink(entry.path().c_str());
  }
}

// Gives the temporary `temp` the name `target` only while no file has it; EEXIST when one
// has. Where the file system cannot tell (no RENAME_NOREPLACE, no hard links), it takes the
// name whatever is there.
int rename_if_free(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  if (errno == EEXIST) return -1;
  return ::rename(temp.c_str(), target.c_str());
}

// The new bytes written and on disk under a temporary name beside the target, until they take
// the target's name (commit) or go (destruction); kept open when asked, for a lock on them.
class Temporary {
 public:
  Temporary(std::filesystem::path temp, std::filesystem::path target)
      : temp_(std::move(temp)), target_(std::move(target)) {}
  Temporary(Temporary&& other) noexcept
      : temp_(std::move(other.temp_)),
        target_(std::move(other.target_)),
        fd_(std::exchange(other.fd_, -1)) {
    other.temp_.clear();
  }
  Temporary& operator=(Temporary&&) = delete;
  ~Temporary() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }

  // `if_free`: only while no file has the name (EEXIST otherwise).
  base::Status<std::error_code> commit(bool if_free = false) {
    const int renamed =
        if_free ? rename_if_free(temp_, target_) : ::rename(temp_.c_str(), target_.c_str());
    if (renamed != 0) return base::err(last_error());
    temp_.clear();
    remove_stale_temporaries(target_.parent_path());
    return base::ok_status<std::error_code>();
  }
  // Keeps `fd`, open on the temporary, until it is released or the temporary goes.
  void hold(int fd) { fd_ = fd; }
  int fd() const { return fd_; }
  int release_fd() { return std::exchange(fd_, -1); }

 private:
  std::filesystem::path temp_;
  std::filesystem::path target_;
  int fd_ = -1;
};

// `keep_open`: the temporary stays open for its writer, for writing, as a lock on it may need.
base::Result<Temporary, std::error_code> write_temporary(const std::filesystem::path& target,
                                                         std::string_view bytes, AtName at_name,
                                                         bool keep_open = false) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  struct stat old {};
  const bool had_file = (at_name == AtName::FollowLink ? ::stat(target.c_str(), &old)
                                                       : ::lstat(target.c_str(), &old)) == 0;

  std::filesystem::path temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    temp =
        folder / ("." + target.filename().string() + std::string(kTemporaryMark) +
                  std::to_string(::getpid()) + "-" + std::to_string(g_temp_counter.fetch_add(1)));
    // O_EXCL: never write through a file or link that someone else put there.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw_fd < 0 && errno != EEXIST) return base::err(last_error());
  }
  if (raw_fd < 0) return base::err(std::make_error_code(std::errc::file_exists));
  Fd fd(raw_fd);
  Temporary written(temp, target);

  if (had_file && S_ISREG(old.st_mode)) {
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return base::err(last_error());
  }
  if (auto st = write_all(fd.get(), bytes); !st.ok()) return base::err(st.error());
  // The bytes must be on disk before the name points at them, or a crash could leave an
  // empty file under the old name.
  if (::fsync(fd.get()) != 0) return base::err(last_error());
  if (keep_open) {
    const int kept = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (kept < 0) return base::err(last_error());
    written.hold(kept);
  }
  if (fd.close() != 0) return base::err(last_error());
  return written;
}

}  // namespace

base::Result<std::string, ReadError> read_whole_file(const std::filesystem::path& path,
                                                     AtName at_name, uint64_t max_bytes) {
  // Non-blocking: opening a FIFO (or a device) must not wait for a writer; what it is shows in
  // fstat right after, before a byte is read.
  const int flags = at_name == AtName::NeverFollow ? O_NOFOLLOW : 0;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
  if (fd.get() < 0) return base::err(ReadError{last_error(), {}});
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::err(ReadError{last_error(), {}});
  if (!S_ISREG(st.st_mode)) {
    return base::err(ReadError{std::make_error_code(std::errc::invalid_argument),
                               std::string(kind_of(st.st_mode)) + ", not a regular file"});
  }
  const auto too_large = [&](std::string size) {
    return base::err(ReadError{std::make_error_code(std::errc::file_too_large),
                               size + ", over the limit of " + std::to_string(max_bytes) +
                                   " bytes"});
  };
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max_bytes) {
    return too_large(std::to_string(st.st_size) + " bytes");
  }
  // The size may be wrong (a file still growing, a file system that does not know): the reads
  // themselves stop one byte past the limit.
  const uint64_t most = max_bytes == kNoSizeLimit ? max_bytes : max_bytes + 1;
  std::string out;
  char buf[8192];
  while (out.size() < most) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, most - out.size()));
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::err(ReadError{last_error(), {}});
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  if (out.size() > max_bytes) return too_large("more than " + std::to_string(max_bytes) + " bytes");
  return out;
}

std::filesystem::path resolved_file(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  fs::path reached = path;
  // Followed by hand, so that a link to a file not written yet still leads to where it will be.
  for (int hops = 0; hops < kMostLinkHops; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(reached, ec)) || ec) break;
    const fs::path target = fs::read_symlink(reached, ec);
    if (ec) break;
    reached = target.is_absolute() ? target : reached.parent_path() / target;
  }
  std::error_code ec;
  const fs::path folder =
      fs::canonical(reached.has_parent_path() ? reached.parent_path() : fs::path("."), ec);
  if (ec) return reached.lexically_normal();
  return folder / reached.filename();
}

base::Status<std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes, AtName at_name) {
  // A file reached through a symbolic link is replaced where it really lives, as an in-place
  // write would have done, and the link stays; unless links are never followed here.
  const std::filesystem::path target = at_name == AtName::FollowLink ? resolved_file(path) : path;
  auto temp = write_temporary(target, bytes, at_name);
  if (!temp.ok()) return base::err(temp.error());
  return temp->commit();
}

base::Result<EditLock::Commit, std::string> replace_locked_file(const std::filesystem::path& path,
                                                                std::string_view bytes,
                                                                EditLock& lock) {
  const std::filesystem::path target = resolved_file(path);
  auto temp = write_temporary(target, bytes, AtName::FollowLink, /*keep_open=*/true);
  if (!temp.ok()) return base::err(error_text(temp.error()));
  // As late as can be: the new bytes are on disk, only the rename is left.
  // Unless confirmed, the temporary goes with `temp`.
  auto confirmed = lock.confirm();
  if (!confirmed.ok()) return base::err(std::move(confirmed).error());
  if (*confirmed == EditLock::Commit::ReadAgain) return EditLock::Commit::ReadAgain;
  if (auto locked = lock.lock_new_file(temp->fd()); !locked.ok()) {
    return base::err(std::move(locked).error());
  }
  // A change that found no file only makes one: a file made meanwhile by a process whose lock
  // file was deleted from under it is read, not written over.
  if (auto committed = temp->commit(lock.saw_no_file()); !committed.ok()) {
    if (committed.error() == std::errc::file_exists && lock.saw_no_file()) {
      // The confirmation finds that file and locks it for the change's next read.
      auto seen = lock.confirm();
      if (!seen.ok()) return base::err(std::move(seen).error());
      return EditLock::Commit::ReadAgain;
    }
    return base::err(error_text(committed.error()));
  }
  lock.note_written(temp->release_fd());
  return EditLock::Commit::Write;
}

std::string error_text(const std::error_code& error) { return error.message(); }

std::string error_text(const ReadError& error) {
  return error.detail.empty() ? error_text(error.error) : error.detail;
}

}  // namespace quorvane_product_data
