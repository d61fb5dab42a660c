// The instance's audio ports as the host sees them. Shared; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorv_clap_adapter {

enum class AudioPortType : uint8_t { None = 0, Mono = 1, Stereo = 2 };

struct AudioPortInfo {
  uint32_t id = 0;
  std::string name;
  bool is_main = false;
  bool supports_64bits = false;
  bool prefers_64bits = false;
  bool requires_common_sample_size = false;
  uint32_t channel_count = 0;
  AudioPortType port_type = AudioPortType::None;
  // The port on the other side that can share this port's buffer.
  std::optional<uint32_t> in_place_pair;
};

class PluginAudioPortsExtension {
 public:
  virtual ~PluginAudioPortsExtension() = default;
  virtual uint32_t audio_port_count(bool is_input) const = 0;
  virtual std::optional<AudioPortInfo> audio_port_info(uint32_t index, bool is_input) const = 0;
};

}  // namespace zorv_clap_adapter
