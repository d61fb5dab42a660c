#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quorvane_help_document/help_section.h"
#include "quorvane_help_document/page_language.h"

namespace {

using quorvane_help_document::file_name;
using quorvane_help_document::parse_section;

TEST(FileName, PicksThePageOfTheLocaleAndFallsBackToEnglish) {
  struct Case {
    std::string_view locale;
    std::string_view page;
  };
  constexpr Case kCases[] = {
      {"JA", "ja.html"},           {"ja-JP", "ja.html"},        {"de-AT", "de.html"},
      {"fr", "fr.html"},           {"FR-ca", "fr.html"},        {"es-419", "es.html"},
      {"zh-CN", "zh-Hans.html"},   {"zh-SG", "zh-Hans.html"},   {"zh-Hans", "zh-Hans.html"},
      {"zh-Hans-CN", "zh-Hans.html"},
      {"zh-Hant-TW", "en.html"},   {"zh-TW", "en.html"},        {"zh", "en.html"},
      {"zh-hant", "en.html"},      {"zh_CN", "en.html"},        {"zh-han", "en.html"},
      {"en-GB", "en.html"},        {"en", "en.html"},           {"it", "en.html"},
      {"j", "en.html"},            {"", "en.html"},
  };
  for (const Case& c : kCases) EXPECT_EQ(file_name(c.locale), c.page) << c.locale;
}

TEST(ParseSection, NoSectionIsNoneAndAValidIdIsKept) {
  auto none = parse_section(std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  for (const std::string& id : {std::string("how-to"), std::string("Input_Gain-2"),
                                std::string("x"), std::string(64, 'a')}) {
    auto parsed = parse_section(id);
    ASSERT_TRUE(parsed.ok()) << id;
    ASSERT_TRUE(parsed->has_value());
    EXPECT_EQ((*parsed)->id(), id);
  }
}

TEST(ParseSection, RefusesAnythingElseNamingTheText) {
  for (const std::string& text :
       {std::string(), std::string(65, 'a'), std::string("how to"), std::string("a#b"),
        std::string("../en"), std::string("a.b"), std::string("\xC3\xA9t\xC3\xA9"),
        std::string("a\0b", 3)}) {
    auto parsed = parse_section(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().code(), pelvar_error::StatusCode::InvalidArgument);
    EXPECT_EQ(parsed.error().message(), "Invalid help document section: " + text);
  }
}

}  // namespace
