#include "guide_pages/guide_pages.h"

#include <fmt/format.h>

#include <set>

namespace guide_pages {
namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kSeparator = " = ";
constexpr std::string_view kLanguage = "lang";
constexpr std::string_view kCurrent = "current ";

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

bool is_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!is_key_char(c)) return false;
  return true;
}

base::Err<GuideError> fail(std::string message) { return base::err(GuideError{std::move(message)}); }

// Calls `literal` for each stretch of plain text and `placeholder` for the inside of each
// "{{...}}", in order; stops at the first error either gives.
template <class Literal, class Placeholder>
base::Result<base::Unit, GuideError> walk(std::string_view page_template, Literal&& literal,
                                          Placeholder&& placeholder) {
  size_t at = 0;
  while (at < page_template.size()) {
    const size_t open = page_template.find(kOpen, at);
    if (open == std::string_view::npos) {
      literal(page_template.substr(at));
      break;
    }
    literal(page_template.substr(at, open - at));
    const size_t close = page_template.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) {
      return fail(fmt::format("template: placeholder at byte {} is not closed with }}}}", open));
    }
    const std::string_view inside =
        page_template.substr(open + kOpen.size(), close - open - kOpen.size());
    if (auto done = placeholder(inside); !done.ok()) return done;
    at = close + kClose.size();
  }
  return base::Unit{};
}

// A placeholder that names a text (not the language or the current-page marker).
bool is_text_placeholder(std::string_view inside) {
  return inside != kLanguage && !inside.starts_with(kCurrent);
}

}  // namespace

base::Result<TextTable, GuideError> parse_text_table(std::string_view content,
                                                     std::string_view source) {
  TextTable table;
  size_t number = 0;
  while (!content.empty()) {
    ++number;
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t separator = line.find(kSeparator);
    const std::string_view key =
        separator == std::string_view::npos ? line : line.substr(0, separator);
    if (separator == std::string_view::npos || !is_key(key)) {
      return fail(fmt::format("{}:{}: expected \"key = text\"", source, number));
    }
    if (!table.emplace(key, line.substr(separator + kSeparator.size())).second) {
      return fail(fmt::format("{}:{}: {} is given twice", source, number, key));
    }
  }
  return table;
}

base::Result<std::vector<std::string>, GuideError> template_keys(std::string_view page_template) {
  std::vector<std::string> keys;
  std::set<std::string, std::less<>> seen;
  auto walked = walk(
      page_template, [](std::string_view) {},
      [&](std::string_view inside) -> base::Result<base::Unit, GuideError> {
        if (!is_text_placeholder(inside)) return base::Unit{};
        if (!is_key(inside)) return fail(fmt::format("template: {{{{{}}}}} is no key", inside));
        if (seen.emplace(inside).second) keys.emplace_back(inside);
        return base::Unit{};
      });
  if (!walked.ok()) return base::err(std::move(walked).error());
  return keys;
}

base::Result<std::string, GuideError> fill_page(std::string_view page_template,
                                                const TextTable& texts, std::string_view language,
                                                std::string_view source) {
  std::string page;
  page.reserve(page_template.size() * 2);
  std::set<std::string_view> used;
  auto walked = walk(
      page_template, [&](std::string_view literal) { page += literal; },
      [&](std::string_view inside) -> base::Result<base::Unit, GuideError> {
        if (inside == kLanguage) {
          page += language;
        } else if (inside.starts_with(kCurrent)) {
          if (inside.substr(kCurrent.size()) == language) page += " aria-current=\"page\"";
        } else if (auto text = texts.find(inside); text != texts.end()) {
          page += text->second;
          used.insert(text->first);
        } else {
          return fail(fmt::format("{}: no text for {}", source, inside));
        }
        return base::Unit{};
      });
  if (!walked.ok()) return base::err(std::move(walked).error());
  for (const auto& [key, text] : texts) {
    if (!used.contains(key)) {
      return fail(fmt::format("{}: {} is not used by the template", source, key));
    }
  }
  return page;
}

}  // namespace guide_pages
