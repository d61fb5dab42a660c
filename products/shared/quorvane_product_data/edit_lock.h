// Keeps each read-change-write of a per-user file whole when several processes of the user
// change it (two hosts open, a host that runs each plug-in in a process of its own): a change
// holds an advisory lock (flock) on a lock file of ours beside the file it reaches (links
// followed for the file, never for the lock file), ".<name>.lock" (0600), from its read to the
// rename of its write; and on the file it reaches itself, which nobody deletes from under a
// change the way a lock file can be (a cleaner, a sync tool): each write's new file is locked
// before it takes the name, and a change that waited for the old one goes on to the new one. A
// change takes the lock file first, as every build does, and never waits for the file while it
// holds a lock file, so that two changes never wait for each other. It locks nothing of any
// other file, so changes of files that share a folder never wait for each other. (Earlier builds
// also locked the folder; they still meet this one on the lock file.) Readers take none: the
// file is only ever replaced by rename, so a reader sees the old bytes or the new. Taking the
// lock may wait a bounded time for another process: worker threads only, never the host's
// thread (`try_take` never waits).
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"

namespace quorvane_product_data {

// Ends, for good, the lock waits of the changes that carry it (the plug-in instance that asked
// for them is being destroyed): a wait under way stops at once and its change fails; a change
// that has not begun fails as soon as it would have to wait. Any thread.
class LockWaitCancel {
 public:
  void cancel();
  bool cancelled() const;
  // Sleeps for `pause`, or less when cancelled meanwhile; whether cancelled.
  bool sleep_unless_cancelled(std::chrono::milliseconds pause) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool cancelled_ = false;  // guarded by mutex_
};

// What the queue that runs a change tells the lock about it.
struct EditTurn {
  // When the change joined its file's queue in this process. The changes queued behind one that
  // waits for another process share its wait: when it runs out, every change queued before that
  // moment fails at once, with the same message.
  std::chrono::steady_clock::time_point queued_at = std::chrono::steady_clock::now();
  // Ends the change's wait for another process; none: the change waits its patience out.
  std::shared_ptr<const LockWaitCancel> cancel;
  // Told true when the change begins to wait for another process and false when that wait is
  // over, so that reads queued behind it need not wait with it.
  std::function<void(bool)> waiting;
};

class EditLock {
 public:
  // How long changes wait, together, for another process's change of the same file to end.
  static constexpr std::chrono::milliseconds kPatience{5000};
  static constexpr int kMostReads = 20;

  // "<folder>/.<name>.lock" for the file that `file` reaches, its links followed.
  static std::filesystem::path lock_path(const std::filesystem::path& file);

  // The lock on the file `file` reaches (its lock file made when missing; the folder must
  // exist), taken within the patience its turn shares; else a text that names the lock another
  // process held (the lock file, or the file itself) and says why. A lock file that was removed
  // or replaced before it was locked is let go and the lock taken again, and so is a file
  // replaced before it was locked; one that cannot be made as it (or its folder) was just
  // removed is made again for up to the patience, and then named with the system's answer.
  // Where the file system refuses a lock (EBADF, EINVAL, ENOLCK, EOPNOTSUPP, ENOSYS) the change
  // goes on without it, after one warning per folder: on the file itself, the lock file still
  // keeps changes apart; on the lock file, only the order within this process does.
  static base::Result<EditLock, std::string> take(const std::filesystem::path& file,
                                                  EditTurn turn = {},
                                                  std::chrono::milliseconds patience = kPatience);
  // The lock only when no other process holds it at this moment; never waits.
  static std::optional<EditLock> try_take(const std::filesystem::path& file);

