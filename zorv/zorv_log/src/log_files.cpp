/*
 * Manages a folder of log files in which one file is current and older ones carry a time stamp in
 * their names. open_owned_log_file takes the current file under an flock, archives earlier content
 * through archive_latest_log, and falls back to a file named after the process when the current
 * one is not available. The same lock tells prune_log_files which files are still being written.
 * Pruning and collect_log_files_beside both recognise archives purely by name, so the names built
 * here and the patterns that parse them must change together.
 */
#include "zorv_log/log_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "zorv_log/level_filter.h"

namespace zorv_log::file_logger {
namespace fs = std::filesystem;
namespace {

LogError io_error(const std::error_code& ec, std::string_view what = {}) {
  return LogError{ec, what.empty() ? ec.message() : std::string(what)};
}

// Decodes one UTF-8 character at `i` (the text is known to be valid), giving its length.
uint32_t decode_at(std::string_view s, size_t i, size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    length = 1;
    return c;
  }
  length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  // The shift leaves just the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and
  // 0x07 for 4.
  uint32_t cp = c & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool is_forbidden(uint32_t cp) {
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

bool is_blank(uint32_t cp) {
  switch (cp) {
    case 0x20: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD_HHMMSS_mmm"
bool is_timestamp(std::string_view s) {
  // Eight digits, an underscore, six digits, an underscore and three digits make the 19 characters
  // that other checks here use as an offset.
  return s.size() == 19 && all_digits(s.substr(0, 8)) && s[8] == '_' &&
         all_digits(s.substr(9, 6)) && s[15] == '_' && all_digits(s.substr(16, 3));
}

constexpr std::string_view kProcessInfix = " process ";
// Tries at taking "Latest" while other processes set it aside under our hands.
constexpr int kLatestAttempts = 8;

// "<stamp> process <pid>", the middle of a process's own file name.
bool is_process_file_middle(std::string_view rest) {
  // The length must exceed the stamp plus the infix, so at least one pid character remains and
  // pid[0] below is valid.
  if (rest.size() <= 19 + kProcessInfix.size() || !is_timestamp(rest.substr(0, 19)) ||
      rest.substr(19, kProcessInfix.size()) != kProcessInfix) {
    return false;
  }
  const std::string_view pid = rest.substr(19 + kProcessInfix.size());
  return all_digits(pid) && pid.size() <= 10 && pid[0] != '0';
}

// The prefix of a current file's name, either form; none for other names.
std::optional<std::string_view> prefix_of_current(std::string_view name) {
  if (name.size() >= kLatestSuffix.size() &&
      name.substr(name.size() - kLatestSuffix.size()) == kLatestSuffix) {
    return name.substr(0, name.size() - kLatestSuffix.size());
  }
  if (name.size() < 4 || name.substr(name.size() - 4) != ".log") return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - 4);
  // Searching from the end lets the prefix itself contain " process ". The 20 characters before
  // the infix are one space and the 19-character stamp.
  const size_t infix = stem.rfind(kProcessInfix);
  if (infix == std::string_view::npos || infix < 20 || stem[infix - 20] != ' ' ||
      !is_process_file_middle(stem.substr(infix - 19))) {
    return std::nullopt;
  }
  return stem.substr(0, infix - 20);
}

// Whether a live process writes the file (it holds its lock).
bool in_use(const fs::path& path) {
  // O_NONBLOCK keeps a FIFO with a matching name from stalling the open, and O_NOFOLLOW makes a
  // symbolic link fail, which counts as not in use.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while someone holds an exclusive one. If it is granted, the
  // close below gives it back at once.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::optional<fs::file_time_type> modified(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto time = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  return time;
}

}  // namespace

// Replaces each forbidden character with "_" and trims blanks at both ends, so " a/b " becomes
// "a_b". Pieces are whole characters, which keeps multi-byte ones intact.
std::string sanitize_log_file_name(std::string_view base_name) {
  // Not UTF-8: keep the bytes that are plainly ASCII and replace the rest.
  const bool utf8 = is_valid_utf8(base_name);
  struct Piece {
    std::string text;
    bool blank;
  };
  std::vector<Piece> pieces;
  for (size_t i = 0; i < base_name.size();) {
    size_t length = 1;
    uint32_t cp = utf8 ? decode_at(base_name, i, length)
                       : static_cast<unsigned char>(base_name[i]);
    if (!utf8 && cp >= 0x80) cp = 0x1A;  // replaced below like a control character
    // Tested before blankness, so a leading tab turns into "_" and is kept, while a leading space
    // is trimmed.
    if (is_forbidden(cp)) {
      pieces.push_back({"_", false});
    } else {
      pieces.push_back({std::string(base_name.substr(i, length)), is_blank(cp)});
    }
    i += length;
  }
  size_t first = 0, last = pieces.size();
  while (first < last && pieces[first].blank) ++first;
  while (last > first && pieces[last - 1].blank) --last;
  std::string out;
  for (size_t i = first; i < last; ++i) out += pieces[i].text;
  // An empty or all-blank name would leave nothing to build a file name from.
  return out.empty() ? "Application" : out;
}

fs::path latest_log_path(const fs::path& folder, std::string_view sanitised_name) {
  return folder / fmt::format("{}{}", sanitised_name, kLatestSuffix);
}

// Accepts three forms after the prefix and a space: the stamp alone, the stamp with a process id,
// and the stamp with a counter, as in "App 20240102_030405_678-2.log". Prefix "App" does not claim
// files of "App Two", because a stamp must follow directly.
bool is_archived_log_name(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != ' ')
    return false;
  std::string_view rest = name.substr(prefix.size() + 1);
  if (rest.size() < 4 || rest.substr(rest.size() - 4) != ".log") return false;
  rest.remove_suffix(4);
  if (rest.size() == 19) return is_timestamp(rest);
  if (is_process_file_middle(rest)) return true;
  if (rest.size() < 21 || rest[19] != '-' || !is_timestamp(rest.substr(0, 19))) return false;
  const std::string_view number = rest.substr(20);
  // The counter has one to three digits and no leading zero, matching what archive_latest_log
  // appends; a larger kArchiveNameAttempts could produce names this refuses.
  if (!all_digits(number) || number.size() > 3 || number[0] == '0') return false;
  return true;
}

// Renames the current file to its stamped name. A file that does not exist counts as success,
// since there is nothing to archive.
base::Status<LogError> archive_latest_log(const fs::path& current, std::string_view prefix,
                                          std::string_view timestamp) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(current, ec)) || !current.has_parent_path()) return base::Unit{};
  const fs::path folder = current.parent_path();
  fs::path candidate = folder / fmt::format("{} {}.log", prefix, timestamp);
  // symlink_status does not follow links, so even a dangling link makes a name taken. The plain
  // name is tried first, then -1, -2 and so on, kArchiveNameAttempts names in total.
  for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
    if (n >= kArchiveNameAttempts) {
      return base::err(LogError{
          std::make_error_code(std::errc::file_exists),
          fmt::format("failed to find a unique archived log file name for '{}' after {} attempts",
                      prefix, kArchiveNameAttempts)});
    }
    candidate = folder / fmt::format("{} {}-{}.log", prefix, timestamp, n);
  }
  fs::rename(current, candidate, ec);
  // The file vanished meanwhile: nothing left to archive.
  if (ec && ec != std::errc::no_such_file_or_directory) return base::err(io_error(ec));
  return base::Unit{};
}

