// Text tests that fold ASCII letters only; every other byte, non-ASCII included, compares
// as it is. No allocation. The one way a host's name is compared: the rule table
// (host_name_rules.cpp), the validator test (detected_host.cpp), the wrapper mark
// (plugin_format.cpp), the Logic and GarageBand check (context.cpp) and, through
// host_name_starts_with (detected_host.h), the adapter's Qtractor rules.
#pragma once

#include <string_view>

namespace zorv_host_context {

constexpr char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

constexpr bool equals_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  return true;
}

constexpr bool starts_with_folded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_folded(text.substr(0, prefix.size()), prefix);
}

constexpr bool contains_folded(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return false;
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i)
    if (equals_folded(text.substr(i, pattern.size()), pattern)) return true;
  return false;
}

}  // namespace zorv_host_context
