#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_help_document/help_document.h"

namespace {

using quorvane_help_document::EmbeddedHelpDocument;
using quorvane_help_document::HelpFile;
using quorvane_help_document::parse_section;
using Problems = std::vector<std::string>;

constexpr std::string_view kPage =
    "<link rel=\"stylesheet\" href=\"./assets/help.css\" />\n"
    "<img src=\"./assets/controls.svg\" alt=\"\" />\n"
    "<details id=\"ceiling\"><p id=\"inflate-enable\">Text</p></details>\n";

std::vector<HelpFile> complete_guide() {
  return {{"assets/help.css", "body {}"}, {"assets/controls.svg", "<svg/>"}, {"en.html", kPage},
          {"ja.html", kPage}, {"de.html", kPage}, {"fr.html", kPage}, {"es.html", kPage},
          {"zh-Hans.html", kPage}};
}

Problems missing(const std::vector<HelpFile>& files) {
  return EmbeddedHelpDocument{"Test Product", files}.missing_references();
}

TEST(MissingReferences, NamesMissingPagesBadPagesAndMissingAssetsInLanguageOrder) {
  EXPECT_EQ(missing(complete_guide()), Problems{});
  EXPECT_EQ(missing({}), (Problems{"en.html: (guide itself)", "ja.html: (guide itself)",
                                   "de.html: (guide itself)", "fr.html: (guide itself)",
                                   "es.html: (guide itself)", "zh-Hans.html: (guide itself)"}));

  auto without_picture = complete_guide();
  without_picture.erase(without_picture.begin() + 1);
  EXPECT_EQ(missing(without_picture),
            (Problems{"en.html: assets/controls.svg", "ja.html: assets/controls.svg",
                      "de.html: assets/controls.svg", "fr.html: assets/controls.svg",
                      "es.html: assets/controls.svg", "zh-Hans.html: assets/controls.svg"}));

  // A page that is not UTF-8 is not searched; a missing page is named where its language comes.
  std::vector<HelpFile> damaged = {{"assets/help.css", "body {}"},
                                   {"en.html", "\"./assets/help.css\" \"./assets/gone.png\""},
                                   {"ja.html", "\xFF \"./assets/gone.png\""},
                                   {"fr.html", "\"./assets/help.css\""},
                                   {"es.html", "\"./assets/help.css\""},
                                   {"zh-Hans.html", "\"./assets/unclosed"}};
  EXPECT_EQ(missing(damaged), (Problems{"en.html: assets/gone.png", "ja.html: (not UTF-8)",
                                        "de.html: (guide itself)", "zh-Hans.html: assets/unclosed"}));
}

TEST(HasSection, FindsTheQuotedAnchorOfANamedPageOnly) {
  const auto files = complete_guide();
  const EmbeddedHelpDocument document{"Test Product", files};
  EXPECT_TRUE(document.has_section("en.html", **parse_section("ceiling")));
  EXPECT_TRUE(document.has_section("zh-Hans.html", **parse_section("inflate-enable")));
  EXPECT_FALSE(document.has_section("en.html", **parse_section("inflate")));  // a prefix only
  EXPECT_FALSE(document.has_section("en.html", **parse_section("curve")));
  EXPECT_FALSE(document.has_section("it.html", **parse_section("ceiling")));
  EXPECT_FALSE(document.has_section("assets/help.css", **parse_section("ceiling")));

  const std::vector<HelpFile> broken = {{"en.html", "\xC3 <p id=\"ceiling\">"}};
  EXPECT_FALSE((EmbeddedHelpDocument{"Test Product", broken}.has_section(
      "en.html", **parse_section("ceiling"))));
}

}  // namespace
