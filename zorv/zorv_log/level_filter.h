// The level filter read from the ZORV_LOG environment variable. Syntax: comma-separated
// directives, each "level" (the default for every target), "target=level", or a bare target
// (everything of that target). A target matches itself and its "::" children; the longest
// match wins. Levels: off, error, warn, info, debug, trace (any case). Immutable once
// built, so lookups are lock-free and never allocate (usable from the audio thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_log/log.h"

namespace zorv_log {

inline constexpr const char* kLogFilterVariable = "ZORV_LOG";
inline constexpr const char* kLogStyleVariable = "ZORV_LOG_STYLE";

class LevelFilter {
 public:
  // Passes only Error records until directives say otherwise.
  LevelFilter() = default;

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any directive lets through.
  Level max_level() const;

  void set_default(Level level) { default_level_ = level; }
  void add_directive(std::string target, Level level);

 private:
  Level default_level_ = Level::Error;
  std::vector<std::pair<std::string, Level>> directives_;
};

struct ParsedLevelFilter {
  LevelFilter filter;
  // One "invalid logging directive '...'" reason per directive that could not be parsed.
  std::vector<std::string> warnings;
};

// `value` is the variable's raw bytes, or none when it is unset. Unset (or not UTF-8) passes
// Info and above for every target; a set value keeps only its own directives.
ParsedLevelFilter parse_level_filter(std::optional<std::string_view> value);

// Parses one level word; none when it is no level name.
std::optional<Level> parse_level(std::string_view word);

bool is_valid_utf8(std::string_view text);

}  // namespace zorv_log
