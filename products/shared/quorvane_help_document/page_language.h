// Which page of the user guide serves a locale. The guide has six languages; every other locale
// reads the English page. Pure; any thread.
#pragma once

#include <array>
#include <string_view>

namespace quorvane_help_document {

// The guide's language codes in the order its completeness is checked.
inline constexpr std::array<std::string_view, 6> kLanguageCodes = {"en", "ja", "de",
                                                                   "fr", "es", "zh-Hans"};

// "en.html", "ja.html", "de.html", "fr.html", "es.html" or "zh-Hans.html". The locale is
// matched without regard to ASCII case: "ja", "de", "fr" and "es" by their first two letters
// (de-AT, es-419), Simplified Chinese as zh-Hans…, zh-CN… or zh-SG…; all else is English
// (zh, zh-Hant, zh-TW, zh_CN, en-GB, one letter, nothing).
std::string_view file_name(std::string_view locale);

}  // namespace quorvane_help_document
