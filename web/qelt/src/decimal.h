// Unsigned 32-bit decimal numbers as the page writes them into tokens and headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qelt {

// Digits only, optionally after one "+", at most 4294967295; nothing else, not even blanks.
inline std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace qelt
