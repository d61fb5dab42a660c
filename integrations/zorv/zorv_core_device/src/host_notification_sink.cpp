#include "zorv_core_device/host_notification_sink.h"

#include <type_traits>

#include "base/fatal.h"
#include "zorv_pelvar_common/host_lifecycle.h"

namespace zorv_core_device {

namespace cdi = core_device_interface;

HostNotificationSink::HostNotificationSink(
    std::shared_ptr<ParamOutputQueue> queue, std::shared_ptr<zorv_clap_adapter::HostState> state,
    std::shared_ptr<zorv_clap_adapter::HostLifecycle> lifecycle)
    : queue_(std::move(queue)), state_(std::move(state)), lifecycle_(std::move(lifecycle)) {}

void HostNotificationSink::init_param_scales(std::shared_ptr<const ParamScaleTable> scales) {
  if (scales_claimed_.exchange(true))
    base::fatal(
        "internal error: entered unreachable code: parameter scaling must be initialized "
        "exactly once");
  scales_ = std::move(scales);
  scales_ready_.store(true, std::memory_order_release);
}

double HostNotificationSink::scale_of(uint32_t param_id) const {
  if (!scales_ready_.load(std::memory_order_acquire) || !scales_) return 1.0;
  return scales_->scale(param_id);
}

void HostNotificationSink::send(const cdi::DeviceNotification& notification) {
  std::visit(
      [this](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, cdi::ParamGestureBegin>) {
          queue_->push({QueuedParamEvent::Kind::GestureBegin, n.param_id, 0.0});
        } else if constexpr (std::is_same_v<N, cdi::ParamGestureEnd>) {
          queue_->push({QueuedParamEvent::Kind::GestureEnd, n.param_id, 0.0});
        } else if constexpr (std::is_same_v<N, cdi::ParamValueChanged>) {
          if (!n.notify_host) return;
          queue_->push({QueuedParamEvent::Kind::Value, n.param_id, n.value * scale_of(n.param_id)});
        } else if constexpr (std::is_same_v<N, cdi::RestartRequested>) {
          if (lifecycle_) lifecycle_->request_restart();
        } else if constexpr (std::is_same_v<N, cdi::LatencyChanged>) {
          // The cell changes only at activation, where the new latency takes effect.
          if (lifecycle_) lifecycle_->request_latency_change(n.frames);
        } else if constexpr (std::is_same_v<N, cdi::CustomPropertyChanged>) {
          if (state_) state_->mark_dirty();
        } else {
          static_assert(std::is_same_v<N, cdi::CustomEvent>);  // for the editor only
        }
      },
      notification);
}

std::shared_ptr<HostNotificationSink> create_host_notification_sink(
    const zorv_clap_adapter::PluginHost& host) {
  return std::make_shared<HostNotificationSink>(
      std::make_shared<ParamOutputQueue>(host.params), host.state,
      zorv_pelvar_common::adapt_host_lifecycle(host.host_context, host.lifecycle));
}

}  // namespace zorv_core_device
