// Answers the host's render-mode requests. A mode change is recorded for the next
// activation; an active processor is never rebuilt for it. Main thread.
#pragma once

#include <memory>

#include "core_device_interface/sync_device.h"
#include "zorv_clap_adapter/interface/extensions/render.h"
#include "zorv_core_device/render_mode_state.h"

namespace zorv_core_device {

class RenderAdapter final : public zorv_clap_adapter::PluginRenderExtension {
 public:
  RenderAdapter(std::shared_ptr<RenderModeState> state,
                std::shared_ptr<core_device_interface::RenderControl> render_control)
      : state_(std::move(state)), render_control_(std::move(render_control)) {}

  // False when the device has no render control.
  bool has_hard_realtime_requirement() const override;
  // While active, only the mode already in force is accepted.
  zorv_clap_adapter::PluginStatus set_render_mode(zorv_clap_adapter::RenderMode mode) override;

 private:
  std::shared_ptr<RenderModeState> state_;
  std::shared_ptr<core_device_interface::RenderControl> render_control_;
};

}  // namespace zorv_core_device
