#include "quorvane_product_data/edit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
  std::mutex mutex;  // guards the three fields; never held while waiting
  std::unordered_map<std::string, SharedWait> by_lock_file;
  // Folders warned about once each: where the lock files' locks are refused, and where only
  // the files' own are.
  std::set<std::string> refusing_folders;
  std::set<std::string> folders_refusing_files;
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
        w.folders_refusing_files.clear();
      },
      [] {
        SharedWaits& w = waits.get();
        std::lock_guard guard(w.mutex);
        return w.by_lock_file.size() + w.refusing_folders.size() +
               w.folders_refusing_files.size();
      });
  return waits.get();
}

// The answers of a file system that does not lock the file, or not through that descriptor
// (an NFS home answers EBADF to an exclusive lock through one not open for writing).
bool lock_refused(int error) {
  return error == EBADF || error == EINVAL || error == ENOLCK || error == EOPNOTSUPP ||
         error == ENOSYS;
}

// Whether `folder` is newly added to `warned`.
bool first_in_folder(std::set<std::string> SharedWaits::*warned, const std::string& folder) {
  SharedWaits& waits = shared_waits();
  std::lock_guard guard(waits.mutex);
  return (waits.*warned).insert(folder).second;
}

// The lock file's lock was refused: only the order within this process is left.
void warn_once_refused(const std::filesystem::path& lock_file, int error) {
  const std::string folder = lock_file.parent_path().string();
  if (!first_in_folder(&SharedWaits::refusing_folders, folder)) return;
  ZLOG_WARN(kLogTarget,
            "file locks are refused in {}: {}; changes of its files are kept apart only within "
            "this process",
            folder, std::strerror(error));
}

// The file's own lock was refused while its lock file's was had.
void warn_once_file_refused(const std::filesystem::path& file, int error) {
  if (!first_in_folder(&SharedWaits::folders_refusing_files, file.parent_path().string())) {
    return;
  }
  ZLOG_WARN(kLogTarget,
            "file locks are refused on {}: {}; changes of the files in its folder are still kept "
            "apart through their lock files",
            file.string(), std::strerror(error));
}

int system_try_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }
int system_open_lock_file(const char* path, int flags) { return ::open(path, flags, 0600); }

std::atomic<int (*)(int)> g_try_lock{system_try_lock};
std::atomic<int (*)(const char*, int)> g_open_lock_file{system_open_lock_file};

