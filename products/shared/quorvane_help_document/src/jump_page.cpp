#include "quorvane_help_document/jump_page.h"

#include <fmt/format.h>

namespace quorvane_help_document {
namespace {

constexpr std::string_view kPageSuffix = ".html";

}  // namespace

std::string jump_page_name(std::string_view page, const HelpSection& section) {
  std::string_view language = page;
  if (language.ends_with(kPageSuffix)) language.remove_suffix(kPageSuffix.size());
  return fmt::format("jump-{}-{}.html", language, section.id());
}

std::string jump_page_text(std::string_view page, const HelpSection& section) {
  // The section is checked to be letters, digits, "-" and "_", and the page is one of the
  // guide's own names, so the target goes in without escaping.
  const std::string target = fmt::format("./{}#{}", page, section.id());
  return fmt::format(
      "<!doctype html>\n"
      "<html><head><meta charset=\"utf-8\" /><meta http-equiv=\"refresh\" content=\"0;url={0}\" />"
      "<script>location.replace(\"{0}\");</script></head><body></body></html>\n",
      target);
}

}  // namespace quorvane_help_document
