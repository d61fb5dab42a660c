#include "quorvane_product_data/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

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

base::Status<std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes, AtName at_name) {
  // A file reached through a symbolic link is replaced where it really lives, as an in-place
  // write would have done, and the link stays; unless links are never followed here.
  std::filesystem::path target = path;
  std::error_code ec;
  if (at_name == AtName::FollowLink && std::filesystem::is_symlink(path, ec)) {
    target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return base::err(ec);
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  struct stat old {};
  const bool had_file = (at_name == AtName::FollowLink ? ::stat(target.c_str(), &old)
                                                        : ::lstat(target.c_str(), &old)) == 0;

  std::filesystem::path temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                     "-" + std::to_string(g_temp_counter.fetch_add(1)));
    // O_EXCL: never write through a file or link that someone else put there.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw_fd < 0 && errno != EEXIST) return base::err(last_error());
  }
  if (raw_fd < 0) return base::err(std::make_error_code(std::errc::file_exists));
  Fd fd(raw_fd);

  auto fail = [&](std::error_code error) -> base::Status<std::error_code> {
    ::unlink(temp.c_str());
    return base::err(error);
  };
  if (had_file && S_ISREG(old.st_mode)) {
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(last_error());
  }
  if (auto st = write_all(fd.get(), bytes); !st.ok()) return fail(st.error());
  // The bytes must be on disk before the name points at them, or a crash could leave an
  // empty file under the old name.
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (fd.close() != 0) return fail(last_error());
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());
  return base::ok_status<std::error_code>();
}

std::string error_text(const std::error_code& error) { return error.message(); }

std::string error_text(const ReadError& error) {
  return error.detail.empty() ? error_text(error.error) : error.detail;
}

}  // namespace quorvane_product_data
