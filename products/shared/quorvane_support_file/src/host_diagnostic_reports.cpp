#include "quorvane_support_file/host_diagnostic_reports.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <chrono>
#include <ctime>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <time.h>

#include "json/parse.h"
#include "json/value.h"
#include "process_launch/program_output.h"
#include "zorv_log/level_filter.h"

namespace quorvane_support_file {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 4> kReportExtensions = {"ips", "crash", "diag", "hang"};

// Executable (process) names of hosts, compared whole, ignoring ASCII case: the macOS names,
// then the Linux CLAP hosts and the processes in which Bitwig runs plug-ins.
// clang-format off
constexpr std::string_view kHostNames[] = {
    "Ableton",   "AUHostingService", "AudioPluginHost", "Bitwig",      "BitwigPluginHost",
    "Cubase",    "Digital Performer", "FL Studio",      "GarageBand",  "Live",
    "Logic Pro", "LUNA",             "MainStage",       "Nuendo",      "Pro Tools",
    "REAPER",    "Reason",           "SONAR",           "Studio One",  "UA Mixer Engine",
    "Vienna Ensemble Pro", "WaveLab", "auvaltool",      "pluginval",   "vstscanner",
    "VSTScanner", "Bitwig Studio",   "Logic Pro X",
    "qtractor",  "bitwig-studio",    "BitwigPluginHost-X64-SSE41",     "BitwigPluginHost-X64-AVX2",
    "BitwigAudioEngine-X64-SSE41",   "BitwigAudioEngine-X64-AVX2",     "carla",
    "carla-bridge-native", "zrythm", "ardour",          "renoise",     "multitrackstudio"};
// clang-format on

constexpr std::chrono::seconds kCoredumpToolDeadline{5};
constexpr size_t kMaxCoredumpTextBytes = 1024 * 1024;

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

// The executable a report is of: the name before its date stamp; without a stamp the name
// without its extension, where apport's "<path with _ for />.<uid>.crash" gives the path's
// last component.
std::string_view executable_name(std::string_view file_name) {
  const std::string_view before_stamp = process_name(file_name);
  if (before_stamp.size() != file_name.size()) return before_stamp;
  std::string_view stem = file_name.substr(0, file_name.rfind('.'));
  if (!stem.starts_with('_')) return stem;
  const size_t uid = stem.rfind('.');
  if (uid != std::string_view::npos && std::all_of(stem.begin() + uid + 1, stem.end(), is_digit)) {
    stem = stem.substr(0, uid);
  }
  return stem.substr(stem.rfind('_') + 1);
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
  return is_host_executable(executable_name(file_name));
}

bool is_host_executable(std::string_view name) {
  if (name.empty()) return false;
  return std::any_of(std::begin(kHostNames), std::end(kHostNames),
                     [&](std::string_view host) { return equals_ignoring_ascii_case(name, host); });
}

namespace {

// "2024-05-01-101010" for a time in microseconds since the Unix epoch, UTC.
std::string utc_stamp(uint64_t micros) {
  const time_t seconds = static_cast<time_t>(micros / 1000000);
  struct tm t {};
  ::gmtime_r(&seconds, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &t);
  return text;
}

struct JournalCrash {
  uint64_t time = 0;  // microseconds since the Unix epoch
  uint64_t pid = 0;
  std::string executable;
};

// The newest journal crash of each known host, newest first.
std::vector<JournalCrash> newest_host_crashes(const json::Value& listing) {
  std::vector<JournalCrash> newest;
  const json::Array* entries = listing.as_array();
  if (entries == nullptr) return newest;
  for (const json::Value& entry : *entries) {
    const json::Value* exe = entry.find("exe");
    const json::Value* time = entry.find("time");
    const json::Value* pid = entry.find("pid");
    if (exe == nullptr || time == nullptr || pid == nullptr || exe->as_string() == nullptr ||
        time->as_number() == nullptr || pid->as_number() == nullptr) {
      continue;
    }
    const std::string& path = *exe->as_string();
    const std::string name = path.substr(path.rfind('/') + 1);
    if (!is_host_executable(name)) continue;
    JournalCrash crash{time->as_number()->as_u64().value_or(0),
                       pid->as_number()->as_u64().value_or(0), name};
    auto same = std::find_if(newest.begin(), newest.end(),
                             [&](const JournalCrash& c) { return c.executable == name; });
    if (same == newest.end()) {
      newest.push_back(std::move(crash));
    } else if (crash.time > same->time) {
      *same = std::move(crash);
    }
  }
  std::stable_sort(newest.begin(), newest.end(),
                   [](const JournalCrash& a, const JournalCrash& b) { return a.time > b.time; });
  return newest;
}

void add_journal_crashes(HostDiagnosticReports& out, uint64_t total) {
  using process_launch::read_program_output;
  const auto listed =
      read_program_output(std::string(kCoredumpTool), {"--no-pager", "--json=short", "list"},
                          kCoredumpToolDeadline, kMaxCoredumpTextBytes);
  if (!listed.ok()) {
    // Systems without systemd-coredump simply have no such crashes.
    if (listed.error().failure == process_launch::OutputFailure::NotFound) return;
    out.skipped_unreadable.push_back(
        {fs::path(kCoredumpTool), listed.error().text, ReportOperation::ReadDir});
    return;
  }
  // No crashes at all: the tool says so on its error stream and prints nothing.
  if (listed->text.empty()) return;
  auto listing = json::parse(listed->text);
  if (!listing.ok()) {
    out.skipped_unreadable.push_back(
        {fs::path(kCoredumpTool), listing.error().message(), ReportOperation::ReadDir});
    return;
  }
  for (const JournalCrash& crash : newest_host_crashes(*listing)) {
    if (out.included.size() + out.captured.size() == kMaxIncludedReports) break;
    const std::string name =
        fmt::format("{} {}.coredump.txt", crash.executable, utc_stamp(crash.time));
    const auto info = read_program_output(std::string(kCoredumpTool),
                                          {"--no-pager", "-1", "info", std::to_string(crash.pid)},
                                          kCoredumpToolDeadline, kMaxCoredumpTextBytes);
    if (!info.ok()) {
      out.skipped_unreadable.push_back({fs::path(name), info.error().text, ReportOperation::Open});
      // The plug-in is being unloaded: no further tool starts, and the job ends here.
      if (info.error().failure == process_launch::OutputFailure::Stopped) break;
      continue;
    }
    if (total + info->text.size() > kMaxIncludedReportBytes) {
      out.skipped_large.push_back({fs::path(name), info->text.size()});
      continue;
    }
    total += info->text.size();
    out.captured.push_back({name, std::move(info->text)});
  }
}

}  // namespace

HostDiagnosticReports collect_host_diagnostic_reports(std::string_view variable) {
  HostDiagnosticReports out;
  std::vector<ReportCandidate> candidates;
  for (const fs::path& folder : host_report_folders(variable)) {
    find_candidates(folder, out, candidates);
  }
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const ReportCandidate& a, const ReportCandidate& b) { return a.modified > b.modified; });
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
  // A folder chosen by the variable is the only place searched.
  if (std::getenv(std::string(variable).c_str()) == nullptr) add_journal_crashes(out, total);
  return out;
}

}  // namespace quorvane_support_file
