#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>

#include "preset_folder_fixture.h"
#include "quorvane_user_presets/user_preset_file.h"
#include "test_values.h"

namespace fs = std::filesystem;
using Preset = quorvane_user_presets::UserPreset<TestValues>;
using Presets = std::vector<Preset>;

namespace {

constexpr quorvane_user_presets::UserPresetFileConfig kConfig{"Test", 2};

Presets load(const fs::path& path) {
  return quorvane_user_presets::load_user_preset_file<TestValues>(path, kConfig);
}
base::Status<pelvar_error::PelvarError> save(const fs::path& path, Presets presets) {
  return quorvane_user_presets::save_user_preset_file<TestValues>(path, kConfig, std::move(presets));
}
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

using UserPresetFile = PresetFolderTest;

TEST_F(UserPresetFile, NoFileIsAnEmptyLibraryAndTheFirstSaveCreatesTheFolder) {
  EXPECT_TRUE(load(file()).empty());
  EXPECT_TRUE(log_messages().empty());
  EXPECT_FALSE(fs::exists(folder()));
  ASSERT_TRUE(save(file(), {}).ok());
  EXPECT_EQ(read_file(), "{\n  \"schema_version\": 2,\n  \"presets\": []\n}");
  EXPECT_TRUE(load(file()).empty());
}

TEST_F(UserPresetFile, SavedPresetsReadBackBitForBitInOrder) {
  const Presets presets = {
      {"user:1734300000000", "Quote \" and \\ and \x01", {0.1, 1.0 / 3}},
      {"user:2", "\xe6\x97\xa5\xe6\x9c\xac", {5e-7, -0.0}},
      {"user:3", "Extremes", {1e16, std::numeric_limits<double>::denorm_min()}},
  };
  ASSERT_TRUE(save(file(), presets).ok());
  EXPECT_EQ(read_file(),
            "{\n"
            "  \"schema_version\": 2,\n"
            "  \"presets\": [\n"
            "    {\n"
            "      \"id\": \"user:1734300000000\",\n"
            "      \"name\": \"Quote \\\" and \\\\ and \\u0001\",\n"
            "      \"values\": {\n"
            "        \"level\": 0.1,\n"
            "        \"tone\": 0.3333333333333333\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"user:2\",\n"
            "      \"name\": \"\xe6\x97\xa5\xe6\x9c\xac\",\n"
            "      \"values\": {\n"
            "        \"level\": 5e-7,\n"
            "        \"tone\": -0.0\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"user:3\",\n"
            "      \"name\": \"Extremes\",\n"
            "      \"values\": {\n"
            "        \"level\": 1e16,\n"
            "        \"tone\": 5e-324\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
  const Presets back = load(file());
  ASSERT_EQ(back, presets);
  EXPECT_TRUE(std::signbit(back[1].values.tone));
  // Only the file and the lock file that saves take beside it: no temporary is left.
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{".user_presets.json.lock", "user_presets.json"}));
}

TEST_F(UserPresetFile, AnUnreadableFileIsSetAsideAndTheLibraryStartsEmpty) {
  const char* cases[] = {
      "",
      "[]",
      R"({"schema_version":1,"presets":[]})",
      R"({"schema_version":2})",
      R"({"schema_version":2,"presets":[{"id":"user:1","name":"a"}]})",
      R"({"schema_version":2,"presets":[{"id":"user:1","name":"a","values":{"tone":1}}]})",
      R"({"schema_version":2,"presets":[],"presets":[]})",
      R"({"schema_version":2,"presets":[]} x)",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    fs::remove_all(folder());
    write_file(text);
    const int64_t before = now_ms();
    EXPECT_TRUE(load(file()).empty());
    const int64_t after = now_ms();
    EXPECT_TRUE(log_messages().empty());
    // Set aside under the file's lock: the lock file stays beside it.
    const auto entries = folder_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], ".user_presets.json.lock");
    const std::string prefix = "user_presets.json.corrupted-";
    ASSERT_TRUE(entries[1].starts_with(prefix)) << entries[1];
    const int64_t stamp = std::stoll(entries[1].substr(prefix.size()));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(*quorvane_product_data::read_whole_file(folder() / entries[1]), text);
  }
}