// On success the caller receives an open descriptor, and the lock lasts only as long as that stays
// open. A loop pass either takes the current file, archives it and retries, or gives up in favour
// of the process's own file.
base::Result<OwnedLogFile, LogError> open_owned_log_file(const fs::path& latest,
                                                         std::string_view prefix,
                                                         std::string_view timestamp, long pid) {
  for (int attempt = 0; attempt < kLatestAttempts; ++attempt) {
    const int fd = ::open(latest.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) break;
    // Held: a live process writes it (or this file system refuses locks, and nobody can tell).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      break;
    }
    struct stat held {};
    struct stat named {};
    // The lock belongs to the opened file, not to its path. Comparing device and inode shows
    // whether the path still leads to the file that was locked.
    if (::fstat(fd, &held) != 0 || ::stat(latest.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      // Set aside by another process between the open and the lock: the new one is tried.
      ::close(fd);
      continue;
    }
    if (held.st_size == 0) return OwnedLogFile{fd, latest, std::nullopt};
    // A previous run's lines, nobody's now: set aside while the lock keeps others out.
    auto archived = archive_latest_log(latest, prefix, timestamp);
    // Logging goes on in the old file when it cannot be archived; the error travels with the
    // result instead of failing the open.
    if (!archived.ok()) return OwnedLogFile{fd, latest, std::move(archived).error()};
    ::close(fd);
  }
  const fs::path own =
      latest.parent_path() / fmt::format("{} {}{}{}.log", prefix, timestamp, kProcessInfix, pid);
  const int fd = ::open(own.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return base::err(io_error(std::error_code(errno, std::system_category())));
  // Marked as written, so that pruning passes it by.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  return OwnedLogFile{fd, own, std::nullopt};
}

// Removes the oldest archives beyond kArchivesKept. This is best effort: a folder that cannot be
// opened ends it quietly, and failed removals are ignored.
void prune_log_files(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  struct Archive {
    fs::path path;
    std::optional<fs::file_time_type> time;
  };
  std::vector<Archive> archives;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!is_archived_log_name(name, prefix)) continue;
    archives.push_back({it->path(), modified(*it)});
  }
  if (archives.size() <= kArchivesKept) return;
  // Unreadable times sort first, so they are the first to go.
  std::stable_sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
    // Two unreadable times compare as equal, which keeps the ordering consistent for the sort.
    if (!a.time || !b.time) return !a.time && b.time;
    return *a.time < *b.time;
  });
  // With 12 archives and a limit of 10, indices 0 and 1 are considered. A file in use is skipped
  // without choosing another in its place, so more than the limit may remain.
  for (size_t i = 0; i + kArchivesKept < archives.size(); ++i) {
    // Another process's own file while it runs.
    if (in_use(archives[i].path)) continue;
    fs::remove(archives[i].path, ec);
  }
}

