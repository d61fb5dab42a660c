// Test fixture: a device built the way the plug-in factory builds it, inside a private HOME
// and TMPDIR (old values restored afterwards), with a sink that records every notification.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <any>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brimlet_core_device/brimlet_device.h"
#include "brimlet_core_device/device_settings.h"
#include "brimlet_core_device/device_shared.h"
#include "brimlet_core_device/editor_state.h"
#include "core_device_interface/notification.h"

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

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ =
        (std::filesystem::temp_directory_path() / "brimlet_device_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "tmp");
    save_env("HOME", old_home_);
    save_env("TMPDIR", old_tmpdir_);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    restore_env("HOME", old_home_);
    restore_env("TMPDIR", old_tmpdir_);
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  std::filesystem::path data_dir() const {
    return home() / "Library" / "Application Support" / "Quorvane" / "Brimlet Pro";
  }

  // The identity a device gets from the diagnostics: the first instance in a CLAP host.
  static quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics_instance() {
    zorv_host_context::HostContext host({}, zorv_host_context::PluginFormat::Clap, {});
    return {.instance_id = 1,
            .plugin_version = "1.0.2",
            .diagnostic_session_id = "br-0",
            .host_tags = quorvane_plugin_diagnostics::diagnostic_host_tags(host),
            .host_context = host};
  }

  // A new device with its own recording sink.
  struct Built {
    std::shared_ptr<RecordingSink> sink;
    std::unique_ptr<BrimletDevice> device;
    BrimletDeviceShared& shared() const { return *device->shared(); }
  };
  static Built make_device() {
    auto sink = std::make_shared<RecordingSink>();
    auto device = BrimletDevice::new_boxed(sink, diagnostics_instance());
    return Built{sink, std::move(device)};
  }

 private:
  static void save_env(const char* name, std::optional<std::string>& slot) {
    if (const char* v = ::getenv(name)) slot = v;
  }
  static void restore_env(const char* name, const std::optional<std::string>& slot) {
    if (slot) ::setenv(name, slot->c_str(), 1);
    else ::unsetenv(name);
  }

  std::filesystem::path root_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_tmpdir_;
};

}  // namespace brimlet_core_device::fixtures
