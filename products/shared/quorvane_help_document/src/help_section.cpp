#include "quorvane_help_document/help_section.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane_help_document {
namespace {

constexpr bool is_section_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

base::Result<std::optional<HelpSection>, pelvar_error::PelvarError> parse_section(
    std::optional<std::string_view> section) {
  if (!section) return std::optional<HelpSection>();
  const std::string_view text = *section;
  if (text.empty() || text.size() > kMaxSectionLength ||
      !std::all_of(text.begin(), text.end(), is_section_char)) {
    return base::err(pelvar_error::PelvarError(
        pelvar_error::StatusCode::InvalidArgument,
        fmt::format("Invalid help document section: {}", text)));
  }
  return std::optional<HelpSection>(HelpSection(std::string(text)));
}

}  // namespace quorvane_help_document
