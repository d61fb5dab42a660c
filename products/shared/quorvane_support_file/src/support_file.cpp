#include "quorvane_support_file/support_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "quorvane_support_file/host_diagnostic_reports.h"
#include "quorvane_support_file/report_file.h"
#include "quorvane_support_file/src/created_at.h"
#include "user_dirs/user_dirs.h"
#include "zip/archive_writer.h"
#include "zorv_log/file_logger.h"
#include "zorv_log/level_filter.h"
#include "zorv_log/log.h"

namespace quorvane_support_file {
namespace fs = std::filesystem;
using pelvar_error::PelvarError;
using pelvar_error::StatusCode;
namespace {

constexpr std::string_view kReportEntryFolder = "host-diagnostic-reports/";
constexpr size_t kCopyChunk = 64 * 1024;

PelvarError internal(std::string message) {
  return PelvarError(StatusCode::Internal, std::move(message));
}

// The last component that names something, as a file name: "crash" for "/var/crash/";
// none for "", "/", "." or a path ending in "..".
std::optional<std::string> last_component(const fs::path& path) {
  std::optional<std::string> last;
  for (const fs::path& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == ".") continue;
    last = text;
  }
  if (!last || *last == ".." || *last == "/") return std::nullopt;
  return last;
}

std::string entry_file_name(const fs::path& path) {
  const std::optional<std::string> name = last_component(path);
  if (!name || !zorv_log::is_valid_utf8(*name)) return "file";
  return sanitize_zip_entry_name(*name);
}

// Removes what an earlier call left. A symbolic link is removed itself and never followed,
// so nothing outside the folder is touched; other special files stay.
void empty_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    ZLOG_WARN(kLogTarget, "failed to read support file folder during cleanup: {}: {}",
              folder.string(), ec.message());
    return;
  }
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  if (ec) {
    ZLOG_WARN(kLogTarget, "failed to read an entry in the support file folder: {}", ec.message());
  }
  for (const fs::path& path : entries) {
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
      ZLOG_WARN(kLogTarget, "failed to read an old support file entry: {}: {}", path.string(),
                ec.message());
      continue;
    }
    if (fs::is_regular_file(status) || fs::is_symlink(status)) {
      fs::remove(path, ec);
    } else if (fs::is_directory(status)) {
      fs::remove_all(path, ec);
    } else {
      continue;
    }
    if (ec) {
      ZLOG_WARN(kLogTarget, "failed to remove an old support file entry: {}: {}", path.string(),
                ec.message());
    }
  }
}

uint64_t size_for_manifest(const fs::path& path) {
  std::error_code ec;
  const uint64_t size = fs::file_size(path, ec);
  if (!ec) return size;
  ZLOG_WARN(kLogTarget, "failed to read support file metadata: {}: {}", path.string(),
            ec.message());
  return 0;
}

std::string manifest(const SupportFileRequest& request, const std::vector<fs::path>& logs,
                     const HostDiagnosticReports& reports,
                     const std::vector<OpenedReport>& opened) {
  std::string text;
  const auto line = [&](std::string_view l) {
    text += l;
    text += '\n';
  };
  for (const std::string& header : request.header_lines) line(header);
  line(fmt::format("max_log_bytes={} oversized_logs_include_tail=true", kMaxLogBytes));
  line(fmt::format("created_at={}", format_rfc3339(local_time_now())));
  line(fmt::format("included_log_files={}", logs.size()));
  for (size_t i = 0; i < logs.size(); ++i) {
    line(fmt::format("log_file={} size={}", support_log_entry_name(i, logs[i]),
                     size_for_manifest(logs[i])));
  }
  line(fmt::format("included_host_diagnostic_reports={}", opened.size() + reports.captured.size()));
  line(fmt::format("skipped_large_host_diagnostic_reports={}", reports.skipped_large.size()));
  line(fmt::format("skipped_unreadable_host_diagnostic_reports={}",
                   reports.skipped_unreadable.size()));
  // The size is what the entry holds: the report as it was when opened.
  for (const OpenedReport& report : opened) {
    line(fmt::format("host_diagnostic_report={}{} size={}", kReportEntryFolder,
                     support_report_entry_name(report.path()), report.bytes()));
  }
  for (const CapturedReport& report : reports.captured) {
    line(fmt::format("host_diagnostic_report={}{} size={}", kReportEntryFolder,
                     sanitize_zip_entry_name(report.name), report.text.size()));
  }
  for (const SkippedLargeReport& report : reports.skipped_large) {
    line(fmt::format("skipped_large_host_diagnostic_report={} size={}",
                     support_report_entry_name(report.path), report.size));
  }
  for (const UnreadableReport& report : reports.skipped_unreadable) {
    line(fmt::format("skipped_unreadable_host_diagnostic_report={} operation={} error={}",
                     support_report_entry_name(report.path),
                     report_operation_name(report.operation), report.error));
  }
  return text;
}

