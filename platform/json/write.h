// Writing Values as JSON text: compact (no white space) or pretty (two-space indentation, no
// final newline), members in insertion order or sorted by key bytes. Also the number and
// string forms on their own, for writers that build text directly. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace json {

struct WriteOptions {
  bool pretty = false;
  // Members in ascending byte order of their keys (stable for repeated keys).
  bool sort_keys = false;
};

std::string write(const Value& value, const WriteOptions& options = {});
inline std::string write_compact(const Value& value) { return write(value, {}); }
inline std::string write_pretty(const Value& value) { return write(value, {.pretty = true}); }
void write_to(std::string& out, const Value& value, const WriteOptions& options = {});

// Shortest text that reads back as the same double; whole numbers keep ".0"; an exponent
// ("1e-6", "2.5e-7", "1e16") for magnitudes below 1e-5 (zero aside) or of 1e16 and more;
// "null" when not finite.
void append_f64(std::string& out, double value);
std::string format_f64(double value);
// The same rules with the shortest text that reads back as the same 32-bit float.
void append_f32(std::string& out, float value);
std::string format_f32(float value);
// A number as written: its source text when it has one, else the rules above.
void append_number(std::string& out, const Number& number);

// A JSON string in quotes: \" and \\ escaped, \b \t \n \f \r, other control characters as
// \u00XX (lower-case hex); '/', DEL and non-ASCII text unchanged.
void append_quoted(std::string& out, std::string_view text);
std::string quoted(std::string_view text);

}  // namespace json
