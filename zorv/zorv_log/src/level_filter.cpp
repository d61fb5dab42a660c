/*
 * Turns a comma-separated filter string into a default level plus per-target directives, and
 * decides from these whether a record passes. parse_level_filter classifies the trimmed entries
 * and stores them through set_default or add_directive, while entries it rejects become warnings.
 * enabled then lets the closest matching directive override the default, and max_level gives an
 * upper bound across all of them.
 */
#include "zorv_log/level_filter.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace zorv_log {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A name covers itself and whatever lies below it, but only at a "::" boundary: "net" matches
// "net" and "net::http", not "network".
bool target_matches(std::string_view target, std::string_view name) {
  if (target.substr(0, name.size()) != name) return false;
  return target.size() == name.size() || target.substr(name.size(), 2) == "::";
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte would sit at i + extra, so a sequence cut short by the end of the
    // text is rejected before it is read.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // For example, the bytes C0 80 decode to 0, below the 0x80 that a two-byte form must reach.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::optional<Level> parse_level(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

bool LevelFilter::enabled(Level level, std::string_view target) const {
  if (level == Level::Off) return false;
  Level limit = default_level_;
  size_t best = 0;
  bool matched = false;
  for (const auto& [name, directive_level] : directives_) {
    // The longest matching name wins; >= lets a later directive replace an earlier one for the
    // same name.
    if (target_matches(target, name) && (!matched || name.size() >= best)) {
      limit = directive_level;
      best = name.size();
      matched = true;
    }
  }
  return level <= limit;
}

// A directive can be more verbose than the default, so a level above this result is refused for
// every target.
Level LevelFilter::max_level() const {
  Level most = default_level_;
  for (const auto& d : directives_) most = std::max(most, d.second);
  return most;
}

void LevelFilter::add_directive(std::string target, Level level) {
  directives_.emplace_back(std::move(target), level);
}

// "warn,net=debug,db" gives default Warn, net at Debug and db at Trace. A missing or non-UTF-8
// value falls back to Info without a warning.
ParsedLevelFilter parse_level_filter(std::optional<std::string_view> value) {
  ParsedLevelFilter out;
  if (!value || !is_valid_utf8(*value)) {
    out.filter.set_default(Level::Info);
    return out;
  }
  std::string_view rest = *value;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view entry = trim(rest.substr(0, comma));
    if (!entry.empty()) {
      const size_t eq = entry.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(entry)) {
          out.filter.set_default(*level);
        } else {
          // A lone word that is no level names a target and opens it fully, so a misspelt level
          // lands here without a warning.
          out.filter.add_directive(std::string(entry), Level::Trace);
        }
      } else if (entry.find('=', eq + 1) != std::string_view::npos) {
        out.warnings.push_back(fmt::format("invalid logging directive '{}'", entry));
      } else {
        const std::string_view target = trim(entry.substr(0, eq));
        const std::string_view word = trim(entry.substr(eq + 1));
        // "net=" counts as "net" alone, hence Trace.
        const auto level = word.empty() ? std::optional<Level>(Level::Trace) : parse_level(word);
        if (!level) {
          out.warnings.push_back(fmt::format("invalid logging directive '{}'", word));
        } else if (target.empty()) {
          out.filter.set_default(*level);
        } else {
          out.filter.add_directive(std::string(target), *level);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace zorv_log