std::string system_error(const fs::path& path) {
  return fmt::format("{}: {}", path.string(), std::strerror(errno));
}

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  const int fd_;
};

// Copies up to `limit` bytes from the file's current position into the current entry;
// a file that ends sooner gives what it has.
base::Status<std::string> copy_into(zip::ArchiveWriter& writer, const ReadOnlyFile& file,
                                    const fs::path& path, uint64_t limit) {
  std::vector<uint8_t> chunk(kCopyChunk);
  while (limit > 0) {
    const ssize_t n = ::read(file.fd(), chunk.data(), std::min<uint64_t>(chunk.size(), limit));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::err(system_error(path));
    if (n == 0) break;
    auto written = writer.write(std::span(chunk.data(), static_cast<size_t>(n)));
    if (!written) return base::err(std::move(written).error().message);
    limit -= static_cast<uint64_t>(n);
  }
  return base::Unit{};
}

base::Status<std::string> start_entry(zip::ArchiveWriter& writer, std::string_view name) {
  auto started = writer.start_entry(name);
  if (!started) return base::err(std::move(started).error().message);
  return base::Unit{};
}

// Opens the included reports before anything is written, so that the manifest lists what the
// archive holds: a report that became a link, a FIFO or no file at all since it was found moves
// to the unreadable ones with a warning, and all of them together stay within the reports' byte
// limit however much they grew.
std::vector<OpenedReport> open_included_reports(HostDiagnosticReports& reports) {
  std::vector<OpenedReport> opened;
  uint64_t budget = kMaxIncludedReportBytes;
  for (const CapturedReport& report : reports.captured) budget -= report.text.size();
  for (const fs::path& path : reports.included) {
    auto report = open_host_report(path, budget);
    if (!report.ok()) {
      ZLOG_WARN(kLogTarget, "skipped host diagnostic report: {}: {}", path.string(),
                report.error());
      reports.skipped_unreadable.push_back({path, std::move(report).error(), ReportOperation::Open});
      continue;
    }
    budget -= report->bytes();
    opened.push_back(std::move(*report));
  }
  return opened;
}

