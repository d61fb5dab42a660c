#include "zorv_core_device/render_adapter.h"
#include "zorv_core_device/tail_adapter.h"

namespace zorv_core_device {

using core_device_interface::Tail;

uint32_t TailAdapter::tail_frames() const {
  const Tail tail = view_->tail();
  switch (tail.kind()) {
    case Tail::Kind::None: return 0;
    case Tail::Kind::Frames: return tail.frame_count();
    case Tail::Kind::Infinite: return kInfiniteTailFrames;
  }
  return 0;
}

bool RenderAdapter::has_hard_realtime_requirement() const {
  return render_control_ != nullptr && render_control_->has_hard_realtime_requirement();
}

zorv_clap_adapter::PluginStatus RenderAdapter::set_render_mode(
    zorv_clap_adapter::RenderMode mode) {
  auto record = lock_render_mode(*state_);
  if (record->active && mode != record->active_mode)
    return base::err(zorv_clap_adapter::PluginError::requires_inactive());
  record->requested_mode = mode;
  return base::Unit{};
}

}  // namespace zorv_core_device
