// Reads back the records a bundle's file logger wrote, for tests that drive a bundle through
// a host and see what it did in its log. Test-only; header-only; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace test_support {

// One line of a bundle's log: "[<time> <LEVEL> <target>] <message>".
struct LogRecord {
  std::string level;
  std::string target;
  std::string message;
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const LogRecord& r) {
  return os << r.level << " " << r.target << ": " << r.message;
}

// The records of `file` from byte `offset` on; lines of another shape are skipped.
inline std::vector<LogRecord> read_log_records(const std::filesystem::path& file,
                                               uintmax_t offset = 0) {
  std::ifstream in(file);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<LogRecord> records;
  for (std::string line; std::getline(in, line);) {
    const size_t close = line.find("] ");
    if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
    std::vector<std::string> header;
    size_t pos = 1;
    while (pos < close) {
      const size_t blank = std::min(line.find(' ', pos), close);
      if (blank > pos) header.push_back(line.substr(pos, blank - pos));
      pos = blank + 1;
    }
    if (header.size() != 3) continue;
    records.push_back({header[1], header[2], line.substr(close + 2)});
  }
  return records;
}

// The messages of `records`, in order.
inline std::vector<std::string> messages_of(const std::vector<LogRecord>& records) {
  std::vector<std::string> messages;
  for (const LogRecord& r : records) messages.push_back(r.message);
  return messages;
}

// The first of `wanted` not found in `lines` in this order (other lines may come between);
// empty when all are there.
inline std::string first_missing_in_order(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const std::string& line : wanted) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return line;
    ++at;
  }
  return {};
}

// The file's size now, 0 when it does not exist yet.
inline uintmax_t log_file_size(const std::filesystem::path& file) {
  std::error_code missing;
  const uintmax_t size = std::filesystem::file_size(file, missing);
  return missing ? 0 : size;
}

}  // namespace test_support