// flock without waiting, retried when a signal came in between; errno tells why not.
bool try_flock(int fd) {
  int r;
  do {
    r = g_try_lock.load(std::memory_order_relaxed)(fd);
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
// not a file; -1 with the reason, and `missing` when it could not be made because it or its
// folder was removed meanwhile (a FUSE home answers so now and then while another process
// removes the lock file).
int open_lock_file(const std::filesystem::path& path, std::string& why, bool& missing) {
  const int fd = g_open_lock_file.load(std::memory_order_relaxed)(
      path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    missing = errno == ENOENT;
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

// What stands at a data file's name, opened to be locked.
enum class AtTheName { Nothing, NotAFile, File };

// Opens what stands at `file` (links followed) to lock it: a regular file for reading and
// writing, as an exclusive lock on an NFS home needs; for reading only where it may not be
// written (a read-only file or mount: its lock may then be refused). What is there is looked at
// through a descriptor that cannot write, and only that same file is opened again for writing,
// so that nothing but a regular file is ever opened for writing (a FIFO's reader is not woken,
// a device not touched). Never waits on what is not a file.
AtTheName open_to_lock(const std::filesystem::path& file, int& fd) {
  const int looked = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (looked < 0) return errno == ENOENT ? AtTheName::Nothing : AtTheName::NotAFile;
  struct stat st {};
  if (::fstat(looked, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(looked);
    return AtTheName::NotAFile;
  }
  // Through the open descriptor, not the name: whatever took the name meanwhile is not opened.
  const std::string same = "/proc/self/fd/" + std::to_string(looked);
  const int writable = ::open(same.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (writable < 0) {
    fd = looked;
  } else {
    ::close(looked);
    fd = writable;
  }
  return AtTheName::File;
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
    nap(*deadline_ - now);
    return std::nullopt;
  }

  // The lock file could not be made as it or its folder was just removed: waits a little
  // before it is opened again, or gives `why` once this has gone on for the change's patience
  // or its plug-in was closed.
  std::optional<std::string> before_opening_again(std::string why) {
    const Clock::time_point now = Clock::now();
    if (!missing_since_) missing_since_ = now;
    const Clock::time_point until = *missing_since_ + patience_;
    if (now >= until || (cancel_ && cancel_->cancelled())) return why;
    nap(until - now);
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
  // Sleeps for the next pause, `left` at most, or less when the change is cancelled meanwhile.
  void nap(Clock::duration left) {
    const auto pause = std::min(pause_, std::chrono::ceil<std::chrono::milliseconds>(left));
    if (cancel_) {
      cancel_->sleep_unless_cancelled(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
    pause_ = std::min(pause_ * 2, kLongestPause);
  }

  const std::string lock_file_;
  const Clock::time_point queued_at_;
  const std::shared_ptr<const LockWaitCancel> cancel_;
  const std::function<void(bool)> tell_;
  const std::chrono::milliseconds patience_;
  std::optional<Clock::time_point> deadline_;  // of the shared wait this change joined
  std::optional<Clock::time_point> missing_since_;  // of the lock file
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
    bool missing = false;
    int fd = open_lock_file(lock_path_, why, missing);
    // Made again for as long as the change would wait for another process; without waiting,
    // as one of the opens counted against a lock file replaced again and again.
    while (fd < 0 && missing && waiting != nullptr) {
      if (auto gave_up = waiting->before_opening_again(named(why))) {
        return base::err(std::move(*gave_up));
      }
      fd = open_lock_file(lock_path_, why, missing);
    }
    if (fd < 0 && missing) continue;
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
  file_refused_ = 0;
  for (int opens = 0; opens < kMostOpens; ++opens) {
    // As the change will read it: links followed.
    int fd = -1;
    const AtTheName found = open_to_lock(file_, fd);
    // None: the change's write makes it, only while the name is free.
    if (found == AtTheName::Nothing) return true;
    if (found == AtTheName::NotAFile) {
      // Not a file of ours (a FIFO, a folder), or not to be read: the change's own read says
      // why it cannot go on. Held without access, so that a FIFO's reader is not this change.
      seen_fd_ = ::open(file_.c_str(), O_PATH | O_CLOEXEC);
      return true;
    }
    while (!try_flock(fd)) {
      const int error = errno;
      if (lock_refused(error)) {
        // Told once the lock file is had: only then are changes still kept apart.
        file_refused_ = error;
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
  if (!*data) {
    close_fd(fd_);
    locked_ = false;
    if (waiting == nullptr) return base::err(file_.string() + ": held by another process");
    BASE_TRY(lock_data(waiting));
    BASE_TRY(lock_file(waiting));
  }
  if (file_refused_ != 0) note_file_refused(file_refused_);
  return base::Unit{};
}

void EditLock::note_file_refused(int error) const {
  // Where the lock file's own lock is refused as well, its warning says what is left.
  if (locked_) warn_once_file_refused(file_, error);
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

base::Result<base::Unit, std::string> EditLock::lock_new_file(int fd) {
  // Nobody else knows the new file yet; where its lock is refused it goes without.
  if (try_flock(fd)) return base::Unit{};
  const int error = errno;
  if (!lock_refused(error)) return base::err(file_.string() + ": " + std::strerror(error));
  note_file_refused(error);
  return base::Unit{};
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
      seen_fd_(std::exchange(other.seen_fd_, -1)),
      file_refused_(other.file_refused_) {}

EditLock::~EditLock() {
  // Closing the last descriptor of an open file releases its lock.
  close_fd(fd_);
  close_fd(seen_fd_);
}

LockCalls system_lock_calls() { return {system_try_lock, system_open_lock_file}; }

void set_lock_calls(LockCalls calls) {
  g_try_lock.store(calls.try_lock, std::memory_order_relaxed);
  g_open_lock_file.store(calls.open_lock_file, std::memory_order_relaxed);
}

}  // namespace quorvane_product_data
