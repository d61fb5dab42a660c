#include <fmt/format.h>

#include "brimlet_core_device/brimlet_device.h"

namespace brimlet_core_device {

base::Result<uint64_t, pelvar_error::PelvarError> check_audio_port_layout(
    const core_device_interface::AudioPortLayout& layout) {
  auto refuse = [](std::string message) {
    return base::err(
        pelvar_error::PelvarError(pelvar_error::StatusCode::InvalidArgument, std::move(message)));
  };
  if (layout.inputs.empty()) return refuse("Brimlet requires one audio input port");
  if (layout.outputs.empty()) return refuse("Brimlet requires one audio output port");
  if (layout.inputs.size() > 1 || layout.outputs.size() > 1) {
    return refuse("Brimlet supports exactly one input port and one output port");
  }
  const std::size_t channels = layout.inputs.front().channel_count;
  if (channels != layout.outputs.front().channel_count) {
    return refuse("Brimlet requires matching input/output channel counts");
  }
  if (channels != 1 && channels != 2) {
    return refuse(fmt::format("Brimlet supports only mono or stereo audio ports, got {} channels",
                              channels));
  }
  return static_cast<uint64_t>(channels);
}

}  // namespace brimlet_core_device
