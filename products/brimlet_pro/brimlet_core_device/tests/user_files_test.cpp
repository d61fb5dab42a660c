// What the user, or another process of the user, may put where the device's files belong: a
// FIFO, a folder, a file far too big, a file the device may not read. The device is still
// built, reads answer the defaults or an empty library, and every change fails naming the file
// and leaves it and the device as they were; nothing waits on such a file and nothing reads more
// than the file's limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "as_user.h"
#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "send_request.h"
#include "zorv_log/log_capture.h"

namespace brimlet_core_device {
namespace {

namespace fs = std::filesystem;
namespace rq = requests;
using fixtures::outcome;
using fixtures::send_request;

// Bytes this process has read so far, by any thread, from any file.
uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

class UserFilesTest : public fixtures::DeviceTest {
 protected:
  fs::path settings_file() const { return data_file("settings.json"); }
  fs::path presets_file() const { return data_file("user_presets.json"); }

  // The user's own files, as a running editor leaves them: frame rate 60, one preset.
  void write_users_files() {
    write_data_file("settings.json", R"({"schema_version": 5, "frame_rate": 60})");
    write_data_file("user_presets.json", R"({"schema_version": 2, "presets": [{"id": "user:1",
        "name": "Mine", "values": {"dry_wet": 1, "soft_clip_enable": 1, "curve": 0.5,
        "clean_below": 0.5, "ceiling": 1, "inflate": 0, "inflate_enable": 0}}]})");
  }

  // Every read answers what no file gives, every change fails naming its file with `why`, and
  // neither the files nor the device change.
  void expect_unusable(const Built& built, const std::string& settings_why,
                       const std::string& presets_why) {
    const auto settings_type = fs::symlink_status(settings_file()).type();
    const auto presets_type = fs::symlink_status(presets_file()).type();
    const std::string settings_refusal = "INTERNAL: Failed to save Brimlet global settings: " +
                                         settings_file().string() +
                                         ": the file there cannot be read and is left as it is: " +
                                         settings_why;
    built.sink->take();

    EXPECT_EQ(*send_request<rq::GetFrameRate>(built), settings::BrimletFrameRate::Fps30);
    EXPECT_EQ(outcome(send_request<rq::SetFrameRate>(built, {settings::BrimletFrameRate::Fps60})),
              settings_refusal);
    EXPECT_EQ(outcome(send_request<rq::SetMeterScale>(built, {settings::BrimletMeterScale::Lufs})),
              settings_refusal);
    EXPECT_EQ(*built.shared().read_meter_scale(), settings::BrimletMeterScale::Dbfs);
    EXPECT_EQ(outcome(send_request<rq::SetDiagnosticSettings>(built, {false})), settings_refusal);
    EXPECT_TRUE(built.sink->take().empty());  // no consent, no meter scale announced

    auto listed = send_request<rq::ListPresets>(built);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->presets.size(), presets::preset_catalog({}).size());
    EXPECT_EQ(outcome(send_request<rq::SaveUserPreset>(built, {"Mine"})),
              "INTERNAL: Failed to save Brimlet Pro user presets: " + presets_file().string() +
                  ": the file there cannot be read and is left as it is: " + presets_why);

    EXPECT_EQ(fs::symlink_status(settings_file()).type(), settings_type);
    EXPECT_EQ(fs::symlink_status(presets_file()).type(), presets_type);
    for (const fs::path& folder : {config_dir(), data_dir()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".corrupted-"), std::string::npos)
            << entry.path();
      }
    }
  }
};

TEST_F(UserFilesTest, WhatStandsAtTheFilesNamesBeforeOrWhileTheDeviceRunsIsNeverWrittenOver) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string settings_why;
    std::string presets_why;
  } cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "a FIFO, not a regular file", "a FIFO, not a regular file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); },
       "a folder, not a regular file", "a folder, not a regular file"},
      {"1 GiB sparse file",
       [](const fs::path& p) {
         std::ofstream{p};
         fs::resize_file(p, 1ull << 30);
       },
       "1073741824 bytes, over the limit of 1048576 bytes",
       "1073741824 bytes, over the limit of 16777216 bytes"},
  };
  zorv_log::LogCapture logs;
  for (const auto& c : cases) {
    for (const bool while_running : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (while_running ? " made while running" : " at start"));
      write_users_files();
      const uint64_t read_before = bytes_read();
      std::optional<Built> built;
      if (while_running) built = make_device();
      for (const fs::path& file : {settings_file(), presets_file()}) {
        fs::remove(file);
        c.make(file);
      }
      if (!while_running) built = make_device();
      logs.take();
      expect_unusable(*built, c.settings_why, c.presets_why);
      EXPECT_LT(bytes_read() - read_before, 2u << 20);

      // Each read said why it fell back, naming the file and what is there.
      EXPECT_TRUE(logs.contains("failed to read Brimlet global settings; using defaults: " +
                                settings_file().string() + ": " + c.settings_why));
      EXPECT_TRUE(logs.contains("failed to read Brimlet Pro user preset file; using an empty "
                                "library: " +
                                presets_file().string() + ": " + c.presets_why));
      built.reset();
      fs::remove_all(settings_file());
      fs::remove_all(presets_file());
    }
  }
}

TEST_F(UserFilesTest, AFileTheUserMayNotReadIsNeverWrittenOver) {
  write_users_files();
  std::optional<fixtures::AsUser> unprivileged;
  if (!fixtures::act_as_a_user(home().parent_path(), unprivileged)) {
    GTEST_SKIP() << "running as root and there is no user nobody";
  }
  fs::permissions(settings_file(), fs::perms::none);
  fs::permissions(presets_file(), fs::perms::none);
  if (std::ifstream(settings_file()).is_open()) {
    GTEST_SKIP() << "this process reads files whatever their mode (a capability it keeps)";
  }
  auto built = make_device();
  expect_unusable(built, "Permission denied", "Permission denied");
  built.device.reset();
  unprivileged.reset();

  fs::permissions(settings_file(), fs::perms::owner_read);
  std::stringstream kept;
  kept << std::ifstream(settings_file()).rdbuf();
  EXPECT_EQ(kept.str(), R"({"schema_version": 5, "frame_rate": 60})");
}

}  // namespace
}  // namespace brimlet_core_device
