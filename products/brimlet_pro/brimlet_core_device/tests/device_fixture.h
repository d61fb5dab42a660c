// Test fixture: a device built the way the plug-in factory builds it, inside a private HOME,
// TMPDIR, cache folder and host-report folder with the other XDG folder variables cleared (old
// values restored afterwards), with a sink that records every notification, a launcher that
// records every launch and a two-page user guide.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <any>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "brimlet_core_device/brimlet_device.h"
#include "brimlet_core_device/device_settings.h"
#include "brimlet_core_device/device_shared.h"
#include "brimlet_core_device/editor_state.h"
#include "brimlet_core_device/settings/tests/env_fixture.h"
#include "core_device_interface/notification.h"
#include "quorvane_help_document/help_document.h"
#include "recording_launcher.h"

namespace brimlet_core_device::fixtures {

class RecordingSink final : public core_device_interface::DeviceNotificationSink {
 public:
  void send(core_device_interface::DeviceNotification notification) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(notification));
  }
  // Everything sent since the last take().
  std::vector<core_device_interface::DeviceNotification> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<core_device_interface::DeviceNotification> sent_;
};

// A one-line text per notification, so that a sequence reads as a list of strings.
inline std::string describe(const core_device_interface::DeviceNotification& n) {
  using namespace core_device_interface;
  if (auto* p = std::get_if<ParamGestureBegin>(&n)) return "begin " + std::to_string(p->param_id);
  if (auto* p = std::get_if<ParamGestureEnd>(&n)) return "end " + std::to_string(p->param_id);
  if (auto* p = std::get_if<ParamValueChanged>(&n)) {
    return "value " + std::to_string(p->param_id) + " " + p->text +
           (p->notify_host ? " host" : " editor");
  }
  if (auto* p = std::get_if<LatencyChanged>(&n)) return "latency " + std::to_string(p->frames);
  if (auto* p = std::get_if<CustomPropertyChanged>(&n)) return "property " + p->key;
  if (auto* p = std::get_if<CustomEvent>(&n)) {
    if (p->payload && p->payload->type() == typeid(LatencyChangedMarker)) return "event marker";
    if (p->payload && p->payload->type() == typeid(EditorState)) return "event editor_state";
    return "event other";
  }
  return "restart";
}

inline std::vector<std::string> describe_all(
    const std::vector<core_device_interface::DeviceNotification>& all) {
  std::vector<std::string> out;
  for (const auto& n : all) out.push_back(describe(n));
  return out;
}

class DeviceTest : public UserFoldersTest {
 protected:
  void SetUp() override {
    UserFoldersTest::SetUp();
    std::filesystem::create_directories(cache());
    std::filesystem::create_directories(host_reports());
    env_.set("XDG_CACHE_HOME", cache().c_str());
    env_.set("BRIMLET_HOST_DIAGNOSTIC_REPORTS_DIR", host_reports().c_str());
  }

  std::filesystem::path cache() const { return tmp().parent_path() / "cache"; }
  std::filesystem::path host_reports() const { return tmp().parent_path() / "host-reports"; }
  // settings.json in the config folder, user_presets.json in the data folder, written and
  // read whole.
  std::filesystem::path data_file(std::string_view name) const {
    return (name == "settings.json" ? config_dir() : data_dir()) / name;
  }
  void write_data_file(std::string_view name, std::string_view text) const {
    std::filesystem::create_directories(data_file(name).parent_path());
    std::ofstream(data_file(name)) << text;
  }
  std::string read_data_file(std::string_view name) const {
    std::stringstream text;
    text << std::ifstream(data_file(name)).rdbuf();
    return text.str();
  }

  static constexpr std::string_view kProductPage = "https://example.test/brimlet-pro";
  static constexpr std::array<quorvane_help_document::HelpFile, 2> kGuideFiles = {{
      {"en.html", "<p id=\"ceiling\">Ceiling</p>"},
      {"ja.html", "<p id=\"ceiling\">Ceiling</p>"},
  }};
  static constexpr quorvane_help_document::EmbeddedHelpDocument kGuide{"Brimlet Pro", kGuideFiles};

  // The identity a device gets from the diagnostics: the first instance in a CLAP host.
  static quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics_instance() {
    zorv_host_context::HostContext host({}, zorv_host_context::PluginFormat::Clap, {});
    return {.instance_id = 1,
            .plugin_version = "1.0.2",
            .diagnostic_session_id = "br-0",
            .host_tags = quorvane_plugin_diagnostics::diagnostic_host_tags(host),
            .host_context = host};
  }

  // A new device with its own recording sink and launcher.
 public:
  struct Built {
    std::shared_ptr<RecordingSink> sink;
    std::shared_ptr<RecordingLauncher> launcher;
    std::unique_ptr<BrimletDevice> device;
    BrimletDeviceShared& shared() const { return *device->shared(); }
  };
  static Built make_device() {
    auto sink = std::make_shared<RecordingSink>();
    auto launcher = std::make_shared<RecordingLauncher>();
    auto device = BrimletDevice::new_boxed(
        sink, diagnostics_instance(),
        BrimletDeviceServices{launcher, std::string(kProductPage), &kGuide});
    return Built{sink, launcher, std::move(device)};
  }
};

}  // namespace brimlet_core_device::fixtures
