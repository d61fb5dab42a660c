#include "brimlet_editor_archive/editor_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "quorvane_plugin_diagnostics/gui_reports.h"
#include "quorvane_plugin_diagnostics/product_config.h"
#include "zip/archive_reader.h"

namespace brimlet_editor_archive {
namespace {

namespace fs = std::filesystem;

const fs::path kResources = BRIMLET_RESOURCES_DIR;
const fs::path kGuidePages = BRIMLET_GUIDE_PAGES_DIR;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fonts the page's list names: archive name → file in the font packages.
std::map<std::string, fs::path> listed_fonts() {
  std::map<std::string, fs::path> fonts;
  std::ifstream list(kResources / "editor/fonts.txt");
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    const fs::path file = kResources / "node_modules/@fontsource" / line;
    fonts["fonts/" + file.filename().string()] = file;
  }
  return fonts;
}

// Where an entry of the archive comes from in the source tree.
fs::path source_of(const std::string& name) {
  if (name.starts_with("fonts/")) return listed_fonts().at(name);
  if (name.starts_with("help/assets/")) return kResources / name;
  // The guide's pages are made by the build from their template and text tables.
  if (name.starts_with("help/")) return kGuidePages / fs::path(name).filename();
  return kResources / "editor" / name;
}

std::map<std::string, std::string> archive_contents() {
  std::map<std::string, std::string> contents;
  auto reader = zip::ArchiveReader::open(editor_archive());
  EXPECT_TRUE(reader.ok());
  if (!reader.ok()) return contents;
  for (size_t i = 0; i < reader.value().size(); ++i) {
    auto entry = reader.value().open_entry(i);
    EXPECT_TRUE(entry.ok());
    if (!entry.ok()) continue;
    auto bytes = entry.value().read();
    EXPECT_TRUE(bytes.ok()) << entry.value().info().name;
    if (!bytes.ok()) continue;
    contents[std::string(entry.value().info().name)] =
        std::string(bytes.value().begin(), bytes.value().end());
  }
  return contents;
}

TEST(EditorArchive, EveryEntryIsTheSourceFileItIsMadeFrom) {
  const auto contents = archive_contents();
  ASSERT_FALSE(contents.empty());
  for (const auto& [name, bytes] : contents) {
    EXPECT_EQ(bytes, file_bytes(source_of(name))) << name;
  }
}

TEST(EditorArchive, HoldsThePageItsScriptsTheListedFontsAndTheGuide) {
  const auto contents = archive_contents();
  std::vector<std::string> expected = {"index.html", "styles.css", "help/en.html",
                                       "help/ja.html", "help/assets/help.css"};
  for (const auto& [name, file] : listed_fonts()) expected.push_back(name);
  for (const auto& script : fs::recursive_directory_iterator(kResources / "editor/scripts")) {
    if (script.is_regular_file()) {
      expected.push_back(fs::relative(script.path(), kResources / "editor").string());
    }
  }
  ASSERT_GT(listed_fonts().size(), 0u);
  for (const std::string& name : expected) EXPECT_TRUE(contents.contains(name)) << name;
}

TEST(EditorArchive, LeavesThePagesTestsAndBuildFilesOut) {
  for (const auto& [name, bytes] : archive_contents()) {
    EXPECT_FALSE(name.starts_with("tests/")) << name;
    for (const char* left_out : {"package.json", "CMakeLists.txt", "fonts.txt"}) {
      EXPECT_NE(name, left_out);
    }
  }
}

// Page-issue reports name a script file only when it is one of the archive's.
TEST(EditorArchive, EveryScriptIsAKnownAssetOfPageReports) {
  const std::string_view known =
      quorvane_plugin_diagnostics::brimlet_diagnostics_config().known_script_assets;
  size_t scripts = 0;
  for (const auto& [name, bytes] : archive_contents()) {
    if (!name.starts_with("scripts/")) continue;
    ++scripts;
    const std::string file = fs::path(name).filename().string();
    EXPECT_EQ(quorvane_plugin_diagnostics::match_known_asset(known, file), file) << name;
  }
  EXPECT_GT(scripts, 0u);
}

}  // namespace
}  // namespace brimlet_editor_archive
