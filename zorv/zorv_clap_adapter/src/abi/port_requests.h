// Decoding the host's audio port configuration requests. Any thread.
#pragma once

#include <optional>
#include <vector>

#include "clap_abi/ext/configurable_audio_ports.h"
#include "zorv_clap_adapter/interface/extensions/configurable_audio_ports.h"

namespace zorv_clap_adapter::abi {

// None for a null array with a count above 0; an empty list for a count of 0. Port type
// texts other than exactly "mono" and "stereo" decode as no port type.
std::optional<std::vector<AudioPortLayoutRequest>> decode_port_requests(
    const clap_audio_port_configuration_request_t* requests, uint32_t count);

}  // namespace zorv_clap_adapter::abi
