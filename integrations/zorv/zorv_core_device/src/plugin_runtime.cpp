#include "zorv_core_device/plugin_runtime.h"

#include <type_traits>

namespace zorv_core_device {

namespace cdi = core_device_interface;

void ZorvDeviceNotificationBridge::send(cdi::DeviceNotification notification) {
  host_->send(notification);
  std::visit(
      [this](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, cdi::ParamGestureBegin>) {
          hub_->param_gesture_began(n.param_id);
        } else if constexpr (std::is_same_v<N, cdi::ParamGestureEnd>) {
          hub_->param_gesture_ended(n.param_id);
        } else if constexpr (std::is_same_v<N, cdi::ParamValueChanged>) {
          // The editor follows every change, also those the host is not told about.
          json::Array values;
          values.push_back(CoreDeviceGuiNotificationHub::param_value_to_json(n.param_id, n.value));
          hub_->notify_param_values(std::move(values));
        } else if constexpr (std::is_same_v<N, cdi::CustomEvent>) {
          hub_->notify_custom_event(n.payload);
        }
      },
      notification);
}

CoreDevicePluginRuntime::CoreDevicePluginRuntime(const zorv_clap_adapter::PluginHost& host)
    : host_notification_sink(create_host_notification_sink(host)),
      gui_hub(std::make_shared<CoreDeviceGuiNotificationHub>()),
      notification_sink(
          std::make_shared<ZorvDeviceNotificationBridge>(host_notification_sink, gui_hub)),
      format_is_not_vst3(host.host_context.format() != zorv_clap_adapter::PluginFormat::Vst3) {}

}  // namespace zorv_core_device
