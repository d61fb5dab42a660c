#include "help_document/help_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "quorvane_help_document/page_language.h"
#include "quorvane_product_data/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using brimlet_core_device::help_document::HELP_DOCUMENT;
using quorvane_help_document::EmbeddedHelpDocument;
using quorvane_help_document::HelpFile;
using quorvane_help_document::parse_section;

std::set<std::string> matches(std::string_view text, const std::regex& pattern) {
  std::set<std::string> found;
  const std::string copy(text);
  for (auto it = std::sregex_iterator(copy.begin(), copy.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

std::string_view bytes_of(std::string_view name) {
  const HelpFile* file = HELP_DOCUMENT.find(name);
  return file == nullptr ? std::string_view() : file->bytes;
}

TEST(BrimletHelpDocument, CarriesTheSeventeenFilesUnchangedAndComplete) {
  const fs::path resources = BRIMLET_RESOURCES_DIR;
  const fs::path pages = BRIMLET_GUIDE_PAGES_DIR;
  const fs::path fonts = resources / "node_modules/@fontsource";
  struct Expected {
    std::string_view name;
    fs::path source;
  };
  const Expected kExpected[] = {
      {"assets/help.css", resources / "help/assets/help.css"},
      {"assets/help.js", resources / "help/assets/help.js"},
      {"de.html", pages / "de.html"},
      {"en.html", pages / "en.html"},
      {"es.html", pages / "es.html"},
      {"fr.html", pages / "fr.html"},
      {"ja.html", pages / "ja.html"},
      {"zh-Hans.html", pages / "zh-Hans.html"},
      {"assets/brimlet_pro_controls.svg", resources / "help/assets/brimlet_pro_controls.svg"},
      {"assets/fonts/inter-latin-400-normal.woff2",
       fonts / "inter/files/inter-latin-400-normal.woff2"},
      {"assets/fonts/inter-latin-600-normal.woff2",
       fonts / "inter/files/inter-latin-600-normal.woff2"},
      {"assets/fonts/inter-latin-700-normal.woff2",
       fonts / "inter/files/inter-latin-700-normal.woff2"},
      {"assets/fonts/noto-sans-jp-japanese-400-normal.woff2",
       fonts / "noto-sans-jp/files/noto-sans-jp-japanese-400-normal.woff2"},
      {"assets/fonts/noto-sans-jp-japanese-500-normal.woff2",
       fonts / "noto-sans-jp/files/noto-sans-jp-japanese-500-normal.woff2"},
      {"assets/fonts/noto-sans-jp-japanese-600-normal.woff2",
       fonts / "noto-sans-jp/files/noto-sans-jp-japanese-600-normal.woff2"},
      {"assets/fonts/noto-sans-jp-japanese-700-normal.woff2",
       fonts / "noto-sans-jp/files/noto-sans-jp-japanese-700-normal.woff2"},
      {"assets/fonts/noto-sans-sc-chinese-simplified-400-normal.woff2",
       fonts / "noto-sans-sc/files/noto-sans-sc-chinese-simplified-400-normal.woff2"},
  };
  EXPECT_EQ(HELP_DOCUMENT.folder_name, "Brimlet Pro");
  ASSERT_EQ(HELP_DOCUMENT.files.size(), std::size(kExpected));
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    EXPECT_EQ(HELP_DOCUMENT.files[i].name, kExpected[i].name);
    auto source = quorvane_product_data::read_whole_file(kExpected[i].source);
    ASSERT_TRUE(source.ok()) << kExpected[i].source;
    EXPECT_TRUE(HELP_DOCUMENT.files[i].bytes == *source) << kExpected[i].name;
  }
  EXPECT_EQ(HELP_DOCUMENT.missing_references(), std::vector<std::string>{});
}

TEST(BrimletHelpDocument, WithoutThePictureEveryPageMissesIt) {
  std::vector<HelpFile> files;
  for (const HelpFile& file : HELP_DOCUMENT.files) {
    if (file.name != "assets/brimlet_pro_controls.svg") files.push_back(file);
  }
  std::vector<std::string> expected;
  for (std::string_view code : quorvane_help_document::kLanguageCodes) {
    expected.push_back(std::string(quorvane_help_document::file_name(code)) +
                       ": assets/brimlet_pro_controls.svg");
  }
  EXPECT_EQ((EmbeddedHelpDocument{"Brimlet Pro", files}.missing_references()), expected);
}

// The editor's help buttons open these sections, in whatever language the editor shows.
TEST(BrimletHelpDocument, EveryPageHasTheSectionsTheEditorOpens) {
  const std::set<std::string> kSections = {
      "overview", "signal-flow", "quick-start", "controls", "input-gain", "ceiling",
      "clean-below", "curve", "soft-clip", "inflate", "dry-wet", "output-gain", "bypass",
      "oversampling", "phase-mode", "filter-order", "adaa", "strict-ceiling", "latency",
      "monitoring", "delta", "loudness-match", "transfer-curve", "clip-bounds-link", "meters",
      "clip-trace", "meter-scale", "loudness", "loudness-reference", "presets", "settings",
      "language", "hover-help", "frame-rate", "crash-reports", "support-file",
      "mouse-and-keyboard", "getting-started", "clipper", "quality", "listening", "workflow"};
  const std::regex id_attribute("id=\"([^\"]+)\"");
  const std::regex fragment_link("href=\"#([^\"]+)\"");
  for (std::string_view code : quorvane_help_document::kLanguageCodes) {
    const std::string_view page = quorvane_help_document::file_name(code);
    EXPECT_EQ(matches(bytes_of(page), id_attribute), kSections) << page;
    for (const std::string& id : kSections) {
      EXPECT_TRUE(HELP_DOCUMENT.has_section(page, **parse_section(id))) << page << " " << id;
    }
    // Every link inside the page lands on a section.
    for (const std::string& target : matches(bytes_of(page), fragment_link)) {
      EXPECT_TRUE(kSections.count(target)) << page << " links to #" << target;
    }
  }
}

TEST(BrimletHelpDocument, TheStyleSheetUsesExactlyTheFontsOfTheTable) {
  const std::set<std::string> used =
      matches(bytes_of("assets/help.css"), std::regex("url\\(\"\\./(fonts/[^\"]+)\"\\)"));
  std::set<std::string> carried;
  for (const HelpFile& file : HELP_DOCUMENT.files) {
    if (file.name.starts_with("assets/fonts/")) carried.insert(std::string(file.name.substr(7)));
  }
  EXPECT_EQ(carried.size(), 8u);
  EXPECT_EQ(used, carried);
}

TEST(BrimletHelpDocument, OpensTheJapanesePageAtASectionFromTheTemporaryFolder) {
  std::string templ = (fs::temp_directory_path() / "brimlet_help_XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", templ.c_str(), 1);

  auto target = HELP_DOCUMENT.materialize_target(quorvane_help_document::file_name("JA"),
                                                 *parse_section("ceiling"));
  old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  ASSERT_TRUE(target.ok()) << target.error().message;
  EXPECT_EQ(target->filename(), "jump-ja-ceiling.html");
  EXPECT_EQ(target->parent_path().parent_path(), fs::path(templ) / "Quorvane/Brimlet Pro/help");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target->parent_path())) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, HELP_DOCUMENT.files.size() + 1);
  fs::remove_all(templ);
}

}  // namespace
