// Turns the host's audio port configuration requests into a port layout for the device.
// Pure function; main thread.
#pragma once

#include <optional>
#include <span>

#include "core_device_interface/records.h"
#include "zorv_clap_adapter/interface/extensions/configurable_audio_ports.h"

namespace zorv_pelvar_common {

// `layout` with each request's channel count applied to its port, later requests winning.
// None when any request names a port the layout does not have.
std::optional<core_device_interface::AudioPortLayout> audio_port_layout_from_requests(
    core_device_interface::AudioPortLayout layout,
    std::span<const zorv_clap_adapter::AudioPortLayoutRequest> requests);

}  // namespace zorv_pelvar_common
