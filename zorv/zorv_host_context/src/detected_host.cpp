#include "zorv_host_context/detected_host.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "zorv_host_context/src/ascii_fold.h"

namespace zorv_host_context {
namespace {

constexpr std::string_view kUnknownHostName = "Unknown";

// The last component of a path: trailing separators and "." components do not count, and
// ".." or a bare root has none.
std::string_view last_component(std::string_view path) {
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path == ".") return {};
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == ".." ? std::string_view() : name;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t valid_sequence_length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  uint8_t b0 = byte(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    uint8_t b1 = byte(1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    uint8_t b1 = byte(1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// How many bytes one replacement character stands for: the longest start of a sequence
// that could still have become valid, at least one byte.
size_t invalid_prefix_length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t b0 = byte(0);
  size_t expected = (b0 >= 0xC2 && b0 <= 0xDF) ? 2 : (b0 >= 0xE0 && b0 <= 0xEF) ? 3
                    : (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : 1;
  size_t n = 1;
  while (n < expected && n < s.size() && (byte(n) & 0xC0) == 0x80) {
    if (n == 1) {
      uint8_t b1 = byte(1);
      if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0) ||
          (b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90))
        break;
    }
    ++n;
  }
  return n;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (size_t n = valid_sequence_length(bytes)) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(invalid_prefix_length(bytes));
    }
  }
  return out;
}

bool DetectedHost::is_validation_or_scan_host() const {
  switch (kind) {
    case HostKind::AppleAuval:
    case HostKind::Pluginval:
    case HostKind::SteinbergTestHost:
    case HostKind::VbVstScanner:
      return true;
    default:
      break;
  }
  return contains_folded(process_name, "xtask") || contains_folded(process_name, "validator") ||
         starts_with_folded(process_name, "aaxval_");
}

DetectedHost detect_host_from_path(std::string_view path) {
  DetectedHost host;
  host.executable_path = lossy_utf8(path);
  host.process_name = lossy_utf8(last_component(path));
  if (auto match = match_host_name(host.executable_path, host.process_name)) {
    host.name = std::string(match->name);
    host.version = match->version;
    host.kind = match->kind;
  } else {
    host.name = std::string(kUnknownHostName);
    host.kind = HostKind::Unknown;
  }
  return host;
}

std::string current_executable_path() {
#if defined(__APPLE__)
  std::vector<char> buffer(8200, '\0');
  uint32_t size = 8192;
  if (_NSGetExecutablePath(buffer.data(), &size) == 0) return std::string(buffer.data());
  // Too small: `size` now holds the length needed.
  std::vector<char> larger(size + 1, '\0');
  if (_NSGetExecutablePath(larger.data(), &size) == 0) return std::string(larger.data());
  return {};
#else
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
#endif
}

DetectedHost detect_host() { return detect_host_from_path(current_executable_path()); }

}  // namespace zorv_host_context
