#include "sylk/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "view_fixture.h"

namespace sylk {
namespace {

namespace fs = std::filesystem;

class DownloadTest : public testing::ViewTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sylk-downloads-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    backend->set_downloads_folder(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  void take(const fs::path& path) { std::ofstream(path).put('x'); }

  fs::path folder;
};

TEST_F(DownloadTest, AFreeNameIsNumberedFromTheFirstDotAndStaysInTheFolder) {
  const struct {
    const char* suggested;
    std::vector<const char*> names;  // what three downloads of it are called
  } cases[] = {
      {"song.wav", {"song.wav", "song (1).wav", "song (2).wav"}},
      {"report.final.pdf", {"report.final.pdf", "report (1).final.pdf", "report (2).final.pdf"}},
      {"README", {"README", "README (1)", "README (2)"}},
      {".profile", {".profile", " (1).profile", " (2).profile"}},
      {"../../escape.sh", {"escape.sh", "escape (1).sh", "escape (2).sh"}},
      {"a.b/../c.txt", {"c.txt", "c (1).txt", "c (2).txt"}},
  };
  for (const auto& c : cases) {
    for (const char* name : c.names) {
      fs::path path = free_download_path(folder, c.suggested);
      EXPECT_EQ(path, folder / name) << c.suggested;
      take(path);
    }
  }
  // A link pointing nowhere is taken all the same: writing through it would land elsewhere.
  fs::create_symlink(folder / "nowhere", folder / "link.txt");
  EXPECT_EQ(free_download_path(folder, "link.txt"), folder / "link (1).txt");
}

TEST_F(DownloadTest, ADownloadGoesAheadOnlyWhenAHandlerAcceptsIt) {
  take(folder / "song.wav");
  WebView refusing = build();
  EXPECT_EQ(events(refusing).download_destination("https://x/song.wav", "song.wav"), std::nullopt);

  std::vector<std::string> finished;
  WebView accepting = build([&](WebViewBuilder& b) {
    b.with_download_start_handler([&](std::string_view url, fs::path& destination) {
      if (url.ends_with("rewrite")) destination = folder / "elsewhere.wav";
      return !url.ends_with("refuse");
    });
    b.with_download_finish_handler(
        [&](std::string_view url, const std::optional<fs::path>& destination, bool success) {
          finished.push_back(std::string(url) + (destination ? " with a path" : "") +
                             (success ? " done" : " failed"));
        });
  });
  ViewEvents& page = events(accepting);
  EXPECT_EQ(page.download_destination("https://x/song.wav", "song.wav"), folder / "song (1).wav");
  EXPECT_EQ(page.download_destination("https://x/rewrite", "song.wav"), folder / "elsewhere.wav");
  EXPECT_EQ(page.download_destination("https://x/refuse", "song.wav"), std::nullopt);
  page.download_finished("https://x/song.wav", true);
  page.download_finished("https://x/rewrite", false);
  EXPECT_EQ(finished,
            (std::vector<std::string>{"https://x/song.wav done", "https://x/rewrite failed"}));
}

}  // namespace
}  // namespace sylk
