#include "quorvane_product_data/edit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/emptied_at_unload.h"
#include "base/no_destroy.h"
#include "quorvane_product_data/atomic_file.h"
#include "zorv_log/log.h"

namespace quorvane_product_data {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "quorvane_product_data::edit_lock";
// A lock file replaced again and again between its open and its lock is given up on.
constexpr int kMostOpens = 100;
constexpr auto kLongestPause = std::chrono::milliseconds(50);

// The one wait for another process that the changes of one file in this process share.
struct SharedWait {
  std::optional<Clock::time_point> deadline;  // set while a change waits, until its wait ends
  std::optional<Clock::time_point> ran_out_at;
  std::string why;  // the message of the wait that ran out
};

struct SharedWaits {
  std::mutex mutex;  // guards both fields; never held while waiting
  std::unordered_map<std::string, SharedWait> by_lock_file;
  std::set<std::string> refusing_folders;  // warned about once each
};

SharedWaits& shared_waits() {
  // Never destroyed: a worker may still take a lock while the process exits. Emptied at the
  // code's last unload.
  static base::NoDestroy<SharedWaits> waits;
  static base::EmptiedAtUnload at_unload(
      "edit lock waits",
      [] {
        SharedWaits& w = waits.get();
        std::lock_guard guard(w.mutex);
        // Made anew: clearing would keep the map's bucket array.
        w.by_lock_file = decltype(w.by_lock_file)();
        w.refusing_folders.clear();
      },
      [] {
        SharedWaits& w = waits.get();
        std::lock_guard guard(w.mutex);
        return w.by_lock_file.size() + w.refusing_folders.size();
      });
  return waits.get();
}

bool lock_refused(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

void warn_once_refused(const std::filesystem::path& locked, int error) {
  const std::string folder = locked.parent_path().string();
  {
    SharedWaits& waits = shared_waits();
    std::lock_guard guard(waits.mutex);
    if (!waits.refusing_folders.insert(folder).second) return;
  }
  ZLOG_WARN(kLogTarget,
            "file locks are refused in {}: {}; changes of its files are kept apart only within "
            "this process",
            folder, std::strerror(error));
}

// flock without waiting, retried when a signal came in between; errno tells why not.
bool try_flock(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// Whether the name still leads to the file held open as `seen` (-1: whether there is none).
bool still_seen(int seen, const std::filesystem::path& file) {
  struct stat named {};
  if (::stat(file.c_str(), &named) != 0) return seen < 0 && errno == ENOENT;
  struct stat held {};
  return seen >= 0 && ::fstat(seen, &held) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Opens the lock file (made when missing), never through a link and never waiting on what is
// not a file; -1 with the reason.
int open_lock_file(const std::filesystem::path& path, std::string& why) {
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// One change's wait for another process's lock, shared with the changes queued with it in this
// process: they all wait up to one deadline, and when it passes every one of them that was
// queued before that moment gets the same answer.
class EditLock::Waiting {
 public:
  // `lock_file`: the file's lock file, which names the wait the file's changes share.
  Waiting(const std::filesystem::path& lock_file, const EditTurn& turn,
          std::chrono::milliseconds patience)
      : lock_file_(lock_file.string()),
        queued_at_(turn.queued_at),
        cancel_(turn.cancel),
        tell_(turn.waiting),
        patience_(patience) {}
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() {
    if (told_) tell_(false);
  }

  // A wait that ran out after this change was queued was this change's wait too: its answer.
  std::optional<std::string> ran_out_before() const {
    SharedWaits& waits = shared_waits();
    std::lock_guard guard(waits.mutex);
    const SharedWait& wait = waits.by_lock_file[lock_file_];
    if (wait.ran_out_at && queued_at_ < *wait.ran_out_at) return wait.why;
    return std::nullopt;
  }

  // Another process holds `held`, which this change needs: waits a little, or says why the
  // change ends (its plug-in was closed, or the shared deadline passed), naming `held`.
  std::optional<std::string> wait_a_little(const std::filesystem::path& held) {
    if (cancel_ && cancel_->cancelled()) {
      return held.string() + ": the plug-in was closed before another process let go of the file";
    }
    const Clock::time_point now = Clock::now();
    {
      SharedWaits& waits = shared_waits();
      std::lock_guard guard(waits.mutex);
      SharedWait& wait = waits.by_lock_file[lock_file_];
      if (!deadline_) {
        // Join the wait under way. One whose deadline passed unnoticed was left by a change that
        // stopped waiting when its plug-in closed: this change starts a wait of its own.
        if (!wait.deadline || *wait.deadline <= now) wait.deadline = now + patience_;
        deadline_ = wait.deadline;
      }
      if (now >= *deadline_) {
        wait.deadline.reset();
        wait.ran_out_at = now;
        wait.why = held.string() + ": another process kept the file locked for more than " +
                   std::to_string(patience_.count()) + " ms";
        return wait.why;
      }
    }
    if (!told_ && tell_) {
      told_ = true;
      tell_(true);
    }
    const auto nap =
        std::min(pause_, std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now));
    if (cancel_) {
      cancel_->sleep_unless_cancelled(nap);
    } else {
      std::this_thread::sleep_for(nap);
    }
    pause_ = std::min(pause_ * 2, kLongestPause);
    return std::nullopt;
  }

  // The change has its lock: the wait it joined is over.
  void over() {
    if (!deadline_) return;
    SharedWaits& waits = shared_waits();
    std::lock_guard guard(waits.mutex);
    waits.by_lock_file[lock_file_].deadline.reset();
  }

 private:
  const std::string lock_file_;
  const Clock::time_point queued_at_;
  const std::shared_ptr<const LockWaitCancel> cancel_;
  const std::function<void(bool)> tell_;
  const std::chrono::milliseconds patience_;
  std::optional<Clock::time_point> deadline_;  // of the shared wait this change joined
  std::chrono::milliseconds pause_{1};
  bool told_ = false;
};

void LockWaitCancel::cancel() {
  {
    std::lock_guard guard(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool LockWaitCancel::cancelled() const {
  std::lock_guard guard(mutex_);
  return cancelled_;
}

bool LockWaitCancel::sleep_unless_cancelled(std::chrono::milliseconds pause) const {
  std::unique_lock guard(mutex_);
  return changed_.wait_for(guard, pause, [this] { return cancelled_; });
}

namespace {

// "<folder>/.<name>.lock" for a file whose links were followed already.
std::filesystem::path lock_file_beside(const std::filesystem::path& reached) {
  return reached.parent_path() / ("." + reached.filename().string() + ".lock");
}

}  // namespace

std::filesystem::path EditLock::lock_path(const std::filesystem::path& file) {
  return lock_file_beside(resolved_file(file));
}

EditLock::EditLock(const std::filesystem::path& file, EditTurn turn,
                   std::chrono::milliseconds patience)
    : file_(resolved_file(file)),
      lock_path_(lock_file_beside(file_)),
      turn_(std::move(turn)),
      patience_(patience) {}

base::Result<base::Unit, std::string> EditLock::lock_file(Waiting* waiting) {
  const auto named = [this](std::string_view why) {
    return lock_path_.string() + ": " + std::string(why);
  };
  for (int opens = 0; opens < kMostOpens; ++opens) {
    std::string why;
    int fd = open_lock_file(lock_path_, why);
    if (fd < 0) return base::err(named(why));
    while (!try_flock(fd)) {
      const int error = errno;
      if (lock_refused(error)) {
        warn_once_refused(lock_path_, error);
        close_fd(fd_);
        fd_ = fd;
        locked_ = false;
        return base::Unit{};
      }
      std::optional<std::string> gave_up;
      if (error != EWOULDBLOCK) {
        gave_up = named(std::strerror(error));
      } else if (waiting == nullptr) {
        gave_up = named("held by another process");
      } else {
        gave_up = waiting->wait_a_little(lock_path_);
      }
      if (gave_up) {
        ::close(fd);
        return base::err(std::move(*gave_up));
      }
    }
    close_fd(fd_);
    fd_ = fd;
    locked_ = true;
    // Locked; but the name may lead to another lock file by now (someone removed this one, and
    // another process may hold the new one): then this lock guards nothing.
    if (still_at_its_name()) return base::Unit{};
  }
  return base::err(named("the lock file kept being replaced"));
}

base::Result<bool, std::string> EditLock::lock_data(Waiting* waiting) {
  close_fd(seen_fd_);
  for (int opens = 0; opens < kMostOpens; ++opens) {
    // As the change will read it: links followed; never waiting on what is not a file.
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      // None: the change's write makes it, only while the name is free. Not to be read: the
      // change's own read says why it cannot go on.
      if (errno != ENOENT) seen_fd_ = ::open(file_.c_str(), O_PATH | O_CLOEXEC);
      return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // Not a file of ours (a FIFO, a folder): the change's read refuses it; held without
      // access, so that a FIFO's reader is not this change.
      ::close(fd);
      seen_fd_ = ::open(file_.c_str(), O_PATH | O_CLOEXEC);
      return true;
    }
    while (!try_flock(fd)) {
      const int error = errno;
      if (lock_refused(error)) {
        warn_once_refused(file_, error);
        seen_fd_ = fd;
        return true;
      }
      if (error == EWOULDBLOCK && waiting == nullptr) {
        ::close(fd);
        return false;
      }
      std::optional<std::string> gave_up;
      if (error != EWOULDBLOCK) {
        gave_up = file_.string() + ": " + std::strerror(error);
      } else {
        gave_up = waiting->wait_a_little(file_);
      }
      if (gave_up) {
        ::close(fd);
        return base::err(std::move(*gave_up));
      }
    }
    // The change that held it may have put its new file at the name meanwhile: that one is
    // the file to lock.
    if (still_seen(fd, file_)) {
      seen_fd_ = fd;
      return true;
    }
    ::close(fd);
  }
  return base::err(file_.string() + ": the file kept being replaced");
}

base::Result<EditLock, std::string> EditLock::take(const std::filesystem::path& file, EditTurn turn,
                                                   std::chrono::milliseconds patience) {
  EditLock lock(file, std::move(turn), patience);
  Waiting waiting(lock.lock_path_, lock.turn_, patience);
  if (auto why = waiting.ran_out_before()) return base::err(std::move(*why));
  auto locked = lock.lock_both(&waiting);
  if (!locked.ok()) return base::err(std::move(locked).error());
  waiting.over();
  return lock;
}

std::optional<EditLock> EditLock::try_take(const std::filesystem::path& file) {
  EditLock lock(file, {}, kPatience);
  if (!lock.lock_both(nullptr).ok()) return std::nullopt;
  return lock;
}

base::Result<base::Unit, std::string> EditLock::lock_both(Waiting* waiting) {
  close_fd(fd_);
  locked_ = false;
  // The lock file first, as every build's change takes it: a change of another process holds
  // it while it changes the file. A change that holds a lock file never waits for a file,
  // though: one whose lock file was deleted from under it and made anew holds the file and may
  // need the new lock file.
  BASE_TRY(lock_file(waiting));
  auto data = lock_data(nullptr);
  if (!data.ok()) return base::err(std::move(data).error());
  if (*data) return base::Unit{};
  close_fd(fd_);
  locked_ = false;
  if (waiting == nullptr) return base::err(file_.string() + ": held by another process");
  BASE_TRY(lock_data(waiting));
  return lock_file(waiting);
}

bool EditLock::still_at_its_name() const {
  if (!locked_) return true;
  struct stat held {};
  struct stat named {};
  return ::fstat(fd_, &held) == 0 && ::lstat(lock_path_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

base::Result<EditLock::Commit, std::string> EditLock::confirm() {
  Waiting waiting(lock_path_, turn_, patience_);
  if (!still_at_its_name()) {
    // Someone removed the lock file while this change held it: a process of a build that locks
    // only the lock file and the folder may hold a new one. Nothing is written before the lock
    // file is this change's again (the file is still this change's).
    auto locked = lock_file(&waiting);
    if (!locked.ok()) return base::err(std::move(locked).error());
  }
  // A file replaced since this change read it (by hand, by a program that takes no lock) is
  // not written over: the change reads it again first, with it locked.
  if (!still_seen(seen_fd_, file_)) {
    auto locked = lock_both(&waiting);
    if (!locked.ok()) return base::err(std::move(locked).error());
    waiting.over();
    return Commit::ReadAgain;
  }
  waiting.over();
  return Commit::Write;
}

void EditLock::lock_new_file(int fd) {
  // Nobody else knows the new file yet; where locks are refused it goes without.
  (void)try_flock(fd);
}

void EditLock::note_written(int fd) {
  // Letting go of the old file wakes a change of another process that waited for it: it finds
  // this one at the name, still locked until this change ends.
  close_fd(seen_fd_);
  seen_fd_ = fd;
}

EditLock::EditLock(EditLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      locked_(other.locked_),
      file_(std::move(other.file_)),
      lock_path_(std::move(other.lock_path_)),
      turn_(std::move(other.turn_)),
      patience_(other.patience_),
      seen_fd_(std::exchange(other.seen_fd_, -1)) {}

EditLock::~EditLock() {
  // Closing the last descriptor of an open file releases its lock.
  close_fd(fd_);
  close_fd(seen_fd_);
}

}  // namespace quorvane_product_data
