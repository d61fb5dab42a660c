#include "quorvane_product_data/edit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace quorvane_product_data {

std::filesystem::path EditLock::lock_path(const std::filesystem::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".lock");
}

base::Result<EditLock, std::string> EditLock::take(const std::filesystem::path& file,
                                                   std::chrono::milliseconds patience) {
  const std::filesystem::path path = lock_path(file);
  const auto failed = [&path](std::string why) {
    return base::err(path.string() + ": " + std::move(why));
  };
  // Never through a link someone put at the name, and never waiting on what is not a file.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return failed(std::strerror(errno));
  EditLock lock(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failed("not a regular file");

  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return failed(std::strerror(errno));
    // Another process is in the middle of its change: try again shortly, up to the deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      return failed("another process kept the file locked for more than " +
                    std::to_string(patience.count()) + " ms");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return lock;
}

EditLock::~EditLock() {
  // Closing the last descriptor of the open file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quorvane_product_data