TEST_F(UserPresetFile, AMalformedFileAnotherProcessIsChangingIsLeftToThatChange) {
  // The other process may be writing a good file in its place this moment: loading answers the
  // empty library and moves nothing; that process's change sets the file aside itself.
  write_file("{");
  auto other = quorvane_product_data::EditLock::take(file());
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_TRUE(load(file()).empty());
  EXPECT_EQ(folder_entries(),
            (std::vector<std::string>{".user_presets.json.lock", "user_presets.json"}));
}

TEST_F(UserPresetFile, OptionalValuesAndUnknownKeysKeepTheFile) {
  write_file(
      R"({"presets":[{"values":{"level":0.5},"name":"n","id":"user:9","x":1}],"schema_version":2,"extra":{}})");
  EXPECT_EQ(load(file()), (Presets{{"user:9", "n", {0.5, 0.0}}}));
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"user_presets.json"});
}

TEST_F(UserPresetFile, AFileThatCannotBeReadIsAnEmptyLibraryAndIsNeverWrittenOver) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a folder, not a regular file", [](const fs::path& p) { fs::create_directories(p); }},
      {"a FIFO, not a regular file", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"16777217 bytes, over the limit of 16777216 bytes",
       [](const fs::path& p) {
         std::ofstream{p};
         fs::resize_file(p, 16 * 1024 * 1024 + 1);  // sparse: nothing of it is read
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    fs::create_directories(folder());
    c.make(file());
    const auto before = folder_entries();

    EXPECT_TRUE(load(file()).empty());
    EXPECT_EQ(log_messages(),
              std::vector<std::string>{"failed to read Test user preset file; using an empty library: " +
                                       file().string() + ": " + c.what});
    auto saved = save(file(), {{"user:1", "a", {1, 2}}});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), "Failed to save Test user presets: " + file().string() +
                                           ": the file there cannot be read and is left as it is: " +
                                           c.what);
    log_messages();
    auto after = folder_entries();
    std::erase(after, ".user_presets.json.lock");
    EXPECT_EQ(after, before);  // nothing set aside, nothing written
  }
}

TEST_F(UserPresetFile, SaveFailuresLeaveTheOldFile) {
  ASSERT_TRUE(save(file(), {{"user:1", "kept", {1, 2}}}).ok());
  const std::string old = read_file();

  auto not_finite = save(file(), {{"user:1", "x", {NAN, 0}}});
  ASSERT_FALSE(not_finite.ok());
  EXPECT_EQ(not_finite.error().code(), pelvar_error::StatusCode::Internal);
  EXPECT_EQ(not_finite.error().message(), "Failed to serialize Test user presets: value is not finite");
  EXPECT_EQ(read_file(), old);

  auto no_parent = save("user_presets.json", {});
  EXPECT_EQ(no_parent.error().message(), "Failed to resolve Test user preset directory");

  quorvane_product_data::replace_file(root_ / "blocker", "x").value();
  auto blocked = save(root_ / "blocker" / "sub" / "user_presets.json", {});
  EXPECT_EQ(blocked.error().message(), "Failed to create Test user preset directory: " +
                                           (root_ / "blocker" / "sub").string() + ": Not a directory");
}

TEST_F(UserPresetFile, NeverWritesIntoAFolderOthersCanChange) {
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::all);
  auto saved = save(file(), {});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "Failed to save Test user presets: " + file().string() + ": " +
                                         fs::canonical(folder()).string() +
                                         " is writable by other users");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(UserPresetFile, SettingAsideAFileWithoutANameIsLogged) {
  quorvane_user_presets::quarantine_unreadable_file("/", "Test");
  EXPECT_EQ(log_messages(),
            std::vector<std::string>{"failed to resolve unreadable Test user preset file name: /"});
  quorvane_user_presets::quarantine_unreadable_file(folder() / "absent.json", "Test");
  const auto messages = log_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("failed to quarantine unreadable Test user preset file: " +
                                      (folder() / "absent.json").string() + " -> "))
      << messages[0];
}

}  // namespace
