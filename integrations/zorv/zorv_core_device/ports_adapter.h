// Answers the host's audio and note port queries for a device, adding the dummy port of a
// one-sided device, and offers the device the host's port configuration requests. Main
// thread.
#pragma once

#include <memory>
#include <optional>

#include "core_device_interface/sync_device.h"
#include "zorv_clap_adapter/interface/extensions/audio_ports.h"
#include "zorv_clap_adapter/interface/extensions/configurable_audio_ports.h"
#include "zorv_clap_adapter/interface/extensions/note_ports.h"
#include "zorv_core_device/device_lock.h"

namespace zorv_core_device {

// Which side, if any, gets a port the device does not have: hosts cannot route audio into
// an output-only device or out of an input-only one without it.
struct DummyPorts {
  bool input = false;
  bool output = false;
};

// Decides the dummy ports from the device's port counts, logging each one added.
DummyPorts decide_dummy_ports(const core_device_interface::RealtimeView& view);

class AudioPortsAdapter final : public zorv_clap_adapter::PluginAudioPortsExtension {
 public:
  AudioPortsAdapter(std::shared_ptr<core_device_interface::OwnerInterface> owner,
                    std::shared_ptr<core_device_interface::RealtimeView> view, DummyPorts dummy)
      : owner_(std::move(owner)), view_(std::move(view)), dummy_(dummy) {}

  uint32_t audio_port_count(bool is_input) const override;
  std::optional<zorv_clap_adapter::AudioPortInfo> audio_port_info(uint32_t index,
                                                                  bool is_input) const override;

 private:
  std::shared_ptr<core_device_interface::OwnerInterface> owner_;
  std::shared_ptr<core_device_interface::RealtimeView> view_;
  DummyPorts dummy_;
};

class NotePortsAdapter final : public zorv_clap_adapter::PluginNotePortsExtension {
 public:
  NotePortsAdapter(std::shared_ptr<core_device_interface::OwnerInterface> owner,
                   std::shared_ptr<core_device_interface::RealtimeView> view)
      : owner_(std::move(owner)), view_(std::move(view)) {}

  uint32_t note_port_count(bool is_input) const override;
  std::optional<zorv_clap_adapter::NotePortInfo> note_port_info(uint32_t index,
                                                                bool is_input) const override;

 private:
  std::shared_ptr<core_device_interface::OwnerInterface> owner_;
  std::shared_ptr<core_device_interface::RealtimeView> view_;
};

// The device lock is taken around the one device call only, never while fetching the
// current port descriptions.
class ConfigurableAudioPortsAdapter final
    : public zorv_clap_adapter::PluginConfigurableAudioPortsExtension {
 public:
  ConfigurableAudioPortsAdapter(std::shared_ptr<DeviceMutex> device,
                                std::shared_ptr<core_device_interface::OwnerInterface> owner,
                                std::shared_ptr<core_device_interface::RealtimeView> view)
      : device_(std::move(device)), owner_(std::move(owner)), view_(std::move(view)) {}

  bool can_apply_audio_port_configuration(
      std::span<const zorv_clap_adapter::AudioPortLayoutRequest> requests) const override;
  // Requests naming a port the device does not have are an invalid state.
  zorv_clap_adapter::PluginStatus apply_audio_port_configuration(
      std::span<const zorv_clap_adapter::AudioPortLayoutRequest> requests) override;

 private:
  std::optional<core_device_interface::AudioPortLayout> requested_layout(
      std::span<const zorv_clap_adapter::AudioPortLayoutRequest> requests) const;

  std::shared_ptr<DeviceMutex> device_;
  std::shared_ptr<core_device_interface::OwnerInterface> owner_;
  std::shared_ptr<core_device_interface::RealtimeView> view_;
};

}  // namespace zorv_core_device
