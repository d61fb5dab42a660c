#include "json/error.h"

#include <charconv>
#include <cmath>

#include "base/debug_quoted.h"

namespace json {
namespace {

// A float as the established reader texts show it: plain decimal (never an exponent), the
// shortest digits that read back, ".0" on whole numbers; "NaN", "inf", "-inf".
std::string plain_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

Error::Error(std::string message, Position at) : text_(std::move(message)), position_(at) {
  reason_size_ = text_.size();
  if (at.known()) {
    text_ += " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
  }
}

std::string describe_unexpected(const Value& value) {
  switch (value.kind()) {
    case Kind::Null: return "unit value";
    case Kind::Bool: return *value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Number: {
      const Number& n = *value.as_number();
      if (auto u = n.as_u64()) return "integer `" + std::to_string(*u) + "`";
      if (n.form() == Number::Form::Int) return "integer `" + std::to_string(*n.as_i64()) + "`";
      return "floating point `" + plain_float(n.as_f64()) + "`";
    }
    case Kind::String: return "string " + base::debug_quoted(*value.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "unit value";
}

Error invalid_type(const Value& found, std::string_view expected) {
  return Error("invalid type: " + describe_unexpected(found) + ", expected " +
                   std::string(expected),
               found.position());
}

Error invalid_value(const Value& found, std::string_view expected) {
  return Error("invalid value: " + describe_unexpected(found) + ", expected " +
                   std::string(expected),
               found.position());
}

Error invalid_length(size_t length, std::string_view expected, Position at) {
  return Error("invalid length " + std::to_string(length) + ", expected " + std::string(expected),
               at);
}

Error missing_field(std::string_view field, Position at) {
  return Error("missing field `" + std::string(field) + "`", at);
}

Error duplicate_field(std::string_view field, Position at) {
  return Error("duplicate field `" + std::string(field) + "`", at);
}

Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected,
                      Position at) {
  std::string text = "unknown variant `" + std::string(variant) + "`, ";
  if (expected.empty()) {
    text += "there are no variants";
  } else if (expected.size() == 1) {
    text += "expected `" + std::string(expected[0]) + "`";
  } else if (expected.size() == 2) {
    text += "expected `" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
  } else {
    text += "expected one of ";
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) text += ", ";
      text += "`" + std::string(expected[i]) + "`";
    }
  }
  return Error(std::move(text), at);
}

Error custom(std::string message, const Value& at) {
  return Error(std::move(message), at.position());
}

}  // namespace json
