#include "brimlet_core_device/device_shared.h"

#include <fmt/format.h>

#include "base/fatal.h"
#include "parameters/param_info.h"
#include "parameters/param_text.h"
#include "parameters/parameter_table.h"

namespace brimlet_core_device {
namespace {

using core_device_interface::DeviceAudioPortInfo;
using core_device_interface::PortDirection;
using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

std::vector<DeviceAudioPortInfo> one_port(std::string_view name, std::string_view short_name) {
  DeviceAudioPortInfo port;
  port.name = name;
  port.short_name = short_name;
  return {port};
}

PelvarError internal(std::string_view message) {
  return PelvarError(StatusCode::Internal, std::string(message));
}

}  // namespace

BrimletDeviceShared::BrimletDeviceShared(
    std::shared_ptr<core_device_interface::DeviceNotificationSink> sink,
    UserPresetStore user_presets, settings::BrimletMeterScale initial_scale,
    quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics)
    : param_infos(parameters::list_param_infos()),
      input_ports(one_port("Input", "In")),
      output_ports(one_port("Output", "Out")),
      user_preset_store(std::move(user_presets)),
      controls(std::make_shared<parameters::BrimletControlState>()),
      telemetry(std::make_shared<telemetry::AtomicTelemetry>()),
      notification_sink(std::move(sink)),
      active_preset(presets::ActivePresetPersistentState::default_state()),
      meter_scale(initial_scale),
      initial_meter_scale(initial_scale),
      diagnostics_instance(std::move(diagnostics)) {
  BASE_ASSERT(notification_sink != nullptr, "a device needs a notification sink");
}

// --- RealtimeView: atomics and construction-time fields only.

uint32_t BrimletDeviceShared::audio_port_count(PortDirection direction) const {
  return static_cast<uint32_t>(direction == PortDirection::Input ? input_ports.size()
                                                                 : output_ports.size());
}

std::optional<std::size_t> BrimletDeviceShared::audio_port_channel_count(
    uint32_t port_index, PortDirection) const {
  if (port_index != 0) return std::nullopt;
  return static_cast<std::size_t>(channel_count.load(std::memory_order_relaxed));
}

uint32_t BrimletDeviceShared::note_port_count(PortDirection) const { return 0; }

uint32_t BrimletDeviceShared::param_count() const {
  return static_cast<uint32_t>(param_infos.size());
}

base::Result<double, pelvar_error::RealtimeError> BrimletDeviceShared::param_base_value(
    uint32_t param_id) const {
  auto row = parameters::param_index_from_id_rt(param_id);
  if (!row.ok()) return base::err(row.error());
  return controls->load(*row);
}

core_device_interface::Tail BrimletDeviceShared::tail() const {
  return core_device_interface::Tail::none();
}

// --- OwnerInterface.

base::Result<core_device_interface::ParamEventPortInfo, PelvarError>
BrimletDeviceShared::param_event_output_port_info(uint32_t port_index) const {
  return base::err(PelvarError(
      StatusCode::NotFound, fmt::format("ParamEvent output port {} is not available", port_index)));
}

base::Result<std::vector<core_device_interface::DeviceParamInfo>, PelvarError>
BrimletDeviceShared::list_param_info() const {
  return param_infos;
}

base::Result<DeviceAudioPortInfo, PelvarError> BrimletDeviceShared::audio_port_info(
    uint32_t port_index, PortDirection direction) const {
  if (port_index != 0) {
    return base::err(PelvarError(StatusCode::NotFound, "Audio port info is not available"));
  }
  DeviceAudioPortInfo info =
      direction == PortDirection::Input ? input_ports.front() : output_ports.front();
  info.channel_count = static_cast<std::size_t>(channel_count.load(std::memory_order_relaxed));
  return info;
}

base::Result<std::optional<core_device_interface::DeviceNotePortInfo>, PelvarError>
BrimletDeviceShared::note_port_info(uint32_t port_index, PortDirection direction) const {
  return base::err(PelvarError(
      StatusCode::NotFound,
      fmt::format("Note port {} ({}) is not available", port_index,
                  direction == PortDirection::Input ? "input" : "output")));
}

base::Result<std::string, PelvarError> BrimletDeviceShared::param_value_to_text(
    uint32_t param_id, double value) const {
  auto row = parameters::param_index_from_id(param_id);
  if (!row.ok()) return base::err(std::move(row).error());
  return parameters::format_param_value(*row, value);
}

base::Result<double, PelvarError> BrimletDeviceShared::text_to_param_value(
    uint32_t param_id, std::string_view text) const {
  auto row = parameters::param_index_from_id(param_id);
  if (!row.ok()) return base::err(std::move(row).error());
  return parameters::parse_param_value(*row, text);
}

base::Status<PelvarError> BrimletDeviceShared::apply_param_input(uint32_t param_id, double value) {
  auto row = parameters::param_index_from_id(param_id);
  if (!row.ok()) return base::err(std::move(row).error());
  controls->store(*row, value);
  return base::ok_status<PelvarError>();
}

// --- The meter-scale and active-preset cells.

base::Result<bool, PelvarError> BrimletDeviceShared::store_meter_scale(
    settings::BrimletMeterScale scale) {
  auto guard = meter_scale.lock();
  if (meter_scale.is_poisoned()) return base::err(internal("Failed to update meter scale"));
  const bool changed = *guard != scale;
  *guard = scale;
  return changed;
}

base::Result<settings::BrimletMeterScale, PelvarError> BrimletDeviceShared::read_meter_scale()
    const {
  auto guard = meter_scale.lock();
  if (meter_scale.is_poisoned()) return base::err(internal("Failed to read meter scale"));
  return *guard;
}

base::Status<PelvarError> BrimletDeviceShared::store_active_preset(
    presets::ActivePresetPersistentState record, bool notify_change) {
  {
    auto guard = active_preset.lock();
    if (active_preset.is_poisoned()) {
      return base::err(internal("Failed to update active preset state"));
    }
    // Numeric equality of the values: a NaN never matches, 0 and -0 do.
    if (*guard == record) return base::ok_status<PelvarError>();
    *guard = std::move(record);
  }
  if (notify_change) notify(core_device_interface::CustomPropertyChanged{"brimlet.active-preset"});
  return base::ok_status<PelvarError>();
}

base::Result<presets::ActivePresetPersistentState, PelvarError>
BrimletDeviceShared::read_active_preset() const {
  auto guard = active_preset.lock();
  if (active_preset.is_poisoned()) return base::err(internal("Failed to read active preset state"));
  return presets::ActivePresetPersistentState(*guard);
}

base::Result<ActivePresetState, PelvarError> BrimletDeviceShared::active_preset_state() const {
  auto record = read_active_preset();
  if (!record.ok()) return base::err(std::move(record).error());
  const bool dirty = preset_values_dirty(current_preset_values(*controls), record->values);
  return ActivePresetState{std::move(record->preset_id), std::move(record->name), dirty};
}

void BrimletDeviceShared::notify(core_device_interface::DeviceNotification notification) const {
  notification_sink->send(std::move(notification));
}

}  // namespace brimlet_core_device