// Returns the current file first, then its archives from newest to oldest, within both limits. The
// current file is included whatever its size, and a max_files of 0 still yields it.
base::Result<std::vector<fs::path>, LogError> collect_log_files_beside(const fs::path& current,
                                                                      size_t max_files,
                                                                      uint64_t max_bytes) {
  std::vector<fs::path> files;
  if (!current.has_parent_path() || !current.has_filename()) return files;
  const std::string name = current.filename().string();
  if (!is_valid_utf8(name)) return files;
  const std::optional<std::string_view> prefix = prefix_of_current(name);
  // A name in neither known form has no prefix to search by, so the file is returned alone.
  if (!prefix) {
    files.push_back(current);
    return files;
  }

  std::error_code ec;
  fs::directory_iterator it(current.parent_path(), ec);
  if (ec) return base::err(io_error(ec));
  struct Archive {
    fs::path path;
    fs::file_time_type time;
  };
  std::vector<Archive> archives;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::err(io_error(ec));
    const std::string entry = it->path().filename().string();
    // A process's own file also matches the archive pattern, so the current name is excluded here
    // to avoid listing it twice.
    if (entry == name || !is_valid_utf8(entry) || !is_archived_log_name(entry, *prefix)) continue;
    const auto time = it->last_write_time(ec);
    // Unlike pruning, an unreadable time fails the whole call, as does an unreadable size below.
    if (ec) return base::err(io_error(ec));
    archives.push_back({it->path(), time});
  }
  std::stable_sort(archives.begin(), archives.end(),
                   [](const Archive& a, const Archive& b) { return a.time > b.time; });

  std::vector<fs::path> candidates{current};
  for (auto& a : archives) candidates.push_back(std::move(a.path));
  candidates.resize(std::min(candidates.size(), std::max<size_t>(max_files, 1)));

  uint64_t total = 0;
  for (auto& path : candidates) {
    const uint64_t size = fs::file_size(path, ec);
    if (ec) return base::err(io_error(ec));
    // Checking size first keeps the unsigned subtraction from wrapping. With a limit of 100 and
    // sizes 70, 40 and 20, the 40 is passed over but the 20 still fits, giving 90.
    const bool fits = size <= max_bytes && total <= max_bytes - size;
    if (files.empty() || fits) {
      total = total > std::numeric_limits<uint64_t>::max() - size
                  ? std::numeric_limits<uint64_t>::max()
                  : total + size;
      files.push_back(std::move(path));
    }
  }
  return files;
}

}  // namespace zorv_log::file_logger
