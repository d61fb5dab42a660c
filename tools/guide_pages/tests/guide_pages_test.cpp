#include "guide_pages/guide_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace guide_pages {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemplate =
    "<html lang=\"{{lang}}\"><a href=\"./en.html\"{{current en}}>English</a>"
    "<a href=\"./de.html\"{{current de}}>Deutsch</a><h1>{{page.title}}</h1>"
    "<p>{{intro.1}}</p><title>{{page.title}}</title>";

TEST(GuidePages, FillsTextsLanguageAndTheCurrentPageMarker) {
  auto table = parse_text_table(
      "# a comment\n\npage.title = Handbuch\nintro.1 = Ein <a href=\"#x\">Link</a> = gut\n",
      "de.txt");
  ASSERT_TRUE(table.ok()) << table.error().message;
  auto page = fill_page(kTemplate, *table, "de", "de.txt");
  ASSERT_TRUE(page.ok()) << page.error().message;
  EXPECT_EQ(*page,
            "<html lang=\"de\"><a href=\"./en.html\">English</a>"
            "<a href=\"./de.html\" aria-current=\"page\">Deutsch</a><h1>Handbuch</h1>"
            "<p>Ein <a href=\"#x\">Link</a> = gut</p><title>Handbuch</title>");
  auto keys = template_keys(kTemplate);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(*keys, (std::vector<std::string>{"page.title", "intro.1"}));
}

TEST(GuidePages, RefusesTablesThatDriftFromTheTemplate) {
  struct Case {
    std::string_view table;
    std::string_view page_template;
    std::string_view message;
  };
  const Case cases[] = {
      {"page.title = T\n", kTemplate, "fr.txt: no text for intro.1"},
      {"page.title = T\nintro.1 = I\nintro.2 = stale\n", kTemplate,
       "fr.txt: intro.2 is not used by the template"},
      {"page.title = T\npage.title = U\n", kTemplate, "fr.txt:2: page.title is given twice"},
      {"page.title = T\nintro.1: I\n", kTemplate, "fr.txt:2: expected \"key = text\""},
      {"bad key = T\n", kTemplate, "fr.txt:1: expected \"key = text\""},
      {"page.title = T\n", "<h1>{{page.title</h1>", "template: placeholder at byte 4 is not closed with }}"},
  };
  for (const Case& c : cases) {
    auto table = parse_text_table(c.table, "fr.txt");
    const std::string message =
        table.ok() ? [&] {
          auto page = fill_page(c.page_template, *table, "fr", "fr.txt");
          return page.ok() ? std::string("(filled)") : page.error().message;
        }()
                   : table.error().message;
    EXPECT_EQ(message, c.message) << c.table;
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The guide in the source tree: every language's table holds exactly the texts its page asks
// for, so no language can fall behind another.
TEST(GuidePages, EveryLanguageOfTheGuideHasTheSameKeysAsItsTemplate) {
  const fs::path guide = fs::path(BRIMLET_RESOURCES_DIR) / "help";
  const std::string page_template = read_file(guide / "page.html");
  auto keys = template_keys(page_template);
  ASSERT_TRUE(keys.ok()) << keys.error().message;
  const std::set<std::string> wanted(keys->begin(), keys->end());
  std::set<std::string> languages;
  for (const auto& entry : fs::directory_iterator(guide / "texts")) {
    const std::string name = entry.path().filename().string();
    languages.insert(entry.path().stem().string());
    auto table = parse_text_table(read_file(entry.path()), name);
    ASSERT_TRUE(table.ok()) << table.error().message;
    std::set<std::string> given;
    for (const auto& [key, text] : *table) {
      given.insert(key);
      EXPECT_FALSE(text.empty()) << name << ": " << key;
    }
    EXPECT_EQ(given, wanted) << name;
  }
  EXPECT_EQ(languages, (std::set<std::string>{"de", "en", "es", "fr", "ja", "zh-Hans"}));
}

}  // namespace
}  // namespace guide_pages
