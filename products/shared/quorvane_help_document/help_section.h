// The section of a user guide page that a help request may ask for, checked before anything is
// written: the id becomes part of a file name and of an address. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pelvar_error/pelvar_error.h"

namespace quorvane_help_document {

// An anchor id of 1 to 64 ASCII letters, digits, "-" and "_". Made only by parse_section.
class HelpSection {
 public:
  const std::string& id() const { return id_; }

  friend bool operator==(const HelpSection&, const HelpSection&) = default;

 private:
  friend base::Result<std::optional<HelpSection>, pelvar_error::PelvarError> parse_section(
      std::optional<std::string_view> section);
  explicit HelpSection(std::string id) : id_(std::move(id)) {}

  std::string id_;
};

inline constexpr size_t kMaxSectionLength = 64;

// No section gives none; a valid id gives the section; anything else is INVALID_ARGUMENT
// "Invalid help document section: {}" with the text as given.
base::Result<std::optional<HelpSection>, pelvar_error::PelvarError> parse_section(
    std::optional<std::string_view> section);

}  // namespace quorvane_help_document
