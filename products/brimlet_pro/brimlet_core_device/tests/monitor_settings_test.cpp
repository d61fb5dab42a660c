#include "brimlet_core_device/monitor_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "send_request.h"

namespace brimlet_core_device {
namespace {

namespace rq = requests;
using fixtures::outcome;
using fixtures::send_request;
using settings::BrimletGlobalSettings;

class MonitorSettingsTest : public fixtures::DeviceTest {
 protected:
  std::filesystem::path settings_file() const { return data_dir() / "settings.json"; }
  void write_settings(std::string_view text) { write_data_file("settings.json", text); }
  std::string read_settings() const { return read_data_file("settings.json"); }
};

TEST_F(MonitorSettingsTest, TheModeIsParsedExactlyAndNeverAnnounced) {
  auto built = make_device();
  const std::pair<std::string, std::string> cases[] = {
      {"delta", "delta"},   {"Delta", "INVALID_ARGUMENT: Unknown monitor mode: Delta"},
      {"bypass", "bypass"}, {"", "INVALID_ARGUMENT: Unknown monitor mode: "},
      {"off", "off"},
  };
  std::string_view in_force = "off";
  for (const auto& [text, expected] : cases) {
    auto answer = send_request<rq::SetMonitorMode>(built, {text});
    if (answer.ok()) {
      in_force = answer->mode;
      EXPECT_EQ(answer->mode, expected);
    } else {
      EXPECT_EQ(outcome(answer), expected);
    }
    EXPECT_EQ(command_value(built.shared().controls->monitor_mode()), in_force) << text;
  }
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(MonitorSettingsTest, TheLoudnessMatchSwitchLivesInTheSettingsFile) {
  auto built = make_device();
  auto& controls = *built.shared().controls;
  // No file: the default (on) is brought into the device, and nothing is written.
  controls.set_loudness_match_enabled(false);
  EXPECT_EQ(*send_request<rq::GetMonitor>(built), (MonitorState{"off", true}));
  EXPECT_FALSE(std::filesystem::exists(settings_file()));

  BrimletGlobalSettings mine;
  mine.language = settings::BrimletLanguage::French;
  mine.enable_gui_bridge = true;
  write_settings(settings::write_brimlet_global_settings(mine));
  ASSERT_TRUE(send_request<rq::SetMonitorMode>(built, {"bypass"}).ok());
  EXPECT_EQ(*send_request<rq::SetMonitorLoudnessMatch>(built, {false}),
            (MonitorState{"bypass", false}));
  mine.monitor_loudness_match_enabled = false;
  EXPECT_EQ(read_settings(), settings::write_brimlet_global_settings(mine));

  // Another program's change reaches the device at the next read.
  controls.set_loudness_match_enabled(true);
  EXPECT_EQ(*send_request<rq::GetMonitor>(built), (MonitorState{"bypass", false}));
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(MonitorSettingsTest, AMalformedFileIsReplacedByDefaultsWithTheOneChange) {
  write_settings("{ not json");
  auto built = make_device();
  ASSERT_TRUE(send_request<rq::SetMonitorLoudnessMatch>(built, {false}).ok());
  BrimletGlobalSettings expected;
  expected.monitor_loudness_match_enabled = false;
  EXPECT_EQ(read_settings(), settings::write_brimlet_global_settings(expected));
}

TEST_F(MonitorSettingsTest, AFailedWriteLeavesTheSwitchAsItWas) {
  auto built = make_device();
  // A file where the settings folder should be: the file is unreadable, and cannot be written.
  std::filesystem::create_directories(config_dir().parent_path());
  std::ofstream(config_dir()) << "in the way";
  auto refused = send_request<rq::SetMonitorLoudnessMatch>(built, {false});
  EXPECT_EQ(
      outcome(refused).rfind("INTERNAL: Failed to create Brimlet global settings directory: ", 0),
      0u)
      << outcome(refused);
  EXPECT_TRUE(built.shared().controls->loudness_match_enabled());
  EXPECT_TRUE(send_request<rq::GetMonitor>(built)->loudness_match);

  ::unsetenv("HOME");
  for (const std::string& answer :
       {outcome(send_request<rq::GetMonitor>(built)),
        outcome(send_request<rq::SetMonitorLoudnessMatch>(built, {false}))}) {
    EXPECT_EQ(answer, "INTERNAL: The user settings directory cannot be resolved");
  }
  EXPECT_TRUE(built.shared().controls->loudness_match_enabled());
}

}  // namespace
}  // namespace brimlet_core_device
