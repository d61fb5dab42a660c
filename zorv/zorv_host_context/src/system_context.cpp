#include "zorv_host_context/system_context.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zorv_host_context {
namespace {

// The file is a few hundred bytes; anything far larger is not it.
constexpr std::uintmax_t kMaxOsReleaseBytes = 64 * 1024;
constexpr std::string_view kVersionKey = "VERSION_ID=";

// An os-release value: shell-like, either unquoted, in single quotes (taken as written) or in
// double quotes (where a backslash escapes the next character).
std::string unquote(std::string_view raw) {
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) {
    raw.remove_suffix(1);
  }
  if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) return std::string(raw);
  const char quote = raw.front();
  std::string out;
  for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
    if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
    out += raw[i];
  }
  return out;
}

std::optional<std::string> read_version_id(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxOsReleaseBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::optional<std::string> version;
  std::string line;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    std::string_view entry = std::string_view(line).substr(start);
    // A later assignment wins, as it would when the file is sourced by a shell.
    if (entry.starts_with(kVersionKey)) version = unquote(entry.substr(kVersionKey.size()));
  }
  if (!version || version->empty()) return std::nullopt;
  return version;
}

}  // namespace

std::optional<std::string> read_os_version(std::span<const std::string_view> candidates) {
  for (std::string_view candidate : candidates) {
    const std::filesystem::path path{std::string(candidate)};
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return read_version_id(path);
  }
  return std::nullopt;
}

SystemContext SystemContext::detect() {
  // A function-local static: concurrent first callers wait for the one reader.
  static const std::optional<std::string> cached = read_os_version(kOsReleasePaths);
  SystemContext context;
  context.os_version = cached;
  return context;
}

}  // namespace zorv_host_context
