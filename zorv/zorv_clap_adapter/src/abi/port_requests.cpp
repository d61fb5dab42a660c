/*
 * Copies the host's port requests into the adapter's own list, one entry for each request in the
 * same order, so the callbacks need not read the host's array again.
 */
#include "zorv_clap_adapter/src/abi/port_requests.h"

#include <string_view>

#include "clap_abi/ext/audio_ports.h"

namespace zorv_clap_adapter::abi {

std::optional<std::vector<AudioPortLayoutRequest>> decode_port_requests(
    const clap_audio_port_configuration_request_t* requests, uint32_t count) {
  std::vector<AudioPortLayoutRequest> decoded;
  if (count == 0) return decoded;
  if (requests == nullptr) return std::nullopt;
  decoded.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto& r = requests[i];
    AudioPortType type = AudioPortType::None;
    if (r.port_type != nullptr) {
      // Compared as text, since the host's string may lie at another address than CLAP's constant.
      std::string_view text(r.port_type);
      if (text == CLAP_PORT_MONO) type = AudioPortType::Mono;
      if (text == CLAP_PORT_STEREO) type = AudioPortType::Stereo;
    }
    decoded.push_back(AudioPortLayoutRequest{r.port_index, r.channel_count, type, r.is_input});
  }
  return decoded;
}

}  // namespace zorv_clap_adapter::abi
