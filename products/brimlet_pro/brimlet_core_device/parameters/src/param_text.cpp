#include "parameters/param_text.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "parameters/conversions.h"

namespace brimlet_core_device::parameters {
namespace {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;
using ParseResult = base::Result<double, PelvarError>;

// UTF-8 forms of the Unicode white-space characters beyond ASCII.
constexpr std::array<std::string_view, 14> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
};
constexpr std::array<std::string_view, 5> kMoreWideSpaces = {
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t wide_space_prefix(std::string_view s) {
  for (std::string_view w : kWideSpaces)
    if (s.starts_with(w)) return w.size();
  for (std::string_view w : kMoreWideSpaces)
    if (s.starts_with(w)) return w.size();
  return 0;
}

size_t wide_space_suffix(std::string_view s) {
  for (std::string_view w : kWideSpaces)
    if (s.ends_with(w)) return w.size();
  for (std::string_view w : kMoreWideSpaces)
    if (s.ends_with(w)) return w.size();
  return 0;
}

std::string_view trim(std::string_view s) {
  for (;;) {
    if (!s.empty() && is_ascii_space(s.front())) {
      s.remove_prefix(1);
    } else if (size_t n = wide_space_prefix(s)) {
      s.remove_prefix(n);
    } else {
      break;
    }
  }
  for (;;) {
    if (!s.empty() && is_ascii_space(s.back())) {
      s.remove_suffix(1);
    } else if (size_t n = wide_space_suffix(s)) {
      s.remove_suffix(n);
    } else {
      break;
    }
  }
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a decimal text whose value lies beyond the double range: true when it is too large
// (rather than too small). Decided from the position of the first significant digit.
bool overflows(std::string_view digits) {
  const size_t e_pos = digits.find_first_of("eE");
  std::string_view mantissa = digits.substr(0, e_pos);
  long long exponent = 0;
  if (e_pos != std::string_view::npos) {
    std::string_view exp_text = digits.substr(e_pos + 1);
    const bool negative = !exp_text.empty() && exp_text.front() == '-';
    if (!exp_text.empty() && (exp_text.front() == '-' || exp_text.front() == '+')) {
      exp_text.remove_prefix(1);
    }
    for (char c : exp_text) {
      exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  const size_t dot = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const long long magnitude =
      first < dot ? static_cast<long long>(dot - first) - 1 : -static_cast<long long>(first - dot);
  return magnitude + exponent > 0;
}

bool is_infinity_word(std::string_view s) {
  constexpr std::string_view kWord = "infinity";
  if (s.size() != 3 && s.size() != kWord.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != kWord[i]) return false;
  }
  return true;
}

// A decimal number in the usual notation (sign, fraction, exponent). A text too large for a
// double and the words "inf" and "infinity" read as an infinity, which the range clamps turn
// into the end of the range, as a user typing a huge value means. Not-a-number is refused: it
// has no place in a range and the caller would have nothing sound to store.
std::optional<double> read_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0.0;
  if (is_infinity_word(body)) {
    value = std::numeric_limits<double>::infinity();
  } else {
    if (body.empty() || !(is_digit(body.front()) || body.front() == '.')) return std::nullopt;
    const char* end = body.data() + body.size();
    const auto [ptr, ec] = std::from_chars(body.data(), end, value, std::chars_format::general);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      value = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{}) {
      return std::nullopt;
    }
  }
  if (std::isnan(value)) return std::nullopt;
  return negative ? -value : value;
}

PelvarError invalid(std::string message) {
  return PelvarError(StatusCode::InvalidArgument, std::move(message));
}

// A percentage in tenths, halves away from zero, as the page's fine steps and the guide write it;
// a whole percent without ".0" ("100 %", "37.5 %", "0 %"). The shortest form of 100 x showed
// what its double happens to hold: nine wheel steps down from 100 % read "90.99999999999999 %".
std::string percent_text(double percent) {
  // + 0.0 turns a negative zero into zero so that it never reads "-0 %".
  const double tenths = std::round(percent * 10.0) + 0.0;
  if (std::fmod(tenths, 10.0) == 0.0) return fmt::format("{:.0f} %", tenths / 10.0);
  return fmt::format("{:.1f} %", tenths / 10.0);
}

}  // namespace

std::string format_param_value(BrimletParamId row, double x) {
  const ParameterKind& kind = definition(row).kind;
  if (std::holds_alternative<DecibelKind>(kind)) {
    std::string text = fmt::format("{:.1f} dB", normalized_to_decibel(row, x));
    // A value just below zero (a host's single-precision automation) rounds to "-0.0"; zero
    // has no sign.
    if (text == "-0.0 dB") text.erase(0, 1);
    return text;
  }
  if (std::holds_alternative<PercentKind>(kind)) return percent_text(100.0 * clamp01(x));
  if (std::holds_alternative<BipolarKind>(kind)) {
    const double v = (2.0 * clamp01(x) - 1.0) * 100.0;
    // Halves away from zero; the constant is the largest double below 0.5 so that values just
    // under a half do not round up through the addition.
    const double rounded = std::trunc(v + std::copysign(0.49999999999999994, v));
    if (rounded == 0.0) return "0";
    return fmt::format("{:+.0f}", rounded);
  }
  return x >= 0.5 ? "On" : "Off";
}

ParseResult parse_decibel_text(std::string_view text, std::string_view name) {
  std::string_view t = trim(text);
  if (t.ends_with("dB")) t = trim(t.substr(0, t.size() - 2));
  if (auto v = read_decimal(t)) return *v;
  return base::err(invalid(fmt::format("Invalid {} dB value", name)));
}

ParseResult parse_percent_text(std::string_view text, std::string_view name) {
  std::string_view t = trim(text);
  if (t.ends_with("%")) t = trim(t.substr(0, t.size() - 1));
  if (auto v = read_decimal(t)) return *v;
  return base::err(invalid(fmt::format("Invalid {} percent value", name)));
}

ParseResult parse_bipolar_text(std::string_view text, std::string_view name) {
  if (auto v = read_decimal(trim(text))) return *v;
  return base::err(invalid(fmt::format("Invalid {} value", name)));
}

ParseResult parse_toggle_text(std::string_view text, std::string_view name) {
  std::string lowered(trim(text));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "0" || lowered == "off" || lowered == "false") return 0.0;
  if (lowered == "1" || lowered == "on" || lowered == "true") return 1.0;
  return base::err(invalid(fmt::format("Invalid {} choice: {}", name, text)));
}

ParseResult parse_param_value(BrimletParamId row, std::string_view text) {
  const ParameterKind& kind = definition(row).kind;
  const std::string_view name = param_name(row);
  ParseResult plain = std::holds_alternative<DecibelKind>(kind)   ? parse_decibel_text(text, name)
                      : std::holds_alternative<PercentKind>(kind) ? parse_percent_text(text, name)
                      : std::holds_alternative<BipolarKind>(kind) ? parse_bipolar_text(text, name)
                                                                  : parse_toggle_text(text, name);
  if (!plain.ok()) return base::err(std::move(plain).error());
  if (std::holds_alternative<DecibelKind>(kind)) return decibel_to_normalized(row, *plain);
  if (std::holds_alternative<PercentKind>(kind)) return percent_to_normalized(row, *plain);
  if (std::holds_alternative<BipolarKind>(kind)) return bipolar_to_normalized(row, *plain);
  return *plain;
}

}  // namespace brimlet_core_device::parameters
