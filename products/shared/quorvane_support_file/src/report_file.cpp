#include "quorvane_support_file/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace quorvane_support_file {

namespace {
constexpr size_t kCopyChunk = 64 * 1024;
}

OpenedReport::OpenedReport(OpenedReport&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), bytes_(other.bytes_) {}

OpenedReport::~OpenedReport() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status<std::string> OpenedReport::copy_to(
    const std::function<base::Status<std::string>(std::span<const uint8_t>)>& sink) const {
  std::vector<uint8_t> chunk(kCopyChunk);
  uint64_t left = bytes_;
  while (left > 0) {
    const ssize_t n = ::read(fd_, chunk.data(), std::min<uint64_t>(chunk.size(), left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::err(fmt::format("{}: {}", path_.string(), std::strerror(errno)));
    if (n == 0) break;  // shortened since it was opened
    BASE_TRY(sink(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n))));
    left -= static_cast<uint64_t>(n);
  }
  return base::Unit{};
}

base::Result<OpenedReport, std::string> open_host_report(const std::filesystem::path& path,
                                                         uint64_t budget) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer that never comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return base::err(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return base::err(std::string(std::strerror(error)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::err(std::string("not a regular file"));
  }
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return OpenedReport(path, fd, std::min(size, budget));
}

}  // namespace quorvane_support_file
