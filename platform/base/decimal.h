// Unsigned 32-bit decimal numbers as pages and tools write them into tokens and headers:
// digits only, optionally after one "+", at most 4294967295; nothing else, not even blanks.
// A failure says why, in the wording of the standard number parsers. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace base {

enum class DecimalError : uint8_t { Empty, InvalidDigit, TooLarge };

// "cannot parse integer from empty string", "invalid digit found in string" (also for a lone
// sign), "number too large to fit in target type".
constexpr std::string_view decimal_error_text(DecimalError error) {
  switch (error) {
    case DecimalError::Empty:
      return "cannot parse integer from empty string";
    case DecimalError::InvalidDigit:
      return "invalid digit found in string";
    case DecimalError::TooLarge:
      return "number too large to fit in target type";
  }
  return "";
}

// Digits are read from the left, so "99999999999x" is too large rather than invalid.
inline Result<uint32_t, DecimalError> parse_u32_decimal(std::string_view text) {
  if (text.empty()) return err(DecimalError::Empty);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return err(DecimalError::InvalidDigit);
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return err(DecimalError::InvalidDigit);
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return err(DecimalError::TooLarge);
  }
  return static_cast<uint32_t>(value);
}

}  // namespace base
