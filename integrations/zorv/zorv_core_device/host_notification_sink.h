// The host side of a device's notifications: parameter gestures and value changes become
// queued host output events with a flush request; restart, latency and state changes go to
// the host's lifecycle and state interfaces. Also holds the instance's latency cell. `send`
// runs on whichever thread the device reports from; never on the audio thread.
#pragma once

#include <atomic>
#include <memory>

#include "core_device_interface/notification.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_core_device/latency_adapter.h"
#include "zorv_core_device/param_output_queue.h"
#include "zorv_core_device/param_scale_table.h"

namespace zorv_core_device {

class HostNotificationSink {
 public:
  HostNotificationSink(std::shared_ptr<ParamOutputQueue> queue,
                       std::shared_ptr<zorv_clap_adapter::HostState> state,
                       std::shared_ptr<zorv_clap_adapter::HostLifecycle> lifecycle);

  // Once per instance, by the plug-in adapter; a second call stops the process.
  void init_param_scales(std::shared_ptr<const ParamScaleTable> scales);

  void send(const core_device_interface::DeviceNotification& notification);

  const std::shared_ptr<ParamOutputQueue>& param_output_queue() const { return queue_; }
  const std::shared_ptr<LatencyCell>& latency_cell() const { return latency_; }

 private:
  double scale_of(uint32_t param_id) const;

  std::shared_ptr<ParamOutputQueue> queue_;
  std::shared_ptr<zorv_clap_adapter::HostState> state_;
  std::shared_ptr<zorv_clap_adapter::HostLifecycle> lifecycle_;
  // Set once: `scales_` is written before `scales_ready_` is published.
  std::shared_ptr<const ParamScaleTable> scales_;
  std::atomic<bool> scales_claimed_{false};
  std::atomic<bool> scales_ready_{false};
  std::shared_ptr<LatencyCell> latency_ = std::make_shared<LatencyCell>(0);
};

// The sink of one instance over the host's proxies, with the lifecycle adapted to the host.
std::shared_ptr<HostNotificationSink> create_host_notification_sink(
    const zorv_clap_adapter::PluginHost& host);

}  // namespace zorv_core_device
