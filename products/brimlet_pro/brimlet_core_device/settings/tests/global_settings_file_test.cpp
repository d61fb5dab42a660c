#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "quorvane_product_data/atomic_file.h"
#include "settings/global_settings.h"
#include "zorv_log/log_capture.h"

namespace fs = std::filesystem;
namespace settings = brimlet_core_device::settings;
using settings::BrimletGlobalSettings;

namespace {

class GlobalSettingsFile : public UserFoldersTest {
 protected:
  fs::path file() const { return config_dir() / "settings.json"; }
  void write_file(const std::string& text) {
    fs::create_directories(config_dir());
    ASSERT_TRUE(quorvane_product_data::replace_file(file(), text).ok());
  }
  std::string read_file() const { return quorvane_product_data::read_whole_file(file()).value(); }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (auto& r : logs_.take()) {
      EXPECT_EQ(r.level, zorv_log::Level::Warn);
      EXPECT_EQ(r.target, "brimlet_pro_core_device::settings");
      out.push_back(r.message);
    }
    return out;
  }
  zorv_log::LogCapture logs_;
};

TEST_F(GlobalSettingsFile, NoFileReadsAsDefaultsSilentlyAndCreatesNothing) {
  EXPECT_EQ(*settings::load_brimlet_global_settings_blocking(), BrimletGlobalSettings{});
  EXPECT_TRUE(warnings().empty());
  EXPECT_FALSE(fs::exists(config_dir()));
}

TEST_F(GlobalSettingsFile, ChangingTheFrameRateWritesTheWholeFile) {
  auto s = settings::load_brimlet_global_settings_blocking();
  s->frame_rate = settings::BrimletFrameRate::Fps60;
  ASSERT_TRUE(settings::save_brimlet_global_settings_blocking(*s).ok());
  EXPECT_EQ(read_file(),
            "{\n"
            "  \"schema_version\": 5,\n"
            "  \"preset_change_snap_adjust_enabled\": true,\n"
            "  \"language\": \"system\",\n"
            "  \"frame_rate\": 60,\n"
            "  \"hover_help\": \"shown\",\n"
            "  \"meter_scale\": \"dbfs\",\n"
            "  \"loudness_reference\": -14.0,\n"
            "  \"diagnostics\": {\n"
            "    \"crash_reporting_consent\": null\n"
            "  },\n"
            "  \"monitor_loudness_match_enabled\": true\n"
            "}");
  EXPECT_EQ(*settings::load_brimlet_global_settings_blocking(), *s);
  // Only the file and the lock file that changes take beside it: no temporary is left.
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(config_dir())) entries.push_back(e.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".settings.json.lock", "settings.json"}));
}

