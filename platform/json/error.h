// Errors of the JSON reader and of the record readers built on it. The message texts follow
// the established serde-style wording ("missing field `x`", "invalid type: integer `5`,
// expected a string", ...), with " at line L column C" appended when the offending value came
// from a parsed text. Any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace json {

class Error {
 public:
  Error() = default;
  // A message about a place in the text (position unknown: the message stays as it is).
  explicit Error(std::string message, Position at = {});

  // The full text, position included: "expected value at line 1 column 1".
  const std::string& message() const { return text_; }
  // The text without the position part.
  std::string_view reason() const { return std::string_view(text_).substr(0, reason_size_); }
  Position position() const { return position_; }

  friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  size_t reason_size_ = 0;
  Position position_;
};

// How a value is named in type and value errors: "boolean `true`", "integer `5`",
// "floating point `3.0`", "string \"abc\"", "unit value", "sequence", "map".
std::string describe_unexpected(const Value& value);

// The standard record-reader errors.
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(size_t length, std::string_view expected, Position at = {});
Error missing_field(std::string_view field, Position at = {});
Error duplicate_field(std::string_view field, Position at = {});
// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "expected `a`", "expected `a` or `b`").
Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected,
                      Position at = {});
// A reader's own message about a value (positioned at that value when it was parsed).
Error custom(std::string message, const Value& at);

}  // namespace json