// Steps that write the archive; any failure is reported with the archive's path.
base::Status<std::string> write_archive(const fs::path& archive_path,
                                        const SupportFileRequest& request,
                                        const std::vector<fs::path>& logs,
                                        const HostDiagnosticReports& reports,
                                        const std::vector<OpenedReport>& opened) {
  auto created = zip::ArchiveWriter::create(archive_path);
  if (!created) return base::err(std::move(created).error().message);
  zip::ArchiveWriter& writer = *created;
  BASE_TRY(start_entry(writer, "manifest.txt"));
  if (auto written = writer.write(manifest(request, logs, reports, opened)); !written) {
    return base::err(std::move(written).error().message);
  }

  // Every log file gets an entry; a file larger than what is left of the budget gives its
  // tail, and once the budget is spent later entries stay empty.
  uint64_t remaining = kMaxLogBytes;
  for (size_t i = 0; i < logs.size(); ++i) {
    BASE_TRY(start_entry(writer, support_log_entry_name(i, logs[i])));
    const ReadOnlyFile file(logs[i]);
    struct stat st {};
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0) return base::err(system_error(logs[i]));
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    const uint64_t take = std::min(remaining, length);
    if (::lseek(file.fd(), static_cast<off_t>(length - take), SEEK_SET) < 0) {
      return base::err(system_error(logs[i]));
    }
    BASE_TRY(copy_into(writer, file, logs[i], take));
    remaining -= take;
  }

  for (const OpenedReport& report : opened) {
    BASE_TRY(start_entry(writer, fmt::format("{}{}", kReportEntryFolder,
                                             support_report_entry_name(report.path()))));
    BASE_TRY(report.copy_to([&](std::span<const uint8_t> bytes) -> base::Status<std::string> {
      auto written = writer.write(bytes);
      if (!written) return base::err(std::move(written).error().message);
      return base::Unit{};
    }));
  }
  for (const CapturedReport& report : reports.captured) {
    BASE_TRY(start_entry(writer, fmt::format("{}{}", kReportEntryFolder,
                                             sanitize_zip_entry_name(report.name))));
    if (auto written = writer.write(report.text); !written) {
      return base::err(std::move(written).error().message);
    }
  }

  auto finished = writer.finish();
  if (!finished) return base::err(std::move(finished).error().message);
  return base::Unit{};
}

}  // namespace

base::Result<fs::path, PelvarError> user_cache_support_dir(std::string_view product_name) {
  const std::optional<fs::path> cache = user_dirs::cache_home();
  if (!cache) return base::err(internal("$HOME is not set"));
  return *cache / "Quorvane" / product_name / "Support";
}

base::Result<fs::path, PelvarError> create_support_file(const SupportFileRequest& request) {
  // Each call empties the folder and writes the same path: a second call running alongside
  // would delete the first one's archive or write into the same file.
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> lock(one_at_a_time);

  std::error_code ec;
  fs::create_directories(request.folder, ec);
  if (ec) {
    return base::err(internal(fmt::format("Failed to create {} support file folder: {}: {}",
                                          request.product_name, request.folder.string(),
                                          ec.message())));
  }
  empty_folder(request.folder);
  const fs::path archive_path = request.folder / fmt::format("{} Support.zip", request.product_name);

  if (auto flushed = zorv_log::file_logger::flush_pending_logs_blocking(); !flushed) {
    return base::err(
        internal(fmt::format("Failed to flush support logs: {}", flushed.error().message)));
  }
  auto logs = zorv_log::file_logger::collect_recent_log_files(kMaxLogFiles, kMaxLogBytes);
  if (!logs) {
    return base::err(internal(fmt::format("Failed to collect {} log files: {}",
                                          request.product_name, logs.error().message)));
  }
  HostDiagnosticReports reports = collect_host_diagnostic_reports(request.reports_dir_variable);
  const std::vector<OpenedReport> opened = open_included_reports(reports);

  if (auto written = write_archive(archive_path, request, *logs, reports, opened); !written) {
    return base::err(internal(fmt::format("Failed to create {} support file: {}: {}",
                                          request.product_name, archive_path.string(),
                                          written.error())));
  }
  return archive_path;
}

std::string support_log_entry_name(size_t position, const fs::path& path) {
  return fmt::format("{}{}", position == 0 ? "logs/" : "logs/archived/", entry_file_name(path));
}

std::string support_report_entry_name(const fs::path& path) { return entry_file_name(path); }

std::string sanitize_zip_entry_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == ':' || c == '\\' || byte < 0x20 || byte == 0x7f) c = '_';
  }
  return out;
}

}  // namespace quorvane_support_file
