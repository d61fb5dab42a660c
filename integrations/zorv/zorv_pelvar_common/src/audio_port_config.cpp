/*
 * Edits channel counts in a by-value copy, request by request, and returns it.
 */
#include "zorv_pelvar_common/audio_port_config.h"

namespace zorv_pelvar_common {

std::optional<core_device_interface::AudioPortLayout> audio_port_layout_from_requests(
    core_device_interface::AudioPortLayout layout,
    std::span<const zorv_clap_adapter::AudioPortLayoutRequest> requests) {
  for (const auto& request : requests) {
    auto& ports = request.is_input ? layout.inputs : layout.outputs;
    // Earlier edits are dropped with the copy, so nothing is half applied.
    if (request.port_index >= ports.size()) return std::nullopt;
    ports[request.port_index].channel_count = request.channel_count;
  }
  return layout;
}

}  // namespace zorv_pelvar_common
