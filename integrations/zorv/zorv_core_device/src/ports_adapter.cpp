#include "zorv_core_device/ports_adapter.h"

#include "zorv_core_device/plugin_error_mapping.h"
#include "zorv_log/log.h"
#include "zorv_pelvar_common/audio_port_config.h"

namespace zorv_core_device {
namespace {

using core_device_interface::DeviceAudioPortInfo;
using core_device_interface::OwnerInterface;
using core_device_interface::PortDirection;
using core_device_interface::RealtimeView;
using zorv_clap_adapter::AudioPortInfo;
using zorv_clap_adapter::AudioPortType;

constexpr const char* kTarget = "zorv_core_device::ports";

// The CLAP, MIDI and MIDI 2.0 note dialects, and CLAP as the preferred one.
constexpr uint32_t kNoteDialects = 0xB;
constexpr uint32_t kPreferredNoteDialect = 1;

PortDirection direction_of(bool is_input) {
  return is_input ? PortDirection::Input : PortDirection::Output;
}

std::optional<DeviceAudioPortInfo> fetch_audio_port(const OwnerInterface& owner, uint32_t index,
                                                    PortDirection direction) {
  auto info = owner.audio_port_info(index, direction);
  if (!info.ok()) {
    ZLOG_ERROR(kTarget, "failed to get audio port {} (is_input={}): {}", index,
               core_device_interface::port_direction_text(direction), info.error());
    return std::nullopt;
  }
  return std::move(*info);
}

AudioPortType port_type_of(std::size_t channels) {
  if (channels == 1) return AudioPortType::Mono;
  if (channels == 2) return AudioPortType::Stereo;
  return AudioPortType::None;
}

AudioPortInfo host_port(std::string name, uint32_t id, std::size_t channels, bool is_main) {
  AudioPortInfo info;
  info.id = id;
  info.name = std::move(name);
  info.is_main = is_main;
  info.supports_64bits = true;
  info.prefers_64bits = false;
  info.requires_common_sample_size = true;
  info.channel_count = static_cast<uint32_t>(channels);
  info.port_type = port_type_of(channels);
  return info;
}

std::optional<AudioPortInfo> dummy_port(const OwnerInterface& owner, PortDirection mirrored,
                                        const char* name) {
  const auto port = fetch_audio_port(owner, 0, mirrored);
  if (!port) return std::nullopt;
  return host_port(name, 1, port->channel_count, true);
}

// The channel count of the first port of `direction` that reports one, else 0.
std::size_t first_channel_count(const RealtimeView& view, PortDirection direction) {
  const uint32_t count = view.audio_port_count(direction);
  for (uint32_t i = 0; i < count; ++i)
    if (const auto channels = view.audio_port_channel_count(i, direction)) return *channels;
  return 0;
}

}  // namespace

DummyPorts decide_dummy_ports(const RealtimeView& view) {
  const uint32_t inputs = view.audio_port_count(PortDirection::Input);
  const uint32_t outputs = view.audio_port_count(PortDirection::Output);
  const uint32_t note_inputs = view.note_port_count(PortDirection::Input);
  DummyPorts dummy;
  dummy.input = inputs == 0 && outputs > 0 && note_inputs == 0;
  dummy.output = outputs == 0 && inputs > 0;
  if (dummy.input)
    ZLOG_INFO(kTarget,
              "zorv_core_device: added dummy input bus for output-only sync_device::Device "
              "(channels={})",
              first_channel_count(view, PortDirection::Output));
  if (dummy.output)
    ZLOG_INFO(kTarget,
              "zorv_core_device: added dummy output bus for input-only sync_device::Device "
              "(channels={})",
              first_channel_count(view, PortDirection::Input));
  return dummy;
}

uint32_t AudioPortsAdapter::audio_port_count(bool is_input) const {
  if (is_input ? dummy_.input : dummy_.output) return 1;
  return view_->audio_port_count(direction_of(is_input));
}

std::optional<AudioPortInfo> AudioPortsAdapter::audio_port_info(uint32_t index,
                                                                bool is_input) const {
  if (is_input && dummy_.input) return dummy_port(*owner_, PortDirection::Output, "In");
  if (!is_input && dummy_.output) return dummy_port(*owner_, PortDirection::Input, "Out");
  const auto port = fetch_audio_port(*owner_, index, direction_of(is_input));
  if (!port) return std::nullopt;
  return host_port(port->short_name, index + 1, port->channel_count, index == 0);
}

uint32_t NotePortsAdapter::note_port_count(bool is_input) const {
  return view_->note_port_count(direction_of(is_input));
}

std::optional<zorv_clap_adapter::NotePortInfo> NotePortsAdapter::note_port_info(
    uint32_t index, bool is_input) const {
  const PortDirection direction = direction_of(is_input);
  if (index >= view_->note_port_count(direction)) return std::nullopt;
  auto info = owner_->note_port_info(index, direction);
  if (!info.ok()) {
    ZLOG_ERROR(kTarget, "failed to get note port {} (is_input={}): {}", index,
               core_device_interface::port_direction_text(direction), info.error());
    return std::nullopt;
  }
  if (!info->has_value()) return std::nullopt;
  zorv_clap_adapter::NotePortInfo port;
  port.id = index + 1;
  port.supported_dialects = kNoteDialects;
  port.preferred_dialect = kPreferredNoteDialect;
  port.name = (*info)->name;
  return port;
}

std::optional<core_device_interface::AudioPortLayout>
ConfigurableAudioPortsAdapter::requested_layout(
    std::span<const zorv_clap_adapter::AudioPortLayoutRequest> requests) const {
  core_device_interface::AudioPortLayout current;
  for (PortDirection direction : {PortDirection::Input, PortDirection::Output}) {
    auto& ports = direction == PortDirection::Input ? current.inputs : current.outputs;
    const uint32_t count = view_->audio_port_count(direction);
    for (uint32_t i = 0; i < count; ++i)
      if (auto port = fetch_audio_port(*owner_, i, direction)) ports.push_back(std::move(*port));
  }
  return zorv_pelvar_common::audio_port_layout_from_requests(std::move(current), requests);
}

bool ConfigurableAudioPortsAdapter::can_apply_audio_port_configuration(
    std::span<const zorv_clap_adapter::AudioPortLayoutRequest> requests) const {
  const auto layout = requested_layout(requests);
  if (!layout) return false;
  auto device = lock_device(*device_);
  return (*device)->can_apply_audio_port_layout(*layout);
}

zorv_clap_adapter::PluginStatus ConfigurableAudioPortsAdapter::apply_audio_port_configuration(
    std::span<const zorv_clap_adapter::AudioPortLayoutRequest> requests) {
  const auto layout = requested_layout(requests);
  if (!layout) return base::err(zorv_clap_adapter::PluginError::invalid_state());
  auto device = lock_device(*device_);
  auto applied = (*device)->apply_audio_port_layout(*layout);
  if (!applied.ok()) return base::err(plugin_error_from(applied.error()));
  return base::Unit{};
}

}  // namespace zorv_core_device
