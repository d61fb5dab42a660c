// The state of one Brimlet Pro instance, shared by the device handle, its edit controls, the
// request futures, and (as two interfaces of the same record) the framework's realtime view
// and owner interface; the audio processor holds only the control and telemetry blocks.
// Threads: the realtime view is lock- and allocation-free on any thread; the owner interface,
// settings and state operations run on the main thread or a request's thread. Locks: the
// meter-scale cell, the active-preset cell and the user preset library each have their own,
// held for one read or one replacement, never two at once, never while notifying.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "brimlet_core_device/active_preset_state.h"
#include "brimlet_core_device/device_services.h"
#include "brimlet_core_device/device_settings.h"
#include "core_device_interface/notification.h"
#include "core_device_interface/realtime_view.h"
#include "core_device_interface/records.h"
#include "core_device_interface/sync_device.h"
#include "parameters/control_state.h"
#include "pelvar_error/pelvar_error.h"
#include "presets/active_preset.h"
#include "presets/preset_values.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "quorvane_product_data/edit_lock.h"
#include "quorvane_user_presets/user_preset_store.h"
#include "settings/global_settings.h"
#include "telemetry/atomic.h"

namespace brimlet_core_device {

inline constexpr std::string_view kDeviceLogTarget = "brimlet_pro_core_device::brimlet_device";
inline constexpr std::string_view kProductLabel = "Brimlet Pro";
inline constexpr uint32_t kUserPresetSchemaVersion = 2;

using UserPresetStore = quorvane_user_presets::UserPresetStore<presets::NormalizedPresetValues>;

class BrimletDeviceShared final : public core_device_interface::RealtimeView,
                                  public core_device_interface::OwnerInterface {
 public:
  using PelvarError = pelvar_error::PelvarError;

  // Fresh control and telemetry blocks (collection off), parameters at their defaults, the
  // default active preset, stereo ports, no activation yet.
  BrimletDeviceShared(std::shared_ptr<core_device_interface::DeviceNotificationSink> sink,
                      UserPresetStore user_presets, settings::BrimletMeterScale initial_meter_scale,
                      quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics_instance,
                      BrimletDeviceServices services);

  // RealtimeView.
  uint32_t audio_port_count(core_device_interface::PortDirection direction) const override;
  std::optional<std::size_t> audio_port_channel_count(
      uint32_t port_index, core_device_interface::PortDirection direction) const override;
  uint32_t note_port_count(core_device_interface::PortDirection direction) const override;
  uint32_t param_count() const override;
  base::Result<double, pelvar_error::RealtimeError> param_base_value(
      uint32_t param_id) const override;
  core_device_interface::Tail tail() const override;

  // OwnerInterface.
  base::Result<core_device_interface::ParamEventPortInfo, PelvarError>
  param_event_output_port_info(uint32_t port_index) const override;
  base::Result<std::vector<core_device_interface::DeviceParamInfo>, PelvarError> list_param_info()
      const override;
  base::Result<core_device_interface::DeviceAudioPortInfo, PelvarError> audio_port_info(
      uint32_t port_index, core_device_interface::PortDirection direction) const override;
  base::Result<std::optional<core_device_interface::DeviceNotePortInfo>, PelvarError>
  note_port_info(uint32_t port_index, core_device_interface::PortDirection direction) const override;
  base::Result<std::string, PelvarError> param_value_to_text(uint32_t param_id,
                                                             double value) const override;
  base::Result<double, PelvarError> text_to_param_value(uint32_t param_id,
                                                       std::string_view text) const override;
  // A host value: stored through the storing rule, nothing is sent (the host knows it).
  base::Status<PelvarError> apply_param_input(uint32_t param_id, double value) override;
  // The ten values exactly as stored, and the device's custom properties.
  base::Result<core_device_interface::DevicePersistentState, PelvarError> save_state()
      const override;

  // Restores a project state. Everything is read and checked before anything changes, so a
  // refused state leaves the device as it was and sends nothing.
  base::Status<PelvarError> load_state(core_device_interface::DevicePersistentState state);

  // Phase mode, oversampling and clip-bounds settings. The setters check every input before
  // storing; a change sends its custom-property key and then re-checks the latency.
  PhaseModeState phase_mode_state() const;
  base::Result<PhaseModeState, PelvarError> set_phase_mode(std::string_view text);
  OversamplingEditState oversampling_edit_state() const;
  base::Status<PelvarError> set_oversampling(const SetOversamplingPayload& payload);
  ClipBoundsLinkState clip_bounds_link_state() const;
  // Gives the flag after the change.
  bool set_clip_bounds_link(bool linked);
  // Parse-and-store steps shared with the project loader; they send nothing and answer
  // whether the stored value changed.
  base::Result<bool, PelvarError> apply_phase_mode(std::string_view text);
  base::Result<bool, PelvarError> apply_oversampling_settings(const OversamplingSettings& s);

  // The latency the settings in force give at the last activation's sample rate.
  uint32_t settings_latency() const;
  // Sends LatencyChanged when the latency moved away from `latency_before`, followed by the
  // editor's latency marker once the device has been activated.
  void recheck_latency(uint32_t latency_before);

  // The meter-scale and active-preset cells. A poisoned lock fails with INTERNAL and leaves
  // the value as it was. `store_active_preset` notifies (when asked) only on a real change.
  base::Result<bool, PelvarError> store_meter_scale(settings::BrimletMeterScale scale);
  base::Result<settings::BrimletMeterScale, PelvarError> read_meter_scale() const;
  base::Status<PelvarError> store_active_preset(presets::ActivePresetPersistentState record,
                                                bool notify);
  base::Result<presets::ActivePresetPersistentState, PelvarError> read_active_preset() const;
  base::Result<ActivePresetState, PelvarError> active_preset_state() const;

  // Sends one notification to the framework.
  void notify(core_device_interface::DeviceNotification notification) const;

  // The instance is going away: its changes of the user's files that wait for another
  // process's lock stop waiting and fail (nothing written); those that need no wait are still
  // written. Any thread; once.
  void end_file_edit_waits() const { file_edit_waits->cancel(); }

  // The record's fields. Written only as their comments say.
  const std::vector<core_device_interface::DeviceParamInfo> param_infos;  // host-id order
  const std::vector<core_device_interface::DeviceAudioPortInfo> input_ports;
  const std::vector<core_device_interface::DeviceAudioPortInfo> output_ports;
  UserPresetStore user_preset_store;
  const BrimletDeviceServices services;
  const std::shared_ptr<parameters::BrimletControlState> controls;
  const std::shared_ptr<telemetry::AtomicTelemetry> telemetry;
  const std::shared_ptr<core_device_interface::DeviceNotificationSink> notification_sink;
  // 1 or 2; changed only by an applied port layout, under the framework's device lock.
  std::atomic<uint64_t> channel_count{2};
  // Of the last activation; 0 before the first.
  std::atomic<double> sample_rate{0.0};
  mutable base::PoisonMutex<presets::ActivePresetPersistentState> active_preset;
  mutable base::PoisonMutex<settings::BrimletMeterScale> meter_scale;
  const settings::BrimletMeterScale initial_meter_scale;
  // Never goes back to false; gates the latency marker event.
  std::atomic<bool> has_activated{false};
  std::atomic<bool> clip_bounds_linked{false};
  // The instance's identity in diagnostics, kept as it was given for the support file.
  const quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics_instance;
  // Carried by every change of settings.json and user_presets.json this instance starts.
  const std::shared_ptr<quorvane_product_data::LockWaitCancel> file_edit_waits =
      std::make_shared<quorvane_product_data::LockWaitCancel>();
};

}  // namespace brimlet_core_device