TEST_F(GlobalSettingsFile, UnusableFilesReadAsDefaultsWithAWarningAndStayAsTheyAre) {
  const struct {
    const char* text;
    const char* warning;
  } cases[] = {
      {R"({"schema_version":5,"loudness_reference":-36.5})",
       "code=settings.invalid_json using_defaults=true reason=Loudness reference must be between "
       "-36 and 0 LUFS at line 1 column 46"},
      {"{}", "code=settings.invalid_json using_defaults=true reason=missing field `schema_version` "
             "at line 1 column 2"},
      {"", "code=settings.invalid_json using_defaults=true reason=EOF while parsing a value at "
           "line 1 column 0"},
      {R"({"schema_version":4,"frame_rate":60})",
       "code=settings.invalid_schema using_defaults=true reason=[DATA_LOSS] Unsupported Brimlet "
       "global settings schema version: 4"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    EXPECT_EQ(*settings::load_brimlet_global_settings_blocking(), BrimletGlobalSettings{});
    EXPECT_EQ(warnings(), std::vector<std::string>{c.warning});
    EXPECT_EQ(read_file(), c.text);
  }
}

TEST_F(GlobalSettingsFile, AFileThatCannotBeUsedReadsAsDefaultsAndIsNeverWrittenOver) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a folder, not a regular file", [](const fs::path& p) { fs::create_directories(p); }},
      {"a FIFO, not a regular file",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"1048577 bytes, over the limit of 1048576 bytes",
       [](const fs::path& p) {
         std::ofstream{p};
         fs::resize_file(p, 1024 * 1024 + 1);  // sparse: nothing of it is read
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(config_dir());
    fs::create_directories(config_dir());
    c.make(file());
    const auto type = fs::symlink_status(file()).type();

    EXPECT_EQ(*settings::load_brimlet_global_settings_blocking(), BrimletGlobalSettings{});
    EXPECT_EQ(settings::load_brimlet_diagnostic_settings_blocking(),
              settings::BrimletDiagnosticSettings{});
    const std::string warning = "failed to read Brimlet global settings; using defaults: " +
                                file().string() + ": " + c.what;
    EXPECT_EQ(warnings(), (std::vector<std::string>{warning, warning}));

    // Writing the defaults with one change over it would lose the user's other choices.
    auto saved = settings::save_brimlet_global_settings_blocking(BrimletGlobalSettings{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display(), "[INTERNAL] Failed to save Brimlet global settings: " +
                                           file().string() +
                                           ": the file there cannot be read and is left as it is: " +
                                           c.what);
    warnings();
    EXPECT_EQ(fs::symlink_status(file()).type(), type);
    for (const auto& e : fs::directory_iterator(config_dir())) {
      EXPECT_FALSE(e.path().filename().string().starts_with("settings.json.corrupted-"));
    }
  }
}

TEST_F(GlobalSettingsFile, ALinkToTheUsersOwnFileIsReadAndWrittenThrough) {
  // Settings kept with the user's dotfiles, linked into place.
  const fs::path real = home() / "dotfiles" / "brimlet.json";
  fs::create_directories(real.parent_path());
  fs::create_directories(config_dir());
  std::ofstream(real) << R"({"schema_version":5,"language":"de"})";
  fs::create_symlink(real, file());
  EXPECT_EQ(settings::load_brimlet_global_settings_blocking()->language,
            settings::BrimletLanguage::German);
  EXPECT_TRUE(warnings().empty());
  ASSERT_TRUE(settings::change_brimlet_global_settings_blocking(
                  [](BrimletGlobalSettings& s) -> base::Status<pelvar_error::PelvarError> {
                    s.frame_rate = settings::BrimletFrameRate::Fps60;
                    return base::ok_status<pelvar_error::PelvarError>();
                  })
                  .ok());
  EXPECT_TRUE(fs::is_symlink(file()));
  BrimletGlobalSettings expected;
  expected.language = settings::BrimletLanguage::German;
  expected.frame_rate = settings::BrimletFrameRate::Fps60;
  EXPECT_EQ(*quorvane_product_data::read_whole_file(real),
            settings::write_brimlet_global_settings(expected));
}

TEST_F(GlobalSettingsFile, TheBridgeSwitchSurvivesRewritesAndUnknownKeysDoNot) {
  write_file(R"({"schema_version":5,"enable_gui_bridge":true,"legacy":1})");
  for (auto rate : {settings::BrimletFrameRate::Fps60, settings::BrimletFrameRate::Fps30}) {
    auto s = settings::load_brimlet_global_settings_blocking();
    s->frame_rate = rate;
    ASSERT_TRUE(settings::save_brimlet_global_settings_blocking(*s).ok());
  }
  const std::string text = read_file();
  EXPECT_TRUE(text.ends_with(",\n  \"enable_gui_bridge\": true\n}")) << text;
  EXPECT_EQ(text.find("legacy"), std::string::npos);
}

TEST_F(GlobalSettingsFile, DiagnosticsComeFromTheFile) {
  write_file(R"({"schema_version":5,"diagnostics":{"crash_reporting_consent":true,"x":0}})");
  EXPECT_EQ(settings::load_brimlet_diagnostic_settings_blocking().crash_reporting_consent, true);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(GlobalSettingsFile, WithoutHomeReadingAndWritingFail) {
  ::unsetenv("HOME");
  auto loaded = settings::load_brimlet_global_settings_blocking();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().display(), "[INTERNAL] The user settings directory cannot be resolved");
  auto saved = settings::save_brimlet_global_settings_blocking(BrimletGlobalSettings{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(), "[INTERNAL] The user settings directory cannot be resolved");
  EXPECT_EQ(settings::load_brimlet_diagnostic_settings_blocking(), settings::BrimletDiagnosticSettings{});
  EXPECT_EQ(warnings(), std::vector<std::string>{
                            "failed to load Brimlet diagnostic settings: [INTERNAL] The user "
                            "settings directory cannot be resolved"});
}

TEST_F(GlobalSettingsFile, WriteFailuresAreInternalErrorsNamingThePath) {
  // A file where the product folder's parent should be.
  fs::create_directories(home() / ".config");
  quorvane_product_data::replace_file(home() / ".config" / "Quorvane", "x").value();
  auto saved = settings::save_brimlet_global_settings_blocking(BrimletGlobalSettings{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().code(), pelvar_error::StatusCode::Internal);
  EXPECT_EQ(saved.error().message(), "Failed to create Brimlet global settings directory: " +
                                         config_dir().string() + ": Not a directory");

  fs::remove(home() / ".config" / "Quorvane");
  fs::create_directories(file());  // the file's name is taken by a folder
  saved = settings::save_brimlet_global_settings_blocking(BrimletGlobalSettings{});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().message().starts_with("Failed to save Brimlet global settings: " +
                                                  file().string() + ": "))
      << saved.error().message();
}

}  // namespace
