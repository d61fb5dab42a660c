#include "quorvane_help_document/page_language.h"

#include <string>

namespace quorvane_help_document {

std::string_view file_name(std::string_view locale) {
  std::string lower(locale);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.size() < 2) return "en.html";
  const std::string_view prefix = std::string_view(lower).substr(0, 2);
  if (prefix == "ja") return "ja.html";
  if (prefix == "de") return "de.html";
  if (prefix == "fr") return "fr.html";
  if (prefix == "es") return "es.html";
  if (lower.starts_with("zh-hans") || lower.starts_with("zh-cn") || lower.starts_with("zh-sg")) {
    return "zh-Hans.html";
  }
  return "en.html";
}

}  // namespace quorvane_help_document
