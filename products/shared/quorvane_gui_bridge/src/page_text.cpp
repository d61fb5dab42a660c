#include "quorvane_gui_bridge/page_text.h"

#include <array>

#include "base/utf8.h"
#include "zorv_log/outside_text.h"

namespace quorvane_gui_bridge {

namespace {

bool starts_with_any_case(std::string_view text, size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (size_t k = 0; k < lower.size(); ++k) {
    char c = text[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[k]) return false;
  }
  return true;
}

bool contains_any_case(std::string_view text, std::string_view lower) {
  for (size_t at = 0; at < text.size(); ++at) {
    if (starts_with_any_case(text, at, lower)) return true;
  }
  return false;
}

// Where an address ends: characters that never stand unescaped inside one.
bool ends_address(char c) {
  static constexpr std::string_view kEnds = "\"'`()<>[]{}|\\^";
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F ||
         kEnds.find(c) != std::string_view::npos;
}

// Whether ":<digits>" groups run from `at` to the address's end: a stack frame's line and
// column, which stay.
bool line_and_column_at(std::string_view text, size_t at) {
  size_t i = at;
  while (i < text.size() && text[i] == ':') {
    size_t digits = i + 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == i + 1) return false;
    i = digits;
  }
  return i > at && (i == text.size() || ends_address(text[i]));
}

// The length of the marker that starts a query (or a bare token parameter) at `at`, or 0.
size_t query_marker_at(std::string_view text, size_t at) {
  if (text[at] == '?') return 1;
  static constexpr std::array<std::string_view, 3> kMarkers = {"%3f", "token=", "token%3d"};
  for (std::string_view marker : kMarkers) {
    if (starts_with_any_case(text, at, marker)) return marker.size();
  }
  return 0;
}

}  // namespace

std::string without_bridge_queries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t marker = query_marker_at(text, i);
    if (marker == 0) {
      out += text[i++];
      continue;
    }
    size_t end = i + marker;
    while (end < text.size() && !ends_address(text[end]) && !line_and_column_at(text, end)) ++end;
    // Any query inside this one ends where it does: what passes here passes whole, which
    // keeps the work linear however many "?" a text holds.
    const std::string_view query = text.substr(i, end - i);
    if (!contains_any_case(query, "bridge") && !contains_any_case(query, "token")) out += query;
    i = end;
  }
  return out;
}

std::string page_text_for_log(std::string_view text, size_t max_chars) {
  return zorv_log::escape_outside_text(base::first_chars(without_bridge_queries(text), max_chars));
}

}  // namespace quorvane_gui_bridge
