#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "quorvane_help_document/content_key.h"
#include "quorvane_help_document/help_document.h"
#include "quorvane_product_data/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using quorvane_help_document::EmbeddedHelpDocument;
using quorvane_help_document::HelpFile;
using quorvane_help_document::HelpSection;
using quorvane_help_document::parse_section;
using quorvane_product_data::read_whole_file;

// A font of several read buffers' length, so that a comparison goes past the first piece.
const std::string kLongFont = [] {
  std::string bytes(200'003, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  return bytes;
}();
const HelpFile kFiles[] = {
    {"assets/help.css", "body { margin: 0; }\n"},
    {"en.html", "<link href=\"./assets/help.css\" /><h2 id=\"how-to\">How to</h2>\n"},
    {"assets/fonts/a.woff2", std::string_view("wOF2\0\x01\xFF", 7)},
    {"assets/fonts/long.woff2", kLongFont},
};
const EmbeddedHelpDocument kDocument{"Test Product", kFiles};

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

HelpSection section(std::string_view id) { return **parse_section(id); }

// What tells a file that was left alone from one written again: a write replaces the file, so
// its inode changes.
std::map<std::string, ino_t> inodes(const fs::path& folder) {
  std::map<std::string, ino_t> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    out[fs::relative(entry.path(), folder).string()] = st.st_ino;
  }
  return out;
}

class MaterializeTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "help_document_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    temp_ = templ;
    tmpdir_.emplace("TMPDIR", temp_.c_str());
    folder_ =
        temp_ / "Quorvane" / "Test Product" / "help" / quorvane_help_document::content_key(kFiles);
  }
  void TearDown() override {
    tmpdir_.reset();
    fs::remove_all(temp_);
  }

  fs::path temp_;
  fs::path folder_;
  std::optional<ScopedEnv> tmpdir_;
};

TEST_F(MaterializeTarget, WritesEveryFileOnceAndASecondCallWritesNothing) {
  auto first = kDocument.materialize_target("en.html", std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, folder_ / "en.html");
  for (const HelpFile& file : kFiles) {
    EXPECT_EQ(*read_whole_file(folder_ / file.name), file.bytes) << file.name;
  }
  const auto written = inodes(folder_);
  EXPECT_EQ(written.size(), std::size(kFiles));  // nothing else, no temporaries

  auto second = kDocument.materialize_target("en.html", std::nullopt);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(inodes(folder_), written);
}

TEST_F(MaterializeTarget, ASectionOpensThroughAJumpPage) {
  auto target = kDocument.materialize_target("en.html", section("how-to"));
  ASSERT_TRUE(target.ok()) << target.error().message;
  EXPECT_EQ(*target, folder_ / "jump-en-how-to.html");
  EXPECT_EQ(*read_whole_file(*target),
            "<!doctype html>\n"
            "<html><head><meta charset=\"utf-8\" /><meta http-equiv=\"refresh\" "
            "content=\"0;url=./en.html#how-to\" /><script>location.replace(\"./en.html#how-to\");"
            "</script></head><body></body></html>\n");

  // The page name is used as given: its language code is what precedes ".html".
  auto other = kDocument.materialize_target("zh-Hans.html", section("Input_Gain"));
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(*other, folder_ / "jump-zh-Hans-Input_Gain.html");
  EXPECT_NE(read_whole_file(*other)->find("url=./zh-Hans.html#Input_Gain\""), std::string::npos);

  const auto before = inodes(folder_);
  ASSERT_TRUE(kDocument.materialize_target("en.html", section("how-to")).ok());
  EXPECT_EQ(inodes(folder_), before);
}

TEST_F(MaterializeTarget, RewritesOnlyMissingOrChangedFiles) {
  ASSERT_TRUE(kDocument.materialize_target("en.html", std::nullopt).ok());
  const auto before = inodes(folder_);
  fs::remove(folder_ / "assets/help.css");
  // Changed files of the right length: one shorter than a read buffer, and one changed in its
  // last byte only, past the first pieces.
  const auto damage = [&](std::string_view name, std::string bytes) {
    bytes.back() ^= 1;
    ASSERT_TRUE(quorvane_product_data::replace_file(folder_ / name, bytes).ok());
  };
  damage("en.html", std::string(kFiles[1].bytes));
  damage("assets/fonts/long.woff2", kLongFont);
  const auto damaged = inodes(folder_);

  ASSERT_TRUE(kDocument.materialize_target("en.html", std::nullopt).ok());
  const auto after = inodes(folder_);
  for (const HelpFile& file : kFiles) {
    EXPECT_TRUE(*read_whole_file(folder_ / file.name) == file.bytes) << file.name;
  }
  EXPECT_NE(after.at("en.html"), damaged.at("en.html"));
  EXPECT_NE(after.at("assets/fonts/long.woff2"), damaged.at("assets/fonts/long.woff2"));
  EXPECT_EQ(after.at("assets/fonts/a.woff2"), before.at("assets/fonts/a.woff2"));
}

TEST_F(MaterializeTarget, StopsAtTheFirstFileSystemErrorAndReturnsIt) {
  // A folder where the second file belongs: the first file is written, the third is not.
  fs::create_directories(folder_ / "en.html");
  auto blocked = kDocument.materialize_target("en.html", section("how-to"));
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().code, std::errc::is_a_directory);
  EXPECT_EQ(blocked.error().message,
            (folder_ / "en.html").string() + ": " + blocked.error().code.message());
  EXPECT_TRUE(fs::exists(folder_ / "assets/help.css"));
  EXPECT_FALSE(fs::exists(folder_ / "assets/fonts"));
  EXPECT_FALSE(fs::exists(folder_ / "jump-en-how-to.html"));

  // A temporary folder that is a file: the user's own private folder in the cache is used.
  const fs::path file = temp_ / "not-a-folder";
  ASSERT_TRUE(quorvane_product_data::replace_file(file, "").ok());
  ScopedEnv tmpdir("TMPDIR", file.c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv cache("XDG_CACHE_HOME", (temp_ / "cache").c_str());
  auto elsewhere = kDocument.materialize_target("en.html", std::nullopt);
  ASSERT_TRUE(elsewhere.ok()) << elsewhere.error().message;
  EXPECT_EQ(elsewhere->string().rfind((temp_ / "cache" / "quorvane-tmp").string(), 0), 0u);
}

TEST_F(MaterializeTarget, ALinkOrFifoAtAPagesNameIsReplacedNeverWrittenThrough) {
  const fs::path victim = temp_ / "victim";
  ASSERT_TRUE(quorvane_product_data::replace_file(victim, "precious").ok());
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"link", [&](const fs::path& at) { fs::create_symlink(victim, at); }},
      {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    c.plant(folder_ / "en.html");
    ASSERT_TRUE(kDocument.materialize_target("en.html", std::nullopt).ok());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "en.html")));
    EXPECT_EQ(*read_whole_file(folder_ / "en.html"), kFiles[1].bytes);
    EXPECT_EQ(*read_whole_file(victim), "precious");
  }
}

TEST_F(MaterializeTarget, WithoutAnyTemporaryFolderSaysWhy) {
  ScopedEnv tmpdir("TMPDIR", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  auto target = kDocument.materialize_target("en.html", std::nullopt);
  ASSERT_FALSE(target.ok());
  EXPECT_FALSE(target.error().code);
  EXPECT_EQ(target.error().message, "$HOME is not set");
}

}  // namespace