  // Right before the change's new file takes the file's name: whether it may (`Write`), or must
  // first read the file again (`ReadAgain`, the file now at the name locked) because the file
  // was replaced since this lock was taken or the change last read it (by hand, by a program
  // that takes no lock, or by the change itself setting it aside). When the lock file itself was
  // removed while held, another process may have taken a lock of its own meanwhile: the lock is
  // taken again first; a lock that cannot be had again gives why.
  enum class Commit { Write, ReadAgain };
  base::Result<Commit, std::string> confirm();
  // Whether the change found no file at the name: then its new file may only take a name that
  // is still free (another process may have made the file meanwhile).
  bool saw_no_file() const { return seen_fd_ < 0; }
  // The change's new file, open for writing as `fd`, is locked before it takes the name (a
  // refused lock is warned about as the file's own); a lock that fails otherwise says why...
  base::Result<base::Unit, std::string> lock_new_file(int fd);
  // ...and, once it has, is the file this lock holds (taking over `fd`): a change of another
  // process that waited for the old file finds the new one locked.
  void note_written(int fd);

  // Runs `attempt` (EditLock&) -> Result<Commit, E>, a read-change-write whose write goes
  // through replace_locked_file, once more each time it answers ReadAgain; a file replaced again
  // and again (by a program that takes no lock) ends it with `kept_changing` (why) -> E.
  template <class E, class Attempt, class KeptChanging>
  base::Status<E> until_written(Attempt&& attempt, KeptChanging&& kept_changing) {
    for (int reads = 0; reads < kMostReads; ++reads) {
      auto done = attempt(*this);
      if (!done.ok()) return base::err(std::move(done).error());
      if (*done == Commit::Write) return base::ok_status<E>();
    }
    return base::err(kept_changing("the file kept being replaced while this change was made"));
  }

  EditLock(EditLock&& other) noexcept;
  EditLock& operator=(EditLock&& other) = delete;
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;
  // Releases the lock.
  ~EditLock();

 private:
  class Waiting;
  // For the file `file` reaches, its links followed.
  EditLock(const std::filesystem::path& file, EditTurn turn, std::chrono::milliseconds patience);
  // Takes the lock file and the file now at the name (letting go of what it held before),
  // waiting as `waiting` lets it; without, not at all.
  base::Result<base::Unit, std::string> lock_both(Waiting* waiting);
  // Takes the lock file, waiting as `waiting` lets it; without, not at all.
  base::Result<base::Unit, std::string> lock_file(Waiting* waiting);
  // Takes the lock on the file now at the name, remembering it as the file this change has
  // seen (none when there is none); waiting as `waiting` lets it (only while no lock file is
  // held); without, false when another process holds it.
  base::Result<bool, std::string> lock_data(Waiting* waiting);
  // Whether the lock file at its name is still the one this lock holds.
  bool still_at_its_name() const;
  // The file's own lock was refused with `error`.
  void note_file_refused(int error) const;

  int fd_ = -1;                 // the lock file
  bool locked_ = false;         // false where the file system refuses file locks
  std::filesystem::path file_;  // the file reached, links followed
  std::filesystem::path lock_path_;
  EditTurn turn_;
  std::chrono::milliseconds patience_{kPatience};
  // The file as this change last saw it (when the lock was taken, read again, or written),
  // held open, and locked where it is a regular file and locks are allowed, so that its inode
  // cannot pass to another file meanwhile; -1 when there was none.
  int seen_fd_ = -1;
  int file_refused_ = 0;  // why lock_data's lock on seen_fd_ was refused; 0: it was not
};

// The two calls through which a change locks, which the file system a home lives on may answer
// otherwise than a local disk does (an NFS home refuses an exclusive lock through a descriptor
// not open for writing; on a FUSE home a lock file another process removes may not be made):
// in one place, so that tests can play such a file system.
struct LockCalls {
  // flock(fd, LOCK_EX | LOCK_NB): 0, or -1 with errno.
  int (*try_lock)(int fd);
  // open(path, flags, 0600) of a lock file: the descriptor, or -1 with errno.
  int (*open_lock_file)(const char* path, int flags);
};
// The system's calls.
LockCalls system_lock_calls();
// Puts `calls` in the system's place (tests, while no change runs); system_lock_calls() back.
void set_lock_calls(LockCalls calls);

}  // namespace quorvane_product_data
