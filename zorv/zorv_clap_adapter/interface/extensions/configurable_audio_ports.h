// Host requests for other channel counts on the instance's audio ports. Main thread,
// while the instance is not active.
#pragma once

#include <cstdint>
#include <span>

#include "zorv_clap_adapter/interface/error.h"
#include "zorv_clap_adapter/interface/extensions/audio_ports.h"

namespace zorv_clap_adapter {

struct AudioPortLayoutRequest {
  uint32_t port_index = 0;
  uint32_t channel_count = 0;
  AudioPortType port_type = AudioPortType::None;
  bool is_input = false;
};

class PluginConfigurableAudioPortsExtension {
 public:
  virtual ~PluginConfigurableAudioPortsExtension() = default;
  virtual bool can_apply_audio_port_configuration(
      std::span<const AudioPortLayoutRequest> requests) const = 0;
  virtual PluginStatus apply_audio_port_configuration(
      std::span<const AudioPortLayoutRequest> requests) = 0;
};

}  // namespace zorv_clap_adapter
