// Keeps each read-change-write of a per-user file whole when several processes of the user
// change it (two hosts open, a host that runs each plug-in in a process of its own): a change
// holds an advisory lock (flock) on a lock file of ours beside the file, ".<name>.lock" (0600),
// from its read to the rename of its write. Readers take none: the file is only ever replaced
// by rename, so a reader sees the old bytes or the new. Taking the lock waits a bounded time:
// worker threads only, never the host's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "base/result.h"

namespace quorvane_product_data {

class EditLock {
 public:
  // How long a change waits for another process's change of the same file to end.
  static constexpr std::chrono::milliseconds kPatience{5000};

  // "<folder>/.<name>.lock" for "<folder>/<name>".
  static std::filesystem::path lock_path(const std::filesystem::path& file);

  // The lock on `file`'s lock file (made when missing; the folder must exist), taken within
  // `patience`; else a text that names the lock file and says why.
  static base::Result<EditLock, std::string> take(const std::filesystem::path& file,
                                                  std::chrono::milliseconds patience = kPatience);

  EditLock(EditLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  EditLock& operator=(EditLock&&) = delete;
  EditLock(const EditLock&) = delete;
  // Releases the lock.
  ~EditLock();

 private:
  explicit EditLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace quorvane_product_data
