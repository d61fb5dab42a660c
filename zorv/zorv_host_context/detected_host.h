// Which host application runs the plug-in, found from the host executable's path by a fixed
// table of name rules (first match wins). Built once per instance on the host's main thread;
// the values are plain data afterwards, readable anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_host_context/host_kind.h"

namespace zorv_host_context {

// As much of the host's version as the matching rule tells: major only, or major and minor.
struct HostVersion {
  uint16_t major = 0;
  std::optional<uint16_t> minor;
  friend bool operator==(const HostVersion&, const HostVersion&) = default;
};

struct DetectedHost {
  std::string name;             // display name, "Unknown" when no rule matched
  std::string process_name;     // last component of the executable path, may be empty
  std::string executable_path;  // as found, invalid UTF-8 replaced; may be empty
  std::optional<HostVersion> version;
  HostKind kind = HostKind::Unknown;

  // Validators and plug-in scanners, which get no error reports and a quiet lifecycle.
  bool is_validation_or_scan_host() const;

  friend bool operator==(const DetectedHost&, const DetectedHost&) = default;
};

// The outcome of the first host-name rule that holds. `name` is static text.
struct HostMatch {
  std::string_view name;
  std::optional<HostVersion> version;
  HostKind kind;
};

// Runs the rule table: "path" rules look at `path`, "name" rules at `process_name`; letters
// compare without ASCII case. No allocation.
std::optional<HostMatch> match_host_name(std::string_view path, std::string_view process_name);

// Whether `name` starts with `prefix`, compared as every host-name rule here compares: ASCII
// letters without case, every other byte (non-ASCII included) as it is. No allocation. Code
// outside this module that tells a host by its name asks this, not a comparison of its own: the
// adapter's Qtractor rules (zorv_clap_adapter/src/abi/qtractor_rules.cpp) do.
bool host_name_starts_with(std::string_view name, std::string_view prefix);

// The host as the executable path alone tells it.
DetectedHost detect_host_from_path(std::string_view path);

// The running process's host, from its executable path (empty when it cannot be read).
DetectedHost detect_host();

// The path of the running executable, or empty.
std::string current_executable_path();

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace zorv_host_context
