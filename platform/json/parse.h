// Reading JSON text into a Value. Exactly one value, surrounded by optional JSON white space
// (space, tab, line feed, carriage return). Syntax errors name the problem and its line and
// column. Any thread.
#pragma once

#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace json {

struct ParseOptions {
  // Nesting deeper than this fails with "recursion limit exceeded" (protects the stack).
  size_t max_depth = 128;
  // Record every value's end position so that record errors can say where they are.
  bool positions = true;
};

base::Result<Value, Error> parse(std::string_view text, const ParseOptions& options = {});

// Checks the text as parse() does, with the same errors, without keeping any of it: memory
// stays small whatever the text holds.
base::Status<Error> validate(std::string_view text, const ParseOptions& options = {});

// Checks that the text holds exactly one valid JSON value and keeps it as written (white
// space around it removed).
base::Result<RawValue, Error> parse_raw(std::string_view text);

}  // namespace json
