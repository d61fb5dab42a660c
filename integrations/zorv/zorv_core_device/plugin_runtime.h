// The per-instance runtime of a device-backed plug-in: the host side of device
// notifications, the GUI notification hub, and the bridge the device reports to, which
// passes every notification to the host first and then to the hub. Built on the main thread
// before the device; the bridge is then called from whatever thread the device reports on.
#pragma once

#include <memory>

#include "core_device_interface/notification.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_core_device/gui_notification_hub.h"
#include "zorv_core_device/host_notification_sink.h"

namespace zorv_core_device {

class ZorvDeviceNotificationBridge final : public core_device_interface::DeviceNotificationSink {
 public:
  ZorvDeviceNotificationBridge(std::shared_ptr<HostNotificationSink> host,
                               std::shared_ptr<CoreDeviceGuiNotificationHub> hub)
      : host_(std::move(host)), hub_(std::move(hub)) {}

  void send(core_device_interface::DeviceNotification notification) override;

 private:
  std::shared_ptr<HostNotificationSink> host_;
  std::shared_ptr<CoreDeviceGuiNotificationHub> hub_;
};

struct CoreDevicePluginRuntime {
  explicit CoreDevicePluginRuntime(const zorv_clap_adapter::PluginHost& host);

  std::shared_ptr<HostNotificationSink> host_notification_sink;
  std::shared_ptr<CoreDeviceGuiNotificationHub> gui_hub;
  // What the device is given as its notification sink.
  std::shared_ptr<ZorvDeviceNotificationBridge> notification_sink;
  // The host's bar number reaches the device in every format except VST3.
  bool format_is_not_vst3 = true;
};

}  // namespace zorv_core_device
