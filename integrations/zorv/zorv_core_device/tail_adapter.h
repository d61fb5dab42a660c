// Answers the host's tail query from the device's realtime view. Any thread; lock-free.
#pragma once

#include <cstdint>
#include <memory>

#include "core_device_interface/realtime_view.h"
#include "zorv_clap_adapter/interface/extensions/tail.h"

namespace zorv_core_device {

// The host's value for an endless tail.
inline constexpr uint32_t kInfiniteTailFrames = 4294967295u;

class TailAdapter final : public zorv_clap_adapter::PluginTailExtension {
 public:
  explicit TailAdapter(std::shared_ptr<core_device_interface::RealtimeView> view)
      : view_(std::move(view)) {}

  uint32_t tail_frames() const override;

 private:
  std::shared_ptr<core_device_interface::RealtimeView> view_;
};

}  // namespace zorv_core_device
