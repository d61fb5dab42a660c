// Test fixture: a device built the way the plug-in factory builds it, inside a private HOME
// and TMPDIR with the XDG folder variables cleared (old values restored afterwards), with a
// sink that records every notification.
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
#include "brimlet_core_device/settings/tests/env_fixture.h"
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

class DeviceTest : public UserFoldersTest {
 protected:
  // A new device with its own recording sink.
  struct Built {
    std::shared_ptr<RecordingSink> sink;
    std::unique_ptr<BrimletDevice> device;
    BrimletDeviceShared& shared() const { return *device->shared(); }
  };
  static Built make_device() {
    auto sink = std::make_shared<RecordingSink>();
    auto device = BrimletDevice::new_boxed(sink);
    return Built{sink, std::move(device)};
  }
};

}  // namespace brimlet_core_device::fixtures
