// Reading a host report into the support file without trusting the folder it lies in: crash
// folders such as /var/crash are writable by every local user, so a report may be swapped for
// a link, a FIFO or a huge file between the search and the copy. A report is opened without
// following links and without blocking, must be a regular file, and is read only up to the
// size seen when it was opened (and what is left of the reports' byte budget). Blocking file
// I/O on the support-file job's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "base/result.h"

namespace quorvane_support_file {

class OpenedReport {
 public:
  OpenedReport(std::filesystem::path path, int fd, uint64_t bytes)
      : path_(std::move(path)), fd_(fd), bytes_(bytes) {}
  OpenedReport(OpenedReport&& other) noexcept;
  OpenedReport& operator=(OpenedReport&&) = delete;
  ~OpenedReport();

  const std::filesystem::path& path() const { return path_; }
  // What will be copied: the size when opened, within the budget it was given.
  uint64_t bytes() const { return bytes_; }

  // Hands at most bytes() bytes to `sink` in chunks; a file that ends sooner gives what it has.
  base::Status<std::string> copy_to(
      const std::function<base::Status<std::string>(std::span<const uint8_t>)>& sink) const;

 private:
  std::filesystem::path path_;
  int fd_;
  uint64_t bytes_;
};

// Opens `path` for copying at most `budget` bytes; the reason (the system's text, or "not a
// regular file") when it is a link, a FIFO or anything but a regular file, or cannot be opened.
base::Result<OpenedReport, std::string> open_host_report(const std::filesystem::path& path,
                                                         uint64_t budget);

}  // namespace quorvane_support_file
