#include "quorvane_support_file/host_diagnostic_reports.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "zorv_log/level_filter.h"

namespace quorvane_support_file {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 4> kReportExtensions = {"ips", "crash", "diag", "hang"};

constexpr std::array<std::string_view, 26> kHostNames = {
    "Ableton",   "AUHostingService", "AudioPluginHost", "Bitwig",      "BitwigPluginHost",
    "Cubase",    "Digital Performer", "FL Studio",      "GarageBand",  "Live",
    "Logic Pro", "LUNA",             "MainStage",       "Nuendo",      "Pro Tools",
    "REAPER",    "Reason",           "SONAR",           "Studio One",  "UA Mixer Engine",
    "Vienna Ensemble Pro", "WaveLab", "auvaltool",      "pluginval",   "vstscanner",
    "VSTScanner"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lowercase(a) == ascii_lowercase(b);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The part after the last "."; none without a dot or when that dot starts the name.
std::optional<std::string_view> extension_of(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

// The name before the first date stamp (four digits beginning "19" or "20" at the start or
// after "_" or "-"), without trailing separators; the whole name when there is no stamp.
std::string_view process_name(std::string_view file_name) {
  for (size_t i = 0; i + 4 <= file_name.size(); ++i) {
    const std::string_view four = file_name.substr(i, 4);
    if (!std::all_of(four.begin(), four.end(), is_digit)) continue;
    if (!four.starts_with("19") && !four.starts_with("20")) continue;
    if (i != 0 && file_name[i - 1] != '_' && file_name[i - 1] != '-') continue;
    std::string_view name = file_name.substr(0, i);
    while (!name.empty() && (name.back() == '-' || name.back() == '_' || name.back() == ' ')) {
      name.remove_suffix(1);
    }
    return name;
  }
  return file_name;
}

struct ReportCandidate {
  fs::file_time_type modified;
  fs::path path;
};

void add_unreadable(HostDiagnosticReports& out, fs::path path, const std::error_code& ec,
                    ReportOperation operation) {
  out.skipped_unreadable.push_back({std::move(path), ec.message(), operation});
}

void find_candidates(const fs::path& folder, HostDiagnosticReports& out,
                     std::vector<ReportCandidate>& candidates) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return;
  if (ec) return add_unreadable(out, folder, ec, ReportOperation::ReadDir);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    // Reports must be the files themselves: a link could point anywhere.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) {
      add_unreadable(out, path, ec, ReportOperation::Metadata);
      continue;
    }
    if (!fs::is_regular_file(status) || !is_host_report_name(path.filename().native())) continue;
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    if (ec) {
      add_unreadable(out, path, ec, ReportOperation::ModifiedTime);
      continue;
    }
    candidates.push_back({modified, path});
  }
  // A failed step of the listing ends the iteration; the folder's other entries are lost.
  if (ec) add_unreadable(out, folder, ec, ReportOperation::ReadDirEntry);
}

}  // namespace

std::string_view report_operation_name(ReportOperation operation) {
  switch (operation) {
    case ReportOperation::ReadDir: return "read_dir";
    case ReportOperation::ReadDirEntry: return "read_dir_entry";
    case ReportOperation::Metadata: return "metadata";
    case ReportOperation::ModifiedTime: return "modified_time";
    case ReportOperation::Open: return "open";
  }
  return "metadata";
}

std::vector<fs::path> host_report_folders(std::string_view variable) {
  if (const char* value = std::getenv(std::string(variable).c_str())) return {fs::path(value)};
  return {fs::path(kSystemCrashFolder)};
}

bool is_host_report_name(std::string_view file_name) {
  const std::optional<std::string_view> extension = extension_of(file_name);
  if (!extension) return false;
  if (std::none_of(kReportExtensions.begin(), kReportExtensions.end(),
                   [&](std::string_view e) { return equals_ignoring_ascii_case(*extension, e); })) {
    return false;
  }
  if (!zorv_log::is_valid_utf8(file_name)) return false;
  const std::string process = ascii_lowercase(process_name(file_name));
  if (process.empty()) return false;
  return std::any_of(kHostNames.begin(), kHostNames.end(), [&](std::string_view host) {
    return process.find(ascii_lowercase(host)) != std::string::npos;
  });
}

HostDiagnosticReports collect_host_diagnostic_reports(std::string_view variable) {
  HostDiagnosticReports out;
  std::vector<ReportCandidate> candidates;
  for (const fs::path& folder : host_report_folders(variable)) {
    find_candidates(folder, out, candidates);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ReportCandidate& a, const ReportCandidate& b) {
                     return a.modified > b.modified;
                   });
  uint64_t total = 0;
  for (ReportCandidate& candidate : candidates) {
    if (out.included.size() == kMaxIncludedReports) break;
    std::error_code ec;
    const uint64_t size = fs::file_size(candidate.path, ec);
    if (ec) {
      add_unreadable(out, std::move(candidate.path), ec, ReportOperation::Metadata);
      continue;
    }
    const uint64_t with_this = size > std::numeric_limits<uint64_t>::max() - total
                                   ? std::numeric_limits<uint64_t>::max()
                                   : total + size;
    if (with_this > kMaxIncludedReportBytes) {
      out.skipped_large.push_back({std::move(candidate.path), size});
      continue;
    }
    out.included.push_back(std::move(candidate.path));
    total = with_this;
  }
  return out;
}

}  // namespace quorvane_support_file
